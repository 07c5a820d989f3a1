// The client against a scripted server: reply shapes, passive-mode quirks, time limits, broken
// transfers and hostile names.
#include "tst_scripted.h"

#include "scriptedserver.h"
#include "skiporfail.h"
#include "testfiles.h"
#include "wine.h"

#include "ftpclient/ftplib.h"
#include "ftpclient/names.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ftplib;
using Peer = ScriptedServer::Peer;

namespace {

// All limits are in milliseconds. With kQuick the calls that should succeed have 2 s to do so, and
// the cancel tests rely on that figure: a cancelled call must return in under 1800 ms, which shows
// that the cancel ended it and not a limit.
constexpr Timeouts kQuick {2000, 2000, 2000};
constexpr char kWineReset[] = "under Wine a connection reset reads as a plain end of the stream";
// connectTo() makes another library call after the connect, so a test that expects the connect to
// fail compares this saved value and not GetLastError(). It says something useful when connectTo()
// returned null.
quint32 g_connectError = 0; // GetLastError() right after the last connectTo()
// For peers that fall silent: the 300 ms limits let a test reach err::Timeout quickly. The tests
// that use it and time the call allow 3 s, more than the largest limit here.
constexpr Timeouts kShort {2000, 300, 300};

// Gives back a connection that the caller must close, or null with the reason in g_connectError.
// The limits are set on the session before the connect, so that they already hold for the greeting
// and the login.
HINTERNET connectTo(const ScriptedServer &server, const Timeouts &t = kQuick)
{
    HINTERNET session = InternetOpen(QStringLiteral("test"));
    InternetSetTimeouts(session, t);
    HINTERNET c = InternetConnect(session, QStringLiteral("127.0.0.1"), server.port(),
                                  QStringLiteral("u"), QStringLiteral("p"));
    // Taken before the session is closed, because that call may set a last error of its own.
    const quint32 e = GetLastError();
    InternetCloseHandle(session); // the connection outlives its session
    g_connectError = e;
    return c;
}

// Asks twice: the first call has no buffer and just learns the length, the second fetches the
// text. The length leaves out the terminator, as replyShapes() checks, so the buffer gets one more
// element. `code` is optional.
QString lastResponse(quint32 *code = nullptr)
{
    quint32 c = 0;
    quint32 length = 0;
    InternetGetLastResponseInfo(&c, nullptr, &length);
    // Filled with zeros, so the text is terminated whatever the second call writes after its last
    // character; fromUtf16() below reads up to the first zero.
    QList<char16_t> buffer(length + 1, 0);
    InternetGetLastResponseInfo(&c, buffer.data(), &length);
    if (code)
        *code = c;
    return QString::fromUtf16(buffer.constData());
}

QString nameOf(const FindData &d)
{
    // Reads up to the first zero unit. A NUL byte in a server's name doesn't cut it short, because
    // the client stores that byte as U+DC00; hostileNames() checks this.
    return QString::fromUtf16(d.cFileName);
}

struct Listed {
    QString name;
    quint32 attributes;
    quint32 flags;
};

// Every entry of the current folder, and the error the listing ended with.
QList<Listed> listAll(HINTERNET c, quint32 &end)
{
    QList<Listed> out;
    FindData d;
    HINTERNET find = FtpFindFirstFile(c, QStringLiteral("*.*"), d);
    if (!find) {
        // An empty listing takes this way too: there is no first entry, so no handle to close, and
        // the error is err::NoMoreFiles. Callers tell it from a failure by `end` and not by the
        // empty list.
        end = GetLastError();
        return out;
    }
    do {
        out.append({nameOf(d), d.dwFileAttributes, d.nameFlags});
        // Cleared before the next call, so a field which that call left alone would show as empty
        // and not as the previous entry's value.
        d = FindData();
    } while (InternetFindNextFile(find, d));
    // InternetFindNextFile() returns false both at the end and on a failure, and this error alone
    // tells them apart. It is read before the handle is closed, which could overwrite it.
    end = GetLastError();
    InternetCloseHandle(find);
    return out;
}

// LIST with its data, the usual way.
void serveList(Peer &p, QByteArrayView data)
{
    // Covers one whole listing and stops right after the 226, so a script can go on with further
    // expect() calls on the same control connection. The data is closed before the 226, the order
    // an ordinary server uses.
    p.passive();
    p.expect("LIST");
    p.acceptData();
    p.reply("150 Here comes the directory listing.");
    p.sendData(data);
    p.closeData();
    p.reply("226 Directory send OK.");
}

// PASV answered with `format` (%1 and %2 the port's two bytes), then a LIST of one file.
void servePasvList(Peer &p, const QByteArray &format)
{
    // Expecting PASV first is a check in itself: a client that asked for EPSV again would break
    // the script here. passiveFallback() and the refused-port test both count on it.
    p.expect("PASV");
    const quint16 port = p.listenData();
    // PASV gives the port as a high and a low byte: 50000 goes out as 195,80, since 195 * 256 + 80
    // = 50000.
    p.reply(QString::fromLatin1(format).arg(port >> 8).arg(port & 0xFF).toLatin1());
    p.expect("LIST");
    p.acceptData();
    p.reply("150 ok");
    p.sendData("-rw-r--r-- 1 u g 1 Jan 01 2020 f\r\n");
    p.closeData();
    p.reply("226 ok");
}

QStringList filesIn(const QString &dir)
{
    // Hidden and system entries are included so that a temporary file left behind by a download
    // shows up in the comparison, even under a dotted name.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Cancels from another thread, as the progress window's button does: once the call has moved a
// byte, or after 300 ms for a call that moves none.
class Canceller
{
public:
    // The thread starts in the initializer and holds `progress` by reference, so the Progress must
    // be declared before the Canceller and outlive it.
    Canceller(Progress &progress, bool afterFirstByte)
        : m_thread([&progress, afterFirstByte] {
            // The 5000 ms are a way out for a call that never moves a byte: the cancel comes
            // anyway, so the join ends. With afterFirstByte false the byte count is ignored and
            // the cancel comes when the 300 ms are over.
            const QDeadlineTimer deadline(afterFirstByte ? 5000 : 300);
            while (!deadline.hasExpired() && !(afterFirstByte && progress.bytesDone() > 0))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            progress.cancel();
        })
    {
    }
    // Waits until the cancel has been made. The tests put the object in a block of its own, so
    // after the closing brace no other thread touches the Progress.
    ~Canceller() { m_thread.join(); }
    Canceller(const Canceller &) = delete;
    Canceller &operator=(const Canceller &) = delete;

private:
    std::thread m_thread;
};

// A macro and not a function, because QVERIFY2 leaves by `return`: inside a helper it would end
// the helper and let the test run on. Use it after closing the client's handles, since many
// scripts wait for QUIT or the end of the connection.
#define CHECK_SCRIPT(server)                                                                       \
    do {                                                                                           \
        const QStringList failures = (server).finish();                                            \
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));                \
    } while (false)

} // namespace

void ScriptedTest::replyShapes_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byteByByte");
    QTest::newRow("single") << QByteArray("250 ok\r\n") << QStringLiteral("250 ok\r\n") << false;
    // A reply that opens with "250-" ends at a line that starts with the same code and no hyphen.
    // " 250 inner" starts with a space and "250-more" has the hyphen, so neither ends it; "250
    // done" does.
    QTest::newRow("multi-line") << QByteArray("250-first\r\n 250 inner\r\n250-more\r\n250 done\r\n")
                                << QStringLiteral(
                                       "250-first\r\n 250 inner\r\n250-more\r\n250 done\r\n")
                                << false;
    QTest::newRow("split byte by byte")
        << QByteArray("250-a\r\n250 b\r\n") << QStringLiteral("250-a\r\n250 b\r\n") << true;
    // A last line of just the code, without the usual space and text, must end the reply as well;
    // otherwise the client would wait for more until its time limit.
    QTest::newRow("bare code ends it")
        << QByteArray("250-a\r\n250\r\n") << QStringLiteral("250-a\r\n250\r\n") << false;
    // A lone LF ends a line, and the stored text has CRLF all the same, so callers see one form
    // whatever the server sent.
    QTest::newRow("lf only") << QByteArray("250 ok\n") << QStringLiteral("250 ok\r\n") << false;
}

