/*
 * Checks modPing on the machine itself: how text becomes an address, how a reply record converts
 * to its byte form and back, and how an echo ends when it succeeds, is refused or has no valid
 * address. Each _data function feeds the test of the same name row by row. main() first finds out
 * whether the process is the inner run in the network namespace, and otherwise sorts the test
 * functions named on the command line between this class and that run.
 */
#include "echofixture.h"
#include "echonamespace.h"
#include "scriptedmsgbox.h"
#include "skiporfail.h"
#include "testgroups.h"

#include "net/modping.h"
#include "platform/icmp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace echotest;

// On the machine itself: everything that needs no namespace, and one real echo where allowed.
class EchoTest : public QObject
{
    Q_OBJECT

private slots:
    void inetAddrTable_data();
    void inetAddrTable();
    void notAnAddress_data();
    void notAnAddress();
    void replyBufferIsTheAnsiForm();
    void startStopShowsNoMessage();
    void echoToLoopback();
    void refusedEchoIsTold();
    void insideNetworkNamespace();
};

void EchoTest::inetAddrTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("expected");
    const quint32 none = icmpecho::kAddressNone;

    QTest::newRow("dotted") << "127.0.0.1" << dotted(127, 0, 0, 1);
    QTest::newRow("console") << "192.168.1.20" << dotted(192, 168, 1, 20);
    // The u is needed: QTest checks the type of each streamed value against the column's quint32,
    // and a plain 0 is an int.
    QTest::newRow("zero") << "0.0.0.0" << 0u;
    // The last part fills all the octets left over: 256 is 0x0100, so it gives the octets 1 and 0.
    QTest::newRow("three parts, last 16 bits") << "1.2.256" << dotted(1, 2, 1, 0);
    QTest::newRow("two parts, last 24 bits") << "1.65536" << dotted(1, 1, 0, 0);
    QTest::newRow("one part, 32 bits") << "16909060" << dotted(1, 2, 3, 4);
    QTest::newRow("hex") << "0x7f.0.0.0X1" << dotted(127, 0, 0, 1);
    QTest::newRow("octal") << "0177.0.0.01" << dotted(127, 0, 0, 1);
    QTest::newRow("leading zeros are octal") << "010.010.010.010" << dotted(8, 8, 8, 8);
    // A well-formed address, but its result cannot be told from a failed parse; SendEcho turns it
    // down too, as notAnAddress() shows.
    QTest::newRow("broadcast is none") << "255.255.255.255" << none;
    QTest::newRow("all ones as one part") << "4294967295" << none;
    QTest::newRow("32-bit overflow") << "4294967296" << none;
    // With four parts the last has 8 bits only, so the 256 that passes in "1.2.256" is too large
    // here.
    QTest::newRow("octet over 255") << "1.2.3.256" << none;
    QTest::newRow("five parts") << "1.2.3.4.5" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("empty octets") << "..." << none;
    QTest::newRow("one empty octet") << "1..2.3" << none;
    QTest::newRow("8 is no octal digit") << "08.1.1.1" << none;
    QTest::newRow("sign") << "-1.2.3.4" << none;
    QTest::newRow("leading space") << " 127.0.0.1" << none;
    QTest::newRow("trailing letter") << "127.0.0.1x" << none;
    QTest::newRow("trailing dot") << "127.0.0.1." << none;
    QTest::newRow("name") << "xbox" << none;
    QTest::newRow("fullwidth digits become ?") << "\uff11\uff12\uff17.0.0.1" << none;
#ifndef Q_OS_WIN
    // The C library stops at white space.
    QTest::newRow("trailing space and more") << "127.0.0.1 x" << dotted(127, 0, 0, 1);
#endif
}

void EchoTest::inetAddrTable()
{
    QFETCH(QString, text);
    QFETCH(quint32, expected);
    QCOMPARE(modPing::InetAddr(text), expected);
}

void EchoTest::notAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("broadcast") << "255.255.255.255";
    QTest::newRow("empty octets") << "...";
    QTest::newRow("name") << "xbox.local";
    QTest::newRow("octet over 255") << "192.168.1.300";
}

void EchoTest::notAnAddress()
{
    QFETCH(QString, address);
    EchoReply reply = markedReply();
    QCOMPARE(modPing::SendEcho(address, kPayload, reply), -1);
    // A reply that was cleared or partly filled would differ from the mark: without an address the
    // caller's record stays as it was.
    QVERIFY(sameRecord(reply, markedReply()));
    QVERIFY(!modPing::LastEchoLackedPermission());
}

