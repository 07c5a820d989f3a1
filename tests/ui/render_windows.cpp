// Renders every window to PNG files, with no display needed:
//   QT_QPA_PLATFORM=offscreen render-windows OUTPUT_FOLDER
// The remote is shown rolled down in both skins, with one button lit.

#include "app/allwindows.h"
#include "connection/connection.h"
#include "ftp/ftp_progress.h"
#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "platform/msgbox.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "skins/skin.h"
#include "windowing/browserview.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Events are processed once between showing and grabbing, so the layout and paint work that the
// show queued has run before the picture is taken. A picture that can't be written gives false.
// The window stays shown and stays the caller's to unload or destroy.
bool save(QWidget *window, const QString &path)
{
    window->show();
    QApplication::processEvents();
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication takes the options it knows, such as -platform, out of argc and argv, so it has
    // to come before the count below: what is left is the program name and the folder.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-windows OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    setUpWindowing();
    // Each message box is answered with OK at once, as nobody is there to press a button and a
    // waiting box would hang the run.
    msgbox::setHandler([](const msgbox::Request &) { return msgbox::Answer::Ok; });
    FormTimer::setManualForTesting(true);
    registerWindows();

    // The settings live in a folder that is deleted when main returns, and the path is set before
    // the first SettingsFile is made, so the run works on its own ip.dat.
    QTemporaryDir settingsDir;
    SettingsFile::setDefaultPath(settingsDir.filePath(QStringLiteral("ip.dat")));
    const SettingsFile settings;
    const char *octets[] = {"192", "168", "0", "10"};
    // Records count from 1, so i = 0 writes "192" to record 1 and i = 3 writes "10" to record 4.
    for (int i = 0; i < 4; ++i)
        settings.WriteText(i + 1, QString::fromLatin1(octets[i]));
    settings.WriteText(5, QStringLiteral("xbox"));

    bool ok = true;
    // The &= calls save whatever ok already holds, so one failed picture doesn't stop the rest but
    // still turns the exit code to 1.
    ok &= save(loadWindow<connection>(), out.filePath(QStringLiteral("connection.png")));
    unloadWindow<connection>();

    // The skin number is stored before the remote loads, and the remote is unloaded at the end of
    // each pass, so the second skin starts from a fresh window.
    for (qint16 skin : {0, 1}) {
        settings.WriteInteger(7, skin);
        auto *remote = loadWindow<tavisk_remote>();
        remote->LoadSkin();
        remote->setHeightTwips(3570);
        remote->LblConnectionStatus->setText(QStringLiteral("Connected"));
        remote->HighlightButton(remote->PicReboot);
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
    // A log page as the stand-in serves it, and one too big to lay out, shown plainly.
    log->WebBrowser->showPage(QStringLiteral(
        "<html><head><title>Tavisk dashboard - Log</title><style>body{font-family:sans-serif;"
        "margin:1em}td,th{padding:2px 12px;text-align:left}</style></head><body><h1>Tavisk "
        "dashboard - Log</h1><table><tr><th>Time</th><th>Request</th><th>Action</th></tr><tr>"
        "<td>12:00:01</td><td>/trayeject.html</td><td>DVD tray opened</td></tr></table></body>"
        "</html>"));
    ok &= save(log, out.filePath(QStringLiteral("log-page.png")));
    // The repeated piece is 13 characters long, which makes about 3.9 million characters of HTML.
    log->WebBrowser->showPage(QStringLiteral("<h1>Log</h1><p>")
                              + QStringLiteral("<b>entry</b> ").repeated(300000));
    ok &= save(log, out.filePath(QStringLiteral("log-plain.png")));
    ok &= save(loadWindow<xbox_ftp>(), out.filePath(QStringLiteral("ftp.png")));

    // A download a third of the way, and a server gone silent.
    ftplib::Progress progress;
    // The cast comes before the shift because 4 << 30 doesn't fit in a 32-bit int. The total is
    // 4294967296 bytes, and a third of it is 1431655765.
    progress.begin(qint64(4) << 30);
    progress.moved((qint64(4) << 30) / 3);
    ftp_progress copying(ftp_progress::Activity::Copying, QStringLiteral("default.xbe"), progress,
                         120000);
    ok &= save(&copying, out.filePath(QStringLiteral("ftp-progress.png")));
    ftplib::Progress silent;
    ftp_progress connecting(ftp_progress::Activity::Connecting, QStringLiteral("192.168.0.10"),
                            silent);
    // No progress is reported during the sleep, so the silence is 100 ms past the limit when
    // Refresh is called by hand. The sleep blocks the event loop, so nothing else could redraw the
    // window meanwhile.
    QThread::msleep(ftp_progress::kSilentMs + 100);
    connecting.Refresh();
    ok &= save(&connecting, out.filePath(QStringLiteral("ftp-progress-waiting.png")));
    return ok ? 0 : 1;
}