void ScriptedTest::replyShapes()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, text);
    QFETCH(bool, byteByByte);
    // The script has to run alongside the test body, because connectTo() blocks until the login is
    // answered. It captures by reference, so what it uses is declared before the server and
    // outlives it.
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("CWD /E");
        if (byteByByte) {
            for (const char ch : wire) {
                p.send(QByteArrayView(&ch, 1));
                Peer::pause(2);
            }
        } else {
            p.send(wire);
        }
        // Closing the connection handle sends QUIT. Seeing it as the very next command also shows
        // that the client took the reply as one whole and sent nothing in between.
        p.expect("QUIT");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/E")));

    quint32 code = 0;
    quint32 length = 0;
    // With no buffer the call must fail and report the size needed, in characters without the
    // terminator: 8 for "250 ok\\r\\n". lastResponse() is built on this behaviour.
    QVERIFY(!InternetGetLastResponseInfo(&code, nullptr, &length));
    QCOMPARE(GetLastError(), err::InsufficientBuffer);
    QCOMPARE(length, quint32(text.size()));
    QCOMPARE(lastResponse(&code), text);
    QCOMPARE(code, 250u);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::errorReplyKeepsItsText()
{
    ScriptedServer server([](Peer &p) {
        p.login();
        p.expect("CWD nope");
        // Both lines belong to one reply. A client that stopped at the first would take "550
        // Really." as the answer to the next CWD, which is why the test sends one more command.
        p.send("550-No such folder.\r\n550 Really.\r\n");
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("nope")));
    // err::ExtendedError stands for "the server refused": the reason is in the reply text, which
    // must still hold all its lines at this point.
    QCOMPARE(GetLastError(), err::ExtendedError);
    quint32 code = 0;
    QCOMPARE(lastResponse(&code), QStringLiteral("550-No such folder.\r\n550 Really.\r\n"));
    QCOMPARE(code, 550u);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/"))); // still in step
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::preliminaryReplies_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("150") << QByteArray("150");
    QTest::newRow("125") << QByteArray("125");
    QTest::newRow("150 and 226 in one read") << QByteArray("merged");
    QTest::newRow("226 before the data ends") << QByteArray("early");
    QTest::newRow("no preliminary reply") << QByteArray("none");
}

void ScriptedTest::preliminaryReplies()
{
    QFETCH(QByteArray, how);
    const QByteArray listing = "drwxr-xr-x 2 u g 4096 Jan 01 2020 E\r\n"
                               "-rw-r--r-- 1 u g   10 Jan 01 2020 readme.txt\r\n";
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.passive();
        p.expect("LIST");
        p.acceptData();
        if (how == "150" || how == "125") {
            p.reply(how + " Opening data connection.");
            p.sendData(listing);
            p.closeData();
            p.reply("226 Transfer complete.");
        } else if (how == "merged") {
            // All the data and its end come before any reply, then both replies in one send. A
            // single read may return the two together, so the client has to keep the 226 for when
            // it asks for the final reply.
            p.sendData(listing);
            p.closeData();
            p.send("150 Opening.\r\n226 Done.\r\n");
        } else if (how == "early") {
            // The final reply overtakes the data by 50 ms. The client must still read the data
            // connection to its end; stopping at the 226 would lose both entries.
            p.send("150 Opening.\r\n226 Done.\r\n");
            Peer::pause(50);
            p.sendData(listing);
            p.closeData();
        } else {
            // Here the 226 is the first and last reply to LIST. A client that took it for the
            // preliminary one would wait for another until its time limit.
            p.sendData(listing);
            p.closeData();
            p.reply("226 Done.");
        }
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    quint32 end = 0;
    const QList<Listed> got = listAll(c, end);
    QCOMPARE(end, err::NoMoreFiles);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].name, QStringLiteral("E"));
    QCOMPARE(got[0].attributes, kAttrDirectory);
    QCOMPARE(got[1].name, QStringLiteral("readme.txt"));
    QCOMPARE(got[1].attributes, kAttrNormal);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/"))); // every reply was taken in turn
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::passiveFallback_data()
{
    // Both columns are server text; servePasvList() puts the port's two bytes in place of %1 and
    // %2.
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QByteArray>("format");
    // The address in each 227 is another loopback address on which nothing listens: the data
    // connection must go to the control connection's peer all the same.
    QTest::newRow("500, parentheses") << QByteArray("500 EPSV not understood")
                                      << QByteArray("227 Entering Passive Mode (127,0,0,2,%1,%2).");
    // The client can't rely on the parentheses: it has to find the numbers after any lead-in, here
    // a plain space and in the next row an equals sign.
    QTest::newRow("502, no parentheses") << QByteArray("502 Not implemented")
                                         << QByteArray("227 Entering Passive Mode 127,0,0,2,%1,%2");
    QTest::newRow("501, equals sign") << QByteArray("501 No") << QByteArray("227 =127,0,0,2,%1,%2");
}

