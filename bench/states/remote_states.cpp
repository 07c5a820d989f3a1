// Walks the real remote through the states that the benchmarks measure, against a console
// stand-in (run it inside tools/in-sandbox.sh, which sets STANDIN_ADDRESS and the account).
// At each state it prints "state NAME" and idles in its event loop until a line arrives on
// standard input, so that the caller can measure processor time and memory from outside.
//   remote-states [--server-folder KEY --pc-folder PATH
//                  [--small-server-folder KEY --small-pc-folder PATH]] [--cycles N]
// States: rolled-up, rolled-down-connected, ftp-open; with the folders also big-folders (the
// server folder opened in the tree, the PC folder shown) and ftp-closed. The time to show each
// big folder is printed as "time NAME MS entries N", and with the small folders (shown first)
// the same for each as "time NAME-small ...". With --cycles, after rolled-down-connected the FTP
// window instead opens, shows both folders and closes N times, with the state "cycle-I" after
// the I-th close.

#include "app/allwindows.h"
#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "ftp/xbox_ftp.h"
#include "platform/heap.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"
#include "windowing/formtimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "remote-states: %s\n", what);
    std::exit(1);
}

void waitUntil(const std::function<bool()> &done, const char *what, int seconds = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Runs the ordinary event loop until the caller has measured this state.
void checkpoint(const char *name)
{
    std::printf("state %s\n", name);
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&loop] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) >= 0)
            loop.quit();
    });
    loop.exec();
}

// Time from the call to the view drawn with what it added.
double timeShown(QWidget *view, const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    view->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

xbox_ftp *openFtpWindow(tavisk_remote *remote)
{
    remote->LblStartFTP_Click();
    waitUntil(
        [] {
            const xbox_ftp *ftp = loadedWindow<xbox_ftp>();
            return ftp && ftp->ftpConnected()
                && !namedControl<FormTimer>(ftp, "TmrStartFTP")->Enabled();
        },
        "the FTP window did not connect");
    return loadedWindow<xbox_ftp>();
}

// Opens a server folder below the root, each folder on the way down as a user double-clicks it;
// returns the time the last one took to show, and its entry count in entries.
double openServerFolder(xbox_ftp *ftp, const QString &folder, qlonglong &entries)
{
    NodeTree *tree = namedControl<NodeTree>(ftp, "TreeView1");
    QString key = ftp->server();
    double ms = 0;
    const QStringList steps = folder.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        key += u'/' + steps[i];
        QTreeWidgetItem *node = tree->node(key);
        if (!node)
            fail("a server folder on the way is not in the tree");
        // A folder on the way that is open already stays as it is.
        if (i + 1 < steps.size() && node->childCount() > 0)
            continue;
        tree->setCurrentItem(node);
        ms = timeShown(tree, [ftp] { ftp->TreeView1_DblClick(); });
    }
    entries = tree->node(key)->childCount();
    return ms;
}

double showPcFolder(xbox_ftp *ftp, const QString &folder)
{
    return timeShown(namedControl<FileListBox>(ftp, "File1"), [ftp, &folder] {
        if (!namedControl<DirListBox>(ftp, "Dir1")->setPath(folder))
            fail("the PC folder cannot be shown");
    });
}

// Shows the server folder in the tree and the PC folder in the list; with print, says how long
// each took, as "time NAME MS entries N".
void showFolders(xbox_ftp *ftp, const QString &serverFolder, const QString &pcFolder, bool print,
                 const char *suffix = "")
{
    qlonglong entries = 0;
    const double treeMs = openServerFolder(ftp, serverFolder, entries);
    if (print)
        std::printf("time server-tree%s %.1f entries %lld\n", suffix, treeMs, entries);
    const double pcMs = showPcFolder(ftp, pcFolder);
    if (print)
        std::printf("time pc-files%s %.1f entries %d\n", suffix, pcMs,
                    namedControl<FileListBox>(ftp, "File1")->count());
}

void closeFtpWindow(xbox_ftp *ftp)
{
    ftp->QUIT_Click();
    waitUntil([] { return loadedWindow<xbox_ftp>() == nullptr; }, "the FTP window stayed");
    // Let the window's deferred deletion run, and the release of freed memory after it.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    heap::useOneArena(); // as the program does
    QApplication app(argc, argv);
    QString serverFolder, pcFolder, smallServerFolder, smallPcFolder;
    int cycles = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--server-folder") == 0)
            serverFolder = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--pc-folder") == 0)
            pcFolder = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--small-server-folder") == 0)
            smallServerFolder = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--small-pc-folder") == 0)
            smallPcFolder = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--cycles") == 0)
            cycles = QByteArray(argv[i + 1]).toInt();
    }
    const QString address = qEnvironmentVariable("STANDIN_ADDRESS");
    if (address.isEmpty())
        fail("no STANDIN_ADDRESS: run inside tools/in-sandbox.sh");

    QTemporaryDir dir;
    SettingsFile::setDefaultPath(dir.filePath(QStringLiteral("ip.dat")));
    {
        const SettingsFile settings;
        const QStringList octets = address.split(u'.');
        for (int i = 0; i < 4; ++i)
            settings.WriteText(i + 1, octets.value(i));
        settings.WriteText(5, qEnvironmentVariable("STANDIN_USER"));
        settings.WritePassword(qEnvironmentVariable("STANDIN_PASSWORD"));
    }

    setUpWindowing();
    registerWindows();
    auto *remote = showWindow<tavisk_remote>();
    waitUntil([remote] { return remote->isVisible(); }, "the remote did not show");
    checkpoint("rolled-up");

    remote->BtnDown_Click();
    waitUntil(
        [remote] {
            return remote->ExpandState == 1
                && !namedControl<FormTimer>(remote, "TmrExpand")->Enabled();
        },
        "the remote did not roll down");
    remote->LblConnect_Click();
    waitUntil(
        [remote] {
            return namedControl<Label>(remote, "LblConnectionStatus")->text()
                == QLatin1String("Connected");
        },
        "no connection to the stand-in");
    checkpoint("rolled-down-connected");

    if (cycles > 0) {
        if (serverFolder.isEmpty() || pcFolder.isEmpty())
            fail("--cycles needs both folders");
        for (int i = 1; i <= cycles; ++i) {
            xbox_ftp *ftp = openFtpWindow(remote);
            showFolders(ftp, serverFolder, pcFolder, false);
            closeFtpWindow(ftp);
            waitUntil([remote] { return !namedControl<FormTimer>(remote, "TmrExpand")->Enabled(); },
                      "the roll went on");
            checkpoint(QByteArray("cycle-" + QByteArray::number(i)).constData());
        }
        return 0;
    }

    xbox_ftp *ftp = openFtpWindow(remote);
    checkpoint("ftp-open");
    if (serverFolder.isEmpty())
        return 0;

    // The same work on a folder of one entry first: what showing any folder costs, whatever its
    // size, to be told apart from what the big folders add.
    if (!smallServerFolder.isEmpty() && !smallPcFolder.isEmpty())
        showFolders(ftp, smallServerFolder, smallPcFolder, true, "-small");
    showFolders(ftp, serverFolder, pcFolder, true);
    checkpoint("big-folders");

    closeFtpWindow(ftp);
    checkpoint("ftp-closed");
    return 0;
}
