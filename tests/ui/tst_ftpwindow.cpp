// The FTP window against a real FTP server on loopback (pyftpdlib, on a port the system picks),
// with a PC folder of its own. Timers are driven by hand and every message box is scripted.

#include "skiporfail.h"
#include "testfiles.h"
#include "uifixture.h"

#include "scriptedserver.h"

#include "ftp/copy_progress.h"
#include "ftp/ftp_progress.h"
#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "ftp/xbox_ftp.h"
#include "remote/tavisk_remote.h"
#include "windowing/formtimer.h"
#include "windowing/qtmsgbox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <chrono>
#include <string_view>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using msgbox::Answer;

namespace {

#ifdef Q_OS_WIN
// init() passes this with peerProblem to SKIP_OR_FAIL_UNLESS. It is true where start() returns its
// reason before launching anything, so a missing server is expected there, and false where a
// server that does not come up means a broken setup.
constexpr bool kPeerIsLinuxOnly = true;
#else
constexpr bool kPeerIsLinuxOnly = false;
#endif

// Also the key of the tree's root node, and the same address as the four parts the tests give to
// writeAddress(). The two must change together, or every key built by node() misses.
const QString kServer = QStringLiteral("127.0.0.1");
const QString kPassword = QStringLiteral("secret");
// The tail of each Yes/No question after a failed operation. Tests put the operation and its error
// number in front, as in "FtpGetFile Err: 12003", and compare the whole text.
const QString kKeepTrying = QStringLiteral("\r\nNo Connection! Keep trying?");

QString node(const QString &path = {})
{
    return path.isEmpty() ? kServer : kServer + u'/' + path;
}

// Eight users: one with the test's folder tree, one whose login folder is empty, one whose every
// listing is refused, one whose renames are, one whose ABOR ends its connection, one whose renames
// onto an existing name are refused, one whose renames are refused as if the name existed and one
// whose file deletes are refused. Each command the server receives is logged (users' names first,
// PASS left out) to a file, so a test can see what the window asked for. A second server on the
// same folders moves data at kSlowBytesPerSecond each way.
constexpr int kSlowBytesPerSecond = 1024 * 1024;
// The four arguments come in the order start() passes them. A command is logged before it is
// refused, so a test can see refused commands too, and one that arrives before a user name is
// known is logged under "-". A branch that returns early keeps pyftpdlib from carrying the command
// out. Both servers share one event loop, so the single serve_forever() runs them both. The two
// ports go out on one flushed line, which start() waits for.
const char kServerScript[] = R"(
import os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, empty, log, rate = sys.argv[1:5]
authorizer = DummyAuthorizer()
for user, home in (('xbox', root), ('empty', empty), ('nolist', root), ('norename', root),
                   ('dropabort', root), ('exists', root), ('nomove', root), ('nodelete', root)):
    authorizer.add_user(user, 'secret', home, perm='elradfmwMT')

class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if cmd != 'PASS':
            with open(log, 'a') as f:
                f.write('%s %s %s\n' % (self.username or '-', cmd, arg or ''))
        if cmd == 'LIST' and self.username == 'nolist' and self.authenticated:
            self.respond('550 Listing refused.')
            return
        if cmd == 'RNTO' and self.username == 'norename' and self.authenticated:
            self.respond('553 Renaming refused.')
            return
        if cmd == 'ABOR' and self.username == 'dropabort':
            self.close()
            return
        if cmd == 'DELE' and self.username == 'nodelete' and self.authenticated:
            self.respond('550 Deleting refused.')
            return
        # As Windows-style servers: no rename onto an existing name; or none at all.
        if cmd == 'RNTO' and self.username in ('exists', 'nomove') and self.authenticated:
            target = self.fs.ftp2fs(self.fs.ftpnorm(arg))
            if self.username == 'nomove' or os.path.exists(target):
                self.respond('550 File exists.')
                return
        FTPHandler.pre_process_command(self, line, cmd, arg)

class Slow(ThrottledDTPHandler):
    read_limit = write_limit = int(rate)

class SlowHandler(Handler):
    dtp_handler = Slow

Handler.authorizer = authorizer
# Gone with the test, even when it crashes: its end closes our standard input.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server = FTPServer(('127.0.0.1', 0), Handler)
slow = FTPServer(('127.0.0.1', 0), SlowHandler)
print(server.socket.getsockname()[1], slow.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

// Binary content with line ends in it that ASCII mode would change.
QByteArray binaryBytes(qsizetype n)
{
    // Tests call this again with the same size and expect equal bytes, so the second argument
    // stays fixed. The replacement swaps four bytes for four at offset 100, which keeps the length
    // at n as long as n is at least 104; the smallest size used here is 4000.
    QByteArray b = randomBytes(n, 7);
    b.replace(100, 4, "\r\n\n\r");
    return b;
}

// What a widget receives from a double-click: press, release, press, double-click, release.
void doubleClickAt(QWidget *viewport, QPoint at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// An upload goes to a temporary name in the folder, renamed to the file's own once complete.
bool storedUnderATemporaryName(const QStringList &sent, const QString &name)
{
    // Finds the first STOR by its pattern, since the eight hex digits differ from one upload to
    // the next. The pattern names the user xbox, so for a test logged in as another user this
    // gives -1 and the function returns false.
    const qsizetype stor
        = sent.indexOf(QRegularExpression(QStringLiteral("^xbox STOR ~tavisk-[0-9a-f]{8}\\.tmp$")));
    if (stor < 0)
        return false;
    // Takes everything from the third field on, so "xbox STOR ~tavisk-0a1b2c3d.tmp" gives
    // "~tavisk-0a1b2c3d.tmp". The RNFR looked for next must name exactly this file.
    const QString temporary = sent[stor].section(u' ', 2);
    // Both searches start at the STOR. A missing command gives -1, which is never greater than
    // stor, so one comparison checks both presence and order. The order of RNFR and RNTO between
    // themselves is not checked.
    return sent.indexOf(QStringLiteral("xbox RNFR ") + temporary, stor) > stor
        && sent.indexOf(QStringLiteral("xbox RNTO ") + name, stor) > stor;
}

// The captions of the progress windows shown while it lives.
class ProgressWatch : public QObject
{
public:
    // A filter on the application object sees the events of the other widgets too, so a window
    // that comes and goes inside a blocking call such as cmdGet_Click() is still noticed.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The caption is read at the moment of showing, so a window that has been closed by the
        // time the test looks still counts. An empty list afterwards proves that no such window
        // was shown.
        if (event->type() == QEvent::Show) {
            if (auto *w = qobject_cast<ftp_progress *>(watched))
                shown.append(w->windowTitle());
        }
        // False lets the event go on to its receiver, so watching changes nothing in how the
        // window behaves.
        return false;
    }
};

// A click on the progress window's Cancel, as a person makes it.
void clickCancel()
{
    // Meant to be handed to during(), so that it runs inside the event loop of the blocking call
    // it cancels. A failed QVERIFY here marks the test as failed but returns only from this
    // helper, so the blocked copy then runs on to its own end.
    ftp_progress *progress = ftp_progress::current();
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QTest::mouseClick(progress->Cancel, Qt::LeftButton);
}

// A port on which nothing listens: connecting is refused at once.
quint16 closedPort()
{
    return unusedPort();
}

// One Python process with its folders, kept for the whole run. The tests change files under root()
// directly on the disk and read the command log to see what the window asked for. The process is
// not restarted between tests; resetTree() puts the folders and the log back instead.
class FtpPeer
{
public:
    // The script serves until it is killed. Waiting for its end here, before the members are
    // destroyed, means the temporary folder is not removed from under a server that still runs.
    ~FtpPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Empty when it runs, else why not.
    QString start()
    {
        // Works in a fixed order: folders, script file, process, then the ports read from its
        // output. A step that fails returns its reason as text, which init() later shows, instead
        // of failing on the spot.
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
#ifdef Q_OS_WIN
        return QStringLiteral("pyftpdlib is a Linux peer; on Windows the scripted server stands "
                              "in, for the FTP client's own tests and the window's connect");
#endif
        QDir(m_dir.path()).mkpath(QStringLiteral("root"));
        QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
        // The script lies beside "root" and "empty", not inside them, so it never turns up in a
        // listing that a test compares.
        writeFile(m_dir.filePath(QStringLiteral("server.py")), kServerScript);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // The arguments must keep the order in which the script unpacks them: tree, empty folder,
        // log file, bytes per second. The rate comes from the same constant the tests use to size
        // their slow copies.
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {m_dir.filePath(QStringLiteral("server.py")), root(),
                         m_dir.filePath(QStringLiteral("empty")), logPath(),
                         QString::number(kSlowBytesPerSecond)});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("/usr/bin/python3 does not start");
        // Waits until a whole line is there, since a first read could hold just part of it. The
        // loop also ends when nothing arrives for ten seconds or the process has gone, and the
        // empty line read next then counts as a failed start.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {}
        const QList<QByteArray> ports = m_process.readLine().simplified().split(' ');
        // A line such as "40213 40214" splits into two numbers. value() gives an empty array for a
        // missing part, which converts to 0, so one test for 0 covers an empty line, a cut line
        // and text that is no number.
        m_port = quint16(ports.value(0).toUInt());
        m_slowPort = quint16(ports.value(1).toUInt());
        if (m_port == 0 || m_slowPort == 0)
            return QStringLiteral("pyftpdlib did not start (apt-get install python3-pyftpdlib)");
        return {};
    }

    // The port of the unthrottled server. It stays 0 when start() returned early, which matters
    // only to tests that do not set a port of their own.
    quint16 port() const
    {
        return m_port;
    }
    // The throttled server works on the same folders and log as the other one, so a test can
    // switch to it through the port seam alone and keep its checks on files and commands.
    quint16 slowPort() const
    {
        return m_slowPort;
    }
    QString root() const
    {
        return m_dir.filePath(QStringLiteral("root"));
    }
    QString file(const QString &path) const
    {
        return root() + u'/' + path;
    }

    // C holds a name that is fine on this system's disk but no safe local name elsewhere.
    void resetTree()
    {
        // Runs before each test. The whole tree goes first, because a test may have added, renamed
        // or deleted anything in it. The server keeps running meanwhile: it knows the folder by
        // its path, which is the same again afterwards. The log is emptied last.
        QDir(root()).removeRecursively();
        QDir d(root());
        d.mkpath(QStringLiteral("C"));
        d.mkpath(QStringLiteral("E/Apps"));
        d.mkpath(QStringLiteral("E/Empty"));
        writeFile(file(QStringLiteral("readme.txt")), "hello\n");
        writeFile(file(QStringLiteral("Updates.log")), "none\n");
        writeFile(file(QStringLiteral("C/odd\\name.txt")), "odd\n");
        writeFile(file(QStringLiteral("E/notes.txt")), "line one\nline two\n");
        writeFile(file(QStringLiteral("E/Apps/default.xbe")), xbe());
        writeFile(logPath(), {});
    }

    // The same bytes at each call, so a test can compare a copied default.xbe with a fresh call
    // instead of reading the server's file, which an operation may have changed.
    static QByteArray xbe()
    {
        return binaryBytes(200 * 1024);
    }

    // The commands received since the last reset, as "user COMMAND argument".
    QStringList commands() const
    {
        // The script writes a space after the command even without an argument, so an ABOR is
        // logged as "xbox ABOR ". Trimming makes it "xbox ABOR", the form the tests compare with.
        QStringList lines = QString::fromUtf8(readFile(logPath())).split(u'\n');
        lines.removeAll(QString());
        for (QString &l : lines)
            l = l.trimmed();
        return lines;
    }
    // Matches a whole logged line. "xbox CWD /E" is therefore not satisfied by "xbox CWD /E/Apps",
    // and a command with an argument must be given with it.
    bool received(const QString &command) const
    {
        return commands().contains(command);
    }
    // The script opens the log anew for each command and appends, so emptying the file here leaves
    // no open handle with an old write position, and the next command starts the file again.
    void clearLog()
    {
        writeFile(logPath(), {});
    }

private:
    // Beside the served folders, as the script is, so that neither listings nor comparisons of the
    // tree see it.
    QString logPath() const
    {
        return m_dir.filePath(QStringLiteral("commands.log"));
    }

    // Declared before the process so that it is destroyed after it: members go in reverse order.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_slowPort = 0;
};

} // namespace

// QtTest calls init(), the test and cleanup() in turn for each slot and data row. A test usually
// gets its window from openWindow() or connected(), acts through the window's own handlers, and
// then checks four places: the boxes asked, the tree, the files on both disks and the server's
// log.
class TestFtpWindow : public QObject
{
    Q_OBJECT

    UiFixture fx;
    // One server for all tests, as starting Python for each would be slow. What a test leaves
    // behind is removed by resetTree() in the next init().
    FtpPeer peer;
    // Empty while the server runs, else the reason it does not. It is kept instead of failing
    // initTestCase(), because the tests with a scripted server can still run.
    QString peerProblem;
    // The PC side's folder, new for each test, so a test may compare its complete contents without
    // regard to what others wrote.
    std::unique_ptr<QTemporaryDir> pc;
    std::unique_ptr<QObject> scope; // lives for one test

    // Runs action once after ms, while a copy runs, unless the test has ended.
    void during(int ms, std::function<void()> action)
    {
        // The scope object is the timer's context: destroying it in cleanup() drops actions still
        // waiting. That is needed because they usually capture the test's local variables by
        // reference, which would be gone. An action fires only while some event loop runs, in
        // practice the one inside the blocking copy.
        QTimer::singleShot(ms, scope.get(), std::move(action));
    }

    // The window's controls and timer, by their object names.
    static NodeTree *TreeView1(const xbox_ftp *ftp) { return control<NodeTree>(ftp, "TreeView1"); }
    static DriveListBox *Drive1(const xbox_ftp *ftp)
    {
        return control<DriveListBox>(ftp, "Drive1");
    }
    static DirListBox *Dir1(const xbox_ftp *ftp) { return control<DirListBox>(ftp, "Dir1"); }
    static FileListBox *File1(const xbox_ftp *ftp) { return control<FileListBox>(ftp, "File1"); }
    static QPushButton *cmdGet(const xbox_ftp *ftp) { return control<QPushButton>(ftp, "cmdGet"); }
    static QPushButton *cmdPut(const xbox_ftp *ftp) { return control<QPushButton>(ftp, "cmdPut"); }
    static QAction *ASCII(const xbox_ftp *ftp) { return control<QAction>(ftp, "ASCII"); }
    static QAction *Binary(const xbox_ftp *ftp) { return control<QAction>(ftp, "Binary"); }
    static QAction *QUIT(const xbox_ftp *ftp) { return control<QAction>(ftp, "QUIT"); }
    // 0, 1 and 2: one, two and four connections.
    static QAction *ConnectionChoices(const xbox_ftp *ftp, int i)
    {
        // The index becomes part of the object name: 2 gives "ConnectionChoices2", the entry for
        // four connections. The index is thus a position in the menu and not the number of
        // connections.
        return control<QAction>(ftp, ("ConnectionChoices" + QByteArray::number(i)).constData());
    }
    static QMenu *TreeMenu(const xbox_ftp *ftp) { return control<QMenu>(ftp, "TreeMenu"); }
    static QMenu *DirMenu(const xbox_ftp *ftp) { return control<QMenu>(ftp, "DirMenu"); }
    static QAction *MnuCopyFolder(const xbox_ftp *ftp)
    {
        return control<QAction>(ftp, "MnuCopyFolder");
    }
    static FormTimer *TmrStartFTP(const xbox_ftp *ftp)
    {
        return control<FormTimer>(ftp, "TmrStartFTP");
    }