void ScriptedTest::passiveFallback()
{
    QFETCH(QByteArray, refusal);
    QFETCH(QByteArray, format);
    ScriptedServer server([&](Peer &p) {
        p.login();
        for (int round = 0; round < 2; ++round) {
            if (round == 0) { // refused once, not asked again on this connection
                p.expect("EPSV");
                p.reply(refusal);
            }
            servePasvList(p, format);
        }
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    // Two listings on one connection. The first meets the refused EPSV, the second must go
    // straight to PASV, as the script has no second EPSV.
    for (int round = 0; round < 2; ++round) {
        quint32 end = 0;
        const QList<Listed> got = listAll(c, end);
        QCOMPARE(end, err::NoMoreFiles);
        QCOMPARE(got.size(), 1);
    }
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// A port that EPSV names but where nothing listens: PASV, for the rest of the connection.
void ScriptedTest::epsvPortThatRefusesFallsBackToPasv()
{
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("EPSV");
        // Keeps the number of a port that really was listening, so that the refusal comes from the
        // closed listener and not from an odd port value.
        const quint16 dead = p.listenData();
        p.listenData(); // closes the first: connecting to it is refused
        p.reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(dead) + "|)");
        // EPSV itself was answered properly here, so what the client has to remember is the failed
        // connect. Both rounds start with PASV, the first as the retry within the same listing.
        for (int round = 0; round < 2; ++round) {
            servePasvList(p, "227 Entering Passive Mode (127,0,0,1,%1,%2).");
        }
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    for (int round = 0; round < 2; ++round) {
        quint32 end = 0;
        QCOMPARE(listAll(c, end).size(), 1);
        QCOMPARE(end, err::NoMoreFiles);
    }
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// The size in a 150 reply is a hint: a file that grew while it was sent came whole.
void ScriptedTest::downloadLongerThanAnnounced()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("app.log"));
    const QByteArray grown(49, 'g');
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 Switching to Binary mode.");
        p.passive();
        p.expect("RETR app.log");
        p.acceptData();
        // Names 7 bytes where 49 follow. More than announced is accepted; fewer is a failure, as
        // the "short" row of brokenDownloads() shows.
        p.reply("150 Opening BINARY mode data connection for app.log (7 bytes).");
        p.sendData(grown);
        p.closeData();
        p.reply("226 Transfer complete.");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY2(
        FtpGetFile(c, QStringLiteral("app.log"), target, false, kFlagWriteThrough, kTransferBinary),
        qPrintable(errorName(GetLastError())));
    QCOMPARE(readFile(target), grown);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// The driver names the failed step's own reply, or says there was none; never an older one.
void ScriptedTest::driverNamesOnlyTheFailedStepsReply()
{
    // The login is written out step by step so that FEAT gets a 500. That is the older reply the
    // driver could wrongly show when the CWD gets none.
    ScriptedServer server([&](Peer &p) {
        p.reply("220 scripted server ready");
        p.expect("USER u");
        p.reply("331 password please");
        p.expect("PASS p");
        p.reply("230 logged in");
        p.expect("FEAT");
        p.reply("500 FEAT not understood");
        p.expect("CWD /E");
        p.closeControl();
    });
    QProcess ftpcat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The driver takes the password from the environment; the argument list holds just the
    // address, port, user, command and folder.
    env.insert(QStringLiteral("FTP_PASSWORD"), QStringLiteral("p"));
    ftpcat.setProcessEnvironment(env);
    ftpcat.start(QStringLiteral(FTPCAT_PATH),
                 {QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("u"),
                  QStringLiteral("ls"), QStringLiteral("/E")});
    QVERIFY(ftpcat.waitForFinished(20000));
    QCOMPARE(ftpcat.exitCode(), 1);
    // Three things must hold: the failed call is named, the missing reply is stated, and the 500
    // that answered FEAT does not appear.
    const QByteArray errors = ftpcat.readAllStandardError();
    QVERIFY2(errors.contains("FtpSetCurrentDirectory failed")
                 && errors.contains("no reply from the server to this step")
                 && !errors.contains("500"),
             errors.constData());
    CHECK_SCRIPT(server);
}

void ScriptedTest::brokenGreetings_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("thenClose");
    QTest::addColumn<quint32>("error");
    // Has no line end at all, so the client must give up on length alone and not go on collecting
    // until the time limit. The next row has the same excess with a proper end, which must not
    // make it acceptable.
    QTest::newRow("over-long line")
        << QByteArray(kMaxReplyLineBytes + 100, 'x') << false << err::InvalidServerResponse;
    QTest::newRow("over-long terminated line")
        << QByteArray("220 ") + QByteArray(kMaxReplyLineBytes + 100, 'x') + "\r\n"
        << false << err::InvalidServerResponse;
    // Each line is well formed but has the hyphen, so the reply never ends. What stops the client
    // is the limit on the number of lines.
    QByteArray many;
    for (int i = 0; i < kMaxReplyLines + 10; ++i)
        many += "220-line\r\n";
    QTest::newRow("too many lines") << many << false << err::InvalidServerResponse;
    QTest::newRow("garbage") << QByteArray("hello there\r\n") << false
                             << err::InvalidServerResponse;
    // The first digit of an FTP reply code runs from 1 to 5, so three digits and a space are not
    // enough to make 620 a reply.
    QTest::newRow("code out of range")
        << QByteArray("620 hi\r\n") << false << err::InvalidServerResponse;
    QTest::newRow("short code") << QByteArray("22 hi\r\n") << false << err::InvalidServerResponse;
    // The size is given explicitly because the data starts with a NUL byte; without it QByteArray
    // would take the literal as an empty string.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\r\n", 5) << false
                            << err::InvalidServerResponse;
    QTest::newRow("closed at once") << QByteArray() << true << err::ConnectionAborted;
    // The half reply is not judged as malformed: what the caller learns is that the connection
    // ended.
    QTest::newRow("closed mid-reply") << QByteArray("220-wait") << true << err::ConnectionAborted;
    QTest::newRow("never comes") << QByteArray() << false << err::Timeout;
    // A well-formed refusal is not a broken greeting. It ends in err::ExtendedError, so the
    // server's words can be shown to the user.
    QTest::newRow("refused with a reply")
        << QByteArray("421 Too many users.\r\n") << false << err::ExtendedError;
}

void ScriptedTest::brokenGreetings()
{
    QFETCH(QByteArray, greeting);
    QFETCH(bool, thenClose);
    QFETCH(quint32, error);
    ScriptedServer server([&](Peer &p) {
        p.send(greeting);
        if (thenClose)
            p.closeControl();
        else
            p.readCommand(); // until the client gives up and closes
    });
    QElapsedTimer clock;
    clock.start();
    // No handle comes back from a failed connect, so the test has nothing to close but must look
    // at g_connectError.
    QVERIFY(!connectTo(server, kShort));
    QCOMPARE(g_connectError, error);
    QVERIFY(clock.elapsed() < 3000);
    CHECK_SCRIPT(server);
}

void ScriptedTest::replyThatNeverComes()
{
    ScriptedServer server([](Peer &p) {
        p.login();
        p.expect("CWD /E");
        p.readCommand(); // silence; the client gives up and closes
    });
    HINTERNET c = connectTo(server, kShort);
    QVERIFY(c);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("/E")));
    QCOMPARE(GetLastError(), err::Timeout);
    QVERIFY(clock.elapsed() < 3000);
    // Out of step now: later calls fail at once and send nothing.
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("/")));
    // The answer to the first CWD might still arrive and would then be taken for the answer to the
    // second. After a missed reply the connection is therefore given up, and this error is a
    // different one from the timeout itself.
    QCOMPARE(GetLastError(), err::FtpDropped);
    FindData d;
    QVERIFY(!FtpFindFirstFile(c, QStringLiteral("*.*"), d));
    QCOMPARE(GetLastError(), err::FtpDropped);
    // A dropped connection keeps a valid handle until the caller closes it, so closing must still
    // succeed.
    QVERIFY(InternetCloseHandle(c));
    CHECK_SCRIPT(server);
}

void ScriptedTest::brokenDownloads_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<quint32>("error");
    QTest::addColumn<bool>("stillInStep");
    // stillInStep says whether the control connection can be used afterwards. Here the server even
    // says 226, but 50 of the announced 100 bytes came: the copy fails, while all replies were
    // read and the connection stays usable.
    QTest::newRow("short of the announced size") << QByteArray("short") << err::FtpDropped << true;
    QTest::newRow("426 after the data") << QByteArray("426") << err::ExtendedError << true;
    QTest::newRow("data connection reset") << QByteArray("reset") << err::FtpDropped << true;
    QTest::newRow("server gone") << QByteArray("gone") << err::ConnectionAborted << false;
    // No final reply was ever read, so the connection can't be used again, unlike in the rows
    // where a 226, 426 or 550 closed the exchange.
    QTest::newRow("data stalls") << QByteArray("stall") << err::Timeout << false;
    QTest::newRow("refused") << QByteArray("550") << err::ExtendedError << true;
}