void EchoTest::replyBufferIsTheAnsiForm()
{
    EchoReply reply = markedReply();
    reply.ReplyText[0] = u'\u20ac'; // 0x80 in Windows-1252
    reply.ReplyText[1] = u'\u0416'; // not in it
    // A terminator in mid-text: the conversion has to go on behind it. The text starts at byte 28,
    // so ReplyText[3] must turn up in byte 31.
    reply.ReplyText[2] = u'\0';

    const modPing::ReplyBuffer buffer = modPing::toReplyBuffer(reply);
    QCOMPARE(std::memcmp(buffer.data(), &reply, modPing::kHeadSize), 0);
#ifndef Q_OS_WIN
    QCOMPARE(buffer[28], char(0x80));
#endif
    QCOMPARE(buffer[29], '?');
    QCOMPARE(buffer[30], '\0');
    QCOMPARE(buffer[31], 'i'); // "Tavisk ..." from the fourth character on

    EchoReply back {};
    modPing::fromReplyBuffer(buffer, back);
    // The second character is the one loss: 0x80 comes back as the euro sign, but '?' stays '?'.
    reply.ReplyText[1] = u'?';
    QVERIFY(sameRecord(back, reply));
}

void EchoTest::startStopShowsNoMessage()
{
    ScriptedMessageBoxes boxes;
    QVERIFY(modPing::StartSockets());
    QVERIFY(modPing::StopSockets());
    QCOMPARE(boxes.texts(), QStringList());
}

void EchoTest::echoToLoopback()
{
    // Either kind of socket will do, so the skip below needs both refused: the ping group range
    // governs the datagram socket, CAP_NET_RAW the raw one.
    icmpecho::setSocketKinds(Kinds::DatagramThenRaw);
    EchoReply reply {};
    QVERIFY(modPing::StartSockets());
    QElapsedTimer clock;
    clock.start();
    const qint32 result = modPing::SendEcho(QStringLiteral("127.0.0.1"), kPayload, reply);
    const qint64 micros = clock.nsecsElapsed() / 1000;
    // Stopped ahead of the checks, because a failing QCOMPARE returns from the function at once.
    modPing::StopSockets();
    // The reply began zeroed, so a zero address means that no answer was filled in; the permission
    // flag alone does not skip the test.
    if (reply.Address == 0 && modPing::LastEchoLackedPermission())
        SKIP_OR_FAIL(QStringLiteral("this user may open no ICMP socket here: the ping group range "
                                    "excludes its group and it lacks CAP_NET_RAW"));

    QCOMPARE(result, 0);
    QCOMPARE(reply.Status, 0u);
    QCOMPARE(pingReply(reply), kPayload);
    QCOMPARE(reply.Address, dotted(127, 0, 0, 1));
    QCOMPARE(reply.DataSize, quint16(kPayload.size()));
    QVERIFY(reply.Options.Ttl > 0);
    // The time is logged, not checked: a loopback echo can take less than a millisecond and be
    // reported as 0.
    qInfo("echo to 127.0.0.1: %u ms reported, %lld us in all", reply.RoundTripTime, micros);
}

// Where this user may send no ping at all, the probe says so and sends nothing. On Linux the
// namespace tests refuse the socket themselves; the Windows leg runs this once more as a user
// whom Linux refuses ICMP, so that Wine's helper is denied as a blocked Windows one is.
void EchoTest::refusedEchoIsTold()
{
    if (qEnvironmentVariable("TAVISK_ECHO_REFUSED") != u"1")
        QSKIP("runs where pings are refused (TAVISK_ECHO_REFUSED=1): tools/windows/test.sh "
              "runs it so as the user nobody");
    EchoReply reply = markedReply();
    QVERIFY(modPing::StartSockets());
    modPing::SendEcho(QStringLiteral("127.0.0.1"), kPayload, reply);
    modPing::StopSockets();
    QVERIFY(modPing::LastEchoLackedPermission());
    QCOMPARE(std::memcmp(reply.ReplyText, markedReply().ReplyText, sizeof reply.ReplyText), 0);
}

// The datagram socket, time-outs and forged replies need a loopback of our own, where the ping
// group range and the kernel's answers may be changed: the same program runs there again.
void EchoTest::insideNetworkNamespace()
{
    echonamespace::testFromOutside();
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (echonamespace::runsInside(argc, argv))
        return echonamespace::runInside(argc, argv);
    // A function of the namespace group named here runs inside it, through insideNetworkNamespace.
    const TestArguments parsed(argc, argv);
    std::vector<char *> args = parsed.options;
    char inside[] = "insideNetworkNamespace";
    QStringList namedInside;
    int unknown = 0;
    for (char *name : parsed.named) {
        if (TestArguments::hasFunction(EchoTest::staticMetaObject, name))
            args.push_back(name);
        else if (echonamespace::hasFunction(name))
            namedInside.append(QString::fromLocal8Bit(name));
        else
            unknown += TestArguments::unknown(name);
    }
    if (!namedInside.isEmpty()) {
        echonamespace::runOnly(namedInside);
        args.push_back(inside);
    }
    // Names were given but none leads to a test: without a name qExec() would run every test, so
    // the run ends here with the unknown ones as its result.
    if (!parsed.named.empty() && args.size() == parsed.options.size())
        return unknown;
    EchoTest test;
    // What unknown() returned for misspelt names is added to the number of failed tests, so it
    // reaches the exit code even when the rest passes.
    return QTest::qExec(&test, int(args.size()), args.data()) + unknown;
}

#include "tst_echo.moc"