    // A window for the user, its PC side in a fresh folder, not yet connected.
    xbox_ftp *openWindow(const QString &user = QStringLiteral("xbox"))
    {
        // Address, user and password have to be stored before the window is shown, because its
        // load reads them. A test that needs other settings writes them itself and calls
        // showWindow() directly.
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")},
            user);
        SettingsFile().WritePassword(kPassword);
        fx.boxes->asked.clear(); // the notice of a password kept in memory, without a store
        xbox_ftp *ftp = showWindow<xbox_ftp>();
        // Set on the folder list alone: the file list follows it, as pcListsFollowOneAnother()
        // checks.
        Dir1(ftp)->setPath(pc->path());
        return ftp;
    }

    // One tick of the start timer connects, logs in and lists the login folder before fire()
    // returns. The log is cleared after that, so commands() later holds just what the test itself
    // caused, and an empty log means that nothing was sent.
    xbox_ftp *connected(const QString &user = QStringLiteral("xbox"))
    {
        xbox_ftp *ftp = openWindow(user);
        TmrStartFTP(ftp)->fire();
        peer.clearLog();
        return ftp;
    }

    // Needed before tests of Tab order and keys: QApplication::focusWidget() reports a widget only
    // while its window is active.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Replaces the selection by one node. A key that is not in the tree fails with the key as the
    // message, but QVERIFY2 leaves just this helper, so the caller still goes on with the old
    // selection.
    static void select(xbox_ftp *ftp, const QString &key)
    {
        QTreeWidgetItem *item = TreeView1(ftp)->node(key);
        QVERIFY2(item, qPrintable(key));
        TreeView1(ftp)->setCurrentItem(item);
    }

    // Calls the window's handler directly, without mouse events. The way from real events to this
    // handler is covered once, by doubleClickWithTheMouse().
    static void doubleClick(xbox_ftp *ftp, const QString &key)
    {
        select(ftp, key);
        ftp->TreeView1_DblClick();
    }

    static QString picture(xbox_ftp *ftp, const QString &key)
    {
        const QTreeWidgetItem *item = TreeView1(ftp)->node(key);
        return item ? NodeTree::pictureKey(item) : QStringLiteral("<none>");
    }

    static QStringList children(xbox_ftp *ftp, const QString &key)
    {
        return TreeView1(ftp)->childKeys(key);
    }

    // A PC file, selected in the file list.
    QString pcFile(xbox_ftp *ftp, const QString &name, const QByteArray &bytes)
    {
        // The order matters: the file must be on the disk before the list is read again, and in
        // the list before it can be selected. The path is returned for tests that remove or
        // replace the file after it was listed.
        const QString path = pc->filePath(name);
        writeFile(path, bytes);
        File1(ftp)->Refresh();
        File1(ftp)->setFileName(name);
        return path;
    }

    // Not the opposite of buttonsDisabled(): with just one of the two buttons enabled both helpers
    // give false, so either check fails when the buttons disagree.
    bool buttonsEnabled(xbox_ftp *ftp) const
    {
        return cmdGet(ftp)->isEnabled() && cmdPut(ftp)->isEnabled();
    }
    bool buttonsDisabled(xbox_ftp *ftp) const
    {
        return !cmdGet(ftp)->isEnabled() && !cmdPut(ftp)->isEnabled();
    }

    // The keys that resetTree()'s top folder gives after login, in the tree's order. Its size also
    // serves to count nodes: a tree with nothing opened has one node more, the root.
    static const QStringList &rootListing()
    {
        // pyftpdlib sends a folder sorted by code point: capitals first.
        static const QStringList keys {node(QStringLiteral("C")), node(QStringLiteral("E")),
                                       node(QStringLiteral("Updates.log")),
                                       node(QStringLiteral("readme.txt"))};
        return keys;
    }

    // The names must match the slots exactly. A new test that brings its own server has to be
    // added here, or init() treats it as one that needs pyftpdlib. The string_view makes ==
    // compare the characters and not the pointers.
    static bool usesTheScriptedServer()
    {
        const std::string_view test = QTest::currentTestFunction();
        return test == "connectsAndListsAgainstTheScriptedServer"
            || test == "hugeFolderShowsItsFirstEntriesAndSaysSo"
            || test == "folderBothWaysAndDeleteOnAServerOfOneConnection";
    }