void ScriptedTest::brokenDownloads()
{
    QFETCH(QByteArray, how);
    QFETCH(quint32, error);
    QFETCH(bool, stillInStep);
    if (how == "reset" && runsUnderWine())
        QSKIP(kWineReset);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("default.xbe"));
    // The target exists beforehand, so a failed download can be seen to leave the old content
    // alone.
    QVERIFY(writeFile(target, "the file as it was"));

    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 Switching to Binary mode.");
        p.passive();
        p.expect("RETR default.xbe");
        p.acceptData();
        if (how == "550") {
            p.reply("550 Failed to open file.");
        } else {
            p.reply("150 Opening BINARY mode data connection for default.xbe (100 bytes).");
            // Half of the announced 100 bytes. Every branch below breaks off after the client has
            // something to store, so each one also tests the clean-up of a partial copy.
            p.sendData(QByteArray(50, 'n'));
            if (how == "short") {
                p.closeData();
                p.reply("226 Transfer complete.");
            } else if (how == "426") {
                p.closeData();
                p.reply("426 Failure writing network stream.");
            } else if (how == "reset") {
                // Passing true resets the data connection, where the other branches close it in
                // the ordinary way.
                p.closeData(true);
                p.reply("426 Connection reset.");
            } else if (how == "gone") {
                p.closeData();
                p.closeControl();
                return;
            } else {
                p.readCommand(); // stalls until the client gives up
                return;
            }
        }
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server, kShort);
    QVERIFY(c);
    QVERIFY(!FtpGetFile(c, QStringLiteral("default.xbe"), target, false, kFlagWriteThrough,
                        kTransferBinary));
    QCOMPARE(GetLastError(), error);
    // The old file must be untouched, and the next check shows that no partial file stays next to
    // it.
    QCOMPARE(readFile(target), QByteArray("the file as it was"));
    QCOMPARE(filesIn(dir.path()), QStringList {QStringLiteral("default.xbe")});
    // The script answers this CWD in the rows that stay in step. In the others the call has to
    // fail without any answer.
    QCOMPARE(FtpSetCurrentDirectory(c, QStringLiteral("/")), stillInStep);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::downloadReplacesOnlyWhenComplete()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(writeFile(target, "old"));
    // 3 << 20 is 3145728, the size in the 150 line below; the two must be changed together. The
    // varying content makes a block that is lost, repeated or out of place show up in the
    // comparison.
    QByteArray payload(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7919) >> 3);
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 ok");
        p.passive();
        p.expect("RETR a.bin");
        p.acceptData();
        p.reply("150 Opening BINARY mode data connection for a.bin (3145728 bytes).");
        p.sendData(payload);
        p.closeData();
        p.reply("226 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY(
        FtpGetFile(c, QStringLiteral("a.bin"), target, false, kFlagWriteThrough, kTransferBinary));
    QVERIFY(readFile(target) == payload);
    // A single entry: whatever the client wrote to while receiving has become the target or has
    // been removed.
    QCOMPARE(filesIn(dir.path()), QStringList {QStringLiteral("a.bin")});
    // Fail-if-exists refuses before anything is sent.
    QVERIFY(!FtpGetFile(c, QStringLiteral("a.bin"), target, true, 0, kTransferBinary));
    QCOMPARE(GetLastError(), err::FileExists);
    // A local folder that does not exist: refused before anything is sent.
    QVERIFY(!FtpGetFile(c, QStringLiteral("a.bin"), dir.filePath(QStringLiteral("no/a.bin")), false,
                        0, kTransferBinary));
    QCOMPARE(GetLastError(), err::PathNotFound);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::uploadRefusedMidway()
{
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("big.bin"));
    // 16 MiB is meant to be far more than the socket buffers hold, so the client is still sending
    // when the server stops reading after about 64 KiB.
    QVERIFY(writeFile(local, QByteArray(16 << 20, 'u')));
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 ok");
        p.passive();
        p.expect("STOR big.bin");
        p.acceptData();
        p.reply("150 Ok to send data.");
        p.readDataToEnd(64 << 10);
        // The reset makes the client's own write fail before it has seen the 452. It must still go
        // on to read that reply, because the caller needs the server's reason and not the broken
        // data connection.
        p.closeData(true);
        p.reply("452 Insufficient storage space.");
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY(!FtpPutFile(c, local, QStringLiteral("big.bin"), kTransferBinary));
    QCOMPARE(GetLastError(), err::ExtendedError);
    quint32 code = 0;
    QCOMPARE(lastResponse(&code), QStringLiteral("452 Insufficient storage space.\r\n"));
    QCOMPARE(code, 452u);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    // A local file that is not there: refused before anything is sent.
    QVERIFY(
        !FtpPutFile(c, dir.filePath(QStringLiteral("none")), QStringLiteral("x"), kTransferBinary));
    QCOMPARE(GetLastError(), err::FileNotFound);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::asciiTransfers()
{
    QTemporaryDir dir;
    const QString down = dir.filePath(QStringLiteral("down.txt"));
    const QString up = dir.filePath(QStringLiteral("up.txt"));
    // Mixes bare LF with one CRLF, so the upload shows both that a CR is added where it is missing
    // and that an existing one is not doubled.
    QVERIFY(writeFile(up, "x\ny\r\nz\n"));
    QByteArray uploaded;
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE A");
        p.reply("200 Switching to ASCII mode.");
        p.passive();
        p.expect("RETR t.txt");
        p.acceptData();
        // Eight bytes follow where the reply names nine, and the call must succeed all the same:
        // the announced size is not held against a text transfer.
        p.reply("150 Opening ASCII mode data connection for t.txt (9 bytes).");
        p.sendData("a\r"); // a CR and its LF in different reads
        Peer::pause(30);
        // The LF completes the pair begun before the pause. The CR between b and c has no LF after
        // it and must come through as it is.
        p.sendData("\nb\rc\r\n");
        p.closeData();
        p.reply("226 ok");
        p.passive(); // still TYPE A: not sent again
        p.expect("STOR up.txt");
        p.acceptData();
        p.reply("150 ok");
        uploaded = p.readDataToEnd();
        p.closeData();
        p.reply("226 ok");
        // The transfer type is sent again when it changes: the two text transfers share one TYPE
        // A, and the binary one needs this.
        p.expect("TYPE I");
        p.reply("200 Switching to Binary mode.");
        p.passive();
        p.expect("RETR t.txt");
        p.acceptData();
        p.reply("150 ok");
        p.sendData("a\r\n");
        p.closeData();
        p.reply("226 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY(FtpGetFile(c, QStringLiteral("t.txt"), down, false, 0, kTransferAscii));
#ifdef Q_OS_WIN
    QCOMPARE(readFile(down), QByteArray("a\r\nb\rc\r\n"));
#else
    // Each CRLF becomes the system's LF, including the pair that was split between two reads; the
    // lone CR stays.
    QCOMPARE(readFile(down), QByteArray("a\nb\rc\n"));
#endif
    QVERIFY(FtpPutFile(c, up, QStringLiteral("up.txt"), kTransferAscii));
    QVERIFY(FtpGetFile(c, QStringLiteral("t.txt"), down, false, 0, kTransferBinary));
    // The same remote file with its bytes unchanged, written over the earlier text copy, since
    // fail-if-exists is false.
    QCOMPARE(readFile(down), QByteArray("a\r\n"));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
#ifndef Q_OS_WIN
    // "x\\n" has become "x\\r\\n" and "y\\r\\n" is as it was. This is read after CHECK_SCRIPT,
    // when the script that fills `uploaded` has finished.
    QCOMPARE(uploaded, QByteArray("x\r\ny\r\nz\r\n"));
#endif
}

void ScriptedTest::listingEntries_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<quint32>>("attributes");
    // The total line and the garbage are skipped without ending the listing. "." and ".." are
    // kept, and a link's name stops before " -> ". The last line has no line end and still counts,
    // because the data was closed in the ordinary way.
    QTest::newRow("kinds") << QByteArray("total 6\r\n"
                                         "drwxr-xr-x 2 u g 4096 Jan 01 2020 .\r\n"
                                         "drwxr-xr-x 2 u g 4096 Jan 01 2020 ..\r\n"
                                         "drwxr-xr-x 2 u g 4096 Jan 01 2020 E\r\n"
                                         "-rw-r--r-- 1 u g   10 Jan 01 2020 readme.txt\r\n"
                                         "lrwxrwxrwx 1 u g    1 Jan 01 2020 l -> E\r\n"
                                         "prw-r--r-- 1 u g    0 Jan 01 2020 pipe\r\n"
                                         "this line is garbage\r\n"
                                         "-rw-r--r-- 1 u g    1 Jan 01 2020 last")
                           << QStringList {QStringLiteral("."),   QStringLiteral(".."),
                                           QStringLiteral("E"),   QStringLiteral("readme.txt"),
                                           QStringLiteral("l"),   QStringLiteral("pipe"),
                                           QStringLiteral("last")}
                           << QList<quint32> {kAttrDirectory, kAttrDirectory, kAttrDirectory,
                                              kAttrNormal,    kAttrLink,      kAttrDevice,
                                              kAttrNormal};
    QTest::newRow("lf only") << QByteArray("-rw-r--r-- 1 u g 1 Jan 01 2020 a\n"
                                           "-rw-r--r-- 1 u g 1 Jan 01 2020 b\n")
                             << QStringList {QStringLiteral("a"), QStringLiteral("b")}
                             << QList<quint32> {kAttrNormal, kAttrNormal};
    // Nothing to list is reported by the first call: no handle, and err::NoMoreFiles. A listing
    // with just a total line must look the same.
    QTest::newRow("empty") << QByteArray() << QStringList() << QList<quint32>();
    QTest::newRow("only a total") << QByteArray("total 0\r\n") << QStringList() << QList<quint32>();
}

