// The remote against a dashboard on loopback: the connection check, the commands, the log
// window, keep-on-top and the FTP button. The echo is a fake; the web server is real.

#include "uifixture.h"

#include "ftp/xbox_ftp.h"
#include "log/xbox_status.h"
#include "net/modping.h"
#include "remote/tavisk_remote.h"
#include "skins/skin.h"
#include "testhttpserver.h"
#include "web/embeddedbrowser.h"
#include "windowing/browserview.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Runs the remote's windows against a real web server on loopback and a faked echo, and fires the
// windows' timers by hand to step through the connection check. init() installs the echo, the
// topmost hook and the server's port before a test opens a window; connectRemote() then goes from
// the click through the probe and the status page to "Connected". The tests read the outcome from
// the labels, the recorded requests and the message boxes. The declaration here lets a server page
// be a column of a data-driven test.
Q_DECLARE_METATYPE(TestHttpServer::Page)

namespace {

// The remote counts as connected when its browser holds a page with exactly this title, so the
// tests both serve it and wait for it.
const QString kStatusTitle = QStringLiteral("Tavisk dashboard - Status");

// Echoes what it is told to, and counts what it was asked.
struct FakeEcho {
    bool starts = true;
    // The same text the remote sends, so a probe succeeds unless a test changes this.
    QString echoed = QStringLiteral("Xbox, Are You There?");
    // Left empty, it causes no message; a text set here is shown to the user when the echo brings
    // no reply.
    QString permissionProblem;
    int startCalls = 0;
    int sends = 0;
    int stops = 0;
    bool stopsCleanly = true;
    QString lastAddress;

    EchoApi api()
    {
        // The functions hold a pointer to this object, so it must outlive their use and stay where
        // it is. In return, a test can change a field after the functions were installed and the
        // next probe sees it.
        return EchoApi {
            [this] {
                ++startCalls;
                return starts;
            },
            [this] {
                ++stops;
                return stopsCleanly;
            },
            [this](const QString &address, const QString &, modPing::EchoReply &reply) {
                ++sends;
                lastAddress = address;
                // Copies UTF-16 units into the caller's array without a bound of its own, so the
                // text has to fit. An empty text leaves the array as the caller filled it, which
                // is how "no reply" is played.
                for (qsizetype i = 0; i < echoed.size(); ++i)
                    reply.ReplyText[i] = echoed[i].unicode();
                // The call reports the same result for right, wrong and missing replies, so the
                // remote has to judge by the text.
                return qint32(0);
            },
            [this] { return permissionProblem; },
        };
    }
};

class EnabledChanges : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Qt sends this event when the state really changes. Counting it also catches a label
        // switched off and on again within one tick, which a look at isEnabled() afterwards would
        // miss.
        if (e->type() == QEvent::EnabledChange)
            ++count;
        // False passes the event on to the widget, so watching changes nothing.
        return false;
    }
};

} // namespace

class TestDashboard : public QObject
{
    Q_OBJECT

    UiFixture fx;
    FakeEcho echo;
    std::unique_ptr<TestHttpServer> server;
    // The windows the remote asked to have put on top, in order. The hook merely records them, so
    // no real window is raised.
    QList<QWidget *> topmostCalls;

    tavisk_remote *openRemote()
    {
        // The remote takes the console's address from the settings file, so the file is written
        // before the window is shown.
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        return showWindow<tavisk_remote>();
    }