private slots:
    // A server that does not start is only noted here. Each test decides in init() whether that
    // concerns it.
    void initTestCase()
    {
        UiFixture::setUpProgram();
        peerProblem = peer.start();
    }

    void init()
    {
        if (!peerProblem.isEmpty() && !usesTheScriptedServer())
            SKIP_OR_FAIL_UNLESS(kPeerIsLinuxOnly, peerProblem);
        // Comes after the check for the server, so a test that is passed over sets nothing up.
        fx.setUp();
        peer.resetTree();
        pc = std::make_unique<QTemporaryDir>();
        scope = std::make_unique<QObject>();
        // The default for every test; those that want the slow, a closed or a scripted port set it
        // again before their window connects. Where pyftpdlib was not started this is 0, and the
        // scripted tests replace it.
        fx.seams.set(&xbox_ftp::setPortForTesting, peer.port());
        fx.seams.set(&xbox_ftp::setTimeoutsForTesting,
                     std::optional(ftplib::Timeouts {3000, 5000, 5000}));
    }

    void cleanup()
    {
        // The scope goes first, so that no pending during() action can run while the fixture is
        // taken down. The PC folder goes last, since a window still open until then shows it and
        // watches it.
        scope.reset();
        fx.tearDown();
        pc.reset();
    }

    // The session

    void passwordReachesTheWindowWithOrWithoutACredentialStore()
    {
        // Checks the state between load and first tick: settings read, nothing connected, buttons
        // off, and the start timer running but not yet fired, because a test fires it by hand.
        xbox_ftp *ftp = openWindow();
        QCOMPARE(ftp->server(), kServer);
        QCOMPARE(ftp->user(), QStringLiteral("xbox"));
        QCOMPARE(ftp->password(), kPassword);
        QVERIFY(!ftp->ftpConnected());
        QCOMPARE(ftp->transferType(), ftplib::kTransferBinary);
        QVERIFY(TmrStartFTP(ftp)->Enabled());
        QCOMPARE(TmrStartFTP(ftp)->Interval(), 250);
        QVERIFY(buttonsDisabled(ftp));
    }

    void startTickConnectsAndShowsTheLoginFolder()
    {
        // The tick does everything in one call, so the result can be checked on the next line
        // without waiting. The timer must be off afterwards, or the next tick would connect a
        // second time.
        xbox_ftp *ftp = openWindow();
        TmrStartFTP(ftp)->fire();
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(ftp->ftpConnected());
        QVERIFY(ftp->connectionHandle());
        QVERIFY(!TmrStartFTP(ftp)->Enabled());
        QVERIFY(buttonsEnabled(ftp));

        // The root is the one top-level item and the login folder's entries are its children.
        // Folders arrive closed and without children of their own; they are listed only when
        // opened.
        QCOMPARE(TreeView1(ftp)->topLevelItemCount(), 1);
        QCOMPARE(TreeView1(ftp)->topLevelItem(0)->text(0), kServer);
        QCOMPARE(picture(ftp, kServer), xbox_ftp::kRoot);
        QCOMPARE(children(ftp, kServer), rootListing());
        QCOMPARE(picture(ftp, node(QStringLiteral("C"))), xbox_ftp::kClosed);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kClosed);
        QCOMPARE(picture(ftp, node(QStringLiteral("readme.txt"))), xbox_ftp::kLeaf);
        QVERIFY(TreeView1(ftp)->node(kServer)->isExpanded());
        QCOMPARE(ftp->entryNames(),
                 (QStringList {QStringLiteral("C"), QStringLiteral("E"),
                               QStringLiteral("Updates.log"), QStringLiteral("readme.txt")}));
        // The two lists belong together by position: the attribute at an index decides the picture
        // of the name at that index, so they must have the same length.
        QCOMPARE(ftp->entryAttributes().size(), ftp->entryNames().size());
    }

    // A box opened by the load (here the credential store's notice) runs an event loop, in which
    // a running start timer would tick before the address is read.
    void startTimerRunsOnlyOnceTheLoadHasEnded()
    {
        // Uses showWindow() later instead of openWindow(), which would store a password and clear
        // the list of boxes, and the box of the load is the very thing this test looks at.
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        const std::chrono::milliseconds limit = credentialstore::timeLimit();
        // The guard restores the limit even when a QCOMPARE below returns early. Without it the
        // limit of one millisecond would make the store fail in the tests that follow.
        const auto restoreLimit = qScopeGuard([this, limit] {
            credentialstore::setTimeLimit(limit);
            // Calls fail at once until a store that ran out of time has answered: not in the
            // next test.
            const QString key = SettingsFile(fx.settingsPath()).credentialKey();
            // Polls every 20 ms while the store still reports a timeout, and gives up after five
            // seconds, so a store that never answers cannot hang the run.
            QElapsedTimer waited;
            waited.start();
            while (credentialstore::readPassword(key).status == credentialstore::Status::TimedOut
                   && waited.elapsed() < 5000)
                QTest::qWait(20);
        });
        credentialstore::setTimeLimit(std::chrono::milliseconds(1)); // too short for any store
        // Runs while the load's box is open, just when an enabled timer could tick. If the timer
        // were already running, firing it here would try to connect and bring further boxes, and
        // the count of one text below would fail.
        fx.boxes->onAsk = [](const msgbox::Request &) {
            xbox_ftp *ftp = loadedWindow<xbox_ftp>();
            if (ftp && TmrStartFTP(ftp)->Enabled())
                TmrStartFTP(ftp)->fire(); // as the running timer would
        };
        xbox_ftp *ftp = showWindow<xbox_ftp>();
        // Removed before the test's own tick, which asks a question that must be answered from the
        // scripted answers and must not fire the timer again.
        fx.boxes->onAsk = nullptr;
        const QStringList texts = fx.boxes->texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("The credential store cannot be reached")),
                 qPrintable(texts.first()));
        QCOMPARE(ftp->server(), kServer);
        QVERIFY(TmrStartFTP(ftp)->Enabled());

        // The tick that follows tries the address (without a password: refused).
        fx.boxes->answers = {Answer::No};
        // The address was read in spite of the failed store, so the attempt reaches the server,
        // which refuses the login for want of a password.
        TmrStartFTP(ftp)->fire();
        QCOMPARE(fx.boxes->texts().last(),
                 QStringLiteral("XboxIPConnect Err: 12015") + kKeepTrying);
    }

    // The one test that runs wherever the window does, Wine included: from the login to the
    // listing shown, each call on a worker thread of its own.
    void connectsAndListsAgainstTheScriptedServer()
    {
        // The script is the whole conversation in order: a command that differs, is missing or
        // comes too early shows up in finish(). Changing the order in which the client logs in or
        // lists therefore means changing this script too.
        ScriptedServer server([](ScriptedServer::Peer &p) {
            p.reply("220 ready");
            p.expect("USER xbox");
            p.reply("331 password please");
            p.expect("PASS " + kPassword.toLatin1());
            p.reply("230 logged in");
            p.expect("FEAT");
            // A reply of several lines, so it is sent as raw text with its own line ends. It names
            // UTF8, and the script then waits for OPTS UTF8 ON.
            p.send("211-Features:\r\n EPSV\r\n UTF8\r\n211 End\r\n");
            p.expect("OPTS UTF8 ON");
            p.reply("200 UTF8 on");
            p.passive();
            p.expect("LIST");
            p.acceptData();
            p.reply("150 Here comes the directory listing.");
            // One line for a folder and one for a file in the Unix form: the leading "d" is what
            // gives E the closed folder picture, while readme.txt becomes a plain entry.
            p.sendData("drwxr-xr-x 2 u g 4096 Jan 01 2020 E\r\n"
                       "-rw-r--r-- 1 u g    6 Jan 01 2020 readme.txt\r\n");
            p.closeData();
            p.reply("226 Directory send OK.");
        });
        fx.seams.set(&xbox_ftp::setPortForTesting, server.port());
        xbox_ftp *ftp = openWindow();
        TmrStartFTP(ftp)->fire();
        // Asked before the window is examined: an empty list says that the conversation went as
        // written, so a wrong tree below is then the window's doing and not the server's.
        QCOMPARE(server.finish(), QStringList());
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(ftp->ftpConnected());
        QCOMPARE(children(ftp, kServer),
                 (QStringList {node(QStringLiteral("E")), node(QStringLiteral("readme.txt"))}));
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kClosed);
        QVERIFY(buttonsEnabled(ftp));
    }

    // A folder bigger than a listing may hold: its first entries, and a line that says the rest
    // are not shown; no question, as nothing failed.
    void hugeFolderShowsItsFirstEntriesAndSaysSo()
    {
        // Two entries more than the limit, so that the cut really leaves something out. With the
        // limit of 200000 named in the notice, 200002 lines are sent.
        QByteArray listing;
        for (int i = 0; i < ftplib::kMaxListingEntries + 2; ++i)
            listing += "-rw-r--r-- 1 u g 1 Jan 01 2020 f" + QByteArray::number(i) + "\r\n";
        // The listing is captured by reference because of its size. It is declared before the
        // server, so it is still there for as long as the server object exists.
        ScriptedServer server([&](ScriptedServer::Peer &p) {
            p.login();
            p.passive();
            p.expect("LIST");
            p.acceptData();
            p.reply("150 Here comes the directory listing.");
            p.sendData(listing);
            p.closeData();
            p.reply("226 Directory send OK.");
        });
        fx.seams.set(&xbox_ftp::setPortForTesting, server.port());
        // The scripted login() plays user "u" with password "p", so the settings are written here
        // instead of through openWindow(), which would store xbox and the usual password.
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")},
            QStringLiteral("u"));
        SettingsFile().WritePassword(QStringLiteral("p"));
        fx.boxes->asked.clear();
        xbox_ftp *ftp = showWindow<xbox_ftp>();
        TmrStartFTP(ftp)->fire();
        QCOMPARE(server.finish(), QStringList());
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        const QTreeWidgetItem *root = TreeView1(ftp)->node(kServer);
        QVERIFY(root);
        // childKeys() leaves the notice out while childCount() includes it, hence the difference
        // of one. The notice comes last and is marked, so code that walks the nodes can tell it
        // from an entry of the server.
        QCOMPARE(children(ftp, kServer).size(), ftplib::kMaxListingEntries);
        QCOMPARE(root->childCount(), ftplib::kMaxListingEntries + 1);
        const QTreeWidgetItem *notice = root->child(root->childCount() - 1);
        QVERIFY(NodeTree::isNotice(notice));
        QCOMPARE(notice->text(0),
                 QStringLiteral("The rest of this folder is not shown: only its first 200000 "
                                "entries are."));
    }

    // Each failed attempt asks once. Yes after the first gives a second attempt; Yes after the
    // second gives no third, so both rows that begin with Yes end with two questions. No after the
    // first ends it with one.
    void unreachableServerAsksTwiceAtMost_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("questions");
        QTest::newRow("Yes: a second attempt") << QList<Answer> {Answer::Yes, Answer::Yes} << 2;
        QTest::newRow("Yes, then No") << QList<Answer> {Answer::Yes, Answer::No} << 2;
        QTest::newRow("No: no second attempt") << QList<Answer> {Answer::No} << 1;
    }
    void unreachableServerAsksTwiceAtMost()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, questions);
        // Overrides the port that init() set. It must happen before the tick, which is what
        // connects.
        fx.seams.set(&xbox_ftp::setPortForTesting, closedPort());
        xbox_ftp *ftp = openWindow();
        fx.boxes->answers = answers;
        TmrStartFTP(ftp)->fire();
        const QString question = QStringLiteral("XboxIPConnect Err: 12029") + kKeepTrying;
        // The constructor with a count repeats the text, so two questions must be the same text
        // twice with no other box between them.
        QCOMPARE(fx.boxes->texts(), QStringList(questions, question));
        QCOMPARE(fx.boxes->asked.first().buttons, msgbox::Buttons::YesNo);
        QCOMPARE(fx.boxes->asked.first().icon, msgbox::Icon::None);
        QCOMPARE(fx.boxes->asked.first().caption, QStringLiteral("Tavisk Remote"));
        QVERIFY(!TmrStartFTP(ftp)->Enabled());
        QVERIFY(!ftp->ftpConnected());
        QCOMPARE(TreeView1(ftp)->nodeCount(), 0);
        QVERIFY(buttonsDisabled(ftp));
        // The last answer decides what stays: after Yes the session handle is kept although there
        // is no connection, after No it is given up as well.
        QCOMPARE(bool(ftp->sessionHandle()), answers.last() == Answer::Yes);
    }

    // The user nolist can log in but gets 550 for the listing, so the failure comes after the
    // connection stands, and No must undo all of it: handles, tree, address, user and password.
    void noToAFailedFirstListingLeavesOnlyNoIp()
    {
        xbox_ftp *ftp = openWindow(QStringLiteral("nolist"));
        // One answer for two boxes: the box with the server's reply has just an OK button and uses
        // no scripted answer, so this one goes to the question after it.
        fx.boxes->answers = {Answer::No};
        TmrStartFTP(ftp)->fire();
        QCOMPARE(
            fx.boxes->texts(),
            (QStringList {QStringLiteral("FtpFindFirstFile Extd Err: 550 550 Listing refused.\r\n"),
                          QStringLiteral("FtpFindFirstFile Err: 12003") + kKeepTrying}));
        QCOMPARE(fx.boxes->asked.first().buttons, msgbox::Buttons::Ok);
        QCOMPARE(TreeView1(ftp)->nodeCount(), 0);
        QVERIFY(!ftp->ftpConnected());
        QVERIFY(!ftp->connectionHandle() && !ftp->sessionHandle());
        QVERIFY(ftp->server().isEmpty() && ftp->user().isEmpty() && ftp->password().isEmpty());
        QVERIFY(buttonsDisabled(ftp));
        // Waited for, because the server writes its log in a process of its own, and the line may
        // appear a little after the window has let go of the connection.
        QTRY_VERIFY(peer.received(QStringLiteral("nolist QUIT")));

        // Said once: a box at every tick would leave the user no time to close the window.
        fx.boxes->asked.clear();
        // The timer runs again after the No. With the address now empty, the next tick finds
        // nothing to connect to, says so and switches the timer off, which is why the message
        // cannot repeat.
        QVERIFY(TmrStartFTP(ftp)->Enabled());
        TmrStartFTP(ftp)->fire();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No IP!")});
        QVERIFY(!TmrStartFTP(ftp)->Enabled());
        QVERIFY(loadedWindow<xbox_ftp>());
        ftp->close();
        QVERIFY(!loadedWindow<xbox_ftp>());
    }

    // An empty listing leaves the timer enabled, unlike a listing with entries. The second tick
    // must do no harm: no further box, no second root node, and the timer off at last.
    void emptyLoginFolderShowsTheRootAloneAndTicksOnceMore()
    {
        xbox_ftp *ftp = openWindow(QStringLiteral("empty"));
        TmrStartFTP(ftp)->fire();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No Files Found!")});
        QCOMPARE(TreeView1(ftp)->nodeCount(), 1);
        QVERIFY(children(ftp, kServer).isEmpty());
        QVERIFY(TmrStartFTP(ftp)->Enabled());
        QVERIFY(buttonsEnabled(ftp));

        TmrStartFTP(ftp)->fire();
        QCOMPARE(fx.boxes->asked.size(), 1);
        QVERIFY(!TmrStartFTP(ftp)->Enabled());
        QVERIFY(ftp->ftpConnected());
        QCOMPARE(TreeView1(ftp)->nodeCount(), 1);

        // That tick replaced the session the connection came from: the connection still works.
        ftp->ListFolder(kServer);
        QCOMPARE(fx.boxes->texts().last(), QStringLiteral("No Files Found!"));
        QCOMPARE(fx.boxes->asked.size(), 2);
    }

    // The two entries exclude each other, and triggering the one already checked must leave it
    // checked: an ordinary checkable action would switch itself off, and no mode would be marked.
    void transferModeMenu()
    {
        xbox_ftp *ftp = openWindow();
        QVERIFY(Binary(ftp)->isChecked() && !ASCII(ftp)->isChecked());
        Binary(ftp)->trigger();
        ASCII(ftp)->trigger();
        QCOMPARE(ftp->transferType(), ftplib::kTransferAscii);
        QVERIFY(ASCII(ftp)->isChecked() && !Binary(ftp)->isChecked());
        ASCII(ftp)->trigger(); // again: stays checked
        QVERIFY(ASCII(ftp)->isChecked());
        Binary(ftp)->trigger();
        QCOMPARE(ftp->transferType(), ftplib::kTransferBinary);
        QVERIFY(Binary(ftp)->isChecked() && !ASCII(ftp)->isChecked());

        ASCII(ftp)->trigger();
        // The mode belongs to the window and is not stored. A window opened again starts in binary
        // even though the last one was left in ASCII.
        unloadWindow<xbox_ftp>();
        xbox_ftp *again = showWindow<xbox_ftp>();
        QVERIFY(again != ftp);
        QCOMPARE(again->transferType(), ftplib::kTransferBinary);
        QVERIFY(Binary(again)->isChecked() && !ASCII(again)->isChecked());
    }

    void unloadEmptiesTheTreeClosesTheConnectionAndRollsTheRemote_data()
    {
        QTest::addColumn<bool>("byQuit");
        QTest::newRow("Quit") << true;
        QTest::newRow("close box") << false;
    }
    void unloadEmptiesTheTreeClosesTheConnectionAndRollsTheRemote()
    {
        QFETCH(bool, byQuit);
        // The remote is opened first and starts the FTP window itself, because the point is what
        // the closing window does to the remote's label and timer.
        tavisk_remote *remote = showWindow<tavisk_remote>();
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        SettingsFile().WritePassword(kPassword);
        remote->LblStartFTP_Click();
        QCOMPARE(control<Label>(remote, "FtpOn")->text(), QStringLiteral("Yes"));
        xbox_ftp *ftp = loadedWindow<xbox_ftp>();
        TmrStartFTP(ftp)->fire();
        QVERIFY(ftp->ftpConnected());
        // Switched off by hand, so that finding it enabled further down proves that the closing
        // window switched it on.
        control<FormTimer>(remote, "TmrExpand")->setEnabled(false);
        QPointer<xbox_ftp> window = ftp;

        // The cast gives both branches the type void: trigger() returns nothing while close()
        // returns a bool, and the conditional operator does not take such a pair otherwise.
        byQuit ? QUIT(ftp)->trigger() : void(ftp->close());
        QVERIFY(!loadedWindow<xbox_ftp>());
        // The window is already unregistered, but the object lives until its deferred delete runs,
        // so its controls can still be read here. These checks have to stay above the
        // sendPostedEvents() call.
        QCOMPARE(TreeView1(ftp)->nodeCount(), 0);
        QVERIFY(!ftp->ftpConnected());
        QVERIFY(buttonsDisabled(ftp));
        QCOMPARE(control<Label>(remote, "FtpOn")->text(), QStringLiteral("No"));
        QVERIFY(control<FormTimer>(remote, "TmrExpand")->Enabled());
        // Deferred deletes normally wait for an event loop, which a test function does not return
        // to by itself, so they are delivered by name. The QPointer then shows that the object is
        // really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
    }

    void unloadWhileAQuestionIsOpenLetsTheHandlerFinish()
    {
        // The danger here is a handler whose window is unloaded under it. The question comes from
        // inside cmdPut_Click(), the script unloads the window while it is open, and the handler
        // must still come back to a living object.
        xbox_ftp *ftp = connected();
        QPointer<xbox_ftp> window = ftp;
        pcFile(ftp, QStringLiteral("a.txt"), "from the pc\n");
        select(ftp, node(QStringLiteral("C")));
        QDir(peer.file(QStringLiteral("C"))).removeRecursively(); // the "rcd" question comes
        // Acts on the Yes/No question alone. The box with the server's reply comes first and has
        // just an OK button, and unloading there would test an earlier moment.
        fx.boxes->onAsk = [](const msgbox::Request &r) {
            if (r.buttons == msgbox::Buttons::YesNo) {
                ModalScope inBox;
                unloadWindow<xbox_ftp>();
            }
        };
        ftp->cmdPut_Click();
        fx.boxes->onAsk = nullptr;
        QVERIFY(!loadedWindow<xbox_ftp>());
        // The handler ended as usual over the connection, which closes with the window.
        QCOMPARE(fx.boxes->texts().last(), QStringLiteral("The file was not copied."));
        QVERIFY(!peer.received(QStringLiteral("xbox STOR a.txt")));
        // No QUIT yet, though the window is unloaded: the connection ends with the object, at the
        // deferred delete that follows. Both halves are checked so that neither an early close nor
        // a connection left open goes unseen.
        QVERIFY(!peer.received(QStringLiteral("xbox QUIT")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
    }

    // The folder tree

    void doubleClickOpensAndClosesAFolder()
    {
        // Follows one folder through open, deeper, closed and open again. Each opening asks the
        // server, and each closing removes the nodes below, so the tree never keeps an old listing
        // of a closed folder.
        xbox_ftp *ftp = connected();
        const QString e = node(QStringLiteral("E"));
        doubleClick(ftp, e);
        QCOMPARE(picture(ftp, e), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, e),
                 (QStringList {e + QStringLiteral("/Apps"), e + QStringLiteral("/Empty"),
                               e + QStringLiteral("/notes.txt")}));
        QCOMPARE(picture(ftp, e + QStringLiteral("/Apps")), xbox_ftp::kClosed);
        QCOMPARE(picture(ftp, e + QStringLiteral("/notes.txt")), xbox_ftp::kLeaf);
        QVERIFY(peer.received(QStringLiteral("xbox CWD /E")));

        // A level deeper.
        doubleClick(ftp, e + QStringLiteral("/Apps"));
        QCOMPARE(children(ftp, e + QStringLiteral("/Apps")),
                 QStringList {e + QStringLiteral("/Apps/default.xbe")});
        QVERIFY(TreeView1(ftp)->node(e + QStringLiteral("/Apps"))->isExpanded());

        // Closing throws the children and their children away.
        doubleClick(ftp, e);
        QCOMPARE(picture(ftp, e), xbox_ftp::kClosed);
        QVERIFY(children(ftp, e).isEmpty());
        // Back to the count straight after login, 1 + 4 = 5. The grandchild under Apps must be
        // gone too, and not just hidden.
        QCOMPARE(TreeView1(ftp)->nodeCount(), 1 + rootListing().size());

        // Opening lists afresh.
        writeFile(peer.file(QStringLiteral("E/new.bin")), "x");
        // The file was written on the server's disk while the folder was closed. It shows up only
        // because opening lists the folder again. Apps, open before, starts closed as a new node.
        doubleClick(ftp, e);
        QVERIFY(children(ftp, e).contains(e + QStringLiteral("/new.bin")));
        QCOMPARE(picture(ftp, e + QStringLiteral("/Apps")), xbox_ftp::kClosed);
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void doubleClickWithTheMouse()
    {
        xbox_ftp *ftp = connected();
        // The position comes from the row's own rectangle, so the row must be visible, which a
        // child of the expanded root is. The single click that begins the sequence may select the
        // row but not open it, or the double-click would close it again.
        QTreeWidgetItem *e = TreeView1(ftp)->node(node(QStringLiteral("E")));
        const QPoint at = TreeView1(ftp)->visualItemRect(e).center();
        doubleClickAt(TreeView1(ftp)->viewport(), at);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, node(QStringLiteral("E"))).size(), 3);
    }

    // The keys a person uses where the mouse would double-click.
    void treeFromTheKeyboard()
    {
        // Right and Left each do two things, depending on whether the folder is open: first open
        // or close it, then move into it or up to its parent. The walk goes E, Apps, back to Apps
        // closed, then E, and ends at the root.
        xbox_ftp *ftp = connected();
        const QString e = node(QStringLiteral("E"));
        const QString apps = e + QStringLiteral("/Apps");
        // The keys go to the tree widget itself by sendEvent, so this test does not need an active
        // window.
        auto key = [ftp](Qt::Key k) { QTest::keyClick(TreeView1(ftp), k); };
        auto current = [ftp] { return NodeTree::key(TreeView1(ftp)->selectedNode()); };

        select(ftp, e);
        key(Qt::Key_Return); // as the double-click: opens, with the same listing
        QCOMPARE(picture(ftp, e), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, e).size(), 3);
        QVERIFY(peer.received(QStringLiteral("xbox CWD /E")));
        key(Qt::Key_Right); // open already: into it
        QCOMPARE(current(), apps);
        key(Qt::Key_Right); // closed: opens
        QCOMPARE(picture(ftp, apps), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, apps), QStringList {apps + QStringLiteral("/default.xbe")});
        key(Qt::Key_Left); // open: closes
        QCOMPARE(picture(ftp, apps), xbox_ftp::kClosed);
        QVERIFY(children(ftp, apps).isEmpty());
        QCOMPARE(current(), apps);
        key(Qt::Key_Left); // closed: to its parent
        QCOMPARE(current(), e);
        select(ftp, e + QStringLiteral("/notes.txt"));
        key(Qt::Key_Right); // a file: nothing
        QCOMPARE(current(), e + QStringLiteral("/notes.txt"));
        // Goes to the parent without closing it, which is the difference from Left on an open
        // folder: E is still open in the check after it.
        key(Qt::Key_Backspace);
        QCOMPARE(current(), e);
        QCOMPARE(picture(ftp, e), xbox_ftp::kOpen);
        key(Qt::Key_Backspace);
        QCOMPARE(current(), kServer);
        key(Qt::Key_Backspace); // the root has no parent
        QCOMPARE(current(), kServer);
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    // Copy To PC is the next stop after the tree, and Enter presses it.
    void copyToPcByTabAndEnter()
    {
        // The order is tree, Copy To PC, drive list. The copy has ended when the key press
        // returns, so the file can be read on the next line.
        xbox_ftp *ftp = connected();
        activate(ftp);
        TreeView1(ftp)->setFocus(Qt::OtherFocusReason);
        select(ftp, node(QStringLiteral("readme.txt")));
        QTest::keyClick(TreeView1(ftp), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cmdGet(ftp));
        QTest::keyClick(cmdGet(ftp), Qt::Key_Return);
        QCOMPARE(readFile(pc->filePath(QStringLiteral("readme.txt"))), QByteArray("hello\n"));
        QTest::keyClick(cmdGet(ftp), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Drive1(ftp));
    }

    // Opening succeeds although nothing comes back, so the folder takes the open picture and the
    // next double-click closes it. The count of boxes stays at one, as closing lists nothing.
    void emptyFolderOpensWithoutChildren()
    {
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        const QString empty = node(QStringLiteral("E/Empty"));
        doubleClick(ftp, empty);
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No Files Found!")});
        QCOMPARE(picture(ftp, empty), xbox_ftp::kOpen);
        QVERIFY(children(ftp, empty).isEmpty());
        doubleClick(ftp, empty);
        QCOMPARE(picture(ftp, empty), xbox_ftp::kClosed);
        QCOMPARE(fx.boxes->asked.size(), 1);
    }

    // The root and files share a rule: neither changes its picture or its children, and no command
    // goes out.
    void doubleClickOnAFileOrTheRootDoesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("picture");
        QTest::newRow("file") << node(QStringLiteral("readme.txt")) << xbox_ftp::kLeaf;
        QTest::newRow("root") << kServer << xbox_ftp::kRoot;
    }
    void doubleClickOnAFileOrTheRootDoesNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, picture);
        xbox_ftp *ftp = connected();
        doubleClick(ftp, key);
        // The fetched column is named like the helper and hides it, so the helper is reached
        // through this.
        QCOMPARE(this->picture(ftp, key), picture);
        QCOMPARE(children(ftp, kServer), rootListing());
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(peer.commands().isEmpty());
    }

    // The connection is checked before the selection: with neither there, the message is about the
    // connection. Only once connected does the missing selection come to light.
    void doubleClickNeedsAConnectionAndASelection()
    {
        xbox_ftp *ftp = openWindow();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Not Connected!")});

        TmrStartFTP(ftp)->fire();
        fx.boxes->asked.clear();
        TreeView1(ftp)->clearSelection();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No File Selected")});
    }

    // Through the window's own procedures: listings a real server does not send.
    void pictureFollowsTheExactAttributeValue_data()
    {
        // The folder picture needs the attribute to be exactly 16 and not merely to contain that
        // bit: 17 is 16 + 1 and 0x410 is 0x400 + 0x10, and both still show as a leaf.
        QTest::addColumn<quint32>("attributes");
        QTest::addColumn<QString>("picture");
        QTest::newRow("folder") << quint32(16) << xbox_ftp::kClosed;
        QTest::newRow("read-only folder") << quint32(17) << xbox_ftp::kLeaf;
        QTest::newRow("linked folder") << quint32(0x410) << xbox_ftp::kLeaf;
        QTest::newRow("file") << quint32(0x80) << xbox_ftp::kLeaf;
        QTest::newRow("nothing") << quint32(0) << xbox_ftp::kLeaf;
    }
    void pictureFollowsTheExactAttributeValue()
    {
        QFETCH(quint32, attributes);
        QFETCH(QString, picture);
        xbox_ftp *ftp = openWindow();
        // The first call, with no listing, makes the root node. The second hangs the listing set
        // in between under it. Without the first there would be no parent for the children.
        ftp->AddTreeNodes(kServer);
        ftp->setListingForTesting({QStringLiteral("X")}, {attributes});
        ftp->AddTreeNodes(kServer);
        QCOMPARE(this->picture(ftp, node(QStringLiteral("X"))), picture);
    }

    void dotEntriesAndRepeatedNamesBecomeOneNodeEach()
    {
        // The list names A twice, first as a folder with 16 and then as a file with 0x80. A key
        // can be in the tree once, so the first entry wins and the node keeps the closed folder
        // picture.
        xbox_ftp *ftp = openWindow();
        ftp->AddTreeNodes(kServer);
        ftp->setListingForTesting(
            {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("A"), QStringLiteral("A")},
            {16, 16, 16, 0x80});
        ftp->AddTreeNodes(kServer);
        QCOMPARE(children(ftp, kServer),
                 (QStringList {node(QStringLiteral(".")), node(QStringLiteral("..")),
                               node(QStringLiteral("A"))}));
        QCOMPARE(picture(ftp, node(QStringLiteral("A"))), xbox_ftp::kClosed);
        // Nothing hangs under a parent that is not in the tree.
        ftp->AddTreeNodes(QStringLiteral("elsewhere"));
        // Four nodes: the root, ".", ".." and A. The call with an unknown parent has added none
        // and made no new root.
        QCOMPARE(TreeView1(ftp)->nodeCount(), 4);
    }

    // Copy To PC

    void downloadIntoThePcFolder_data()
    {
        // Each row names the file by its path on the server and the folder as the window must send
        // it, with a slash at its end.
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::newRow("binary") << false << QStringLiteral("E/Apps/default.xbe")
                                << QStringLiteral("/E/Apps/");
        QTest::newRow("ASCII") << true << QStringLiteral("E/notes.txt") << QStringLiteral("/E/");
    }
    void downloadIntoThePcFolder()
    {
        QFETCH(bool, ascii);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        xbox_ftp *ftp = connected();
        if (ascii)
            ASCII(ftp)->trigger();
        // Both folders are opened in either row, so the node of the file exists whichever row
        // runs. Their commands are then cleared from the log, and its first line must come from
        // the copy itself.
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("E/Apps")));
        const QString name = file.section(u'/', -1);
        // A file of that name is already in the PC folder. A single file copied by the button
        // replaces it without a question; questions about existing files belong to jobs of several
        // files, tested further down.
        writeFile(pc->filePath(name), "an older copy, to be overwritten");
        File1(ftp)->Refresh();
        peer.clearLog();

        select(ftp, node(file));
        cmdGet(ftp)->click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(pc->filePath(name)), readFile(peer.file(file)));
        const QStringList sent = peer.commands();
        // The folder is made current before anything else, since RETR is sent with the bare name.
        // A RETR without the CWD would fetch from whatever folder was current.
        QCOMPARE(sent.first(), QStringLiteral("xbox CWD ") + folder);
        QVERIFY(
            sent.contains(ascii ? QStringLiteral("xbox TYPE A") : QStringLiteral("xbox TYPE I")));
        QVERIFY(sent.contains(QStringLiteral("xbox RETR ") + name));
        // The list is read again after the copy, but the name was there before, so it must appear
        // once and not twice.
        QCOMPARE(File1(ftp)->names().count(name), 1);
        QCOMPARE(QDir(pc->path()).entryList(QDir::Files), QStringList {name}); // no stray file
    }

    // Both answers leave the PC folder empty. Yes keeps the connection and the tree, No gives up
    // everything as at the start.
    void refusedDownloadIsReportedWithTheServersReply_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("keep trying") << Answer::Yes;
        QTest::newRow("drop") << Answer::No;
    }
    void refusedDownloadIsReportedWithTheServersReply()
    {
        QFETCH(Answer, answer);
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        // Removed on the server's disk after the listing, so the tree still offers a file that the
        // server no longer has.
        QFile::remove(peer.file(QStringLiteral("E/notes.txt")));
        select(ftp, node(QStringLiteral("E/notes.txt")));
        fx.boxes->answers = {answer};
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(),
                 (QStringList {
                     QStringLiteral("FtpGetFile Extd Err: 550 550 No such file or directory.\r\n"),
                     QStringLiteral("FtpGetFile Err: 12003") + kKeepTrying}));
        QVERIFY(QDir(pc->path()).isEmpty());
        if (answer == Answer::Yes) {
            QVERIFY(ftp->ftpConnected());
            QVERIFY(buttonsEnabled(ftp));
            // The tree is untouched: the root, its four entries and the three entries of E make
            // eight nodes, the missing file still among them.
            QCOMPARE(TreeView1(ftp)->nodeCount(), 1 + rootListing().size() + 3);
            return;
        }
        QVERIFY(!ftp->ftpConnected());
        QCOMPARE(TreeView1(ftp)->nodeCount(), 0);
        QVERIFY(buttonsDisabled(ftp));
        QVERIFY(!ftp->connectionHandle() && !ftp->sessionHandle());
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
        // After the drop the window must act like one never connected, so the double-click reports
        // that instead of trying the old connection.
        fx.boxes->asked.clear();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Not Connected!")});
    }

    // The root has no folder above it to make current, so the copy stops before any command is
    // sent.
    void downloadOfTheRootAsksForAFolderAndCopiesNothing()
    {
        xbox_ftp *ftp = connected();
        select(ftp, kServer);
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(),
                 (QStringList {QStringLiteral("Please enter the directory to CD"),
                               QStringLiteral("The file was not copied.")}));
        QVERIFY(peer.commands().isEmpty());
        QVERIFY(QDir(pc->path()).isEmpty());
    }

    // A folder that cannot be made current: whatever the answer, nothing is copied from or into
    // the folder that happens to be current instead, though it holds a file of that name.
    void copyIsNotMadeWhenItsFolderCannotBeMadeCurrent_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<Answer>("answer");
        QTest::newRow("download, Yes") << false << Answer::Yes;
        QTest::newRow("download, No") << false << Answer::No;
        QTest::newRow("upload, Yes") << true << Answer::Yes;
        QTest::newRow("upload, No") << true << Answer::No;
    }
    void copyIsNotMadeWhenItsFolderCannotBeMadeCurrent()
    {
        // The trap is the order of opening: E first, then C, so that C is the server's current
        // folder and holds another notes.txt. A copy that went on after the failed CWD would
        // quietly take or overwrite that file.
        QFETCH(bool, upload);
        QFETCH(Answer, answer);
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("C"))); // the current folder is now /C
        writeFile(peer.file(QStringLiteral("C/notes.txt")), "not this one\n");
        pcFile(ftp, QStringLiteral("notes.txt"), "from the pc\n");
        select(ftp, upload ? node(QStringLiteral("E")) : node(QStringLiteral("E/notes.txt")));
        // Removed on the disk only. The tree still has the nodes of E, so the click goes ahead and
        // fails at the CWD.
        QDir(peer.file(QStringLiteral("E"))).removeRecursively();
        peer.clearLog();
        fx.boxes->answers = {answer};
        upload ? ftp->cmdPut_Click() : ftp->cmdGet_Click();
        const QStringList texts = fx.boxes->texts();
        // Three boxes whatever the answer: the server's reply, the question and the statement that
        // nothing was copied. Yes to the question does not mean that the copy is tried again.
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].startsWith(QStringLiteral("rcd Extd Err: 550 ")), qPrintable(texts[0]));
        QCOMPARE(texts[1], QStringLiteral("rcd Err: 12003") + kKeepTrying);
        QCOMPARE(texts[2], QStringLiteral("The file was not copied."));
        // The log is joined into one text, so a RETR or STOR is found with any argument, a
        // temporary name included.
        const QString sent = peer.commands().join(u'\n');
        QVERIFY2(!sent.contains(QStringLiteral("RETR")) && !sent.contains(QStringLiteral("STOR")),
                 qPrintable(sent));
        QCOMPARE(readFile(peer.file(QStringLiteral("C/notes.txt"))), QByteArray("not this one\n"));
        QCOMPARE(readFile(pc->filePath(QStringLiteral("notes.txt"))), QByteArray("from the pc\n"));
    }

