// The FTP window against a real FTP server on loopback (pyftpdlib, on a port the system picks),
// with a PC folder of its own. Timers are driven by hand and every message box is scripted.

#include "uifixture.h"

#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "ftp/xbox_ftp.h"
#include "platform/formtimer.h"
#include "remote/tavisk_remote.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

using msgbox::Answer;

namespace {

const QString kServer = QStringLiteral("127.0.0.1");
const QString kPassword = QStringLiteral("secret");
const QString kKeepTrying = QStringLiteral("\r\nNo Connection! Keep trying?");

QString node(const QString &path = {})
{
    return path.isEmpty() ? kServer : kServer + u'/' + path;
}

// Three users: one with the test's folder tree, one whose login folder is empty, and one whose
// every listing is refused. Each command the server receives is logged (users' names first,
// PASS left out) to a file, so a test can see what the window asked for.
const char kServerScript[] = R"(
import os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, empty, log = sys.argv[1:4]
authorizer = DummyAuthorizer()
for user, home in (('xbox', root), ('empty', empty), ('nolist', root)):
    authorizer.add_user(user, 'secret', home, perm='elradfmwMT')

class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if cmd != 'PASS':
            with open(log, 'a') as f:
                f.write('%s %s %s\n' % (self.username or '-', cmd, arg or ''))
        if cmd == 'LIST' and self.username == 'nolist' and self.authenticated:
            self.respond('550 Listing refused.')
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)

Handler.authorizer = authorizer
# Gone with the test, even when it crashes: its end closes our standard input.
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    b.replace(100, 4, "\r\n\n\r"); // line ends that ASCII mode would change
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

// A port on which nothing listens: connecting is refused at once.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

