// One copy through the FTP window, as a click on its button makes it, progress window and all:
//   QT_QPA_PLATFORM=offscreen ftp-window-copy get|put|get-tree|put-tree PORT USER FOLDER NAME
// The server is 127.0.0.1:PORT (FTP_SERVER, four octets, names another), the password comes
// from FTP_PASSWORD. get copies NAME from the
// login folder into FOLDER; put copies FOLDER/NAME into the server's folder "up". get-tree and
// put-tree do the same with a folder NAME, whole, as one job over the window's connections (2).
// Prints the milliseconds from the click to the end of its handler; exits 1 on any message box.

#include "app/allwindows.h"
#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "ftp/xbox_ftp.h"
#include "platform/msgbox.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"
#include "windowing/settingsnotices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // No credential store: the password stays in memory, as the window tests keep it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QApplication app(argc, argv);
    const QByteArray verb = argc == 6 ? QByteArray(argv[1]) : QByteArray();
    if (verb != "get" && verb != "put" && verb != "get-tree" && verb != "put-tree") {
        std::fprintf(stderr,
                     "usage: ftp-window-copy get|put|get-tree|put-tree PORT USER FOLDER NAME\n");
        return 2;
    }
    const bool get = verb.startsWith("get");
    const bool tree = verb.endsWith("-tree");
    const QString folder = QString::fromLocal8Bit(argv[4]);
    const QString name = QString::fromLocal8Bit(argv[5]);

    setUpWindowing();
    // The notice of a password kept in memory is expected; any other box is a failure.
    msgbox::setHandler([](const msgbox::Request &) { return msgbox::Answer::Ok; });
    FormTimer::setManualForTesting(true);
    registerWindows();

    QTemporaryDir settingsDir;
    SettingsFile::setDefaultPath(settingsDir.filePath(QStringLiteral("ip.dat")));
    const SettingsFile settings;
    QStringList octets = qEnvironmentVariable("FTP_SERVER").split(u'.');
    if (octets.size() != 4)
        octets = {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"),
                  QStringLiteral("1")};
    for (int i = 0; i < 4; ++i)
        settings.WriteText(i + 1, octets[i]);
    settings.WriteText(5, QString::fromLocal8Bit(argv[3]));
    settings.WritePassword(qEnvironmentVariable("FTP_PASSWORD"));
    showSettingsNotices(); // that notice, now, while it is expected
    int boxes = 0;
    msgbox::setHandler([&](const msgbox::Request &r) {
        std::fprintf(stderr, "message box: %s\n", qUtf8Printable(r.text));
        ++boxes;
        return msgbox::Answer::No;
    });

    xbox_ftp::setPortForTesting(quint16(QByteArray(argv[2]).toUInt()));
    xbox_ftp *ftp = showWindow<xbox_ftp>();
    namedControl<DirListBox>(ftp, "Dir1")->setPath(folder);
    namedControl<FormTimer>(ftp, "TmrStartFTP")->fire();
    const QString node = ftp->server() + (get ? u'/' + name : QStringLiteral("/up"));
    NodeTree *treeView = namedControl<NodeTree>(ftp, "TreeView1");
    QTreeWidgetItem *item = treeView->node(node);
    if (boxes || !item) {
        std::fprintf(stderr, "ftp-window-copy: no node %s\n", qUtf8Printable(node));
        return 1;
    }
    treeView->setCurrentItem(item);
    if (!get && !tree)
        namedControl<FileListBox>(ftp, "File1")->setFileName(name);

    QElapsedTimer clock;
    clock.start();
    if (tree && !get)
        ftp->uploadPaths({folder + u'/' + name}, node); // as a drop of the folder on "up"
    else
        get ? ftp->cmdGet_Click() : ftp->cmdPut_Click();
    const qint64 ms = clock.elapsed();
    if (boxes)
        return 1;
    std::printf("%lld\n", static_cast<long long>(ms));
    return 0;
}