#ifndef Q_OS_WIN
    // Only regular files are copied: a pipe would hang the window, a device never end.
    void specialFilesAreNotCopied()
    {
        // The pipe has the name of the server's file, so it stands where the download would write.
        // Opening a pipe for writing waits until someone reads it, and nobody ever would; the
        // check must therefore come before the file is opened.
        xbox_ftp *ftp = connected();
        const QString pipe = pc->filePath(QStringLiteral("readme.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        select(ftp, node(QStringLiteral("readme.txt")));
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Not A Regular File! The file was not copied.")});

        // Listed as a file, then replaced by a pipe before the click.
        fx.boxes->asked.clear();
        const QString path = pcFile(ftp, QStringLiteral("a.txt"), "x");
        QFile::remove(path);
        // The path is turned into the file system's own bytes, since mkfifo() is a plain system
        // call and knows nothing of QString.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        select(ftp, node(QStringLiteral("C")));
        ftp->cmdPut_Click();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Not A Regular File! The file was not copied.")});
        const QString sent = peer.commands().join(u'\n');
        QVERIFY2(!sent.contains(QStringLiteral("RETR")) && !sent.contains(QStringLiteral("STOR")),
                 qPrintable(sent));
    }
#endif

    void downloadNeedsANode()
    {
        xbox_ftp *ftp = connected();
        // Clearing the selection leaves a current item in the tree. The copy must go by what is
        // selected and not by what is current.
        TreeView1(ftp)->clearSelection();
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No file selected!")});
        QVERIFY(peer.commands().isEmpty());
    }

    // A name that would not stay a plain file in the PC folder is never made a local path.
    void unsafeNameIsShownButNotDownloaded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fromServer");
        // The row exists only where the backslash separates folders. Elsewhere the same name is a
        // plain file name, and the next test copies it.
        if (QDir::separator() == u'\\')
            QTest::newRow("backslash, from the server")
                << node(QStringLiteral("C/odd\\name.txt")) << true;
        QTest::newRow("..") << node(QStringLiteral("..")) << false;
        QTest::newRow(".") << node(QStringLiteral(".")) << false;
    }
    void unsafeNameIsShownButNotDownloaded()
    {
        QFETCH(QString, key);
        QFETCH(bool, fromServer);
        xbox_ftp *ftp = connected();
        if (fromServer) {
            doubleClick(ftp, node(QStringLiteral("C")));
        } else {
            // The dot entries are put in through the seam with 0x80, so they become leaves. With
            // the folder value 16 they would not count as files to copy.
            ftp->setListingForTesting({QStringLiteral("."), QStringLiteral("..")}, {0x80, 0x80});
            ftp->AddTreeNodes(kServer);
        }
        QCOMPARE(picture(ftp, key), xbox_ftp::kLeaf);
        // Opening C has sent commands of its own. With the log cleared here, an empty log at the
        // end shows that the name was refused before the server was asked.
        peer.clearLog();
        select(ftp, key);
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Unsafe File Name! The file was not copied.")});
        QVERIFY(QDir(pc->path()).isEmpty());
        QVERIFY(peer.commands().isEmpty());
    }

    // Where "\\" separates nothing it is a character like any other.
    void backslashNameCopiesWhereItIsNoSeparator()
    {
        if (QDir::separator() == u'\\')
            return; // unsafeNameIsShownButNotDownloaded covers it
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("C")));
        select(ftp, node(QStringLiteral("C/odd\\name.txt")));
        ftp->cmdGet_Click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(pc->filePath(QStringLiteral("odd\\name.txt"))), QByteArray("odd\n"));
    }

    // Copy To Xbox

    void uploadIntoAClosedFolderOpensIt()
    {
        // The first command must be the CWD, as the STOR and both rename commands carry bare
        // names. The target was closed; the listing after the upload opens it and shows the new
        // file beside the old one.
        xbox_ftp *ftp = connected();
        pcFile(ftp, QStringLiteral("a.txt"), "from the pc\n");
        const QString c = node(QStringLiteral("C"));
        select(ftp, c);
        cmdPut(ftp)->click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(peer.file(QStringLiteral("C/a.txt"))), QByteArray("from the pc\n"));
        const QStringList sent = peer.commands();
        QCOMPARE(sent.first(), QStringLiteral("xbox CWD /C"));
        QVERIFY(storedUnderATemporaryName(sent, QStringLiteral("a.txt")));
        QCOMPARE(picture(ftp, c), xbox_ftp::kOpen);
        QCOMPARE(
            children(ftp, c),
            (QStringList {c + QStringLiteral("/a.txt"), c + QStringLiteral("/odd\\name.txt")}));

        // Into an open folder: its children are listed again, its subfolders closed.
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("E/Apps")));
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, node(QStringLiteral("E"))).size(), 4);
        QCOMPARE(picture(ftp, node(QStringLiteral("E/Apps"))), xbox_ftp::kClosed);
        QVERIFY(children(ftp, node(QStringLiteral("E/Apps"))).isEmpty());
    }

    void uploadInBinaryKeepsEveryByte()
    {
        // The content holds mixed line ends at offset 100, so a transfer in the wrong mode would
        // change the bytes or the length and fail the comparison.
        xbox_ftp *ftp = connected();
        const QByteArray bytes = binaryBytes(300 * 1024);
        pcFile(ftp, QStringLiteral("game.xbe"), bytes);
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        QCOMPARE(readFile(peer.file(QStringLiteral("E/game.xbe"))), bytes);
        QVERIFY(peer.received(QStringLiteral("xbox TYPE I")));
    }

    void uploadWithTheRootSelectedGoesToTheLoginRoot()
    {
        // E is opened just to move the server's current folder away from the root. The file of the
        // same name in E shows whether the upload went to the current folder instead of the
        // selected one.
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E"))); // the current folder is now /E
        writeFile(peer.file(QStringLiteral("E/a.txt")), "keep me\n");
        pcFile(ftp, QStringLiteral("a.txt"), "root!\n");
        select(ftp, kServer);
        peer.clearLog();
        ftp->cmdPut_Click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(peer.commands().first(), QStringLiteral("xbox CWD /"));
        QCOMPARE(readFile(peer.file(QStringLiteral("a.txt"))), QByteArray("root!\n"));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/a.txt"))), QByteArray("keep me\n"));
        // The root is listed again, with the new file; E closed again.
        QVERIFY(children(ftp, kServer).contains(node(QStringLiteral("a.txt"))));
        QCOMPARE(picture(ftp, kServer), xbox_ftp::kRoot);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kClosed);
    }

    // Each row leaves one thing out. A file node counts as no folder at all, with the same message
    // as an empty selection.
    void uploadNeedsAFolderAndAPcFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("pcFileSelected");
        QTest::addColumn<QString>("message");
        QTest::newRow("no node") << QString() << true
                                 << QStringLiteral("No Xbox directory selected");
        QTest::newRow("file node") << node(QStringLiteral("readme.txt")) << true
                                   << QStringLiteral("No Xbox directory selected");
        QTest::newRow("no PC file")
            << node(QStringLiteral("C")) << false << QStringLiteral("No file selected!");
    }
    void uploadNeedsAFolderAndAPcFile()
    {
        QFETCH(QString, key);
        QFETCH(bool, pcFileSelected);
        QFETCH(QString, message);
        xbox_ftp *ftp = connected();
        // The PC file is selected first in each row, and one row clears it again. Each message can
        // thus be put down to the one thing that is missing.
        pcFile(ftp, QStringLiteral("a.txt"), "x");
        if (!pcFileSelected)
            File1(ftp)->clearSelection();
        if (key.isEmpty())
            TreeView1(ftp)->clearSelection();
        else
            select(ftp, key);
        ftp->cmdPut_Click();
        QCOMPARE(fx.boxes->texts(), QStringList {message});
        QVERIFY(peer.commands().isEmpty());
    }

    void failedUploadLeavesTheTreeAsItWas()
    {
        // The file is in the list but gone from the disk. The failure is on the PC side, so there
        // is no box with a server's reply, just the question with its error number.
        xbox_ftp *ftp = connected();
        const QString path = pcFile(ftp, QStringLiteral("gone.txt"), "x");
        QFile::remove(path);
        select(ftp, node(QStringLiteral("C")));
        ftp->cmdPut_Click();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("FtpPutFile Err: 2") + kKeepTrying});
        QCOMPARE(picture(ftp, node(QStringLiteral("C"))), xbox_ftp::kClosed);
        QVERIFY(children(ftp, node(QStringLiteral("C"))).isEmpty());
        QVERIFY(!QFile::exists(peer.file(QStringLiteral("C/gone.txt"))));
        // Nothing reached the server, so there is nothing to remove there.
        QVERIFY(!peer.commands().join(u'\n').contains(QStringLiteral(" DELE ")));
    }

    void uploadReplacesTheConsolesFileOnlyOnceWhole()
    {
        // The rename is what puts the new content in place, so the old file stays whole until the
        // upload is complete. Exactly two files may be left in E, which also rules out a forgotten
        // temporary one.
        xbox_ftp *ftp = connected();
        writeFile(peer.file(QStringLiteral("E/save.dat")), "the old save");
        pcFile(ftp, QStringLiteral("save.dat"), "the new save, longer");
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(peer.file(QStringLiteral("E/save.dat"))),
                 QByteArray("the new save, longer"));
        QVERIFY(storedUnderATemporaryName(peer.commands(), QStringLiteral("save.dat")));
        QCOMPARE(QDir(peer.file(QStringLiteral("E"))).entryList(QDir::Files),
                 (QStringList {QStringLiteral("notes.txt"), QStringLiteral("save.dat")}));
    }

    void refusedRenameNamesTheCopyAndKeepsTheOldFile()
    {
        // The upload itself succeeds and the last step fails. The new content must then survive
        // under its temporary name, and the user must be told that name, as nothing else links it
        // to save.dat.
        xbox_ftp *ftp = connected(QStringLiteral("norename"));
        writeFile(peer.file(QStringLiteral("E/save.dat")), "the old save");
        pcFile(ftp, QStringLiteral("save.dat"), "the new save");
        select(ftp, node(QStringLiteral("E")));
        fx.boxes->answers = {Answer::Yes};
        ftp->cmdPut_Click();
        QCOMPARE(readFile(peer.file(QStringLiteral("E/save.dat"))), QByteArray("the old save"));
        // The name is found by its pattern, as its digits are not known beforehand. It is then put
        // into the expected text, so the box must name the very file that lies in the folder.
        const QStringList kept = QDir(peer.file(QStringLiteral("E")))
                                     .entryList({QStringLiteral("~tavisk-*.tmp")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(peer.file(QStringLiteral("E/") + kept.first())),
                 QByteArray("the new save"));
        const QStringList texts = fx.boxes->texts();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0],
                 QStringLiteral("The console would not rename the new copy to save.dat: its old "
                                "save.dat is unchanged. The new copy is kept as %1 in /E.")
                     .arg(kept.first()));
        QCOMPARE(texts[1], QStringLiteral("FtpPutFile Extd Err: 553 553 Renaming refused.\r\n"));
        QCOMPARE(texts[2], QStringLiteral("FtpPutFile Err: 12003") + kKeepTrying);
    }

    // Slow copies: a progress window, Cancel, nothing else taking input

    void progressWindowShowsOnlyForASlowCopy_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("quick") << false;
        QTest::newRow("slow") << true;
    }
    void progressWindowShowsOnlyForASlowCopy()
    {
        QFETCH(bool, slow);
        if (slow)
            fx.seams.set(&xbox_ftp::setPortForTesting, peer.slowPort());
        xbox_ftp *ftp = connected();
        // At 1 MiB a second, 3 MiB take about three seconds, so the look after one second falls
        // into the middle of the copy. The quick copy of 4096 bytes is over long before that.
        const QByteArray bytes = randomBytes(slow ? kSlowBytesPerSecond * 3 : 4096);
        writeFile(peer.file(QStringLiteral("big.bin")), bytes);
        // The login listing was made before big.bin was written, so the folder is listed again and
        // its new entries added. Otherwise select() would find no node.
        ftp->ListFolder(kServer);
        ftp->AddTreeNodes(kServer);
        select(ftp, node(QStringLiteral("big.bin")));
        ProgressWatch watch;
        QString bytesShown;
        QString nameShown;
        // Only copies the texts out. The labels are compared after the copy, since a failed check
        // inside a timer action would not end the test.
        during(1000, [&] {
            if (ftp_progress *p = ftp_progress::current()) {
                bytesShown = p->LblBytes->text();
                nameShown = p->LblName->text();
            }
        });
        ftp->cmdGet_Click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(readFile(pc->filePath(QStringLiteral("big.bin"))) == bytes);
        QVERIFY(!ftp_progress::current());
        if (!slow) {
            QVERIFY(watch.shown.isEmpty());
            return;
        }
        QCOMPARE(watch.shown, QStringList {QStringLiteral("Vek Tavisk Remote v1.5: Copying")});
        QCOMPARE(nameShown, QStringLiteral("big.bin"));
        // The size from SIZE, as pyftpdlib's 150 reply does not give it.
        QVERIFY2(bytesShown.endsWith(QStringLiteral(" of 3.0 MB")), qPrintable(bytesShown));
    }

    void cancelledCopyLeavesTheOldFileAndNoOther_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("download") << false;
        QTest::newRow("upload") << true;
    }
    void cancelledCopyLeavesTheOldFileAndNoOther()
    {
        // The same steps for both directions, with the large content always at the source and "the
        // old save" at the target. After the cancel both files must be what they were.
        QFETCH(bool, upload);
        fx.seams.set(&xbox_ftp::setPortForTesting, peer.slowPort());
        xbox_ftp *ftp = connected();
        const QByteArray old("the old save");
        const QByteArray big = randomBytes(kSlowBytesPerSecond * 8);
        writeFile(peer.file(QStringLiteral("E/save.dat")), upload ? old : big);
        pcFile(ftp, QStringLiteral("save.dat"), upload ? big : old);
        if (upload) {
            select(ftp, node(QStringLiteral("E")));
        } else {
            doubleClick(ftp, node(QStringLiteral("E")));
            select(ftp, node(QStringLiteral("E/save.dat")));
        }
        peer.clearLog();
        // The copy would take 8 MiB at 1 MiB a second, about eight seconds. The click after 0.8 s
        // finds the progress window open with most of the data still to come.
        during(800, clickCancel);
        QElapsedTimer clock;
        clock.start();
        upload ? ftp->cmdPut_Click() : ftp->cmdGet_Click();
        // Well before the copy's own end, 8 s away.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(!ftp_progress::current());
        QCOMPARE(readFile(pc->filePath(QStringLiteral("save.dat"))), upload ? big : old);
        QCOMPARE(QDir(pc->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("save.dat")});
        // Tried repeatedly, because the server works off the abort and the delete in its own
        // process. The PC side needs no waiting: its files are settled when the click handler
        // returns.
        QTRY_COMPARE(readFile(peer.file(QStringLiteral("E/save.dat"))), upload ? old : big);
        QTRY_COMPARE(QDir(peer.file(QStringLiteral("E"))).entryList(QDir::Files | QDir::Hidden),
                     (QStringList {QStringLiteral("notes.txt"), QStringLiteral("save.dat")}));
        QVERIFY(peer.received(QStringLiteral("xbox ABOR")));
        if (upload)
            QVERIFY(peer.commands().join(u'\n').contains(QStringLiteral("xbox DELE ~tavisk-")));

        // As after a failed copy: still connected, the tree as it was, the connection in step.
        QVERIFY(ftp->ftpConnected());
        QVERIFY(buttonsEnabled(ftp));
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))),
                 upload ? xbox_ftp::kClosed : xbox_ftp::kOpen);
        // Opening another folder is the test that the replies are still matched to their commands.
        // A reply of the abort left unread would be taken for the answer to this CWD.
        doubleClick(ftp, node(QStringLiteral("C")));
        QCOMPARE(children(ftp, node(QStringLiteral("C"))).size(), 1);
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    // A server that ends the connection at the abort: the part goes through a connection of
    // its own.
    void cancelledUploadThatLosesTheConnectionLeavesNoPartBehind()
    {
        // The user dropabort gets no reply to ABOR, just a closed connection. The window then
        // cannot delete the partial upload over that connection.
        fx.seams.set(&xbox_ftp::setPortForTesting, peer.slowPort());
        xbox_ftp *ftp = connected(QStringLiteral("dropabort"));
        writeFile(peer.file(QStringLiteral("E/save.dat")), "the old save");
        pcFile(ftp, QStringLiteral("save.dat"), randomBytes(kSlowBytesPerSecond * 8));
        select(ftp, node(QStringLiteral("E")));
        during(800, clickCancel);
        ftp->cmdPut_Click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(peer.received(QStringLiteral("dropabort ABOR")));
        QCOMPARE(QDir(peer.file(QStringLiteral("E"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList {QStringLiteral("notes.txt"), QStringLiteral("save.dat")}));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/save.dat"))), QByteArray("the old save"));
        const QStringList sent = peer.commands();
        const qsizetype abort = sent.indexOf(QStringLiteral("dropabort ABOR"));
        // A CWD into the folder after the ABOR can only have come over a new connection, since the
        // server closed the old one. The search starts at the ABOR, so the CWD of the upload
        // itself does not count.
        QCOMPARE(sent.indexOf(QStringLiteral("dropabort CWD /E"), abort) > abort, true);
    }

    void silentServerShowsWaitingAndCancelWorksThere()
    {
        // It takes the connection, then never says a word.
        quint16 port = 0;
        // The system completes the connection from its queue although nobody accepts it. The
        // client therefore connects without an error and then waits for a greeting that never
        // comes.
        loopback::Socket silent = loopback::listen(port);
        const auto closeSilent = qScopeGuard([&silent] { loopback::close(silent); });
        QVERIFY(silent != loopback::kNone);
        fx.seams.set(&xbox_ftp::setPortForTesting, port);
        xbox_ftp *ftp = openWindow();
        ProgressWatch watch;
        QString status;
        // Half a second past the point where a silent server is reported, so that the status has
        // changed by then. It is read before the click, which ends the connecting and takes the
        // window away.
        during(ftp_progress::kSilentMs + 500, [&] {
            if (ftp_progress *p = ftp_progress::current())
                status = p->LblStatus->text();
            clickCancel();
        });
        TmrStartFTP(ftp)->fire();
        QCOMPARE(watch.shown, QStringList {QStringLiteral("Vek Tavisk Remote v1.5: Connecting")});
        QCOMPARE(status, ftp_progress::kWaiting);
        // As after a failed start, with no question: the user asked for it.
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(!ftp->ftpConnected());
        QVERIFY(!TmrStartFTP(ftp)->Enabled());
        QVERIFY(buttonsDisabled(ftp));
    }

    // The PC side

    void pcListsFollowOneAnother()
    {
        // The lists depend on one another in one direction: the drive sets the folder list and the
        // folder list sets the file list. The checks therefore change the folder and look at the
        // files.
        QDir(pc->path()).mkpath(QStringLiteral("sub/deeper"));
        writeFile(pc->filePath(QStringLiteral("sub/.hidden")), "h");
        writeFile(pc->filePath(QStringLiteral("sub/b.txt")), "b");
        xbox_ftp *ftp = openWindow();
        QCOMPARE(File1(ftp)->path(), QDir::toNativeSeparators(pc->path()));

        // The folder list: the path's ancestors from the root down, then the folders inside.
        const QStringList ancestors = pc->path().split(u'/', Qt::SkipEmptyParts);
        // Row 0 is the root and each part of the path adds one row. For a folder /tmp/x there are
        // two parts, so row 2 is the folder itself and row 3 the first folder inside it.
        QCOMPARE(Dir1(ftp)->folderAt(0), QStringLiteral("/"));
        QCOMPARE(Dir1(ftp)->folderAt(int(ancestors.size())), pc->path());
        const int sub = int(ancestors.size()) + 1;
        QCOMPARE(Dir1(ftp)->folderAt(sub), pc->filePath(QStringLiteral("sub")));

        // Opened with the mouse: the list is rebuilt from inside its own double-click.
        const QList<QTreeWidgetItem *> found
            = Dir1(ftp)->findItems(QStringLiteral("sub"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        doubleClickAt(Dir1(ftp)->viewport(), Dir1(ftp)->visualItemRect(found.first()).center());
        QCOMPARE(Dir1(ftp)->path(), pc->filePath(QStringLiteral("sub")));
        QCOMPARE(File1(ftp)->path(), pc->filePath(QStringLiteral("sub")));
        QCOMPARE(File1(ftp)->count(), 2); // hidden files too
        // Changing the folder leaves no file selected, so a copy cannot go on with a name chosen
        // in the folder shown before.
        QVERIFY(File1(ftp)->fileName().isEmpty());
        QVERIFY(File1(ftp)->setFileName(QStringLiteral("b.txt")));
        QCOMPARE(File1(ftp)->fileName(), QStringLiteral("b.txt"));

        // Back up through an ancestor.
        Dir1(ftp)->open(int(ancestors.size()));
        QCOMPARE(File1(ftp)->path(), pc->path());
        // A folder that is not there is refused by the return value alone: the path stays, and no
        // box comes up.
        QVERIFY(!Dir1(ftp)->setPath(pc->filePath(QStringLiteral("missing"))));
        QCOMPARE(Dir1(ftp)->path(), pc->path());
        QVERIFY(fx.boxes->asked.isEmpty());

        // The folder shown opened again, then a file written: the file list read again has it.
        QVERIFY(Dir1(ftp)->setPath(pc->path()));
        writeFile(pc->filePath(QStringLiteral("new.txt")), "n");
        File1(ftp)->Refresh();
        QVERIFY(File1(ftp)->names().contains(QStringLiteral("new.txt")));
    }

    void pcFolderListFromTheKeyboard()
    {
        QDir(pc->path()).mkpath(QStringLiteral("sub/deeper"));
        xbox_ftp *ftp = openWindow();
        DirListBox *dir = Dir1(ftp);
        // Looks the row up at every call. Opening a folder rebuilds the list, so an item kept from
        // before would point to a row that no longer exists. A name not found gives null.
        auto rowOf = [dir](const QString &name) {
            return dir->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        };
        const QString sub = pc->filePath(QStringLiteral("sub"));

        dir->setCurrentItem(rowOf(QStringLiteral("sub")));
        QTest::keyClick(dir, Qt::Key_Return);
        QCOMPARE(dir->path(), sub);
        QCOMPARE(File1(ftp)->path(), sub);
        dir->setCurrentItem(rowOf(QStringLiteral("deeper")));
        QTest::keyClick(dir, Qt::Key_Right);
        QCOMPARE(dir->path(), sub + QStringLiteral("/deeper"));
        // Left depends on the row as in the console's tree: on the open folder it moves the whole
        // list up to the parent, on a closed one it merely moves the current row, and the path
        // stays.
        QTest::keyClick(dir, Qt::Key_Left); // the open folder closes into its parent
        QCOMPARE(dir->path(), sub);
        QTest::keyClick(dir, Qt::Key_Down); // onto "deeper", a closed one
        QCOMPARE(dir->currentItem(), rowOf(QStringLiteral("deeper")));
        QTest::keyClick(dir, Qt::Key_Left); // hands the row up
        QCOMPARE(dir->currentItem(), rowOf(QStringLiteral("sub")));
        QCOMPARE(dir->path(), sub);
        QTest::keyClick(dir, Qt::Key_Backspace);
        QCOMPARE(dir->path(), pc->path());
        QCOMPARE(File1(ftp)->path(), pc->path());
        QVERIFY(fx.boxes->asked.isEmpty());
    }

#ifndef Q_OS_WIN
    // Folders show folders, files show regular files; a link counts as what it points at.
    void pcListsShowOnlyFoldersAndRegularFiles()
    {
        // Built as bytes, because the system calls below take file names in that form.
        const QByteArray dir = QFile::encodeName(pc->path()) + '/';
        QDir(pc->path()).mkpath(QStringLiteral("sub"));
        writeFile(pc->filePath(QStringLiteral("plain.txt")), "p");
        QCOMPARE(::mkfifo(dir + "fifo", 0600), 0);
        QCOMPARE(::symlink("plain.txt", dir + "tofile"), 0);
        QCOMPARE(::symlink("sub", dir + "todir"), 0);
        QCOMPARE(::symlink("missing", dir + "dangling"), 0);
        QCOMPARE(::symlink("/dev/null", dir + "device"), 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray sockPath = dir + "socket";
        // The address structure has a fixed field for the path, and a long temporary folder could
        // exceed it. The check stands before the copy for that reason. Being strictly smaller, it
        // also leaves room for the closing zero byte of the zeroed structure.
        QVERIFY(sockPath.size() < qsizetype(sizeof address.sun_path));
        std::copy(sockPath.begin(), sockPath.end(), address.sun_path);
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const auto closeSocket = qScopeGuard([sock] { ::close(sock); });

        xbox_ftp *ftp = openWindow();
        QStringList files;
        for (int i = 0; i < File1(ftp)->count(); ++i)
            files << File1(ftp)->text(i);
        // Of everything made above just the file and the link to it remain. The link to nothing
        // and the link to a device are missing from both lists, as are the pipe and the socket.
        QCOMPARE(files, (QStringList {QStringLiteral("plain.txt"), QStringLiteral("tofile")}));
        const int inside = int(pc->path().split(u'/', Qt::SkipEmptyParts).size()) + 1;
        QStringList folders;
        // Starts below the ancestors and runs until folderAt() gives an empty text, which marks
        // the end of the rows.
        for (int row = inside; !Dir1(ftp)->folderAt(row).isEmpty(); ++row)
            folders << Dir1(ftp)->folderAt(row);
        QCOMPARE(folders,
                 (QStringList {pc->filePath(QStringLiteral("sub")),
                               pc->filePath(QStringLiteral("todir"))}));
    }

    // A name that is not UTF-8 shows a replacement character and goes out byte for byte.
    void pcNameThatIsNotUtf8IsListedAndUploaded()
    {
        // Made with system calls, since the byte 0xff is not valid in UTF-8 and the name must
        // reach the disk unchanged.
        const QByteArray raw = QFile::encodeName(pc->path()) + "/bad\xff.bin";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "raw\n", 4), ssize_t(4));
        ::close(fd);
        xbox_ftp *ftp = connected();
        QCOMPARE(File1(ftp)->count(), 1);
        QCOMPARE(File1(ftp)->text(0), QStringLiteral(u"bad\uFFFD.bin"));
        File1(ftp)->setCurrentRow(0);
        // The name carries the byte as the code unit 0xDC00 + 0xFF = 0xDCFF, so it can be turned
        // back into the byte. The replacement character that is shown could not, as any bad byte
        // looks the same there.
        const QString name = QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral(".bin");
        QCOMPARE(File1(ftp)->fileName(), name);
        QVERIFY(File1(ftp)->setFileName(name));

        select(ftp, node(QStringLiteral("C")));
        ftp->cmdPut_Click();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        // This server takes names as UTF-8 and cannot keep the byte; the contents arrive whole.
        const QStringList stored
            = QDir(peer.file(QStringLiteral("C"))).entryList({QStringLiteral("bad*")}, QDir::Files);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(readFile(peer.file(QStringLiteral("C/") + stored.first())), QByteArray("raw\n"));
    }
#endif

    // By name, whatever the letter case, accented letters included; equal but for case: capitals
    // first. A folder of ASCII names only sorts by a shorter way, to the same order.
    void pcFilesAreSortedByNameIgnoringCase_data()
    {
        // "[" and "_" lie between the capitals and the small letters, so their place tells how
        // case is ignored: they come before "a" when names are compared as small letters, and
        // would follow "Z" as capitals. "A.txt" and "a.txt" are equal that way, so the capital
        // decides.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("ASCII only") << QStringList {
            QStringLiteral("b.txt"), QStringLiteral("a.txt"), QStringLiteral("A.txt"),
            QStringLiteral("e.txt"), QStringLiteral("_x"),    QStringLiteral("[y"),
            QStringLiteral("Z"),     QStringLiteral("a"),     QStringLiteral("ab"),
            QStringLiteral("aB.")} << QStringList {QStringLiteral("[y"),    QStringLiteral("_x"),
                                                   QStringLiteral("a"),     QStringLiteral("A.txt"),
                                                   QStringLiteral("a.txt"), QStringLiteral("ab"),
                                                   QStringLiteral("aB."),   QStringLiteral("b.txt"),
                                                   QStringLiteral("e.txt"), QStringLiteral("Z")};
        // The accented names follow "Z", as their code lies beyond that of "z". They are equal in
        // their first letter once case is ignored, so "." before "2" decides between them, and not
        // the capital.
        QTest::newRow("accented letters")
            << QStringList {QStringLiteral("b.txt"),   QStringLiteral("a.txt"),
                            QStringLiteral("A.txt"),   QStringLiteral(u"É.txt"),
                            QStringLiteral(u"é2.txt"), QStringLiteral("e.txt"),
                            QStringLiteral("_x"),      QStringLiteral("[y"),
                            QStringLiteral("Z"),       QStringLiteral("a")}
            << QStringList {QStringLiteral("[y"),     QStringLiteral("_x"),
                            QStringLiteral("a"),      QStringLiteral("A.txt"),
                            QStringLiteral("a.txt"),  QStringLiteral("b.txt"),
                            QStringLiteral("e.txt"),  QStringLiteral("Z"),
                            QStringLiteral(u"É.txt"), QStringLiteral(u"é2.txt")};
    }
    void pcFilesAreSortedByNameIgnoringCase()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, order);
        // Written in the mixed order of the first column. What the list shows must come from its
        // sorting and not from the order in which the files were made.
        for (const QString &n : names)
            writeFile(pc->filePath(n), "x");
        xbox_ftp *ftp = openWindow();
        QStringList shown;
        for (int i = 0; i < File1(ftp)->count(); ++i)
            shown << File1(ftp)->text(i);
        QCOMPARE(shown, order);
    }

    void driveWithoutAMediumFallsBackToTheRoot()
    {
        // A folder that does not exist stands in for a drive without a medium. It is in the list
        // of drives, so it can be chosen, but it cannot be opened.
        const QString noMedium = pc->filePath(QStringLiteral("no-medium"));
        fx.seams.set(&DriveListBox::setDrivesForTesting, std::function<QStringList()>([noMedium] {
            return QStringList {QStringLiteral("/"), noMedium};
        }));
        xbox_ftp *ftp = openWindow();
        // The choice itself succeeds, as the drive is in the list. Failing to open it brings the
        // box, and then all three lists go to the root together, so none of them keeps showing the
        // missing drive.
        QVERIFY(Drive1(ftp)->setDrive(noMedium));
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Drive Not Ready!")});
        QCOMPARE(Drive1(ftp)->drive(), QStringLiteral("/"));
        QCOMPARE(Dir1(ftp)->path(), QStringLiteral("/"));
        QCOMPARE(File1(ftp)->path(), QStringLiteral("/"));

        // A drive that is there.
        QDir().mkpath(noMedium);
        Dir1(ftp)->setPath(pc->path());
        QVERIFY(Drive1(ftp)->setDrive(noMedium));
        QCOMPARE(fx.boxes->asked.size(), 1);
        QCOMPARE(File1(ftp)->path(), noMedium);
    }

    // For a look: TAVISK_SHOT_DIR=folder saves the connected window there.
    void connectedWindowPicture()
    {
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("E/Apps")));
        doubleClick(ftp, node(QStringLiteral("C")));
        select(ftp, node(QStringLiteral("E/Apps/default.xbe")));
        QDir(pc->path()).mkpath(QStringLiteral("Saves"));
        pcFile(ftp, QStringLiteral("a.txt"), "x");
        Dir1(ftp)->Refresh();
        const QImage shot = ftp->grab().toImage();
        QCOMPARE(shot.size(), ftp->size());
        // Black around the frames, white frame captions somewhere in the Xbox frame's top.
        QCOMPARE(shot.pixelColor(2, shot.height() - 2), QColor(Qt::black));
        const QString dir = qEnvironmentVariable("TAVISK_SHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(shot.save(dir + QStringLiteral("/ftp-connected.png")));
    }

    // Many files and folders at once

    static void selectNodes(xbox_ftp *ftp, const QStringList &keys)
    {
        // Unlike select(), which leaves one node, this adds each node to the selection. It starts
        // from nothing, so nodes from an earlier step cannot join the job.
        TreeView1(ftp)->clearSelection();
        for (const QString &key : keys) {
            QTreeWidgetItem *item = TreeView1(ftp)->node(key);
            QVERIFY2(item, qPrintable(key));
            item->setSelected(true);
        }
    }

    // PC files written into the folder shown, all of them selected.
    void pcFiles(xbox_ftp *ftp, const QMap<QString, QByteArray> &files)
    {
        // selectAll() takes every file in the folder shown, and not just the ones written here, so
        // a test that wants an exact set must begin with an empty folder.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(pc->filePath(it.key()), it.value());
        File1(ftp)->Refresh();
        File1(ftp)->selectAll();
    }

    static QStringList serverFiles(const QString &folder)
    {
        // Paths are relative, sorted by code point and cover all levels, so one comparison states
        // the complete contents. Hidden files are included to catch leftovers. Empty folders do
        // not show. It works for the PC folder as well.
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    void severalPcFilesGoIntoTheSelectedFolderAsOneJob()
    {
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        // More than one file makes a job, which runs with its own progress window and asks its own
        // questions, unlike the copy of a single file.
        pcFiles(ftp,
                {{QStringLiteral("a.txt"), "one"},
                 {QStringLiteral("b.bin"), binaryBytes(300 * 1024)},
                 {QStringLiteral("c.txt"), "three"}});
        select(ftp, node(QStringLiteral("E")));
        ProgressWatch watch;
        ftp->cmdPut_Click();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/a.txt"))), QByteArray("one"));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/b.bin"))), binaryBytes(300 * 1024));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/c.txt"))), QByteArray("three"));
        // No temporary copy left, the folder listed again once, the new files in the tree.
        QCOMPARE(serverFiles(peer.file(QStringLiteral("E"))),
                 (QStringList {QStringLiteral("Apps/default.xbe"), QStringLiteral("a.txt"),
                               QStringLiteral("b.bin"), QStringLiteral("c.txt"),
                               QStringLiteral("notes.txt")}));
        QVERIFY(children(ftp, node(QStringLiteral("E"))).contains(node(QStringLiteral("E/b.bin"))));
        QVERIFY(watch.shown.isEmpty()); // the single copy's window stays out of it
    }

    void consoleNodesAndFoldersComeToThePcWhole_data()
    {
        // The expected files are in code point order, which puts "Updates.log" before
        // "readme.txt". The folder E/Empty does not appear, as just files are compared.
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a file and a folder")
            << QStringList {QStringLiteral("readme.txt"), QStringLiteral("E")}
            << QStringList {QStringLiteral("E/Apps/default.xbe"), QStringLiteral("E/notes.txt"),
                            QStringLiteral("readme.txt")};
        QTest::newRow("a folder alone")
            << QStringList {QStringLiteral("E")}
            << QStringList {QStringLiteral("E/Apps/default.xbe"), QStringLiteral("E/notes.txt")};
        QTest::newRow("two files")
            << QStringList {QStringLiteral("readme.txt"), QStringLiteral("Updates.log")}
            << QStringList {QStringLiteral("Updates.log"), QStringLiteral("readme.txt")};
    }

    void consoleNodesAndFoldersComeToThePcWhole()
    {
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, expected);
        xbox_ftp *ftp = connected();
        // One file alone takes the way of the single copy, while a folder alone is already a job
        // because its contents have to be listed first. The rows cover both a mixed selection and
        // a lone folder.
        QStringList keys;
        for (const QString &n : nodes)
            keys.append(node(n));
        selectNodes(ftp, keys);
        ftp->cmdGet_Click();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(serverFiles(pc->path()), expected);
        if (expected.contains(QStringLiteral("E/Apps/default.xbe"))) {
            QCOMPARE(readFile(pc->filePath(QStringLiteral("E/Apps/default.xbe"))), FtpPeer::xbe());
            // The PC lists show what came.
            QStringList folders;
            // The bound is generous because the rows are nested and topLevelItemCount() does not
            // count them all. Rows past the end give empty texts, which do no harm in the search.
            for (int row = 0; row < Dir1(ftp)->topLevelItemCount() + 8; ++row)
                folders.append(Dir1(ftp)->folderAt(row));
            QVERIFY2(folders.contains(pc->filePath(QStringLiteral("E"))),
                     qPrintable(folders.join(u',')));
        }
    }

    void pcFolderGoesToTheConsoleByDir1sMenu()
    {
        xbox_ftp *ftp = connected();
        QDir(pc->path()).mkpath(QStringLiteral("Saves/Deep"));
        writeFile(pc->filePath(QStringLiteral("Saves/one.sav")), "1");
        writeFile(pc->filePath(QStringLiteral("Saves/Deep/two.sav")), binaryBytes(5000));
        Dir1(ftp)->Refresh();
        QTreeWidgetItemIterator it(Dir1(ftp));
        // The full path of each folder is kept in the item's user data. It is compared instead of
        // the shown name, which could occur more than once along the path.
        for (; *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString() == pc->filePath(QStringLiteral("Saves")))
                Dir1(ftp)->setCurrentItem(*it);
        }
        QVERIFY(Dir1(ftp)->currentItem());
        select(ftp, node(QStringLiteral("E")));
        QCOMPARE(DirMenu(ftp)->actions().value(0)->text(), QStringLiteral("Copy folder to Xbox"));
        // Triggered on the action itself, without opening the menu. The target is the node
        // selected in the console's tree, the source the current row of the folder list, and not
        // the folder it shows.
        MnuCopyFolder(ftp)->trigger();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/Saves/one.sav"))), QByteArray("1"));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/Saves/Deep/two.sav"))), binaryBytes(5000));
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("E/Saves"))));
        // The PC folder shown stays as it was.
        QCOMPARE(Dir1(ftp)->path(), pc->path());
    }

    void conflictsAreAskedInOneBoxEach_data()
    {
        // Two files exist on both sides. The single answers hold for one file, so a second
        // question follows. The answers for all, and Cancel, end the asking after the first.
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("notesReplaced");
        QTest::addColumn<bool>("secondReplaced");
        QTest::newRow("overwrite, then skip")
            << QList {Answer::Overwrite, Answer::Skip} << 2 << true << false;
        QTest::newRow("skip, then overwrite")
            << QList {Answer::Skip, Answer::Overwrite} << 2 << false << true;
        QTest::newRow("overwrite all") << QList {Answer::OverwriteAll} << 1 << true << true;
        QTest::newRow("skip all") << QList {Answer::SkipAll} << 1 << false << false;
        QTest::newRow("cancel") << QList {Answer::Cancel} << 1 << false << false;
    }

    void conflictsAreAskedInOneBoxEach()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, questions);
        QFETCH(bool, notesReplaced);
        QFETCH(bool, secondReplaced);
        xbox_ftp *ftp = connected();
        // One at a time, so that the questions come in the list's order.
        ftp->Connections_Click(1);
        writeFile(peer.file(QStringLiteral("E/second.txt")), "old second");
        pcFiles(ftp,
                {{QStringLiteral("notes.txt"), "new notes, longer"},
                 {QStringLiteral("second.txt"), "new second"}});
        select(ftp, node(QStringLiteral("E")));
        fx.boxes->answers = answers;
        ftp->cmdPut_Click();
        QVERIFY2(fx.boxes->asked.size() == questions, qPrintable(fx.boxes->texts().join(u"|")));
        const msgbox::Request &first = fx.boxes->asked.first();
        QCOMPARE(first.buttons, msgbox::Buttons::Replace);
        // The box must let the user compare the two: "line one\nline two\n" has 2 x 9 = 18 bytes
        // and "new notes, longer" has 17, and two dates must be found, one for each file.
        QVERIFY2(first.text.contains(QStringLiteral("notes.txt"))
                     && first.text.contains(QStringLiteral("18 bytes")) // line one\nline two\n
                     && first.text.contains(QStringLiteral("17 bytes"))
                     && first.text.count(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d")))
                         == 2,
                 qPrintable(first.text));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/notes.txt"))),
                 notesReplaced ? QByteArray("new notes, longer")
                               : QByteArray("line one\nline two\n"));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/second.txt"))),
                 secondReplaced ? QByteArray("new second") : QByteArray("old second"));
        // No partial file may remain, whether the answer was to replace, to skip or to cancel.
        QCOMPARE(QDir(peer.file(QStringLiteral("E")))
                     .entryList({QStringLiteral("~tavisk-*")}, QDir::Files),
                 QStringList());
    }

    void whatWasNotCopiedIsListedInOneBox()
    {
        // Every rename is refused for this user, so all three files fail. The job must go on after
        // the first failure and gather the reasons, one line for each file, instead of asking each
        // time.
        xbox_ftp *ftp = connected(QStringLiteral("norename"));
        pcFiles(ftp,
                {{QStringLiteral("a.txt"), "a"},
                 {QStringLiteral("b.txt"), "b"},
                 {QStringLiteral("c.txt"), "c"}});
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        QCOMPARE(fx.boxes->asked.size(), 1);
        const msgbox::Request &box = fx.boxes->asked.first();
        QCOMPARE(box.text, QStringLiteral("3 files were not copied."));
        const QStringList lines = box.details.split(u'\n');
        QCOMPARE(lines.size(), 3);
        for (const QString &name :
             {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
            QVERIFY2(box.details.contains(name + QStringLiteral(": ")), qPrintable(box.details));
        QVERIFY2(box.details.contains(QStringLiteral("Renaming refused")), qPrintable(box.details));
    }

    void connectionsAreAChoiceKeptInRecordEight()
    {
        // A file from before the choice: seven records.
        xbox_ftp *ftp = openWindow();
        // Writes the seventh record, which makes the file seven records long. The number of
        // connections would be the eighth, so the window opened next has to do without it and
        // takes two.
        SettingsFile().WriteInteger(7, 1);
        QCOMPARE(fx.settingsBytes().size(), 7 * SettingsFile::kRecordLength);
        unloadForm(FormId::xbox_ftp);
        ftp = openWindow();
        QCOMPARE(ftp->copyConnections(), 2);
        QVERIFY(ConnectionChoices(ftp, 1)->isChecked());
        ConnectionChoices(ftp, 2)->trigger();
        QCOMPARE(ftp->copyConnections(), 4);
        // The eighth record begins after 7 record lengths. Its first two bytes are 04 00, the
        // number 4 with the low byte first. The file grows by exactly one record and the one
        // before keeps its value.
        const QByteArray bytes = fx.settingsBytes();
        QCOMPARE(bytes.size(), 8 * SettingsFile::kRecordLength);
        QCOMPARE(bytes.mid(7 * SettingsFile::kRecordLength, 2), QByteArray("\x04\x00", 2));
        QCOMPARE(SettingsFile().ReadInteger(7), qint16(1)); // the skin untouched
        unloadForm(FormId::xbox_ftp);
        ftp = openWindow();
        QCOMPARE(ftp->copyConnections(), 4);
        QVERIFY(ConnectionChoices(ftp, 2)->isChecked() && !ConnectionChoices(ftp, 1)->isChecked());
    }

    // Console-side operations

    void deleteAsksOnceAndRemovesFoldersWhole_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::newRow("yes") << Answer::Yes;
        QTest::newRow("no") << Answer::No;
    }

    void deleteAsksOnceAndRemovesFoldersWhole()
    {
        QFETCH(Answer, answer);
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("E/Apps")));
        peer.clearLog();
        // The folder's own file counts once, with the folder.
        selectNodes(ftp,
                    {node(QStringLiteral("E")), node(QStringLiteral("E/Apps/default.xbe")),
                     node(QStringLiteral("readme.txt"))});
        fx.boxes->answers = {answer};
        ftp->TreeView1_Delete();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Delete 2 items from the console?")});
        const bool gone = answer == Answer::Yes;
        QCOMPARE(QFile::exists(peer.file(QStringLiteral("E"))), !gone);
        QCOMPARE(QFile::exists(peer.file(QStringLiteral("readme.txt"))), !gone);
        QVERIFY(QFile::exists(peer.file(QStringLiteral("C"))));
        // The tree follows the disk in both cases: the node is gone exactly when the folder is,
        // and stays after a No.
        QCOMPARE(TreeView1(ftp)->node(node(QStringLiteral("E"))) == nullptr, gone);
        if (!gone)
            QCOMPARE(peer.commands(), QStringList());
        else
            QVERIFY(peer.received(QStringLiteral("xbox RMD /E/Empty")));
    }

    void refusedDeleteSaysWhyAndShowsWhatIsLeft()
    {
        // A folder the server cannot empty: the file inside may not be removed.
        QDir(peer.file(QStringLiteral("Locked"))).mkpath(QStringLiteral("."));
        writeFile(peer.file(QStringLiteral("Locked/keep.txt")), "k");
        xbox_ftp *ftp = connected(QStringLiteral("nodelete"));
        selectNodes(ftp, {node(QStringLiteral("Locked"))});
        // Two answers for three boxes: the first for the question whether to delete, the second
        // for the one whether to keep trying. The box with the server's reply between them takes
        // none.
        fx.boxes->answers = {Answer::Yes, Answer::Yes};
        ftp->TreeView1_Delete();
        const QStringList texts = fx.boxes->texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[1].startsWith(QStringLiteral("FtpDeleteFile Extd Err: 550")),
                 qPrintable(texts[1]));
        QVERIFY(QFile::exists(peer.file(QStringLiteral("Locked/keep.txt"))));
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("Locked"))));
    }

    void renameIsCheckedHereThenSent_data()
    {
        // Names are checked in the same way on every system, so a device name or a trailing dot is
        // refused here too, although the disk beneath this server might accept it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("plain") << QStringLiteral("renamed.txt") << true;
        QTest::newRow("slash") << QStringLiteral("a/b.txt") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("device name") << QStringLiteral("CON") << false;
        QTest::newRow("trailing dot") << QStringLiteral("x.") << false;
        QTest::newRow("control character") << QStringLiteral("a\tb") << false;
    }

    void renameIsCheckedHereThenSent()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        xbox_ftp *ftp = connected();
        // Called as the tree does after an edit, with the node's key and the new text. A refused
        // name must stop before any command, and the tree keeps the old name.
        ftp->TreeView1_AfterLabelEdit(node(QStringLiteral("readme.txt")), name);
        if (taken) {
            QVERIFY(fx.boxes->asked.isEmpty());
            QCOMPARE(readFile(peer.file(name)), QByteArray("hello\n"));
            QVERIFY(TreeView1(ftp)->node(node(name)));
            QVERIFY(!TreeView1(ftp)->node(node(QStringLiteral("readme.txt"))));
        } else {
            QCOMPARE(
                fx.boxes->texts(),
                QStringList {name + QStringLiteral(" is no safe file name. Nothing was renamed.")});
            QCOMPARE(peer.commands(), QStringList());
            QVERIFY(QFile::exists(peer.file(QStringLiteral("readme.txt"))));
        }
    }

    void renameInPlaceByF2()
    {
        xbox_ftp *ftp = connected();
        ftp->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ftp));
        select(ftp, node(QStringLiteral("Updates.log")));
        TreeView1(ftp)->setFocus();
        QTest::keyClick(TreeView1(ftp), Qt::Key_F2);
        // The editor is a line edit that the view creates as a child of its viewport when editing
        // begins and that does not exist otherwise, so finding one means that a name is open.
        auto *edit = TreeView1(ftp)->viewport()->findChild<QLineEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("Updates.log"));
        edit->setText(QStringLiteral("Older.log"));
        QTest::keyClick(edit, Qt::Key_Return);
        // Tried repeatedly, because the rename need not have run when the key press returns. The
        // tree is checked after the disk, as it follows the server's answer.
        QTRY_VERIFY(QFile::exists(peer.file(QStringLiteral("Older.log"))));
        QTRY_VERIFY(TreeView1(ftp)->node(node(QStringLiteral("Older.log"))));
        QVERIFY(fx.boxes->asked.isEmpty());

        // Escape gives it up.
        select(ftp, node(QStringLiteral("readme.txt")));
        QTest::keyClick(TreeView1(ftp), Qt::Key_F2);
        edit = TreeView1(ftp)->viewport()->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setText(QStringLiteral("other.txt"));
        QTest::keyClick(edit, Qt::Key_Escape);
        // Gives a rename that was wrongly queued the time to run, so that its absence from the log
        // and the disk means something.
        QTest::qWait(50);
        QVERIFY(QFile::exists(peer.file(QStringLiteral("readme.txt"))));
        QVERIFY(!peer.received(QStringLiteral("xbox RNTO other.txt")));
    }

    void refusedRenameIsReported()
    {
        // The source file exists and RNFR is accepted; the refusal comes at RNTO. The node must
        // keep its old key, since the file on the server has its old name.
        xbox_ftp *ftp = connected(QStringLiteral("norename"));
        fx.boxes->answers = {Answer::Yes};
        ftp->TreeView1_AfterLabelEdit(node(QStringLiteral("readme.txt")),
                                      QStringLiteral("new.txt"));
        QCOMPARE(fx.boxes->texts().value(0),
                 QStringLiteral("FtpRenameFile Extd Err: 553 553 Renaming refused.\r\n"));
        QVERIFY(QFile::exists(peer.file(QStringLiteral("readme.txt"))));
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("readme.txt"))));
    }

    void newFolderTakesAFreeNameAndOpensItsName()
    {
        // The second folder is made while E already holds "New folder", so the name gets a number,
        // beginning with 2. E is selected again first, because the new folder took the selection
        // for its name.
        xbox_ftp *ftp = connected();
        select(ftp, node(QStringLiteral("E")));
        ftp->TreeView1_NewFolder();
        QVERIFY(QFileInfo(peer.file(QStringLiteral("E/New folder"))).isDir());
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("E/New folder"))));
        // Its name is open for typing.
        QVERIFY(TreeView1(ftp)->viewport()->findChild<QLineEdit *>());
        select(ftp, node(QStringLiteral("E")));
        ftp->TreeView1_NewFolder();
        QVERIFY(QFileInfo(peer.file(QStringLiteral("E/New folder (2)"))).isDir());
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void refreshShowsWhatOthersChanged()
    {
        // A file is selected and not its folder. The refresh must then list the folder it lies in,
        // and read the PC lists again as well.
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        writeFile(peer.file(QStringLiteral("E/later.txt")), "l");
        writeFile(pc->filePath(QStringLiteral("pc-later.txt")), "p");
        select(ftp, node(QStringLiteral("E/notes.txt")));
        ftp->Refresh_Click();
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("E/later.txt"))));
        QVERIFY(File1(ftp)->names().contains(QStringLiteral("pc-later.txt")));
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void keysReachTheOperations()
    {
        // Each key needs the tree to have the focus and the window to be active. The operations
        // themselves have tests of their own; here it is enough to see that each one was reached.
        xbox_ftp *ftp = connected();
        ftp->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ftp));
        TreeView1(ftp)->setFocus();
        select(ftp, node(QStringLiteral("readme.txt")));
        fx.boxes->answers = {Answer::No};
        QTest::keyClick(TreeView1(ftp), Qt::Key_Delete);
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Delete 1 item from the console?")});

        select(ftp, node(QStringLiteral("E")));
        QTest::keyClick(TreeView1(ftp), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QFileInfo(peer.file(QStringLiteral("E/New folder"))).isDir());
        // The new folder's name is open for typing and would take the following keys. Escape ends
        // that and leaves the folder with its first name.
        if (auto *edit = TreeView1(ftp)->viewport()->findChild<QLineEdit *>())
            QTest::keyClick(edit, Qt::Key_Escape);

        writeFile(peer.file(QStringLiteral("fresh.txt")), "f");
        select(ftp, node(QStringLiteral("readme.txt")));
        QTest::keyClick(TreeView1(ftp), Qt::Key_F5);
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("fresh.txt"))));

        // Both usual ways to ask for a context menu from the keyboard, on both lists. Each menu is
        // closed again, as an open one would take the next key.
        for (const QKeyCombination keys :
             {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
            TreeView1(ftp)->setFocus();
            QTest::keyClick(TreeView1(ftp), keys.key(), keys.keyboardModifiers());
            QTRY_VERIFY(TreeMenu(ftp)->isVisible());
            TreeMenu(ftp)->close();
            Dir1(ftp)->setFocus();
            QTest::keyClick(Dir1(ftp), keys.key(), keys.keyboardModifiers());
            QTRY_VERIFY(DirMenu(ftp)->isVisible());
            DirMenu(ftp)->close();
        }
        QCOMPARE(fx.boxes->asked.size(), 1);
    }

    void uploadOntoANameTheServerWillNotRenameOver_data()
    {
        // The first server refuses a rename as long as the target exists, so deleting the old file
        // helps. The second refuses every rename with the same text, so the window cannot tell the
        // two apart until it has tried.
        QTest::addColumn<QString>("user");
        QTest::newRow("rename refused onto an existing name") << QStringLiteral("exists");
        QTest::newRow("rename refused even then") << QStringLiteral("nomove");
    }

    void uploadOntoANameTheServerWillNotRenameOver()
    {
        QFETCH(QString, user);
        xbox_ftp *ftp = connected(user);
        pcFile(ftp, QStringLiteral("notes.txt"), "the new notes");
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        const QStringList sent = peer.commands();
        const QStringList left = QDir(peer.file(QStringLiteral("E"))).entryList(QDir::Files);
        if (user == u"exists") {
            QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
            QCOMPARE(readFile(peer.file(QStringLiteral("E/notes.txt"))),
                     QByteArray("the new notes"));
            // The old file went only after the new one was stored whole.
            const qsizetype stored
                = sent.indexOf(QRegularExpression(QStringLiteral("exists STOR .*")));
            const qsizetype deleted = sent.indexOf(QStringLiteral("exists DELE notes.txt"));
            QVERIFY2(stored >= 0 && deleted > stored, qPrintable(sent.join(u'|')));
            QCOMPARE(left, QStringList {QStringLiteral("notes.txt")});
        } else {
            // The old file has been deleted and the second rename refused as well. One box says
            // both, with the server's words, and the tree drops the node, since the folder no
            // longer holds the file.
            QCOMPARE(fx.boxes->asked.size(), 1);
            const QString text = fx.boxes->texts().first();
            QVERIFY2(
                text.contains(QStringLiteral("the old notes.txt is gone and the upload failed"))
                    && text.contains(QStringLiteral("550 File exists.")),
                qPrintable(text));
            QCOMPARE(left, QStringList());
            QVERIFY(!TreeView1(ftp)->node(node(QStringLiteral("E/notes.txt"))));
        }
    }

    // Drops and the watcher

    // A drag over the point, then a drop there or a leave; whether the move was taken.
    static bool dragOnto(QWidget *viewport, const QMimeData &data, QPoint at, bool drop)
    {
        // The events are made and sent by hand, as no real drag runs in a test. The enter event
        // comes first, as it would from the system.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        // Cleared beforehand, so that a true result can only come from the handler. The drop is
        // sent even after a refused move, so tests of refusal also show that the drop handler
        // turns it down.
        move.setAccepted(false);
        QApplication::sendEvent(viewport, &move);
        if (drop) {
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &dropped);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
        }
        return move.isAccepted();
    }

    static QPoint nodePoint(xbox_ftp *ftp, const QString &key)
    {
        QTreeWidgetItem *item = TreeView1(ftp)->node(key);
        // A missing node gives a point outside the viewport, where no item lies, instead of a null
        // pointer. The node must be visible for its rectangle to mean anything, so its parents
        // have to be open.
        return item ? TreeView1(ftp)->visualItemRect(item).center() : QPoint(-1, -1);
    }

    // A text with a colon is taken as a complete URL, any other as a local path. The caller owns
    // the object returned.
    static QMimeData *urls(const QStringList &paths)
    {
        auto *data = new QMimeData;
        QList<QUrl> list;
        for (const QString &p : paths)
            list.append(p.contains(u':') ? QUrl(p) : QUrl::fromLocalFile(p));
        data->setUrls(list);
        return data;
    }

    void pcFilesAndFoldersDroppedOnAConsoleFolderUpload()
    {
        xbox_ftp *ftp = connected();
        QDir(pc->path()).mkpath(QStringLiteral("Pack/Inner"));
        writeFile(pc->filePath(QStringLiteral("Pack/Inner/x.bin")), binaryBytes(4000));
        writeFile(pc->filePath(QStringLiteral("loose.txt")), "loose");
        const std::unique_ptr<QMimeData> data(urls(
            {pc->filePath(QStringLiteral("Pack")), pc->filePath(QStringLiteral("loose.txt"))}));
        QVERIFY(dragOnto(TreeView1(ftp)->viewport(), *data,
                         nodePoint(ftp, node(QStringLiteral("C"))), true));
        // The drop returns before the copy has run, so the results are waited for. The log or the
        // disk read at once would show nothing yet.
        QTRY_COMPARE(readFile(peer.file(QStringLiteral("C/Pack/Inner/x.bin"))), binaryBytes(4000));
        QTRY_COMPARE(readFile(peer.file(QStringLiteral("C/loose.txt"))), QByteArray("loose"));
        QTRY_VERIFY(TreeView1(ftp)->node(node(QStringLiteral("C/Pack"))));
        QVERIFY(fx.boxes->asked.isEmpty());
        // No mark is left on the folder.
        QCOMPARE(TreeView1(ftp)->node(node(QStringLiteral("C")))->background(0), QBrush());
    }

    void consoleNodesDroppedOnThePcListsDownload()
    {
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E")));
        QDir(pc->path()).mkpath(QStringLiteral("Into"));
        Dir1(ftp)->Refresh();
        QMimeData data;
        // The form in which the window passes its own nodes: the keys as UTF-8 text, one on each
        // line. A folder among them comes whole, under its own name.
        data.setData(xbox_ftp::kNodesMime,
                     (node(QStringLiteral("E/notes.txt")) + u'\n' + node(QStringLiteral("E/Apps")))
                         .toUtf8());
        // A point near the corner of an empty list lies on no row. On the file list the target is
        // the folder shown, whatever the position.
        QVERIFY(dragOnto(File1(ftp)->viewport(), data, QPoint(5, 5), true));
        QTRY_COMPARE(readFile(pc->filePath(QStringLiteral("notes.txt"))),
                     QByteArray("line one\nline two\n"));
        QTRY_COMPARE(readFile(pc->filePath(QStringLiteral("Apps/default.xbe"))), FtpPeer::xbe());
        // Onto a folder of Dir1: into that folder.
        QTreeWidgetItem *into = nullptr;
        for (QTreeWidgetItemIterator it(Dir1(ftp)); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString() == pc->filePath(QStringLiteral("Into")))
                into = *it;
        }
        QVERIFY(into);
        // setData() replaces the format's earlier content, so the second drop carries this one
        // node. It is dropped on a row of the folder list and must go into that folder, not into
        // the one shown.
        data.setData(xbox_ftp::kNodesMime, node(QStringLiteral("readme.txt")).toUtf8());
        QVERIFY(
            dragOnto(Dir1(ftp)->viewport(), data, Dir1(ftp)->visualItemRect(into).center(), true));
        QTRY_COMPARE(readFile(pc->filePath(QStringLiteral("Into/readme.txt"))),
                     QByteArray("hello\n"));
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void dropsThatCannotBeTakenAreRefused_data()
    {
        QTest::addColumn<QString>("target"); // tree, files
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("nodes");
        // In the row with a local and a remote URL the whole drop is refused: taking just the
        // local one would leave the user thinking that both were copied.
        QTest::newRow("a file node")
            << "tree"
            << "readme.txt" << QStringList {QStringLiteral("a.txt")} << false;
        QTest::newRow("a remote URL")
            << "tree"
            << "E" << QStringList {QStringLiteral("http://example.org/a.txt")} << false;
        QTest::newRow("a local and a remote URL")
            << "tree"
            << "E" << QStringList {QStringLiteral("a.txt"), QStringLiteral("sftp://h/b")} << false;
        QTest::newRow("console nodes onto the tree") << "tree"
                                                     << "E" << QStringList() << true;
        QTest::newRow("PC files onto the PC")
            << "files"
            << "" << QStringList {QStringLiteral("a.txt")} << false;
    }

    void dropsThatCannotBeTakenAreRefused()
    {
        QFETCH(QString, target);
        QFETCH(QString, onto);
        QFETCH(QStringList, urls);
        QFETCH(bool, nodes);
        xbox_ftp *ftp = connected();
        writeFile(pc->filePath(QStringLiteral("a.txt")), "a");
        QStringList paths;
        // Uses the same sign as the helper, a colon, to leave complete URLs alone and to turn the
        // other names into paths of the PC folder.
        for (const QString &u : urls)
            paths.append(u.contains(u':') ? u : pc->filePath(u));
        // The fetched column hides the helper of the same name, so it is called through this.
        const std::unique_ptr<QMimeData> data(this->urls(paths));
        if (nodes)
            data->setData(xbox_ftp::kNodesMime, node(QStringLiteral("readme.txt")).toUtf8());
        QWidget *viewport = target == u"tree" ? TreeView1(ftp)->viewport() : File1(ftp)->viewport();
        const QPoint at = target == u"tree" ? nodePoint(ftp, node(onto)) : QPoint(5, 5);
        QVERIFY(!dragOnto(viewport, *data, at, true));
        // An accepted drop would start its copy from the event loop. Running the loop for a moment
        // lets a wrongly taken drop show itself before the log is checked.
        QTest::qWait(20);
        QCOMPARE(peer.commands(), QStringList());
        QVERIFY(!QFile::exists(peer.file(QStringLiteral("E/a.txt"))));
    }

    void dropHighlightsTheFolderUnderThePointer()
    {
        xbox_ftp *ftp = connected();
        writeFile(pc->filePath(QStringLiteral("a.txt")), "a");
        const std::unique_ptr<QMimeData> data(urls({pc->filePath(QStringLiteral("a.txt"))}));
        QWidget *viewport = TreeView1(ftp)->viewport();
        QTreeWidgetItem *e = TreeView1(ftp)->node(node(QStringLiteral("E")));
        QDragEnterEvent enter(nodePoint(ftp, node(QStringLiteral("E"))), Qt::CopyAction, data.get(),
                              Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        // The mark is the item's own background, taken from the palette. Its absence is a default
        // brush, which is also what must be left when the pointer moves on or the drag ends.
        QCOMPARE(e->background(0), TreeView1(ftp)->palette().highlight());
        // Off onto a file: no mark, no drop.
        QDragMoveEvent move(nodePoint(ftp, node(QStringLiteral("readme.txt"))), Qt::CopyAction,
                            data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QVERIFY(!move.isAccepted());
        QCOMPARE(e->background(0), QBrush());
        // Ends the drag that the enter event began, so the tree is not left in the middle of one
        // when the window is taken down.
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
    }

    void pcFolderShownIsWatchedManyChangesOneRefresh()
    {
        xbox_ftp *ftp = connected();
        // Lets the first listing of the empty folder settle, so that a refresh belonging to the
        // opening is not counted among those that follow.
        QTRY_COMPARE(File1(ftp)->count(), 0);
        const int before = ftp->pcWatchRefreshes();
        // Made without a pause: the watcher hears of them all at once.
        for (int i = 0; i < 10000; ++i)
            writeFile(pc->filePath(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'))), {});
        QTRY_COMPARE_WITH_TIMEOUT(File1(ftp)->count(), 10000, 15000);
        // Waits three settling times after the list is complete. A second refresh that was merely
        // late would have come by then and raised the count.
        QTest::qWait(xbox_ftp::kWatchSettleMs * 3);
        QCOMPARE(ftp->pcWatchRefreshes(), before + 1);
        QVERIFY(QFile::remove(pc->filePath(QStringLiteral("f00000"))));
        QTRY_COMPARE(File1(ftp)->count(), 9999);
        // A folder made by another shows in Dir1 too.
        QDir(pc->path()).mkpath(QStringLiteral("Made"));
        // Gathers the paths of all rows anew at each try, because a refresh rebuilds the items.
        auto shown = [ftp] {
            QStringList folders;
            for (QTreeWidgetItemIterator it(Dir1(ftp)); *it; ++it)
                folders.append((*it)->data(0, Qt::UserRole).toString());
            return folders;
        };
        QTRY_VERIFY(shown().contains(pc->filePath(QStringLiteral("Made"))));
    }

    // The job's progress window, and pictures of it and its boxes

    void slowJobShowsItsProgressAndCancels()
    {
        fx.seams.set(&xbox_ftp::setPortForTesting, peer.slowPort());
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("C")));
        // Four files of 3 MiB, 12 MiB in all, which gives the " of 12.0 MB" checked below and, at
        // the slow server's rate, several seconds in which to find the window.
        pcFiles(ftp,
                {{QStringLiteral("one.bin"), randomBytes(kSlowBytesPerSecond * 3)},
                 {QStringLiteral("two.bin"), randomBytes(kSlowBytesPerSecond * 3)},
                 {QStringLiteral("three.bin"), randomBytes(kSlowBytesPerSecond * 3)},
                 {QStringLiteral("four.bin"), randomBytes(kSlowBytesPerSecond * 3)}});
        select(ftp, node(QStringLiteral("C")));
        QString caption, files, bytes, name;
        bool cancelled = false;
        // Looks every 100 ms and sets itself up again until the window shows a count of files and
        // a name, since its first texts are filled in step by step. A name ending in an ellipsis
        // is not taken. It reaches itself and the texts by reference, and the scope object drops a
        // look still waiting at the end.
        std::function<void()> look = [&] {
            copy_progress *p = copy_progress::current();
            if (p && p->isVisible() && p->LblFiles->text().contains(QStringLiteral(" of 4 files"))
                && !p->LblName->text().isEmpty() && !p->LblName->text().endsWith(u'\u2026')) {
                caption = p->windowTitle();
                files = p->LblFiles->text();
                bytes = p->LblBytes->text();
                name = p->LblName->text();
                const QString dir = qEnvironmentVariable("TAVISK_SHOT_DIR");
                if (!dir.isEmpty())
                    p->grab().save(dir + QStringLiteral("/ftp-job-progress.png"));
                QTest::mouseClick(p->Cancel, Qt::LeftButton);
                cancelled = true;
                return;
            }
            during(100, look);
        };
        during(100, look);
        ftp->cmdPut_Click();
        // Fails if the job ended without the window ever having been found complete. Without this
        // the empty texts would fail further down with a less telling message.
        QVERIFY2(cancelled, qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(caption, QStringLiteral("Vek Tavisk Remote v1.5: Copying"));
        QVERIFY2(files.endsWith(QStringLiteral(" of 4 files")), qPrintable(files));
        QVERIFY2(bytes.endsWith(QStringLiteral(" of 12.0 MB")), qPrintable(bytes));
        QVERIFY2(name.contains(QStringLiteral(".bin")), qPrintable(name));
        // Cut short: not every file arrived.
        QVERIFY(QDir(peer.file(QStringLiteral("C")))
                    .entryList({QStringLiteral("*.bin")}, QDir::Files)
                    .size()
                < 4);
        QVERIFY(!copy_progress::current());
        // Cancelled: no list of what was not copied, no part left on the console.
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QTRY_COMPARE(QDir(peer.file(QStringLiteral("C")))
                         .entryList({QStringLiteral("~tavisk-*")}, QDir::Files),
                     QStringList());
    }

    // The real boxes: the question's five buttons in order, each giving its answer, and the list
    // of what was not copied open from the start. TAVISK_SHOT_DIR=folder saves both for a look.
    void jobBoxesAsTheUserSeesThem()
    {
        const QString dir = qEnvironmentVariable("TAVISK_SHOT_DIR");
        xbox_ftp *ftp = connected(QStringLiteral("norename"));
        pcFiles(ftp,
                {{QStringLiteral("notes.txt"), "new notes"},
                 {QStringLiteral("save1.dat"), "1"},
                 {QStringLiteral("save2.dat"), "2"}});
        select(ftp, node(QStringLiteral("E")));
        // The scripted handler is kept and put back right after the copy. Between the two stands
        // no check that could return early, so the tests that follow always get the scripted boxes
        // again.
        const msgbox::Handler scripted = msgbox::setHandler({});
        installQtMessageBoxes();
        QStringList saved;
        QStringList buttons;
        QString listShown;
        QTimer poll;
        // The real boxes block inside cmdPut_Click(), so a timer has to find and press their
        // buttons. It works because a modal box runs an event loop of its own.
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The two boxes are told apart by the number of their buttons: the question has five,
            // the list of what was not copied no more than two.
            const bool question = box->buttons().size() > 2;
            const QString file = question ? QStringLiteral("/ftp-job-conflict.png")
                                          : QStringLiteral("/ftp-job-not-copied.png");
            if (!dir.isEmpty())
                box->grab().save(dir + file);
            saved.append(file);
            if (question) {
                QStringList texts;
                for (QAbstractButton *b : box->buttons())
                    texts.append(b->text());
                buttons = texts;
            } else if (auto *list = box->findChild<QTextEdit *>()) {
                // Just the text of a visible list counts. The details exist in the box even when
                // folded away, so reading them alone would not show that they are open.
                listShown = list->isVisible() ? list->toPlainText() : QString();
            }
            for (QAbstractButton *b : box->buttons()) {
                if (b->text()
                    == (question ? QStringLiteral("Overwrite all") : QStringLiteral("OK")))
                    b->click();
            }
        });
        poll.start(100);
        ftp->cmdPut_Click();
        poll.stop();
        msgbox::setHandler(scripted);
        // Each box appears once in this list because the first look at it also presses its button.
        // A repeated name would mean that the press did not close the box.
        QCOMPARE(saved,
                 (QStringList {QStringLiteral("/ftp-job-conflict.png"),
                               QStringLiteral("/ftp-job-not-copied.png")}));
        QCOMPARE(buttons,
                 (QStringList {QStringLiteral("Overwrite"), QStringLiteral("Skip"),
                               QStringLiteral("Overwrite all"), QStringLiteral("Skip all"),
                               QStringLiteral("Cancel")}));
        // Overwrite all reached the job: every file was tried, and each rename refused.
        QCOMPARE(listShown.count(u'\n'), 2);
        QVERIFY2(listShown.startsWith(QStringLiteral("notes.txt: 553")), qPrintable(listShown));
    }

    // A folder both ways and a delete on a small server over a folder of the disk, here and
    // under Wine, where pyftpdlib cannot run. One connection, the only one it serves.
    static void serveFolder(ScriptedServer::Peer &p, const QString &root)
    {
        // Runs as the script of a ScriptedServer, but answers whatever comes instead of expecting
        // a fixed order. The current folder and the source of a rename are its whole state. It
        // returns when the client says QUIT or the connection ends.
        p.reply("220 ready");
        QString cwd = QStringLiteral("/");
        QString renameFrom;
        // With /E as the current folder, "Saves/a.sav" becomes "/E/Saves/a.sav"; a path that
        // begins with a slash is taken as it is. No argument gives the current folder itself. The
        // target is worked out for each command, even those that do not use it.
        auto path = [&](const QByteArray &arg) {
            const QString a = QString::fromUtf8(arg);
            return QDir::cleanPath(a.startsWith(u'/') ? a : cwd + u'/' + a);
        };
        auto disk = [&](const QString &serverPath) { return root + serverPath; };
        for (;;) {
            const QByteArray line = p.readCommand();
            if (line.isEmpty())
                return;
            // Splits at the first space alone, so a file name with spaces, such as "New folder",
            // stays whole in the argument.
            const qsizetype space = line.indexOf(' ');
            const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
            const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
            const QString target = path(arg);
            const QFileInfo info(disk(target));
            if (verb == "USER") {
                p.reply("331 password please");
            } else if (verb == "PASS") {
                p.reply("230 logged in");
            } else if (verb == "FEAT") {
                p.send("211-Features:\r\n EPSV\r\n UTF8\r\n SIZE\r\n211 End\r\n");
            } else if (verb == "OPTS" || verb == "TYPE" || verb == "NOOP") {
                p.reply("200 OK");
            } else if (verb == "PWD") {
                p.reply("257 \"" + cwd.toUtf8() + "\" is the current directory");
            } else if (verb == "CWD") {
                // The current folder changes only if the new one exists. After a refused CWD later
                // relative names still mean the old folder, as on a real server.
                if (info.isDir()) {
                    cwd = target;
                    p.reply("250 OK");
                } else {
                    p.reply("550 No such folder.");
                }
            } else if (verb == "EPSV") {
                // Opens the port for the coming transfer and names it in the reply. LIST, RETR and
                // STOR each accept the client's data connection there, so each of them needs an
                // EPSV before it.
                p.reply("229 Entering Extended Passive Mode (|||"
                        + QByteArray::number(p.listenData()) + "|)");
            } else if (verb == "LIST") {
                p.acceptData();
                p.reply("150 Here it comes.");
                QByteArray lines;
                // An argument that begins with a dash is a list option and not a folder, so the
                // current folder is listed, as with no argument.
                const QDir here(disk(arg.isEmpty() || arg.startsWith('-') ? cwd : target));
                for (const QFileInfo &e :
                     here.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
                    lines += (e.isDir() ? "drwxr-xr-x 2 u g " : "-rw-r--r-- 1 u g ")
                        + QByteArray::number(e.isDir() ? 0 : e.size()) + " Jan 01 2026 "
                        + e.fileName().toUtf8() + "\r\n";
                p.sendData(lines);
                p.closeData();
                p.reply("226 Done.");
            } else if (verb == "RETR") {
                if (!info.isFile()) {
                    p.reply("550 No such file.");
                    continue;
                }
                p.acceptData();
                p.reply("150 Sending.");
                p.sendData(readFile(info.filePath()));
                p.closeData();
                p.reply("226 Sent.");
            } else if (verb == "STOR") {
                // The closing reply is sent after the file has been written. A client that has
                // been told "stored" may at once rename the file, and must find it on the disk.
                p.acceptData();
                p.reply("150 Go ahead.");
                writeFile(info.filePath(), p.readDataToEnd());
                p.reply("226 Stored.");
            } else if (verb == "SIZE") {
                if (info.isFile())
                    p.reply("213 " + QByteArray::number(info.size()));
                else
                    p.reply("550 No such file.");
            } else if (verb == "MKD") {
                if (QDir().mkdir(info.filePath()))
                    p.reply("257 \"" + target.toUtf8() + "\" made");
                else
                    p.reply("550 Not made.");
            } else if (verb == "RMD" || verb == "DELE") {
                // Each command takes its own kind: RMD a folder that is already empty, DELE a
                // regular file. A client that deletes a folder must therefore have emptied it from
                // the innermost level up.
                const bool gone = verb == "RMD" ? QDir().rmdir(info.filePath())
                                                : info.isFile() && QFile::remove(info.filePath());
                p.reply(gone ? "250 Gone." : "550 Not removed.");
            } else if (verb == "RNFR") {
                // Remembered for the RNTO that follows. It is set even when the file is missing,
                // and the later rename then fails by itself.
                renameFrom = info.filePath();
                p.reply(info.exists() ? "350 Go on." : "550 No such file.");
            } else if (verb == "RNTO") {
                // QFile::rename() does not replace an existing file, so the target is removed
                // first. This makes the server one that allows a rename onto an existing name.
                QFile::remove(info.filePath());
                p.reply(QFile::rename(renameFrom, info.filePath()) ? "250 Renamed."
                                                                   : "550 Not renamed.");
            } else if (verb == "QUIT") {
                p.reply("221 Bye.");
                return;
            } else {
                p.reply("502 Not here.");
            }
        }
    }

    void folderBothWaysAndDeleteOnAServerOfOneConnection()
    {
        QTemporaryDir served;
        QDir(served.path()).mkpath(QStringLiteral("E/Saves/Deep"));
        writeFile(served.filePath(QStringLiteral("E/Saves/a.sav")), "a");
        writeFile(served.filePath(QStringLiteral("E/Saves/Deep/b.sav")), binaryBytes(70000));
        const QString root = served.path();
        // The script keeps its own copy of the path, so it does not depend on the variable in the
        // test.
        ScriptedServer server([root](ScriptedServer::Peer &p) { serveFolder(p, root); });
        fx.seams.set(&xbox_ftp::setPortForTesting, server.port());
        xbox_ftp *ftp = openWindow();
        // The server takes one connection. A job that opened a second would wait for a greeting
        // that never comes, so the number is set before anything is copied.
        ftp->Connections_Click(1);
        TmrStartFTP(ftp)->fire();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        doubleClick(ftp, node(QStringLiteral("E")));

        // Down: the folder node, whole.
        selectNodes(ftp, {node(QStringLiteral("E/Saves"))});
        ftp->cmdGet_Click();
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(readFile(pc->filePath(QStringLiteral("Saves/a.sav"))), QByteArray("a"));
        QCOMPARE(readFile(pc->filePath(QStringLiteral("Saves/Deep/b.sav"))), binaryBytes(70000));

        // Up: a PC folder into E.
        QDir(pc->path()).mkpath(QStringLiteral("Up/In"));
        writeFile(pc->filePath(QStringLiteral("Up/x.txt")), "x");
        writeFile(pc->filePath(QStringLiteral("Up/In/y.bin")), binaryBytes(50000));
        // The way that drops and the menu entry also lead to: a list of PC paths and the key of
        // the target folder. The folder arrives under its own name, Up, with its subfolder.
        ftp->uploadPaths({pc->filePath(QStringLiteral("Up"))}, node(QStringLiteral("E")));
        QVERIFY2(fx.boxes->asked.isEmpty(), qPrintable(fx.boxes->texts().join(u'|')));
        QCOMPARE(readFile(served.filePath(QStringLiteral("E/Up/In/y.bin"))), binaryBytes(50000));
        QCOMPARE(readFile(served.filePath(QStringLiteral("E/Up/x.txt"))), QByteArray("x"));
        QVERIFY(TreeView1(ftp)->node(node(QStringLiteral("E/Up"))));

        // And gone again.
        selectNodes(ftp, {node(QStringLiteral("E/Up"))});
        fx.boxes->answers = {Answer::Yes};
        ftp->TreeView1_Delete();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Delete 1 item from the console?")});
        // The server's RMD refuses a folder that is not empty, so Up can only be gone if its file,
        // the subfolder In and that folder's file went before it.
        QVERIFY(!QFileInfo::exists(served.filePath(QStringLiteral("E/Up"))));
        QVERIFY(!TreeView1(ftp)->node(node(QStringLiteral("E/Up"))));
        QVERIFY(QFileInfo::exists(served.filePath(QStringLiteral("E/Saves/a.sav"))));
        // The script loops until the client leaves, so the window has to go before finish() is
        // asked for the result. An empty result then covers the whole conversation.
        unloadForm(FormId::xbox_ftp);
        QCOMPARE(server.finish(), QStringList());
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestFtpWindow)
#include "tst_ftpwindow.moc"