void ScriptedTest::listingEntries()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(QList<quint32>, attributes);
    ScriptedServer server([&](Peer &p) {
        p.login();
        serveList(p, data);
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    FindData d;
    HINTERNET find = FtpFindFirstFile(c, QStringLiteral("*.*"), d);
    if (names.isEmpty()) {
        QVERIFY(!find);
        QCOMPARE(GetLastError(), err::NoMoreFiles);
    } else {
        QVERIFY(find);
        QStringList gotNames;
        QList<quint32> gotAttributes;
        do {
            gotNames << nameOf(d);
            gotAttributes << d.dwFileAttributes;
        } while (InternetFindNextFile(find, d));
        QCOMPARE(GetLastError(), err::NoMoreFiles);
        QCOMPARE(gotNames, names);
        QCOMPARE(gotAttributes, attributes);
        QVERIFY(!InternetFindNextFile(find, d)); // stays at the end
        QCOMPARE(GetLastError(), err::NoMoreFiles);
        QVERIFY(InternetCloseHandle(find));
        // A closed search handle must be recognised as closed, with an error that differs from the
        // end of the listing checked above.
        QVERIFY(!InternetFindNextFile(find, d));
        QCOMPARE(GetLastError(), err::InvalidHandle);
    }
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::listingBreaksOff()
{
    if (runsUnderWine())
        QSKIP(kWineReset);
    ScriptedServer server([](Peer &p) {
        p.login();
        p.passive();
        p.expect("LIST");
        p.acceptData();
        p.reply("150 ok");
        p.sendData("-rw-r--r-- 1 u g 1 Jan 01 2020 one\r\n"
                   "-rw-r--r-- 1 u g 1 Jan 01 2020 two\r\n"
                   "-rw-r--r-- 1 u g 1 Jan 01 2020 thr");
        // Gives the client time to read what was sent, as a reset can discard data that is still
        // waiting to be read.
        Peer::pause(50);
        p.closeData(true);
        p.reply("426 Connection closed; transfer aborted.");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    quint32 end = 0;
    const QList<Listed> got = listAll(c, end);
    QCOMPARE(end, err::FtpDropped); // not the end of the listing: the window reports it
    QCOMPARE(got.size(), 2); // the half line is no entry
    QCOMPARE(got[1].name, QStringLiteral("two"));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::hostileNames()
{
    const QByteArray head = "-rw-r--r-- 1 u g 1 Jan 01 2020 ";
    const QByteArray longName(300, 'n');
    ScriptedServer server([&](Peer &p) {
        p.login();
        // The order matters, as the checks below go by index: 0 holds a CR, 1 a slash, 2 a
        // backslash, 3 a NUL, 4 is "..", 5 is the 300-character name and 6 is harmless.
        serveList(p,
                  head + "a\rb\r\n" + head + "x/y\r\n" + head + "back\\slash\r\n" + head + "nul"
                      + QByteArray(1, '\0') + "x\r\n" + head + "..\r\n" + head + longName + "\r\n"
                      + head + "fine.txt\r\n");
        p.expect("QUIT"); // none of the refused calls below sent anything
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    quint32 end = 0;
    const QList<Listed> got = listAll(c, end);
    // Doubtful entries are listed and flagged, not dropped, so the user still sees what is in the
    // folder.
    QCOMPARE(got.size(), 7);
    QCOMPARE(got[0].name, QStringLiteral("a\rb"));
    QCOMPARE(got[3].name, QStringLiteral(u"nul") + QChar(0xDC00) + u'x'); // not cut at the NUL
    for (int i : {0, 1, 3, 4})
        QCOMPARE(got[i].flags, kNameUnsafe);
    // A separator only where the system makes it one.
    QCOMPARE(got[2].flags, QDir::separator() == u'\\' ? kNameUnsafe : 0u);
    // A cut name has its own flag: its characters are fine, but it no longer names the file on the
    // server. It keeps kMaxPath - 1 characters, which leaves room for the terminator.
    QCOMPARE(got[5].flags, kNameTruncated);
    QCOMPARE(got[5].name.size(), kMaxPath - 1);
    QCOMPARE(got[6].flags, 0u);

    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeFile(local, "f"));
    // The listing shows this name, but a transfer refuses it: commands are lines of text, and a CR
    // inside a name could break the line.
    QVERIFY(!FtpGetFile(c, got[0].name, local, false, 0, kTransferBinary));
    QCOMPARE(GetLastError(), err::InvalidParameter);
    QVERIFY(!FtpGetFile(c, got[3].name, local, false, 0, kTransferBinary));
    QCOMPARE(GetLastError(), err::InvalidParameter);
    // Sent as it is, the LF would turn one command into two, "CWD a" and "CWD b". The upload below
    // tries the same with CRLF and DELE.
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("a\nCWD b")));
    QCOMPARE(GetLastError(), err::InvalidParameter);
    QVERIFY(!FtpPutFile(c, local, QStringLiteral("x\r\nDELE y"), kTransferBinary));
    QCOMPARE(GetLastError(), err::InvalidParameter);
    QCOMPARE(readFile(local), QByteArray("f"));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::nameBytesGoBackUnchanged_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Without UTF8 in FEAT the bytes are kept as they came; names::shown reads them.
    const QChar e9(char16_t(0xDCE9));
    // A byte that is not decoded becomes U+DC00 plus its value: 0xC3 is U+DCC3 and 0xA9 is U+DCA9.
    // Such lone surrogates don't occur in decoded text, so the original byte can be restored from
    // them.
    const QChar c3(char16_t(0xDCC3));
    const QChar a9(char16_t(0xDCA9));
    QTest::newRow("not utf-8, é") << false << QByteArray("caf\xe9.txt")
                                  << QStringLiteral("caf") + e9 + QStringLiteral(".txt")
                                  << QStringLiteral(u"café.txt");
    // `name` holds the four high bytes one by one, while names::shown() finds that together they
    // are valid UTF-8 and reads them as such.
    QTest::newRow("not utf-8, utf-8 bytes")
        << false << QByteArray("\xc3\xa9t\xc3\xa9") << QString(c3) + a9 + u't' + c3 + a9
        << QStringLiteral(u"été");
    // The last byte spoils the UTF-8, so the whole name is read one byte per character: 0xC3 gives
    // Ã, 0xA9 gives © and 0xE9 gives é.
    QTest::newRow("not utf-8, utf-8 bytes but one")
        << false << QByteArray("\xc3\xa9\xe9") << QString(c3) + a9 + e9 << QStringLiteral(u"Ã©é");
    QTest::newRow("utf-8 é") << true << QByteArray("\xc3\xa9t\xc3\xa9") << QStringLiteral(u"été")
                             << QStringLiteral(u"été");
    // Even on a UTF-8 server the two bytes that don't decode are carried as U+DCFF and U+DCFE, so
    // the folder can still be opened.
    QTest::newRow("utf-8, invalid bytes")
        << true << QByteArray("bad\xff\xfe")
        << QStringLiteral("bad") + QChar(0xDCFF) + QChar(0xDCFE) << QStringLiteral(u"badÿþ");
}

void ScriptedTest::nameBytesGoBackUnchanged()
{
    QFETCH(bool, utf8);
    QFETCH(QByteArray, raw);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    ScriptedServer server([&](Peer &p) {
        p.login(utf8);
        serveList(p, "drwxr-xr-x 2 u g 4096 Jan 01 2020 " + raw + "\r\n");
        // Compares raw bytes. A name that had lost or replaced a byte on its way through the
        // listing would fail here, even if it looked right on screen.
        p.expect("CWD " + raw);
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    quint32 end = 0;
    const QList<Listed> got = listAll(c, end);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].name, name);
    QCOMPARE(names::shown(got[0].name), shown);
    QVERIFY(FtpSetCurrentDirectory(c, got[0].name));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::refusedLogins_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("pass");
    QTest::addColumn<quint32>("code");
    QTest::newRow("password refused")
        << QByteArray("331 Password please.") << QByteArray("530 Login incorrect.") << 530u;
    QTest::newRow("user refused") << QByteArray("530 This FTP server is anonymous only.")
                                  << QByteArray() << 530u;
    // 332 is not an error code in itself, but the client has no account to give, so it counts as a
    // failed login.
    QTest::newRow("account wanted")
        << QByteArray("331 Password please.") << QByteArray("332 Need account for login.") << 332u;
}

void ScriptedTest::refusedLogins()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, pass);
    QFETCH(quint32, code);
    ScriptedServer server([&](Peer &p) {
        p.reply("220 ready");
        p.expect("USER u");
        p.reply(user);
        // An empty `pass` stands for a refusal straight after USER; in that row the client must
        // not send the password.
        if (!pass.isEmpty()) {
            p.expect("PASS p");
            p.reply(pass);
        }
        p.readCommand();
    });
    QVERIFY(!connectTo(server));
    QCOMPARE(g_connectError, err::LoginFailure);
    quint32 got = 0;
    // The connect gave no handle, yet the refusal can still be read: the reply text does not
    // depend on an open connection.
    QCOMPARE(lastResponse(&got), QString::fromLatin1((pass.isEmpty() ? user : pass) + "\r\n"));
    QCOMPARE(got, code);
    CHECK_SCRIPT(server);
}

void ScriptedTest::cancels_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<bool>("serverAnswersAbor");
    QTest::addColumn<bool>("keptInStep");
    QTest::newRow("download") << QByteArray("RETR") << true << true;
    QTest::newRow("upload") << QByteArray("STOR") << true << true;
    QTest::newRow("listing") << QByteArray("LIST") << true << true;
    // keptInStep follows the replies: if ABOR is never answered, the client can't know which
    // replies are still to come and has to drop the connection.
    QTest::newRow("silent after ABOR") << QByteArray("RETR") << false << false;
    // No transfer is running, so there is nothing to abort. The client leaves the awaited reply
    // behind, and the connection with it.
    QTest::newRow("while a reply is awaited") << QByteArray("CWD") << false << false;
}

void ScriptedTest::cancels()
{
    QFETCH(QByteArray, call);
    QFETCH(bool, serverAnswersAbor);
    QFETCH(bool, keptInStep);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("save.bin"));
    // The upload is too big to finish before the cancel. For a download this is the old content,
    // which must survive.
    writeFile(local, call == "STOR" ? QByteArray(16 << 20, 'u') : QByteArray("as it was"));

    ScriptedServer server([&](Peer &p) {
        p.login();
        if (call == "CWD") {
            p.expect("CWD /E");
            p.readCommand(); // no answer: the client gives up on the connection
            return;
        }
        if (call != "LIST") {
            p.expect("TYPE I");
            p.reply("200 ok");
        }
        // SIZE is asked for because a Progress is set and needs a total; the downloads without
        // one, such as that in downloadReplacesOnlyWhenComplete(), expect RETR with no SIZE before
        // it.
        if (call == "RETR") {
            p.expect("SIZE save.bin");
            p.reply("213 1000000");
        }
        p.passive();
        p.expect(call == "LIST" ? QByteArray("LIST") : call + " save.bin");
        p.acceptData();
        p.reply("150 Here it comes.");
        // Each branch moves some bytes and then leaves the data connection open. The bytes trigger
        // the Canceller, and the open connection keeps the call busy until the cancel reaches it.
        if (call == "STOR")
            p.readDataToEnd(64 << 10);
        else if (call == "LIST")
            p.sendData("-rw-r--r-- 1 a a 5 Dec 21 07:33 a.txt\r\n-rw-r--r-- 1 a a 5 De");
        else
            p.sendData(QByteArray(1000, 'd'));
        p.expect("ABOR");
        if (!serverAnswersAbor) {
            p.readCommand(); // until the client drops the connection
            return;
        }
        p.closeData();
        p.reply("426 Transfer aborted.");
        p.reply("226 ABOR successful.");
        // The client can't know how many replies an abort brings. The answer to NOOP marks the
        // point where the old ones are used up.
        p.expect("NOOP");
        p.reply("200 NOOP ok.");
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    Progress progress;
    // The progress belongs to the thread: the calls below take no such argument and find it, and
    // its cancel, through this setting.
    setThreadProgress(&progress);
    QElapsedTimer clock;
    bool ok = true;
    {
        const Canceller canceller(progress, call != "CWD");
        clock.start();
        FindData d;
        if (call == "CWD")
            ok = FtpSetCurrentDirectory(c, QStringLiteral("/E"));
        else if (call == "RETR")
            ok = FtpGetFile(c, QStringLiteral("save.bin"), local, false, 0, kTransferBinary);
        else if (call == "STOR")
            ok = FtpPutFile(c, local, QStringLiteral("save.bin"), kTransferBinary);
        else
            ok = FtpFindFirstFile(c, QStringLiteral("*.*"), d) != nullptr;
    }
    const qint64 took = clock.elapsed();
    const quint32 error = GetLastError();
    // Removed before the first check that can leave the function, since `progress` is a local and
    // the thread would otherwise keep a pointer to it.
    setThreadProgress(nullptr);
    QVERIFY(!ok);
    QCOMPARE(error, err::OperationCancelled);
    // Not the time limits': the reply limit here is 2 s.
    QVERIFY2(took < 1800, qPrintable(QString::number(took)));
    if (call == "RETR") {
        // The total comes from the 213 reply to SIZE; the 150 line in this script names no size.
        QCOMPARE(progress.bytesTotal(), 1000000);
        QCOMPARE(readFile(local), QByteArray("as it was"));
        QCOMPARE(filesIn(dir.path()), QStringList {QStringLiteral("save.bin")});
    }
    // Once cancelled, every call fails at once.
    setThreadProgress(&progress);
    // Must fail without sending anything: the script expects one CWD, and that is for the call
    // further down.
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("/")));
    QCOMPARE(GetLastError(), err::OperationCancelled);
    setThreadProgress(nullptr);

    // With the cancelled Progress gone the connection is judged on its own state: in step it
    // reaches the scripted CWD, otherwise it reports that it was dropped.
    QCOMPARE(FtpSetCurrentDirectory(c, QStringLiteral("/")), keptInStep);
    if (!keptInStep)
        QCOMPARE(GetLastError(), err::FtpDropped);
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

void ScriptedTest::handles()
{
    FindData d;
    QVERIFY(!FtpSetCurrentDirectory(nullptr, QStringLiteral("/")));
    QCOMPARE(GetLastError(), err::InvalidHandle);
    // An arbitrary number must be looked up as a handle and refused; following it as a pointer
    // would crash.
    QVERIFY(!InternetCloseHandle(reinterpret_cast<HINTERNET>(quintptr(0x1234))));
    QCOMPARE(GetLastError(), err::InvalidHandle);

    HINTERNET session = InternetOpen(QStringLiteral("test"));
    QVERIFY(session);
    // A valid handle of the wrong kind gets a different error from one that is unknown or already
    // closed.
    QVERIFY(!FtpFindFirstFile(session, QStringLiteral("*.*"), d));
    QCOMPARE(GetLastError(), err::IncorrectHandleType);
    QVERIFY(!InternetConnect(session, QStringLiteral("127.0.0.1"), unusedPort(),
                             QStringLiteral("u"), QStringLiteral("p")));
    QCOMPARE(GetLastError(), err::CannotConnect);
    QVERIFY(InternetCloseHandle(session));
    // Closing twice must be noticed, and the connect below must be refused because of the handle:
    // trying the address first could give err::CannotConnect instead.
    QVERIFY(!InternetCloseHandle(session));
    QCOMPARE(GetLastError(), err::InvalidHandle);
    QVERIFY(!InternetConnect(session, QStringLiteral("127.0.0.1"), 21, QStringLiteral("u"),
                             QStringLiteral("p")));
    QCOMPARE(GetLastError(), err::InvalidHandle);

    // The last error belongs to the thread.
    HINTERNET other = InternetOpen(QStringLiteral("test"));
    QVERIFY(!FtpFindFirstFile(other, QStringLiteral("*.*"), d));
    quint32 inThread = 0;
    // The other thread causes a different error from the one set just above. Each thread must then
    // still read its own, which is also why a Canceller can't disturb the error of the call it
    // cancels.
    std::thread([&] {
        FtpSetCurrentDirectory(nullptr, QStringLiteral("/"));
        inThread = GetLastError();
    }).join();
    QCOMPARE(inThread, err::InvalidHandle);
    QCOMPARE(GetLastError(), err::IncorrectHandleType);
    InternetCloseHandle(other);
}

void ScriptedTest::connectionOutlivesItsSession()
{
    ScriptedServer server([](Peer &p) {
        p.login();
        p.expect("CWD /E");
        p.reply("250 ok");
        p.expect("QUIT");
    });
    HINTERNET first = InternetOpen(QStringLiteral("test"));
    InternetSetTimeouts(first, kQuick);
    HINTERNET c = InternetConnect(first, QStringLiteral("127.0.0.1"), server.port(),
                                  QStringLiteral("u"), QStringLiteral("p"));
    QVERIFY(c);
    HINTERNET second = InternetOpen(QStringLiteral("test")); // as the window's start tick does
    QVERIFY(second);
    // Both sessions are open at the same time, so the handles have to differ; if not, closing the
    // first would close the second too.
    QVERIFY(second != first);
    QVERIFY(InternetCloseHandle(first));
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/E")));
    QVERIFY(InternetCloseHandle(c));
    // The handle is dead once closed, even though its session was closed earlier and another is
    // still open.
    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("/E")));
    QCOMPARE(GetLastError(), err::InvalidHandle);
    InternetCloseHandle(second);
    CHECK_SCRIPT(server);
}