class FtpPeer
{
public:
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
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
#ifdef Q_OS_WIN
        return QStringLiteral("pyftpdlib is a Linux peer; on Windows the FTP client's own tests "
                              "cover the protocol against a scripted server");
#endif
        QDir(m_dir.path()).mkpath(QStringLiteral("root"));
        QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
        writeFile(m_dir.filePath(QStringLiteral("server.py")), kServerScript);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {m_dir.filePath(QStringLiteral("server.py")), root(),
                         m_dir.filePath(QStringLiteral("empty")), logPath()});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("/usr/bin/python3 does not start");
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {}
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        if (m_port == 0)
            return QStringLiteral("pyftpdlib did not start (apt-get install python3-pyftpdlib)");
        return {};
    }

    quint16 port() const
    {
        return m_port;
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

    static QByteArray xbe()
    {
        return randomBytes(200 * 1024);
    }

    // The commands received since the last reset, as "user COMMAND argument".
    QStringList commands() const
    {
        QStringList lines = QString::fromUtf8(readFile(logPath())).split(u'\n');
        lines.removeAll(QString());
        for (QString &l : lines)
            l = l.trimmed();
        return lines;
    }
    bool received(const QString &command) const
    {
        return commands().contains(command);
    }
    void clearLog()
    {
        writeFile(logPath(), {});
    }

private:
    QString logPath() const
    {
        return m_dir.filePath(QStringLiteral("commands.log"));
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestFtpWindow : public QObject
{
    Q_OBJECT

    UiFixture fx;
    FtpPeer peer;
    QString peerProblem;
    std::unique_ptr<QTemporaryDir> pc;

    // A window for the user, its PC side in a fresh folder, not yet connected.
    xbox_ftp *openWindow(const QString &user = QStringLiteral("xbox"))
    {
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")},
            user);
        SettingsFile().WritePassword(kPassword);
        fx.boxes->asked.clear(); // the notice of a password kept in memory, without a store
        xbox_ftp *ftp = showWindow<xbox_ftp>();
        ftp->Dir1->setPath(pc->path());
        return ftp;
    }

    xbox_ftp *connected(const QString &user = QStringLiteral("xbox"))
    {
        xbox_ftp *ftp = openWindow(user);
        ftp->TmrStartFTP->fire();
        peer.clearLog();
        return ftp;
    }

    static void select(xbox_ftp *ftp, const QString &key)
    {
        QTreeWidgetItem *item = ftp->TreeView1->node(key);
        QVERIFY2(item, qPrintable(key));
        ftp->TreeView1->setCurrentItem(item);
    }

    static void doubleClick(xbox_ftp *ftp, const QString &key)
    {
        select(ftp, key);
        ftp->TreeView1_DblClick();
    }

    static QString picture(xbox_ftp *ftp, const QString &key)
    {
        const QTreeWidgetItem *item = ftp->TreeView1->node(key);
        return item ? NodeTree::pictureKey(item) : QStringLiteral("<none>");
    }

    static QStringList children(xbox_ftp *ftp, const QString &key)
    {
        return ftp->TreeView1->childKeys(key);
    }

    // A PC file, selected in the file list.
    QString pcFile(xbox_ftp *ftp, const QString &name, const QByteArray &bytes)
    {
        const QString path = pc->filePath(name);
        writeFile(path, bytes);
        ftp->File1->Refresh();
        ftp->File1->setFileName(name);
        return path;
    }

    bool buttonsEnabled(xbox_ftp *ftp) const
    {
        return ftp->cmdGet->isEnabled() && ftp->cmdPut->isEnabled();
    }
    bool buttonsDisabled(xbox_ftp *ftp) const
    {
        return !ftp->cmdGet->isEnabled() && !ftp->cmdPut->isEnabled();
    }

    static const QStringList &rootListing()
    {
        // pyftpdlib sends a folder sorted by code point: capitals first.
        static const QStringList keys {node(QStringLiteral("C")), node(QStringLiteral("E")),
                                       node(QStringLiteral("Updates.log")),
                                       node(QStringLiteral("readme.txt"))};
        return keys;
    }

private slots:
    void initTestCase()
    {
        UiFixture::setUpProgram();
        peerProblem = peer.start();
        xbox_ftp::setPortForTesting(peer.port());
        xbox_ftp::setTimeoutsForTesting(ftplib::Timeouts {3000, 5000, 5000});
    }

    void init()
    {
        if (!peerProblem.isEmpty())
            QSKIP(qPrintable(peerProblem));
        fx.setUp();
        peer.resetTree();
        pc = std::make_unique<QTemporaryDir>();
        xbox_ftp::setPortForTesting(peer.port());
        DriveListBox::setDrivesForTesting({});
    }

    void cleanup()
    {
        fx.tearDown();
        pc.reset();
    }

    // The session

    void passwordReachesTheWindowWithOrWithoutACredentialStore()
    {
        xbox_ftp *ftp = openWindow();
        QCOMPARE(ftp->txtServer, kServer);
        QCOMPARE(ftp->txtUser, QStringLiteral("xbox"));
        QCOMPARE(ftp->txtPassword, kPassword);
        QCOMPARE(ftp->FtpConnected, qint16(0));
        QCOMPARE(ftp->TransferType, ftplib::kTransferBinary);
        QVERIFY(ftp->TmrStartFTP->Enabled());
        QCOMPARE(ftp->TmrStartFTP->Interval(), 250);
        QVERIFY(buttonsDisabled(ftp));
    }

    void startTickConnectsAndShowsTheLoginFolder()
    {
        xbox_ftp *ftp = openWindow();
        ftp->TmrStartFTP->fire();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(ftp->FtpConnected, qint16(-1));
        QVERIFY(ftp->ConnectionHandle);
        QVERIFY(!ftp->TmrStartFTP->Enabled());
        QVERIFY(buttonsEnabled(ftp));

        QCOMPARE(ftp->TreeView1->topLevelItemCount(), 1);
        QCOMPARE(ftp->TreeView1->topLevelItem(0)->text(0), kServer);
        QCOMPARE(picture(ftp, kServer), xbox_ftp::kRoot);
        QCOMPARE(children(ftp, kServer), rootListing());
        QCOMPARE(picture(ftp, node(QStringLiteral("C"))), xbox_ftp::kClosed);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kClosed);
        QCOMPARE(picture(ftp, node(QStringLiteral("readme.txt"))), xbox_ftp::kLeaf);
        QVERIFY(ftp->TreeView1->node(kServer)->isExpanded());
        QCOMPARE(ftp->EntryNames,
                 (QStringList {QStringLiteral("C"), QStringLiteral("E"),
                               QStringLiteral("Updates.log"), QStringLiteral("readme.txt")}));
        QCOMPARE(ftp->EntryAttributes.size(), ftp->EntryNames.size());
    }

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
        xbox_ftp::setPortForTesting(closedPort());
        xbox_ftp *ftp = openWindow();
        fx.boxes->answers = answers;
        ftp->TmrStartFTP->fire();
        const QString question = QStringLiteral("XboxIPConnect Err: 12029") + kKeepTrying;
        QCOMPARE(fx.boxes->texts(), QStringList(questions, question));
        QCOMPARE(fx.boxes->asked.first().buttons, msgbox::Buttons::YesNo);
        QCOMPARE(fx.boxes->asked.first().icon, msgbox::Icon::None);
        QCOMPARE(fx.boxes->asked.first().caption, QStringLiteral("Tavisk Remote"));
        QVERIFY(!ftp->TmrStartFTP->Enabled());
        QCOMPARE(ftp->FtpConnected, qint16(0));
        QCOMPARE(ftp->TreeView1->nodeCount(), 0);
        QVERIFY(buttonsDisabled(ftp));
        QCOMPARE(bool(ftp->SessionHandle), answers.last() == Answer::Yes);
    }

    void noToAFailedFirstListingLeavesOnlyNoIp()
    {
        xbox_ftp *ftp = openWindow(QStringLiteral("nolist"));
        fx.boxes->answers = {Answer::No};
        ftp->TmrStartFTP->fire();
        QCOMPARE(
            fx.boxes->texts(),
            (QStringList {QStringLiteral("FtpFindFirstFile Extd Err: 550 550 Listing refused.\r\n"),
                          QStringLiteral("FtpFindFirstFile Err: 12003") + kKeepTrying}));
        QCOMPARE(fx.boxes->asked.first().buttons, msgbox::Buttons::Ok);
        QCOMPARE(ftp->TreeView1->nodeCount(), 0);
        QCOMPARE(ftp->FtpConnected, qint16(0));
        QVERIFY(!ftp->ConnectionHandle && !ftp->SessionHandle);
        QVERIFY(ftp->txtServer.isEmpty() && ftp->txtUser.isEmpty() && ftp->txtPassword.isEmpty());
        QVERIFY(buttonsDisabled(ftp));
        QTRY_VERIFY(peer.received(QStringLiteral("nolist QUIT")));

        for (int tick = 0; tick < 2; ++tick) {
            fx.boxes->asked.clear();
            QVERIFY(ftp->TmrStartFTP->Enabled());
            ftp->TmrStartFTP->fire();
            QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No IP!")});
        }
        QVERIFY(ftp->TmrStartFTP->Enabled());
    }

    void emptyLoginFolderShowsTheRootAloneAndTicksOnceMore()
    {
        xbox_ftp *ftp = openWindow(QStringLiteral("empty"));
        ftp->TmrStartFTP->fire();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No Files Found!")});
        QCOMPARE(ftp->TreeView1->nodeCount(), 1);
        QVERIFY(children(ftp, kServer).isEmpty());
        QVERIFY(ftp->TmrStartFTP->Enabled());
        QVERIFY(buttonsEnabled(ftp));

        ftp->TmrStartFTP->fire();
        QCOMPARE(fx.boxes->asked.size(), 1);
        QVERIFY(!ftp->TmrStartFTP->Enabled());
        QCOMPARE(ftp->FtpConnected, qint16(-1));
        QCOMPARE(ftp->TreeView1->nodeCount(), 1);

        // That tick replaced the session the connection came from: the connection still works.
        ftp->ListFolder(kServer);
        QCOMPARE(fx.boxes->texts().last(), QStringLiteral("No Files Found!"));
        QCOMPARE(fx.boxes->asked.size(), 2);
    }

    void transferModeMenu()
    {
        xbox_ftp *ftp = openWindow();
        QVERIFY(ftp->Binary->isChecked() && !ftp->ASCII->isChecked());
        ftp->Binary->trigger();
        ftp->ASCII->trigger();
        QCOMPARE(ftp->TransferType, ftplib::kTransferAscii);
        QVERIFY(ftp->ASCII->isChecked() && !ftp->Binary->isChecked());
        ftp->ASCII->trigger(); // again: stays checked
        QVERIFY(ftp->ASCII->isChecked());
        ftp->Binary->trigger();
        QCOMPARE(ftp->TransferType, ftplib::kTransferBinary);
        QVERIFY(ftp->Binary->isChecked() && !ftp->ASCII->isChecked());

        ftp->ASCII->trigger();
        unloadWindow<xbox_ftp>();
        xbox_ftp *again = showWindow<xbox_ftp>();
        QVERIFY(again != ftp);
        QCOMPARE(again->TransferType, ftplib::kTransferBinary);
        QVERIFY(again->Binary->isChecked() && !again->ASCII->isChecked());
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
        tavisk_remote *remote = showWindow<tavisk_remote>();
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        SettingsFile().WritePassword(kPassword);
        remote->LblStartFTP_Click();
        QCOMPARE(remote->FtpOn->text(), QStringLiteral("Yes"));
        xbox_ftp *ftp = loadedWindow<xbox_ftp>();
        ftp->TmrStartFTP->fire();
        QCOMPARE(ftp->FtpConnected, qint16(-1));
        remote->TmrExpand->setEnabled(false);
        QPointer<xbox_ftp> window = ftp;

        byQuit ? ftp->QUIT->trigger() : void(ftp->close());
        QVERIFY(!loadedWindow<xbox_ftp>());
        QCOMPARE(ftp->TreeView1->nodeCount(), 0);
        QCOMPARE(ftp->FtpConnected, qint16(0));
        QVERIFY(buttonsDisabled(ftp));
        QCOMPARE(remote->FtpOn->text(), QStringLiteral("No"));
        QVERIFY(remote->TmrExpand->Enabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
    }

    void unloadWhileAQuestionIsOpenLetsTheHandlerFinish()
    {
        xbox_ftp *ftp = connected();
        QPointer<xbox_ftp> window = ftp;
        pcFile(ftp, QStringLiteral("a.txt"), "from the pc\n");
        select(ftp, kServer); // "\" is no folder on this server: the "rcd" question comes
        fx.boxes->onAsk = [](const msgbox::Request &r) {
            if (r.buttons == msgbox::Buttons::YesNo) {
                ModalScope inBox;
                unloadWindow<xbox_ftp>();
            }
        };
        ftp->cmdPut_Click();
        fx.boxes->onAsk = nullptr;
        QVERIFY(!loadedWindow<xbox_ftp>());
        // The upload went on over the connection, which closes with the window.
        QCOMPARE(readFile(peer.file(QStringLiteral("a.txt"))), QByteArray("from the pc\n"));
        QVERIFY(!peer.received(QStringLiteral("xbox QUIT")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
    }

    // The folder tree

    void doubleClickOpensAndClosesAFolder()
    {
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
        QVERIFY(ftp->TreeView1->node(e + QStringLiteral("/Apps"))->isExpanded());

        // Closing throws the children and their children away.
        doubleClick(ftp, e);
        QCOMPARE(picture(ftp, e), xbox_ftp::kClosed);
        QVERIFY(children(ftp, e).isEmpty());
        QCOMPARE(ftp->TreeView1->nodeCount(), 1 + rootListing().size());

        // Opening lists afresh.
        writeFile(peer.file(QStringLiteral("E/new.bin")), "x");
        doubleClick(ftp, e);
        QVERIFY(children(ftp, e).contains(e + QStringLiteral("/new.bin")));
        QCOMPARE(picture(ftp, e + QStringLiteral("/Apps")), xbox_ftp::kClosed);
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void doubleClickWithTheMouse()
    {
        xbox_ftp *ftp = connected();
        QTreeWidgetItem *e = ftp->TreeView1->node(node(QStringLiteral("E")));
        const QPoint at = ftp->TreeView1->visualItemRect(e).center();
        doubleClickAt(ftp->TreeView1->viewport(), at);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kOpen);
        QCOMPARE(children(ftp, node(QStringLiteral("E"))).size(), 3);
    }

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
        QCOMPARE(this->picture(ftp, key), picture);
        QCOMPARE(children(ftp, kServer), rootListing());
        QVERIFY(fx.boxes->asked.isEmpty());
        QVERIFY(peer.commands().isEmpty());
    }

    void doubleClickNeedsAConnectionAndASelection()
    {
        xbox_ftp *ftp = openWindow();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Not Connected!")});

        ftp->TmrStartFTP->fire();
        fx.boxes->asked.clear();
        ftp->TreeView1->clearSelection();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No File Selected")});
    }

    // Through the window's own procedures: listings a real server does not send.
    void pictureFollowsTheExactAttributeValue_data()
    {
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
        ftp->AddTreeNodes(kServer);
        ftp->EntryNames = {QStringLiteral("X")};
        ftp->EntryAttributes = {attributes};
        ftp->AddTreeNodes(kServer);
        QCOMPARE(this->picture(ftp, node(QStringLiteral("X"))), picture);
    }

    void dotEntriesAndRepeatedNamesBecomeOneNodeEach()
    {
        xbox_ftp *ftp = openWindow();
        ftp->AddTreeNodes(kServer);
        ftp->EntryNames
            = {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("A"), QStringLiteral("A")};
        ftp->EntryAttributes = {16, 16, 16, 0x80};
        ftp->AddTreeNodes(kServer);
        QCOMPARE(children(ftp, kServer),
                 (QStringList {node(QStringLiteral(".")), node(QStringLiteral("..")),
                               node(QStringLiteral("A"))}));
        QCOMPARE(picture(ftp, node(QStringLiteral("A"))), xbox_ftp::kClosed);
        // Nothing hangs under a parent that is not in the tree.
        ftp->AddTreeNodes(QStringLiteral("elsewhere"));
        QCOMPARE(ftp->TreeView1->nodeCount(), 4);
    }

    // Copy To PC

    void downloadIntoThePcFolder_data()
    {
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
            ftp->ASCII->trigger();
        doubleClick(ftp, node(QStringLiteral("E")));
        doubleClick(ftp, node(QStringLiteral("E/Apps")));
        const QString name = file.section(u'/', -1);
        writeFile(pc->filePath(name), "an older copy, to be overwritten");
        ftp->File1->Refresh();
        peer.clearLog();

        select(ftp, node(file));
        ftp->cmdGet->click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(pc->filePath(name)), readFile(peer.file(file)));
        const QStringList sent = peer.commands();
        QCOMPARE(sent.first(), QStringLiteral("xbox CWD ") + folder);
        QVERIFY(
            sent.contains(ascii ? QStringLiteral("xbox TYPE A") : QStringLiteral("xbox TYPE I")));
        QVERIFY(sent.contains(QStringLiteral("xbox RETR ") + name));
        QCOMPARE(ftp->File1->findItems(name, Qt::MatchExactly).size(), 1);
        QCOMPARE(QDir(pc->path()).entryList(QDir::Files), QStringList {name}); // no stray file
    }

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
            QCOMPARE(ftp->FtpConnected, qint16(-1));
            QVERIFY(buttonsEnabled(ftp));
            QCOMPARE(ftp->TreeView1->nodeCount(), 1 + rootListing().size() + 3);
            return;
        }
        QCOMPARE(ftp->FtpConnected, qint16(0));
        QCOMPARE(ftp->TreeView1->nodeCount(), 0);
        QVERIFY(buttonsDisabled(ftp));
        QVERIFY(!ftp->ConnectionHandle && !ftp->SessionHandle);
        QTRY_VERIFY(peer.received(QStringLiteral("xbox QUIT")));
        fx.boxes->asked.clear();
        ftp->TreeView1_DblClick();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Not Connected!")});
    }

    void downloadOfTheRootFailsAfterAskingForAFolder()
    {
        xbox_ftp *ftp = connected();
        select(ftp, kServer);
        ftp->cmdGet_Click();
        const QStringList texts = fx.boxes->texts();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0], QStringLiteral("Please enter the directory to CD"));
        QVERIFY2(texts[1].startsWith(QStringLiteral("FtpGetFile Extd Err: 550 ")),
                 qPrintable(texts[1]));
        QCOMPARE(texts[2], QStringLiteral("FtpGetFile Err: 12003") + kKeepTrying);
        QVERIFY(!peer.commands().join(u'\n').contains(QStringLiteral("CWD")));
        QVERIFY(peer.received(QStringLiteral("xbox RETR 127.0.0.1")));
        QVERIFY(QDir(pc->path()).isEmpty());
    }

    void downloadNeedsANode()
    {
        xbox_ftp *ftp = connected();
        ftp->TreeView1->clearSelection();
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("No file selected!")});
        QVERIFY(peer.commands().isEmpty());
    }

    // A name that would not stay a plain file in the PC folder is never made a local path.
    void unsafeNameIsShownButNotDownloaded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fromServer");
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
            ftp->EntryNames = {QStringLiteral("."), QStringLiteral("..")};
            ftp->EntryAttributes = {0x80, 0x80};
            ftp->AddTreeNodes(kServer);
        }
        QCOMPARE(picture(ftp, key), xbox_ftp::kLeaf);
        peer.clearLog();
        select(ftp, key);
        ftp->cmdGet_Click();
        QCOMPARE(fx.boxes->texts(),
                 QStringList {QStringLiteral("Unsafe File Name! The file was not copied.")});
        QVERIFY(QDir(pc->path()).isEmpty());
        QVERIFY(peer.commands().isEmpty());
    }

    // Copy To Xbox

    void uploadIntoAClosedFolderOpensIt()
    {
        xbox_ftp *ftp = connected();
        pcFile(ftp, QStringLiteral("a.txt"), "from the pc\n");
        const QString c = node(QStringLiteral("C"));
        select(ftp, c);
        ftp->cmdPut->click();
        QVERIFY(fx.boxes->asked.isEmpty());
        QCOMPARE(readFile(peer.file(QStringLiteral("C/a.txt"))), QByteArray("from the pc\n"));
        const QStringList sent = peer.commands();
        QCOMPARE(sent.first(), QStringLiteral("xbox CWD /C"));
        QVERIFY(sent.contains(QStringLiteral("xbox STOR a.txt")));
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
        xbox_ftp *ftp = connected();
        const QByteArray bytes = randomBytes(300 * 1024);
        pcFile(ftp, QStringLiteral("game.xbe"), bytes);
        select(ftp, node(QStringLiteral("E")));
        ftp->cmdPut_Click();
        QCOMPARE(readFile(peer.file(QStringLiteral("E/game.xbe"))), bytes);
        QVERIFY(peer.received(QStringLiteral("xbox TYPE I")));
    }

    void uploadWithTheRootSelectedGoesToTheCurrentFolder()
    {
        xbox_ftp *ftp = connected();
        doubleClick(ftp, node(QStringLiteral("E"))); // the current folder is now /E
        pcFile(ftp, QStringLiteral("a.txt"), "root?\n");
        select(ftp, kServer);
        peer.clearLog();
        ftp->cmdPut_Click();
        // The server is asked for "\", which this one has not: reported, then the copy goes on.
        const QStringList texts = fx.boxes->texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QStringLiteral("rcd Extd Err: 550 ")), qPrintable(texts[0]));
        QCOMPARE(texts[1], QStringLiteral("rcd Err: 12003") + kKeepTrying);
        QCOMPARE(peer.commands().first(), QStringLiteral("xbox CWD \\"));
        QCOMPARE(readFile(peer.file(QStringLiteral("E/a.txt"))), QByteArray("root?\n"));
        // The root is listed again from "/": E closed again.
        QVERIFY(peer.received(QStringLiteral("xbox CWD /")));
        QCOMPARE(children(ftp, kServer), rootListing());
        QCOMPARE(picture(ftp, kServer), xbox_ftp::kRoot);
        QCOMPARE(picture(ftp, node(QStringLiteral("E"))), xbox_ftp::kClosed);
    }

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
        pcFile(ftp, QStringLiteral("a.txt"), "x");
        if (!pcFileSelected)
            ftp->File1->clearSelection();
        if (key.isEmpty())
            ftp->TreeView1->clearSelection();
        else
            select(ftp, key);
        ftp->cmdPut_Click();
        QCOMPARE(fx.boxes->texts(), QStringList {message});
        QVERIFY(peer.commands().isEmpty());
    }

    void failedUploadLeavesTheTreeAsItWas()
    {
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
    }

    // The PC side

    void pcListsFollowOneAnother()
    {
        QDir(pc->path()).mkpath(QStringLiteral("sub/deeper"));
        writeFile(pc->filePath(QStringLiteral("sub/.hidden")), "h");
        writeFile(pc->filePath(QStringLiteral("sub/b.txt")), "b");
        xbox_ftp *ftp = openWindow();
        QCOMPARE(ftp->File1->path(), QDir::toNativeSeparators(pc->path()));

        // The folder list: the path's ancestors from the root down, then the folders inside.
        const QStringList ancestors = pc->path().split(u'/', Qt::SkipEmptyParts);
        QCOMPARE(ftp->Dir1->folderAt(0), QStringLiteral("/"));
        QCOMPARE(ftp->Dir1->folderAt(int(ancestors.size())), pc->path());
        const int sub = int(ancestors.size()) + 1;
        QCOMPARE(ftp->Dir1->folderAt(sub), pc->filePath(QStringLiteral("sub")));

        // Opened with the mouse: the list is rebuilt from inside its own double-click.
        const QList<QTreeWidgetItem *> found
            = ftp->Dir1->findItems(QStringLiteral("sub"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        doubleClickAt(ftp->Dir1->viewport(), ftp->Dir1->visualItemRect(found.first()).center());
        QCOMPARE(ftp->Dir1->path(), pc->filePath(QStringLiteral("sub")));
        QCOMPARE(ftp->File1->path(), pc->filePath(QStringLiteral("sub")));
        QCOMPARE(ftp->File1->count(), 2); // hidden files too
        QVERIFY(ftp->File1->fileName().isEmpty());
        QVERIFY(ftp->File1->setFileName(QStringLiteral("b.txt")));
        QCOMPARE(ftp->File1->fileName(), QStringLiteral("b.txt"));

        // Back up through an ancestor.
        ftp->Dir1->open(int(ancestors.size()));
        QCOMPARE(ftp->File1->path(), pc->path());
        QVERIFY(!ftp->Dir1->setPath(pc->filePath(QStringLiteral("missing"))));
        QCOMPARE(ftp->Dir1->path(), pc->path());
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void driveWithoutAMediumFallsBackToTheRoot()
    {
        const QString noMedium = pc->filePath(QStringLiteral("no-medium"));
        DriveListBox::setDrivesForTesting([noMedium] {
            return QStringList {QStringLiteral("/"), noMedium};
        });
        xbox_ftp *ftp = openWindow();
        QVERIFY(ftp->Drive1->setDrive(noMedium));
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Drive Not Ready!")});
        QCOMPARE(ftp->Drive1->drive(), QStringLiteral("/"));
        QCOMPARE(ftp->Dir1->path(), QStringLiteral("/"));
        QCOMPARE(ftp->File1->path(), QStringLiteral("/"));

        // A drive that is there.
        QDir().mkpath(noMedium);
        ftp->Dir1->setPath(pc->path());
        QVERIFY(ftp->Drive1->setDrive(noMedium));
        QCOMPARE(fx.boxes->asked.size(), 1);
        QCOMPARE(ftp->File1->path(), noMedium);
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
        ftp->Dir1->Refresh();
        const QImage shot = ftp->grab().toImage();
        QCOMPARE(shot.size(), ftp->size());
        // Black around the frames, white frame captions somewhere in the Xbox frame's top.
        QCOMPARE(shot.pixelColor(2, shot.height() - 2), QColor(Qt::black));
        const QString dir = qEnvironmentVariable("TAVISK_SHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(shot.save(dir + QStringLiteral("/ftp-connected.png")));
    }
};

QTEST_MAIN(TestFtpWindow)
#include "tst_ftpwindow.moc"
