// Renders every window to PNG files, with no display needed:
//   QT_QPA_PLATFORM=offscreen render-windows OUTPUT_FOLDER [--boxes]
// The remote is shown rolled down in both skins, with one button lit. labels.txt lists every
// caption's width against its box. --boxes then shows the system's message boxes for real,
// each announced by a file box-N.ready, for a script on the display to take and close.

#include "app/allwindows.h"
#include "connection/connection.h"
#include "ftp/ftp_progress.h"
#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "platform/msgbox.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "skins/skin.h"
#include "web/embeddedbrowser.h"
#include "windowing/browserview.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

QString g_labels;

// Each caption of the window against the room its box leaves: "clipped" where it is wider.
void listCaptions(QWidget *window, const QString &picture)
{
    const auto row = [&](QWidget *w, const QString &text, int room) {
        if (text.isEmpty() || !w->isVisibleTo(window))
            return;
        const QString shown = QString(text).remove(u'&');
        // Drawn from the box's left: clipped where the ink passes its right edge. The advance,
        // which counts the last glyph's bearing as well, is listed beside it.
        const int ink = w->fontMetrics().tightBoundingRect(shown).right() + 1;
        const int width = w->fontMetrics().horizontalAdvance(shown);
        g_labels += QStringLiteral("%1\t%2\t%3\t%4 px (ink %8)\t%5 px\t%6\t%7\n")
                        .arg(picture, QString::fromLatin1(w->metaObject()->className()),
                             QFontInfo(w->font()).family(), QString::number(width),
                             QString::number(room), ink > room ? u"clipped"_qs : u"fits"_qs)
                        .arg(QString(text).replace(u'\n', u' '), QString::number(ink));
    };
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->wordWrap())
            row(label, label->text(), label->contentsRect().width() - 2 * label->margin());
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // The style's margins around a push button's caption.
        row(button, button->text(), button->width() - 2 * 6);
    }
    for (QGroupBox *box : window->findChildren<QGroupBox *>())
        row(box, box->title(), box->width() - 2 * 8);
}

bool save(QWidget *window, const QString &path)
{
    window->show();
    QApplication::processEvents();
    const QPixmap picture = window->grab();
    const bool ok = picture.save(path);
    std::printf("%s %s (device pixel ratio %.2f)\n", ok ? "wrote" : "FAILED", qPrintable(path),
                picture.devicePixelRatio());
    listCaptions(window, QFileInfo(path).fileName());
    return ok;
}