namespace {

// Answers every command as a plain server would, serving `bytes` as the one file there, until
// QUIT or the end of the connection.
void serveFile(Peer &p, const QByteArray &name, const QByteArray &bytes)
{
    p.login();
    for (;;) {
        const QByteArray command = p.readCommand();
        const QByteArray verb = command.split(' ').first();
        // An empty command means that the connection has ended, so the script finishes even when
        // the client leaves without QUIT.
        if (command.isEmpty() || verb == "QUIT")
            return;
        if (verb == "CWD" || verb == "TYPE") {
            p.reply("200 ok");
        } else if (verb == "SIZE") {
            p.reply("213 " + QByteArray::number(bytes.size()));
        } else if (verb == "EPSV") {
            const quint16 port = p.listenData();
            p.reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
        } else if (command == "RETR " + name) {
            p.acceptData();
            p.reply("150 Here it comes.");
            p.sendData(bytes);
            p.closeData();
            p.reply("226 ok");
        } else {
            p.reply("550 No.");
        }
    }
}

} // namespace

// More entries than a listing may hold: the first ones, then the end says that the rest were
// left out; the connection stays in step.
void ScriptedTest::listingHoldsAtMostItsCap()
{
    const int extra = 3;
    QByteArray data;
    // 34 bytes per line plus the digits of the index, so 40 is enough up to six digits. It is just
    // a reservation, and the array would grow if needed.
    data.reserve((kMaxListingEntries + extra) * 40);
    for (int i = 0; i < kMaxListingEntries + extra; ++i)
        data += "-rw-r--r-- 1 u g 1 Jan 01 2020 f" + QByteArray::number(i) + "\r\n";
    ScriptedServer server([&](Peer &p) {
        p.login();
        serveList(p, data);
        // The entries over the cap must still be read and thrown away along with the 226, or this
        // command would find the connection out of step.
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    quint32 end = 0;
    const QList<Listed> got = listAll(c, end);
    QCOMPARE(got.size(), kMaxListingEntries);
    QCOMPARE(got.last().name, QStringLiteral("f%1").arg(kMaxListingEntries - 1));
    // Tells a cut listing from a complete one: listAll() returns entries in both cases, but a
    // complete one ends with err::NoMoreFiles.
    QCOMPARE(end, err::MoreData);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// A local file that changes size while it is sent: what it held at the start is sent, and only
// all of it counts as a copy.
void ScriptedTest::uploadOfAFileThatChangesSize_data()
{
    QTest::addColumn<bool>("shrinks");
    QTest::newRow("shrinks") << true;
    QTest::newRow("grows") << false;
}

void ScriptedTest::uploadOfAFileThatChangesSize()
{
    QFETCH(bool, shrinks);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("save.bin"));
    const qint64 size = 16 << 20;
    QVERIFY(writeFile(local, QByteArray(size, 'u')));
    QByteArray received;
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 ok");
        p.passive();
        p.expect("STOR save.bin");
        p.acceptData();
        p.reply("150 Ok to send data.");
        // Waits for the first 64 KiB, so the upload has started and its size is settled before the
        // file is changed.
        received = p.readDataToEnd(64 << 10);
        // Far less than the file has been read by now: the rest waits in the socket buffers.
        QFile file(local);
        if (shrinks)
            file.resize(0);
        else if (file.open(QIODevice::Append))
            file.write(QByteArray(1 << 20, 'g'));
        // Closing writes out what QFile still buffers, so the growth is on disk before the server
        // lets the upload continue.
        file.close();
        received += p.readDataToEnd();
        p.closeData();
        p.reply(shrinks ? "426 Connection lost." : "226 ok");
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QCOMPARE(FtpPutFile(c, local, QStringLiteral("save.bin"), kTransferBinary), !shrinks);
    if (shrinks) {
        // The server answers 426 here, but the cause was local: the file could not be read to its
        // starting size, and that is what the caller must be told.
        QCOMPARE(GetLastError(), err::ReadFault);
        QVERIFY(received.size() < size);
    } else {
        QCOMPARE(received.size(), size);
        // Only the appended part contains 'g', so its absence, together with the exact size, shows
        // that the upload stopped where the file had ended at the start.
        QVERIFY(!received.contains('g'));
    }
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

#ifndef Q_OS_WIN
// Only a regular file is replaced, after following links: never a device, a pipe, a socket or a
// folder, wherever a link points. A link to a regular file is written through.
void ScriptedTest::downloadTargetMustBeARegularFile_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("pipe") << QByteArray("pipe") << true;
    QTest::newRow("link to a pipe") << QByteArray("link to pipe") << true;
    QTest::newRow("link to a folder") << QByteArray("link to folder") << true;
    QTest::newRow("dangling link") << QByteArray("dangling") << true;
    QTest::newRow("link to a file") << QByteArray("link to file") << false;
}

void ScriptedTest::downloadTargetMustBeARegularFile()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "old"));
    QCOMPARE(::mkfifo(base + "pipe", 0600), 0);
    const QByteArray target = base + "target";
    // For the links, mid(8) drops the eight characters of "link to ", so "link to pipe" points at
    // base + "pipe". The dangling link points at a name that is never created.
    if (kind == "pipe")
        QCOMPARE(::mkfifo(target, 0600), 0);
    else if (kind == "dangling")
        QCOMPARE(::symlink(base + "nowhere", target), 0);
    else
        QCOMPARE(::symlink(base + kind.mid(8), target), 0);
    QByteArray sent;
    ScriptedServer server([&](Peer &p) {
        serveFile(p, "a.bin", "new");
        // Copied when serveFile() returns, at QUIT or the end of the connection. The test
        // therefore closes its handle and runs CHECK_SCRIPT before it looks at `sent`.
        sent = p.commands;
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    const bool copied = FtpGetFile(c, QStringLiteral("a.bin"), QString::fromUtf8(target), false,
                                   kFlagWriteThrough, kTransferBinary);
    // Saved at once, because the close and the script check come before the comparisons.
    const quint32 error = GetLastError();
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
    QCOMPARE(copied, !refused);
    struct stat st;
    if (refused) {
        QCOMPARE(error, err::AccessDenied);
        QVERIFY2(!sent.contains("RETR"), sent.constData()); // refused before asking
        // lstat() looks at the entry itself and doesn't follow links. Here it shows that no file
        // was created through the dangling link; below, that pipe, folder and target are still
        // what they were.
        QCOMPARE(::lstat(base + "nowhere", &st), -1);
        QVERIFY(::lstat(base + "pipe", &st) == 0 && S_ISFIFO(st.st_mode));
        QVERIFY(::lstat(base + "folder", &st) == 0 && S_ISDIR(st.st_mode));
        QVERIFY(::lstat(target, &st) == 0 && (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("file"))), QByteArray("old"));
    } else {
        // The link must remain a link while the file it points to has the new content. Renaming a
        // finished download over the target would have replaced the link.
        QVERIFY(::lstat(target, &st) == 0 && S_ISLNK(st.st_mode));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("file"))), QByteArray("new"));
    }
    // Nothing left beside them.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList {QStringLiteral("file"), QStringLiteral("folder"), QStringLiteral("pipe"),
                           QStringLiteral("target")}));
}
#endif

