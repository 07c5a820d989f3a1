// The yardstick for the remote's start-up and memory: the least a Qt program must do to show
// the same two windows. A dialog with six line edits and an OK button; Return in it closes it and
// shows a frameless 187x18 window at the top right. No timer, no file, no network.
//   bare-qt [--timer MS]   with MS, a precise timer ticks every MS milliseconds (idle yardstick)

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int timerMs = 0;
    if (argc > 2 && std::strcmp(argv[1], "--timer") == 0)
        timerMs = std::atoi(argv[2]);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("bare-qt dialog"));
    auto *layout = new QVBoxLayout(&dialog);
    for (int i = 0; i < 6; ++i)
        layout->addWidget(new QLineEdit(QStringLiteral("127"), &dialog));
    // Return presses the default button, as in the remote's dialog.
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok);

    QWidget strip(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    strip.setWindowTitle(QStringLiteral("bare-qt strip"));
    strip.resize(187, 18);
    QObject::connect(&dialog, &QDialog::accepted, &strip, [&strip] {
        const QRect screen = strip.screen()->availableGeometry();
        strip.move(screen.right() - strip.width() + 1, screen.top());
        strip.show();
    });
    // Closing the dialog any other way ends the program, as the remote's does.
    QObject::connect(&dialog, &QDialog::rejected, &app, &QCoreApplication::quit);
    dialog.show();

    QTimer tick;
    if (timerMs > 0) {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &strip, [] {});
        tick.start(timerMs);
    }
    return QApplication::exec();
}