// The boxes the windows show, through the system's own handler.
void showBoxes(const QDir &out, const msgbox::Handler &systemBoxes)
{
    const msgbox::Request boxes[] = {
        {u"Connection Error"_qs,
         msgbox::Buttons::Ok,
         msgbox::Icon::Warning,
         msgbox::kProgramTitle,
         {}},
        {u"Couldn't Connect To Xbox!"_qs,
         msgbox::Buttons::Ok,
         msgbox::Icon::None,
         msgbox::kProgramTitle,
         {}},
        {u"FtpFindFirstFile Err: 12029\r\nNo Connection! Keep trying?"_qs,
         msgbox::Buttons::YesNo,
         msgbox::Icon::None,
         msgbox::kProgramTitle,
         {}},
    };
    int n = 0;
    for (const msgbox::Request &box : boxes) {
        QFile ready(out.filePath(QStringLiteral("box-%1.ready").arg(++n)));
        ready.open(QIODevice::WriteOnly);
        ready.close();
        systemBoxes(box);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: render-windows OUTPUT_FOLDER [--boxes]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    const bool boxes = argc == 3 && QByteArray(argv[2]) == "--boxes";
    setUpWindowing();
    const msgbox::Handler systemBoxes
        = msgbox::setHandler([](const msgbox::Request &) { return msgbox::Answer::Ok; });
    FormTimer::setManualForTesting(true);
    registerWindows();

    QTemporaryDir settingsDir;
    SettingsFile::setDefaultPath(settingsDir.filePath(QStringLiteral("ip.dat")));
    const SettingsFile settings;
    const char *octets[] = {"192", "168", "0", "10"};
    for (int i = 0; i < 4; ++i)
        settings.WriteText(i + 1, QString::fromLatin1(octets[i]));
    settings.WriteText(5, QStringLiteral("xbox"));

    bool ok = true;
    ok &= save(loadWindow<connection>(), out.filePath(QStringLiteral("connection.png")));
    unloadWindow<connection>();

    for (qint16 skin : {0, 1}) {
        settings.WriteInteger(7, skin);
        auto *remote = loadWindow<tavisk_remote>();
        remote->LoadSkin();
        remote->setHeightTwips(3570);
        namedControl<Label>(remote, "LblConnectionStatus")->setText(QStringLiteral("Connected"));
        remote->HighlightButton(namedControl<PictureBox>(remote, "PicReboot"));
        const QString name = skin == 0 ? QStringLiteral("remote-aquatic.png")
                                       : QStringLiteral("remote-wooden.png");
        ok &= save(remote, out.filePath(name));
        remote->setHeightTwips(tavisk_remote::kRolledUpHeight);
        ok &= save(remote, out.filePath(QStringLiteral("rolled-up-") + name));
        unloadWindow<tavisk_remote>();
    }

    loadWindow<tavisk_remote>();
    ok &= save(loadWindow<Skin>(), out.filePath(QStringLiteral("skin.png")));
    auto *log = loadWindow<xbox_status>();
    ok &= save(log, out.filePath(QStringLiteral("log.png")));
    // The window's own fetch, to an address that may answer or fail at any time, must not
    // replace the pages shown below.
    QObject::disconnect(log->findChild<EmbeddedBrowser *>(QStringLiteral("WebBrowser")), nullptr,
                        log, nullptr);
    // A log page as the stand-in serves it, and one too big to lay out, shown plainly.
    xbox_status::ShowPage(
        *log->findChild<BrowserView *>(QStringLiteral("WebBrowserView")),
        QStringLiteral(
            "<html><head><title>Tavisk dashboard - Log</title><style>body{font-family:sans-serif;"
            "margin:1em}td,th{padding:2px 12px;text-align:left}</style></head><body><h1>Tavisk "
            "dashboard - Log</h1><table><tr><th>Time</th><th>Request</th><th>Action</th></tr><tr>"
            "<td>12:00:01</td><td>/trayeject.html</td><td>DVD tray opened</td></tr></table></body>"
            "</html>"));
    ok &= save(log, out.filePath(QStringLiteral("log-page.png")));
    xbox_status::ShowPage(*log->findChild<BrowserView *>(QStringLiteral("WebBrowserView")),
                          QStringLiteral("<h1>Log</h1><p>")
                              + QStringLiteral("<b>entry</b> ").repeated(300000));
    ok &= save(log, out.filePath(QStringLiteral("log-plain.png")));
    ok &= save(loadWindow<xbox_ftp>(), out.filePath(QStringLiteral("ftp.png")));

    // A download a third of the way, and a server gone silent.
    ftplib::Progress progress;
    progress.begin(qint64(4) << 30);
    progress.moved((qint64(4) << 30) / 3);
    ftp_progress copying(ftp_progress::Activity::Copying, QStringLiteral("default.xbe"), progress,
                         120000);
    ok &= save(&copying, out.filePath(QStringLiteral("ftp-progress.png")));
    ftplib::Progress silent;
    ftp_progress connecting(ftp_progress::Activity::Connecting, QStringLiteral("192.168.0.10"),
                            silent);
    QThread::msleep(ftp_progress::kSilentMs + 100);
    connecting.Refresh();
    ok &= save(&connecting, out.filePath(QStringLiteral("ftp-progress-waiting.png")));

    QFile labels(out.filePath(QStringLiteral("labels.txt")));
    ok &= labels.open(QIODevice::WriteOnly | QIODevice::Text)
        && labels.write(u"picture\tcontrol\tface\ttext\tbox\tverdict\tcaption\n"_qs.toUtf8()
                        + g_labels.toUtf8())
            > 0;
    labels.close();
    if (boxes)
        showBoxes(out, systemBoxes);
    return ok ? 0 : 1;
}