// The local name of a download holds the bytes of the name from the server (and of the PC
// folder's own name) as the PC lists do: no conversion replaces what does not decode.
void ScriptedTest::downloadKeepsNameBytes()
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".txt");
#ifdef Q_OS_WIN
    // Names there are text: the byte as the ANSI code page reads it.
    const QString folder = dir.path();
    const QString expected = QStringLiteral(u"café.txt");
#else
    // Byte 0xFF can't occur in UTF-8, so the folder is made with a direct system call.
    // names::decode() then gives the text form in which the client is handed such a path.
    const QByteArray rawFolder = QFile::encodeName(dir.path()) + "/dir\xff";
    QCOMPARE(::mkdir(rawFolder.constData(), 0700), 0);
    const QString folder = names::decode(rawFolder, true);
#endif
    // serveFile() serves this name alone, so the download also shows that U+DCE9 went back to the
    // server as the single byte 0xE9.
    ScriptedServer server([&](Peer &p) { serveFile(p, "caf\xe9.txt", "bytes"); });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    QVERIFY2(FtpGetFile(c, name, folder + u'/' + name, false, kFlagWriteThrough, kTransferBinary),
             qPrintable(errorName(GetLastError())));
#ifdef Q_OS_WIN
    QCOMPARE(filesIn(folder), QStringList {expected});
