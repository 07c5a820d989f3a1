#include "app/allwindows.h"
#include "connection/connection.h"
#include "platform/displayplatform.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    chooseDisplayPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavisk Remote"));
    // The desktop entry's name, so a desktop can match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavisk-remote"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pictures/icon_%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    setUpWindowing();
    registerWindows();
    // The dialog's password, looked up while the dialog is being built.
    SettingsFile().ReadPasswordAhead();
    showWindow<connection>();
    return QApplication::exec();
}