    // Connect, the probe 250 ms later, and the status page in.
    void connectRemote(tavisk_remote *r)
    {
        // The click just arms TmrTestIP; firing it by hand runs the probe without the delay. The
        // wait for the title has to come before the next tick, because that tick looks at the page
        // the browser already holds and waits for nothing.
        r->LblConnect_Click();
        control<FormTimer>(r, "TmrTestIP")->fire();
        QTRY_COMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(), kStatusTitle);
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Connected"));
    }

    QList<QWidget *> gated(tavisk_remote *r)
    {
        // The six labels that can be used while connected and are disabled otherwise.
        return {control<Label>(r, "LblStartFTP"), control<Label>(r, "LblViewLog"),
                control<Label>(r, "LblOpenTray"), control<Label>(r, "LblCloseTray"),
                control<Label>(r, "LblReboot"),   control<Label>(r, "LblPower")};
    }

    bool allGated(tavisk_remote *r, bool enabled)
    {
        // True when all six labels are in the asked state. A mixture gives false for true and for
        // false alike, so allGated(r, false) is not the opposite of allGated(r, true).
        for (QWidget *w : gated(r)) {
            if (w->isEnabled() != enabled)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { UiFixture::setUpProgram(); }

    void init()
    {
        fx.setUp();
        // Assigned in place and not made anew, since the functions handed out by api() point at
        // this object.
        echo = FakeEcho {};
        fx.seams.set(&tavisk_remote::setEchoForTesting, echo.api());
        topmostCalls.clear();
        fx.seams.set(
            &tavisk_remote::setTopmostForTesting,
            std::function<void(QWidget *)>([this](QWidget *w) { topmostCalls.append(w); }));
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->isListening());
        // The status page carries the title the remote looks for. The pages set next carry their
        // own path as title, so a browser's LocationName() tells which of them has arrived.
        server->setPage("/status.html", TestHttpServer::htmlPage(kStatusTitle));
        for (const char *page :
             {"/log.html", "/trayeject.html", "/trayclose.html", "/reboot.html", "/poweroff.html"})
            server->setPage(page, TestHttpServer::htmlPage(QString::fromLatin1(page)));
        fx.seams.set(&EmbeddedBrowser::setPortForTesting, server->port());
    }

    void cleanup()
    {
        // The windows go before the server, so no browser is left with a request to a server
        // already destroyed.
        fx.tearDown();
        server.reset();
    }

    // The connection check

    void connectedOnlyAfterTheEchoAndTheStatusPage()
    {
        tavisk_remote *r = openRemote();
        // A tick before anything was asked must change nothing.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));
        QVERIFY(allGated(r, false));
        QVERIFY(control<Label>(r, "IP_Status")->isHidden());

        // Probing.
        r->LblConnect_Click();
        QCOMPARE(r->PingText, QStringLiteral("Xbox, Are You There?"));
        // These flags are numbers with -1 for true and 0 for false. The click starts the check,
        // but no status page is awaited until the echo has come back.
        QCOMPARE(r->AwaitingStatus, qint16(0));
        QVERIFY(control<FormTimer>(r, "TmrTestIP")->Enabled());
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));

        // The probe: waiting for the status page.
        control<FormTimer>(r, "TmrTestIP")->fire();
        // One click gives one probe: the timer switches itself off, and the socket library that
        // was started is stopped again.
        QVERIFY(!control<FormTimer>(r, "TmrTestIP")->Enabled());
        QCOMPARE(echo.sends, 1);
        QCOMPARE(echo.stops, 1);
        QCOMPARE(echo.lastAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(r->PingReply, r->PingText);
        QCOMPARE(r->AwaitingStatus, qint16(-1));
        QCOMPARE(r->KeepOnTop, qint16(0));
        // No event loop has run since the probe, so the page cannot be in yet. This tick shows
        // that the echo alone does not connect.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));

        // The page arrives: connected at the next tick.
        QTRY_COMPARE(server->paths(), QByteArrayList {"/status.html"});
        // A request seen by the server says nothing about the answer having been loaded, so the
        // title is waited for separately.
        QTRY_COMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(), kStatusTitle);
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Connected"));
        QVERIFY(allGated(r, true));
        QVERIFY(!control<Label>(r, "IP_Status")->isHidden());
        QVERIFY(fx.boxes->asked.isEmpty());
    }

    void aProbeWithoutTheRightEchoAsksForNothing_data()
    {
        QTest::addColumn<QString>("echoed");
        QTest::newRow("no reply") << QString();
        // One character differs, and in the next row just the letter case: the reply is compared
        // exactly.
        QTest::newRow("another text") << QStringLiteral("Xbox, Are You There!");
        QTest::newRow("other case") << QStringLiteral("xbox, are you there?");
    }
    void aProbeWithoutTheRightEchoAsksForNothing()
    {
        QFETCH(QString, echoed);
        echo.echoed = echoed;
        tavisk_remote *r = openRemote();
        r->LblConnect_Click();
        control<FormTimer>(r, "TmrTestIP")->fire();
        QVERIFY(!control<FormTimer>(r, "TmrTestIP")->Enabled());
        QCOMPARE(r->AwaitingStatus, qint16(0));
        // Still on, whereas a probe with the right echo switches it off, as the test above shows.
        QCOMPARE(r->KeepOnTop, qint16(-1));
        // Nothing is under way, so no request can follow.
        QVERIFY(!control<EmbeddedBrowser>(r, "XboxControl")->isNavigating());
        QVERIFY(server->requests().isEmpty());
        QVERIFY(fx.boxes->asked.isEmpty());
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));
    }

    void socketLibraryThatWontStart()
    {
        echo.starts = false;
        tavisk_remote *r = openRemote();
        r->LblConnect_Click();
        control<FormTimer>(r, "TmrTestIP")->fire();
        QCOMPARE(echo.sends, 0);
        // A library that did not start is not stopped either, and nothing is sent through it.
        QCOMPARE(echo.stops, 0);
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Couldn't Connect To Xbox!")});
        QCOMPARE(fx.boxes->asked.first().icon, msgbox::Icon::None);
        QCOMPARE(fx.boxes->asked.first().caption, QStringLiteral("Tavisk Remote"));
        QVERIFY(!control<FormTimer>(r, "TmrTestIP")->Enabled());
    }

    // The probe still counts: only the socket library's stop failed.
    void socketLibraryThatWontStop()
    {
        echo.stopsCleanly = false;
        tavisk_remote *r = openRemote();
        r->LblConnect_Click();
        control<FormTimer>(r, "TmrTestIP")->fire();
        QCOMPARE(echo.stops, 1);
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("Connection Error")});
        QCOMPARE(fx.boxes->asked.first().icon, msgbox::Icon::Warning);
        // -1 means the status page is awaited, so the warning did not end the check.
        QCOMPARE(r->AwaitingStatus, -1);
    }

    void oneConnectRunsOneProbeEvenWhileItsBoxIsOpen()
    {
        echo.starts = false;
        tavisk_remote *r = openRemote();
        r->LblConnect_Click();
        // Plays a timer tick that arrives while the message box is open, as the event loop of a
        // modal box would allow. The count of 1 shows that this tick did not start a second probe,
        // which would open another box.
        fx.boxes->onAsk
            = [r](const msgbox::Request &) { control<FormTimer>(r, "TmrTestIP")->fire(); };
        control<FormTimer>(r, "TmrTestIP")->fire();
        QCOMPARE(echo.startCalls, 1);
    }

    void noIcmpPermissionIsExplainedOncePerRun()
    {
        echo.echoed.clear();
        echo.permissionProblem = QStringLiteral("no ICMP for you");
        tavisk_remote *r = openRemote();
        for (int i = 0; i < 3; ++i) {
            r->LblConnect_Click();
            control<FormTimer>(r, "TmrTestIP")->fire();
        }
        QCOMPARE(fx.boxes->texts(), QStringList {QStringLiteral("no ICMP for you")});
        // Three stops prove that the probe ran three times, so the single message is not owed to
        // skipped probes.
        QVERIFY(echo.stops == 3);
    }

    void onlyTheExactStatusTitleCounts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("connected");
        QTest::newRow("exact") << kStatusTitle << true;
        QTest::newRow("letter case") << QStringLiteral("Tavisk Dashboard - Status") << false;
        QTest::newRow("trailing space") << kStatusTitle + u' ' << false;
        QTest::newRow("another page") << QStringLiteral("Tavisk dashboard - Log") << false;
    }
    void onlyTheExactStatusTitleCounts()
    {
        QFETCH(QString, title);
        QFETCH(bool, connected);
        server->setPage("/status.html", TestHttpServer::htmlPage(title));
        tavisk_remote *r = openRemote();
        r->LblConnect_Click();
        control<FormTimer>(r, "TmrTestIP")->fire();
        // The page has to be in before the tick, or "Not Connected" would be true for the wrong
        // title and for a late page alike.
        QTRY_COMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(), title);
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(),
                 connected ? QStringLiteral("Connected") : QStringLiteral("Not Connected"));
        QCOMPARE(allGated(r, connected), true);
        // Keep-on-top re-arms on the same title alone.
        r->KeepOnTop = 0;
        // The flag was cleared by hand, so -1 afterwards can come from this tick alone.
        control<FormTimer>(r, "TmrOnTop")->fire();
        QCOMPARE(r->KeepOnTop, qint16(connected ? -1 : 0));
    }

    void connectWhileConnectedDropsAtOnceAndClosesTheFtpWindow()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        r->LblStartFTP_Click();
        QVERIFY(loadedWindow<xbox_ftp>());
        r->LblConnect_Click();
        // The click takes effect at the next tick, before any new probe has run. It also closes
        // the FTP window and sets the label that tells of an open child window back to "No".
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));
        QVERIFY(allGated(r, false));
        QVERIFY(!loadedWindow<xbox_ftp>());
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        // The browser still holds the old status page: connected again right after the probe.
        control<FormTimer>(r, "TmrTestIP")->fire();
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Connected"));
    }

    void lostConnectionLeavesTheSkinChooserOpen()
    {
        tavisk_remote *r = openRemote();
        r->LblSkin_Click();
        // The label is set for the skin chooser as well, so "Yes" means that a child window is
        // open and not which one.
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
        // The remote was never connected here. Ticks that find no connection must not close this
        // window, though a lost connection does close the FTP window.
        for (int i = 0; i < 3; ++i)
            control<FormTimer>(r, "TmrWait4Connection")->fire();
        QVERIFY(loadedWindow<Skin>());
        QVERIFY(loadedWindow<Skin>()->isVisible());
    }

    void steadyTicksWriteNoEnabledState()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        EnabledChanges changes;
        // Installed after connecting, so the one change from disabled to enabled is not counted.
        for (QWidget *w : gated(r))
            w->installEventFilter(&changes);
        for (int i = 0; i < 5; ++i)
            control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(changes.count, 0);
        for (QWidget *w : gated(r))
            w->removeEventFilter(&changes);
    }

    // The commands

    void trayCommandGoesThroughTheHiddenLogWindow_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("close") << false;
    }
    void trayCommandGoesThroughTheHiddenLogWindow()
    {
        QFETCH(bool, open);
        tavisk_remote *r = openRemote();
        connectRemote(r);
        // Forgets the status page fetched while connecting, so the two paths counted below belong
        // to the command.
        server->clearRequests();
        open ? r->LblOpenTray_Click() : r->LblCloseTray_Click();
        const QByteArray path = open ? "/trayeject.html" : "/trayclose.html";
        QCOMPARE(r->CommandURL, QStringLiteral("http://127.0.0.1") + QLatin1String(path));
        xbox_status *log = loadedWindow<xbox_status>();
        QVERIFY(log);
        // The log window is loaded to send the command but stays out of sight.
        QVERIFY(!log->isVisible());
        // The log page and the command are fetched by two browsers of the log window, so their
        // order is not fixed and each path is looked for on its own.
        QTRY_COMPARE(server->paths().size(), 2);
        QVERIFY(server->paths().contains("/log.html"));
        QVERIFY(server->paths().contains(path));
        QTRY_COMPARE(control<EmbeddedBrowser>(log, "XboxControl")->LocationName(),
                     QString::fromLatin1(path));
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Connected"));
        // The remote's own browser was not used and still holds the status page, which keeps the
        // connection alive. Reboot and shutdown replace that page and so lose it.
        QCOMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(), kStatusTitle);
    }

    void trayCommandWhileTheLogIsOnScreenHidesIt()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        r->LblViewLog_Click();
        xbox_status *shown = loadedWindow<xbox_status>();
        QVERIFY(shown->isVisible());
        r->LblStartFTP_Click(); // another child window open too
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
        r->LblCloseTray_Click();
        xbox_status *reloaded = loadedWindow<xbox_status>();
        // The command replaced the loaded window by a new one. The old object can still be asked
        // here, and it is hidden as well.
        QVERIFY(reloaded && reloaded != shown);
        QVERIFY(!reloaded->isVisible());
        QVERIFY(!shown->isVisible());
        // The label is a single flag and not a count: it goes to "No" with the log, although the
        // FTP window is still loaded.
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QVERIFY(loadedWindow<xbox_ftp>());
        QTRY_VERIFY(server->paths().contains("/trayclose.html"));
    }

    void rebootAndShutdownGoThroughTheRemotesOwnBrowser_data()
    {
        QTest::addColumn<bool>("reboot");
        QTest::newRow("reboot") << true;
        QTest::newRow("shutdown") << false;
    }
    void rebootAndShutdownGoThroughTheRemotesOwnBrowser()
    {
        QFETCH(bool, reboot);
        tavisk_remote *r = openRemote();
        connectRemote(r);
        server->clearRequests();
        reboot ? r->LblReboot_Click() : r->LblPower_Click();
        const QByteArray path = reboot ? "/reboot.html" : "/poweroff.html";
        // The list is compared whole, so a second request or a fetch of the log page would fail
        // the test.
        QTRY_COMPARE(server->paths(), QByteArrayList {path});
        QTRY_COMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(),
                     QString::fromLatin1(path));
        // The answer took the place of the status page in the remote's own browser, so this tick
        // finds another title and drops the connection.
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(), QStringLiteral("Not Connected"));
        QCOMPARE(r->AwaitingStatus, qint16(-1));
        QVERIFY(allGated(r, false));
        QVERIFY(!loadedWindow<xbox_status>());
        // Nothing but an ordinary GET: no credentials from the settings go with it.
        QVERIFY(server->requests().first().header("Authorization").isEmpty());
    }

    // A console that starts to reboot may close the connection, reset it, answer with junk or
    // not at all; the page is still asked for once only.
    void eachRequestReachesTheConsoleOnce_data()
    {
        using Answer = TestHttpServer::Answer;
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<TestHttpServer::Page>("page");
        QTest::addColumn<bool>("connectedAfter");

        const std::pair<const char *, TestHttpServer::Page> answers[] = {
            {"closes",
             [] {
                 TestHttpServer::Page p;
                 p.answer = Answer::Close;
                 return p;
             }()},
            {"resets",
             [] {
                 TestHttpServer::Page p;
                 p.answer = Answer::Reset;
                 return p;
             }()},
            {"junk",
             [] {
                 TestHttpServer::Page p;
                 p.answer = Answer::Raw;
                 // Sent in place of a proper HTTP answer, so the browser has received bytes but no
                 // page.
                 p.raw = "\x16\x03\x01 not a page\r\n\r\n";
                 return p;
             }()},
            {"stalls",
             [] {
                 TestHttpServer::Page p;
                 p.answer = Answer::Never;
                 return p;
             }()},
        };
        // The tray commands go through the log window, so the remote keeps the status page.
        const std::pair<const char *, bool> paths[] = {
            {"/status.html", false}, {"/trayeject.html", true}, {"/trayclose.html", true},
            {"/reboot.html", false}, {"/poweroff.html", false},
        };
        // Five paths with four answers each make 20 rows, named like "/reboot.html stalls".
        for (const auto &[path, connected] : paths) {
            for (const auto &[name, page] : answers)
                QTest::addRow("%s %s", path, name) << QByteArray(path) << page << connected;
        }
    }
    void eachRequestReachesTheConsoleOnce()
    {
        QFETCH(QByteArray, path);
        QFETCH(TestHttpServer::Page, page);
        QFETCH(bool, connectedAfter);
        // Ends the row in which the server never answers after 300 ms.
        fx.seams.set(&EmbeddedBrowser::setTimeLimitForTesting, 300ms);
        tavisk_remote *r = openRemote();
        EmbeddedBrowser *sender = control<EmbeddedBrowser>(r, "XboxControl");
        // The status page is itself part of connecting, so its bad answer is set beforehand. For
        // the other paths the connection is made with good pages first, and then the page is
        // replaced and the record of requests cleared.
        if (path == "/status.html") {
            server->setPage(path, page);
            r->LblConnect_Click();
            control<FormTimer>(r, "TmrTestIP")->fire();
        } else {
            connectRemote(r);
            server->setPage(path, page);
            server->clearRequests();
            if (path == "/trayeject.html")
                r->LblOpenTray_Click();
            else if (path == "/trayclose.html")
                r->LblCloseTray_Click();
            else if (path == "/reboot.html")
                r->LblReboot_Click();
            else
                r->LblPower_Click();
            // The tray commands load the log window and go out through its browser, so that is the
            // one to watch. Reboot and shutdown load no log window and leave the remote's browser
            // as the sender.
            if (xbox_status *log = loadedWindow<xbox_status>())
                sender = control<EmbeddedBrowser>(log, "XboxControl");
        }
        // The error title shows that the browser has given up. The requests are counted after
        // that, when a repeated one would already have been made.
        QTRY_COMPARE(sender->LocationName(), EmbeddedBrowser::errorTitle());
        QCOMPARE(server->paths().count(path), 1);
        control<FormTimer>(r, "TmrWait4Connection")->fire();
        QCOMPARE(control<Label>(r, "LblConnectionStatus")->text(),
                 connectedAfter ? QStringLiteral("Connected") : QStringLiteral("Not Connected"));
        QCOMPARE(allGated(r, connectedAfter), true);
    }

    // The log window

    void logButtonOpensTheLogPage()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        r->setHeightTwips(3570);
        r->ExpandState = 1;
        server->clearRequests();
        r->LblViewLog_Click();
        QCOMPARE(r->KeepOnTop, qint16(0));
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
        // Equal handles mean that the button shows the very picture held by PicMiniButtonOff.
        QCOMPARE(control<PictureBox>(r, "PicViewLog")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOff")->handle());
        xbox_status *log = loadedWindow<xbox_status>();
        QVERIFY(log && log->isVisible());
        QCOMPARE(log->windowTitle(), QStringLiteral("Vek Tavisk Remote v1.5: Tavisk Log"));
        QCOMPARE(log->size(), QSize(441, 241));
        // The view starts at the corner and has the window's full size, so no border is left.
        QCOMPARE(control<BrowserView>(log, "WebBrowserView")->geometry(), QRect(0, 0, 441, 241));
        QCOMPARE(log->XboxIP, QStringLiteral("127.0.0.1"));
        QTRY_COMPARE(server->paths(), QByteArrayList {"/log.html"});
        QTRY_VERIFY(control<BrowserView>(log, "WebBrowserView")
                        ->toPlainText()
                        .contains(QLatin1String("/log.html")));
    }

    void logButtonShowsAHiddenLogWithoutLoadingAgain()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        r->LblOpenTray_Click();
        xbox_status *log = loadedWindow<xbox_status>();
        QTRY_COMPARE(server->paths().count("/log.html"), 1);
        // The log's first load must be over, or the check after the click could not tell that load
        // from a new one.
        QTRY_VERIFY(!control<EmbeddedBrowser>(log, "WebBrowser")->isNavigating());
        r->LblViewLog_Click();
        // The window the tray command loaded out of sight is the one now shown.
        QCOMPARE(loadedWindow<xbox_status>(), log);
        QVERIFY(log->isVisible());
        QVERIFY(!control<EmbeddedBrowser>(log, "WebBrowser")->isNavigating());
        QCOMPARE(server->paths().count("/log.html"), 1);
    }

    void logWindowShowsEachPageItsBrowserHolds()
    {
        TestHttpServer::Page page;
        page.body = "<html><head><title>Log</title></head><body><p>Booted &amp; ready</p></body>";
        server->setPage("/log.html", page);
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        auto *log = loadWindow<xbox_status>();
        // The page was sent with "&amp;", so finding "&" shows that it was read as HTML and not
        // put up as source text.
        QTRY_VERIFY(control<BrowserView>(log, "WebBrowserView")
                        ->toPlainText()
                        .contains(QStringLiteral("Booted & ready")));

        // A failure replaces the page with the error page.
        fx.seams.set(&EmbeddedBrowser::setPortForTesting, TestHttpServer::closedPort());
        // The address is the same as before; the port now leads to where nothing listens, so the
        // load fails.
        control<EmbeddedBrowser>(log, "WebBrowser")
            ->Navigate(QStringLiteral("http://127.0.0.1/log.html"));
        QTRY_VERIFY(control<BrowserView>(log, "WebBrowserView")
                        ->toPlainText()
                        .contains(EmbeddedBrowser::errorTitle()));
        // The error page has to replace the old text and not follow it.
        QVERIFY(!control<BrowserView>(log, "WebBrowserView")
                     ->toPlainText()
                     .contains(QStringLiteral("Booted")));
    }

    void logWindowShowsBigOrDeepPagesPlainly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("start"); // of the text shown

        QTest::newRow("the log page, as the stand-in serves it")
            << QByteArray("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavisk "
                          "dashboard - Log</title>\n<style>td,th{padding:2px 12px}</style></head>"
                          "\n<body><h1>Tavisk dashboard - Log</h1>\n<table>\n<tr><th>Time</th>"
                          "<th>Request</th><th>Action</th></tr>\n<tr><td>12:00:01</td><td>"
                          "/trayeject.html</td><td>DVD tray opened</td></tr>\n</table>\n</body>"
                          "</html>\n")
            << false << QStringLiteral("Tavisk dashboard - Log");
        QByteArray bold;
        // "<b>x</b>" is 8 bytes long, so the loop fills the largest allowed body exactly:
        // 4,194,304 / 8 = 524,288 repeats.
        for (qsizetype i = 0; i < EmbeddedBrowser::kMaxBodyBytes / 8; ++i)
            bold += "<b>x</b>";
        // The tags are gone from the plain text, and after 100 letters comes a zero-width space,
        // which gives the long run a place to break.
        QTest::newRow("4 MiB of <b>x</b>") << bold << true << QString(100, u'x') + QChar(u'\u200B');
        QByteArray nested;
        // Each round adds 15 bytes, 900,000 in all. That is far below 4 MiB, so this row is about
        // depth and not size.
        for (int i = 0; i < 60000; ++i)
            nested += "<table><tr><td>";
        QTest::newRow("60,000 nested tables") << nested + "deep" << true << QStringLiteral("deep");
        // Under 1 KB each: laid out, they took 27 and 11 seconds.
        QByteArray spelled;
        const char *spellings[]
            = {"< table>", "<\ttable>", "<t&#97;ble>", "<t&#x61;ble>", "<table\v>"};
        // Twenty rounds use each of the five spellings four times.
        for (int i = 0; i < 20; ++i)
            spelled += QByteArray(spellings[i % 5]) + "<tr><td>";
        // Shown plainly, they read as a browser reads them: as text.
        QTest::newRow("20 nested tables, spelled as Qt reads them")
            << spelled + "deep" << true << QStringLiteral("< table>");
        QByteArray spans = "<table><tr>";
        // 60 cells of 65,535 columns ask for 3,932,100 columns from a very short page, so neither
        // size nor depth gives it away.
        for (int i = 0; i < 60; ++i)
            spans += "<td colspan=65535>wide";
        QTest::newRow("60 cells of colspan=65535") << spans << true << QStringLiteral("wide");
    }
    // Laid out as pages, these would freeze the program for seconds or minutes.
    void logWindowShowsBigOrDeepPagesPlainly()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, plain);
        QFETCH(QString, start);
        TestHttpServer::Page page;
        page.body = body;
        server->setPage("/log.html", page);
        fx.writeAddress(
            {QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
        auto *log = loadWindow<xbox_status>();
        // The spy has to be there before the event loop delivers the page; a signal sent earlier
        // would go unseen and the wait would run out.
        QSignalSpy held(control<EmbeddedBrowser>(log, "WebBrowser"), &EmbeddedBrowser::pageHeld);
        QVERIFY(held.wait(10000));
        QCOMPARE(control<BrowserView>(log, "WebBrowserView")->showsPlainText(), plain);
        QVERIFY(control<BrowserView>(log, "WebBrowserView")->toPlainText().startsWith(start));
        // The limit on the text shown is checked in all rows, including the one laid out as a
        // page.
        QCOMPARE_LE(control<BrowserView>(log, "WebBrowserView")->toPlainText().size(),
                    BrowserView::kPlainChars);
    }

    // Some window managers offer minimise on these windows whatever the hints say.
    void logAndSkinBringTheirWindowBack_data()
    {
        QTest::addColumn<bool>("log");
        QTest::newRow("Log") << true;
        QTest::newRow("Skin") << false;
    }
    void logAndSkinBringTheirWindowBack()
    {
        QFETCH(bool, log);
        tavisk_remote *r = openRemote();
        connectRemote(r);
        const FormId id = log ? FormId::xbox_status : FormId::Skin;
        // Used twice: first to open the window, later to bring it back.
        auto click = [&] { log ? r->LblViewLog_Click() : r->LblSkin_Click(); };
        click();
        // A QPointer becomes null when its window is destroyed, so comparing with it later shows
        // that the same window came back and not a new one.
        QPointer<Form> window = loadedForm(id);
        QVERIFY(QTest::qWaitForWindowActive(window));

        window->showMinimized();
        // Minimising is up to the window system and may take effect after the call has returned.
        QTRY_VERIFY(window->isMinimized());
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes")); // still open
        r->KeepOnTop = 0;
        // A minimised child still counts as open, so this tick leaves keep-on-top off.
        control<FormTimer>(r, "TmrOnTop")->fire();
        QCOMPARE(r->KeepOnTop, qint16(0));
        // Takes the activation away, so the check at the end cannot pass just because the window
        // had been active all along.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        click();
        QCOMPARE(loadedForm(id), window.data());
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), window.data());
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
    }

    void closingTheLogRollsTheRemoteDownOnlyFromRolledUp_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("rolls");
        QTest::newRow("rolled up") << 270 << true;
        QTest::newRow("rolled down") << 3630 << false;
        // Halfway between the other two: (270 + 3630) / 2 = 1950. A roll under way must not be
        // started again by closing the log.
        QTest::newRow("mid-roll") << 1950 << false;
    }
    void closingTheLogRollsTheRemoteDownOnlyFromRolledUp()
    {
        QFETCH(int, height);
        QFETCH(bool, rolls);
        tavisk_remote *r = openRemote();
        r->LblViewLog_Click();
        // Opening the log may have started the timer. Switched off here, it can be running at the
        // end only if closing the log started it.
        control<FormTimer>(r, "TmrExpand")->setEnabled(false);
        r->setHeightTwips(height);
        // Makes sure the window took the height as given, since the outcome depends on it.
        QCOMPARE(r->HeightTwips(), height);
        loadedWindow<xbox_status>()->close();
        QVERIFY(!loadedWindow<xbox_status>());
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        QCOMPARE(control<FormTimer>(r, "TmrExpand")->Enabled(), rolls);
    }

    // Keep-on-top

    void keepOnTopReArmsOnTheStatusPageWithNoChildOpen_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ftpOn");
        QTest::addColumn<bool>("rearmed");
        QTest::newRow("status, none open") << kStatusTitle << QStringLiteral("No") << true;
        QTest::newRow("status, child open") << kStatusTitle << QStringLiteral("Yes") << false;
        QTest::newRow("other page") << QStringLiteral("Reboot") << QStringLiteral("No") << false;
        QTest::newRow("letter case")
            << QStringLiteral("tavisk dashboard - status") << QStringLiteral("No") << false;
        // The label is compared with its letter case, so "no" does not count as "No".
        QTest::newRow("flag case") << kStatusTitle << QStringLiteral("no") << false;
    }
    void keepOnTopReArmsOnTheStatusPageWithNoChildOpen()
    {
        QFETCH(QString, title);
        QFETCH(QString, ftpOn);
        QFETCH(bool, rearmed);
        server->setPage("/status.html", TestHttpServer::htmlPage(title));
        tavisk_remote *r = openRemote();
        // Goes straight to the page without click or probe: the tick needs the title and the
        // label, not a finished connection check.
        control<EmbeddedBrowser>(r, "XboxControl")
            ->Navigate(QStringLiteral("http://127.0.0.1/status.html"));
        QTRY_COMPARE(control<EmbeddedBrowser>(r, "XboxControl")->LocationName(), title);
        // Set by hand in place of opening a child window, since the tick reads just the label.
        control<Label>(r, "FtpOn")->setText(ftpOn);
        r->KeepOnTop = 0;
        control<FormTimer>(r, "TmrOnTop")->fire();
        QCOMPARE(r->KeepOnTop, qint16(rearmed ? -1 : 0));
        // The hook is called in the tick that switches the flag on, and not while the flag stays
        // off.
        QCOMPARE(topmostCalls.size(), rearmed ? 1 : 0);
        // Once true, the tick never clears it.
        r->KeepOnTop = -1;
        control<FormTimer>(r, "TmrOnTop")->fire();
        QCOMPARE(r->KeepOnTop, qint16(-1));
        // The calls add up over both ticks: 1 + 1 where the first one re-armed, 0 + 1 where it did
        // not. While the flag is on, a tick asks for the topmost place again.
        QCOMPARE(topmostCalls.size(), rearmed ? 2 : 1);
        QCOMPARE(topmostCalls.last(), r);
    }

    // The FTP button

    void ftpButtonOpensTheFileBrowser()
    {
        tavisk_remote *r = openRemote();
        connectRemote(r);
        r->LblStartFTP_Click();
        xbox_ftp *ftp = loadedWindow<xbox_ftp>();
        QVERIFY(ftp && ftp->isVisible());
        QCOMPARE(r->KeepOnTop, qint16(0));
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("Yes"));
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled()); // the window's load starts the roll
        // The button takes on the "off" picture while the file browser is open.
        QCOMPARE(control<PictureBox>(r, "PicStartFTP")->handle(),
                 control<PictureBox>(r, "PicMiniButtonOff")->handle());

        // Again while open: hidden and shown, not loaded again, no roll.
        control<FormTimer>(r, "TmrExpand")->setEnabled(false);
        // The timer was switched off just before, so it would be on again below if this click had
        // loaded the window a second time.
        r->LblStartFTP_Click();
        QCOMPARE(loadedWindow<xbox_ftp>(), ftp);
        QVERIFY(ftp->isVisible());
        QVERIFY(!control<FormTimer>(r, "TmrExpand")->Enabled());

        ftp->close();
        QCOMPARE(control<Label>(r, "FtpOn")->text(), QStringLiteral("No"));
        // Closing the file browser starts a roll as well, and the label is free again for
        // keep-on-top.
        QVERIFY(control<FormTimer>(r, "TmrExpand")->Enabled());
    }
};

// Supplies main() with a QApplication. The .moc include has to follow the class, because its
// Q_OBJECT code is compiled as part of this .cpp file.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