#else
    QFile file;
    // Opened by its raw bytes, since a file name in a QString might be converted on the way.
    // AutoCloseHandle then makes the QFile the owner of the descriptor.
    const int fd = ::open((rawFolder + "/caf\xe9.txt").constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(file.readAll(), QByteArray("bytes"));
#endif
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// A download that fills the disk says so: run through ftpcat on a small file system of its own.
void ScriptedTest::downloadOntoAFullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("a file system of a set size needs a Linux mount namespace");
#else
    QTemporaryDir dir;
    // Tries the namespace with a command that does nothing, so a system which forbids it is
    // noticed here and doesn't look like a failed download.
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rm"), QStringLiteral("true")})
        != 0)
        SKIP_OR_FAIL(QStringLiteral("no mount namespace (unshare -rm) for a small file system"));
    ScriptedServer server([&](Peer &p) { serveFile(p, "big.bin", QByteArray(4 << 20, 'b')); });
    QProcess ftpcat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FTP_PASSWORD"), QStringLiteral("p"));
    ftpcat.setProcessEnvironment(env);
    // The mount lives in a namespace of its own and goes away with the process. The "sh" after the
    // script is $0, so $1 is the folder, $2 the driver and $3 the port. `exec` puts the driver in
    // the shell's place, so its exit code is the one checked below. The 4 MiB file can't fit into
    // 256k.
    ftpcat.start(QStringLiteral("unshare"),
                 {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount -t tmpfs -o size=256k tavisk \"$1\" && exec \"$2\" "
                                 "127.0.0.1 \"$3\" u get / big.bin \"$1/big.bin\""),
                  QStringLiteral("sh"), dir.path(), QStringLiteral(FTPCAT_PATH),
                  QString::number(server.port())});
    QVERIFY(ftpcat.waitForFinished(20000));
    const QByteArray errors = ftpcat.readAllStandardError();
    QCOMPARE(ftpcat.exitCode(), 1);
    QVERIFY2(errors.contains("FtpGetFile failed: error 112 (ERROR_DISK_FULL)"), errors.constData());
    CHECK_SCRIPT(server);
#endif
}

// After a cancel the abort's replies come first, as many as the server gives, then NOOP: its
// answer, done or refused, shows the connection in step.
void ScriptedTest::abortRepliesBeforeNoop_data()
{
    // The replies are sent one after another once ABOR has come; the client is not told how many
    // there will be.
    QTest::addColumn<QByteArrayList>("aborReplies");
    QTest::addColumn<QByteArray>("noopReply");
    QTest::newRow("426, 226") << QByteArrayList {"426 Aborted.", "226 ABOR successful."}
                              << QByteArray("200 ok");
    QTest::newRow("426, 451") << QByteArrayList {"426 Aborted.", "451 Local error."}
                              << QByteArray("200 ok");
    // The other way round: the transfer's own 226 comes first. A client that took any 226 as the
    // end of the abort would leave the 426 unread.
    QTest::newRow("226, 426") << QByteArrayList {"226 Done.", "426 Aborted."}
                              << QByteArray("200 ok");
    QTest::newRow("225 alone") << QByteArrayList {"225 No transfer to abort."}
                               << QByteArray("200 ok");
    QTest::newRow("426 alone") << QByteArrayList {"426 Aborted."} << QByteArray("200 ok");
    // A 502 serves as well as a 200: what counts is that NOOP got an answer, not that the server
    // knows the command.
    QTest::newRow("NOOP refused") << QByteArrayList {"426 Aborted.", "226 Closing."}
                                  << QByteArray("502 NOOP not implemented.");
}

void ScriptedTest::abortRepliesBeforeNoop()
{
    QFETCH(QByteArrayList, aborReplies);
    QFETCH(QByteArray, noopReply);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("save.bin"));
    QVERIFY(writeFile(local, QByteArray(16 << 20, 'u')));
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.expect("TYPE I");
        p.reply("200 ok");
        p.passive();
        p.expect("STOR save.bin");
        p.acceptData();
        p.reply("150 Ok to send data.");
        p.readDataToEnd(64 << 10);
        p.expect("ABOR");
        // A server that is still aborting may never answer a NOOP sent now.
        if (!p.quiet(100))
            p.fail(QStringLiteral("a command came before the abort was answered"));
        // The data connection stays open through the quiet spell, so the client has to hold back
        // its NOOP although neither a reply nor the end of the data has come.
        p.closeData();
        for (const QByteArray &r : aborReplies)
            p.reply(r);
        p.expect("NOOP");
        p.reply(noopReply);
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    Progress progress;
    setThreadProgress(&progress);
    QElapsedTimer clock;
    bool ok = true;
    {
        const Canceller canceller(progress, true);
        clock.start();
        ok = FtpPutFile(c, local, QStringLiteral("save.bin"), kTransferBinary);
    }
    const qint64 took = clock.elapsed();
    QCOMPARE(GetLastError(), err::OperationCancelled);
    setThreadProgress(nullptr);
    QVERIFY(!ok);
    QVERIFY2(took < 1800, qPrintable(QString::number(took)));
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// A cancel that comes while the server has not yet answered the transfer command: its answer,
// when it comes, is mixed with the abort's, in whatever order the server likes. An empty entry
// is a pause longer than the client waits for a second reply to the abort.
void ScriptedTest::abortBeforeTheTransferReply_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::newRow("150, 426, 226")
        << QByteArrayList {"150 Here it comes.", "426 Aborted.", "226 ABOR successful."};
    QTest::newRow("150, 226, 225")
        << QByteArrayList {"150 Here it comes.", "226 Done.", "225 ABOR successful."};
    // The LIST itself never gets a reply here, so the client must not insist on one before it goes
    // on.
    QTest::newRow("225 alone") << QByteArrayList {"225 No transfer to abort."};
    QTest::newRow("425, 225") << QByteArrayList {"425 Can't open data connection.",
                                                 "225 No transfer to abort."};
    // The 225 comes first, and the LIST is answered after the pause. These late replies must be
    // used up before the answer to NOOP, or they would pass for answers to later commands.
    QTest::newRow("150 late, after 225")
        << QByteArrayList {"225 No transfer to abort.", "", "150 Here it comes.", "226 Done."};
    QTest::newRow("550 late, after 225")
        << QByteArrayList {"225 No transfer to abort.", "", "550 No such folder."};
    QTest::newRow("150, then a slow abort")
        << QByteArrayList {"150 Here it comes.", "", "426 Aborted.", "226 ABOR successful."};
}

void ScriptedTest::abortBeforeTheTransferReply()
{
    QFETCH(QByteArrayList, replies);
    ScriptedServer server([&](Peer &p) {
        p.login();
        p.passive();
        p.expect("LIST");
        p.acceptData();
        // No 150 has been sent, so the client is cancelled while it still waits for the first
        // answer to LIST.
        p.expect("ABOR");
        p.closeData();
        for (const QByteArray &r : replies) {
            if (r.isEmpty())
                Peer::pause(500);
            else
                p.reply(r);
        }
        p.expect("NOOP");
        p.reply("200 ok");
        p.expect("CWD /");
        p.reply("250 ok");
    });
    HINTERNET c = connectTo(server);
    QVERIFY(c);
    Progress progress;
    setThreadProgress(&progress);
    bool ok = true;
    {
        // No byte will arrive to trigger the cancel, so it comes after 300 ms, well within the 2 s
        // limits of kQuick.
        const Canceller canceller(progress, false);
        FindData d;
        ok = FtpFindFirstFile(c, QStringLiteral("*.*"), d) != nullptr;
    }
    QCOMPARE(GetLastError(), err::OperationCancelled);
    setThreadProgress(nullptr);
    QVERIFY(!ok);
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    // A leftover "226 Done." would also have made the CWD above succeed. The stored text proves
    // that it read its own answer.
    QCOMPARE(lastResponse(), QStringLiteral("250 ok\r\n"));
    InternetCloseHandle(c);
    CHECK_SCRIPT(server);
}

// The console's address is numeric: nothing else goes to a name lookup, which no time limit or
// cancel reaches. It fails at once, as an address that does not answer.
void ScriptedTest::addressesAreNumericOnly_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("a host name") << QStringLiteral("localhost");
    // Has the four dotted parts of an address, so counting the dots is not enough: each part must
    // be a number.
    QTest::newRow("letters in the octets") << QStringLiteral("abc.def.ghi.jkl");
}

void ScriptedTest::addressesAreNumericOnly()
{
    QFETCH(QString, server);
    quint16 port = 0;
    // Something really listens on this port, so a client that did look up "localhost" could
    // connect, and the test would notice. listen() fills in the port.
    loopback::Socket listener = loopback::listen(port);
    HINTERNET session = InternetOpen(QStringLiteral("test"));
    InternetSetTimeouts(session, kShort);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!InternetConnect(session, server, port, QStringLiteral("u"), QStringLiteral("p")));
    QCOMPARE(GetLastError(), err::CannotConnect);
    // kShort's limits start at 300 ms, so a failure within 250 ms can't be a limit running out.
    QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
    // Waits 0 ms, as a connection made during the call would already be queued at the listener.
    // None may be there.
    loopback::Socket none = loopback::acceptWithin(listener, 0);
    QCOMPARE(none, loopback::kNone);
    loopback::close(listener);
    InternetCloseHandle(session);
}
