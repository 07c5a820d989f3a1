// The echo tests inside a user and network namespace of their own (unshare), where the ping
// group range and the kernel's answers may be changed.
#include "echofixture.h"
#include "echonamespace.h"
#include "scriptedmsgbox.h"
#include "skiporfail.h"
#include "testgroups.h"

#include "net/modping.h"
#include "platform/icmp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace echotest;

namespace {

// Expected as the first argument only: testFromOutside passes it, runsInside looks for it and
// runInside takes it out again.
constexpr char kInsideFlag[] = "--inside-network-namespace";
// The functions named on the command line, for the run inside.
QStringList g_namedInside;
// Carries the parent's namespace number to the child, where initTestCase compares it with its own.
constexpr char kParentNamespaceVar[] = "TAVISK_ECHO_PARENT_NETNS";

// The inode of this entry identifies the network namespace: processes in the same one see the same
// number. Gives 0 when it cannot be read.
ino_t networkNamespace()
{
    struct stat s {
    };
    return ::stat("/proc/self/ns/net", &s) == 0 ? s.st_ino : 0;
}

} // namespace

namespace {

// ICMP counters of the namespace, which nothing else uses.
qint64 icmpCounter(const QByteArray &name)
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // The names stand on one "Icmp:" line and the values on the next, in the same order, so an
        // index in one serves for the other.
        if (!lines[i].startsWith("Icmp:") || !lines[i + 1].startsWith("Icmp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf(name);
        // Index 0 is the "Icmp:" label itself, so a counter is found only above it. Anything not
        // found gives -1.
        return at > 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

bool writeSysctl(const char *path, const QByteArray &value)
{
    QFile file(QString::fromLatin1(path));
    // The flush matters: QFile buffers, and a value the kernel refuses is reported only when it is
    // really written.
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
}

// A new namespace admits no group; only groups mapped into ours may be named, so the range
// cannot be closed again once opened.
bool allowPingGroup()
{
    // The range holds just our own group as its first and last member, so group 0 writes "0 0".
    const QByteArray gid = QByteArray::number(uint(::getgid()));
    return writeSysctl("/proc/sys/net/ipv4/ping_group_range", gid + ' ' + gid);
}

// The setting says what to ignore, so answering means writing 0.
bool answerEchoes(bool answer)
{
    return writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", answer ? "0" : "1");
}

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo {};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    ::close(fd);
    return up;
}

// Capabilities belong to a thread: this one alone loses CAP_NET_RAW.
bool dropNetRawInThisThread()
{
    // Process 0 means the calling thread. Version 3 splits the capabilities over two structures of
    // 32 bits each, hence the array and CAP_TO_INDEX.
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Takes it out of the effective set only, which is the one the kernel checks when a raw socket
    // is opened.
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The Internet checksum: adds 16-bit words, high byte first, folds the carries back in and
// inverts. The bytes 08 00 FF FF add up to 0x107FF, fold to 0x0800 and give 0xF7FF.
quint16 checksum(const QByteArray &data)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 2) {
        sum += quint32(quint8(data[i])) << 8;
        // The last byte of an odd length counts as the high half of a word whose low half is zero.
        if (i + 1 < data.size())
            sum += quint8(data[i + 1]);
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Answers the first echo request to 127.0.0.2 with forged replies, in the order given, while
// the kernel answers none. Faults: what is wrong with each reply.
class Responder
{
public:
    // Apart from Source and Checksum, the faults change the message before its checksum is made,
    // so the sum is right and only the changed part gives the reply away.
    enum Fault { None, Payload, Sequence, Identifier, Source, Checksum, Short, Long };

    // The sockets are open before the constructor returns, so a request sent afterwards waits in
    // m_listen even if the thread has not got to it yet.
    explicit Responder(QList<Fault> faults)
        : m_faults(std::move(faults))
    {
        m_listen = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_console = boundRawSocket(dotted(127, 0, 0, 2));
        m_stranger = boundRawSocket(dotted(127, 0, 0, 3));
        // Started last, because run() reads the sockets and the faults without a lock.
        m_thread = std::thread([this] { run(); });
    }
    ~Responder()
    {
        // Joined before the sockets are closed, since the thread still uses them. If no request
        // comes, this can wait about 3 seconds.
        m_thread.join();
        ::close(m_listen);
        ::close(m_console);
        ::close(m_stranger);
    }
    bool ready() const { return m_listen >= 0 && m_console >= 0 && m_stranger >= 0; }

private:
    // The bound address becomes the sender of the replies. Gives -1 on failure, which ready()
    // reports.
    static int boundRawSocket(quint32 address)
    {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run()
    {
        if (!ready())
            return;
        unsigned char packet[1500];
        // 30 waits of at most 100 ms bound the thread's life to about 3 seconds. A packet that is
        // not the request uses up one of them.
        for (int waits = 0; waits < 30; ++waits) {
            pollfd p {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t size = ::recv(m_listen, packet, sizeof packet, 0);
            iphdr ip;
            if (size < ssize_t(sizeof ip))
                continue;
            std::memcpy(&ip, packet, sizeof ip);
            // A raw IPv4 socket delivers the IP header too. Its length is counted in units of 4
            // bytes, so the usual 5 means that ICMP begins at byte 20.
            const std::size_t head = std::size_t(ip.ihl) * 4;
            // The socket sees other ICMP traffic of the namespace as well. The 8 bytes are the
            // ICMP header, which answer() relies on being there.
            if (ip.daddr != dotted(127, 0, 0, 2) || size < ssize_t(head + 8)
                || packet[head] != ICMP_ECHO)
                continue;
            const QByteArray request(reinterpret_cast<char *>(packet + head),
                                     qsizetype(size - head));
            // answer() takes the request by value, so each reply starts from the untouched bytes
            // and faults do not add up.
            for (Fault fault : m_faults)
                answer(request, ip.saddr, fault);
            return;
        }
    }

    void answer(QByteArray reply, quint32 to, Fault fault)
    {
        // Identifier (bytes 4 and 5), sequence (6 and 7) and payload stay those of the request,
        // which is what makes it a matching reply.
        reply[0] = char(ICMP_ECHOREPLY);
        // The checksum is made with its own field at zero.
        reply[2] = reply[3] = 0;
        switch (fault) {
        case Payload:
            // Changes the last letter before the question mark and keeps the length, so only
            // comparing the contents can tell.
            reply[reply.size() - 2] = 'f';
            break;
        case Sequence:
            // Flips the lowest bit of the number: a sequence of 1 would become 0.
            reply[7] = char(reply[7] ^ 1);
            break;
        case Identifier:
            reply[5] = char(reply[5] ^ 1);
            break;
        case Short:
            reply.chop(1);
            break;
        case Long:
            reply.append('!');
            break;
        default:
            break;
        }
        quint16 sum = checksum(reply);
        // Spoiled after the sum is made, in both bytes: 0xF7FF would go out as 0xF6FE.
        if (fault == Checksum)
            sum ^= 0x0101;
        reply[2] = char(sum >> 8);
        reply[3] = char(sum);
        sockaddr_in peer {};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = to;
        ::sendto(fault == Source ? m_stranger : m_console, reply.constData(), size_t(reply.size()),
                 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
    }

    QList<Fault> m_faults;
    int m_listen = -1;
    int m_console = -1;
    int m_stranger = -1;
    std::thread m_thread;
};

} // namespace

// Lets QTest carry the list of faults as a column. It specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Responder::Fault>)

// Runs inside a user and network namespace of its own, with a private loopback.
class NamespaceEchoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void echo_data();
    void echo();
    void timeOut_data();
    void timeOut();
    void notAnAddressSendsNothing();
    void passesOverOtherReplies_data();
    void passesOverOtherReplies();
    void noSocketAllowed_data();
    void noSocketAllowed();

private:
    void addKinds();
    // Set once in initTestCase; without it the datagram rows of echo, timeOut and
    // passesOverOtherReplies skip or fail with the reason.
    bool m_canSetPingGroup = false;
};

void NamespaceEchoTest::initTestCase()
{
    // The sysctls below must never touch the machine's own network.
    const QByteArray parent = qgetenv(kParentNamespaceVar);
    // A failure here makes Qt Test leave out all the test functions, so nothing is written to
    // /proc/sys when the program is started by hand with the flag.
    QVERIFY2(!parent.isEmpty() && parent.toULongLong() != networkNamespace(),
             "not inside a network namespace of its own");

    QVERIFY2(bringLoopbackUp(), "cannot bring the namespace's loopback up");
    // Not a failure by itself: the raw socket rows can still run.
    m_canSetPingGroup = allowPingGroup();
}

// Runs before every row and undoes what the last one left behind, as both the socket kinds and the
// kernel's answering outlive a test.
void NamespaceEchoTest::init()
{
    icmpecho::setSocketKinds(Kinds::DatagramThenRaw);
    QVERIFY(answerEchoes(true));
}

void NamespaceEchoTest::addKinds()
{
    QTest::addColumn<Kinds>("kinds");
    QTest::newRow("datagram") << Kinds::DatagramOnly;
    QTest::newRow("raw") << Kinds::RawOnly;
}

void NamespaceEchoTest::echo_data()
{
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<QString>("payload");
    QTest::newRow("datagram") << Kinds::DatagramOnly << kPayload;
    QTest::newRow("raw") << Kinds::RawOnly << kPayload;
    // Both special letters are past ASCII. They must come back unchanged and take one byte each,
    // as echo() compares DataSize with the number of characters.
    QTest::newRow("datagram, code page text") << Kinds::DatagramOnly << u"Xbox, \u00c4r \u20ac?"_qs;
    QTest::newRow("raw, code page text") << Kinds::RawOnly << u"Xbox, \u00c4r \u20ac?"_qs;
}

void NamespaceEchoTest::echo()
{
    QFETCH(Kinds, kinds);
    QFETCH(QString, payload);
    if (kinds == Kinds::DatagramOnly && !m_canSetPingGroup)
        SKIP_OR_FAIL(QStringLiteral("this kernel does not let a namespace change its ping group "
                                    "range"));
    icmpecho::setSocketKinds(kinds);

    // Starting from a filled record shows which fields the reply really wrote and which text was
    // left alone.
    const EchoReply before = markedReply();
    EchoReply reply = before;
    const qint64 sentBefore = icmpCounter("OutEchos");
    QElapsedTimer clock;
    clock.start();
    const qint32 result = modPing::SendEcho(QStringLiteral("127.0.0.1"), payload, reply);
    const qint64 micros = clock.nsecsElapsed() / 1000;

    QCOMPARE(result, 0);
    QCOMPARE(reply.Status, 0u);
    // Exactly one request went out. An unreadable counter fails as well: -1 is not -1 + 1.
    QCOMPARE(icmpCounter("OutEchos"), sentBefore + 1);
    QCOMPARE(replyText(reply, int(payload.size())), payload);
    // Behind the payload the caller's text is left as it was.
    QCOMPARE(replyText(reply).mid(payload.size()), replyText(before).mid(payload.size()));
    QCOMPARE(reply.Address, dotted(127, 0, 0, 1));
    QCOMPARE(reply.DataSize, quint16(payload.size()));
    QCOMPARE(reply.Options.Ttl, quint8(64));
    QVERIFY(reply.RoundTripTime < 500);
    QCOMPARE(reply.Options.OptionsSize, quint8(0));
    qInfo("echo to 127.0.0.1: %u ms reported, %lld us in all", reply.RoundTripTime, micros);
}

void NamespaceEchoTest::timeOut_data()
{
    addKinds();
}

void NamespaceEchoTest::timeOut()
{
    QFETCH(Kinds, kinds);
    if (kinds == Kinds::DatagramOnly && !m_canSetPingGroup)
        SKIP_OR_FAIL(QStringLiteral("this kernel does not let a namespace change its ping group "
                                    "range"));
    icmpecho::setSocketKinds(kinds);
    // The kernel now stays silent, so the request goes out but nothing answers it.
    QVERIFY(answerEchoes(false));

    EchoReply reply = markedReply();
    const qint64 sentBefore = icmpCounter("OutEchos");
    QElapsedTimer clock;
    clock.start();
    const qint32 result = modPing::SendEcho(QStringLiteral("127.0.0.1"), kPayload, reply);
    const qint64 waited = clock.elapsed();

    QCOMPARE(result, qint32(modPing::kTimedOut));
    QCOMPARE(icmpCounter("OutEchos"), sentBefore + 1);
    // Only the status changes; on a raw socket our own request came by and was passed over.
    EchoReply expected = markedReply();
    expected.Status = modPing::kTimedOut;
    QVERIFY(sameRecord(reply, expected));
    // The whole time-out is waited for, and not much more.
    QVERIFY2(waited >= 499 && waited < 1000, qPrintable(QString::number(waited)));
}

void NamespaceEchoTest::notAnAddressSendsNothing()
{
    const qint64 sentBefore = icmpCounter("OutEchos");
    // Needed for the last check: if the counter could not be read, -1 would equal -1 and prove
    // nothing.
    QVERIFY(sentBefore >= 0);
    EchoReply reply {};
    QCOMPARE(modPing::SendEcho(QStringLiteral("255.255.255.255"), kPayload, reply), -1);
    QCOMPARE(modPing::SendEcho(QStringLiteral("..."), kPayload, reply), -1);
    QCOMPARE(icmpCounter("OutEchos"), sentBefore);
}

void NamespaceEchoTest::passesOverOtherReplies_data()
{
    using F = Responder;
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<QList<Responder::Fault>>("faults");
    QTest::addColumn<bool>("counted");
    // Every fault once. The rows use the list alone, which must end in a time-out, and followed by
    // a right reply, which must still be found after seven wrong ones.
    const QList<Responder::Fault> wrong {F::Payload,  F::Sequence, F::Identifier, F::Source,
                                         F::Checksum, F::Short,    F::Long};
    for (Kinds kinds : {Kinds::DatagramOnly, Kinds::RawOnly}) {
        const char *name = kinds == Kinds::DatagramOnly ? "datagram" : "raw";
        QTest::addRow("%s, the right reply", name) << kinds << QList {F::None} << true;
        QTest::addRow("%s, wrong payload only", name) << kinds << QList {F::Payload} << false;
        QTest::addRow("%s, wrong ones only", name) << kinds << wrong << false;
        QTest::addRow("%s, wrong ones, then the right one", name)
            << kinds << wrong + QList {F::None} << true;
    }
}

void NamespaceEchoTest::passesOverOtherReplies()
{
    QFETCH(Kinds, kinds);
    QFETCH(QList<Responder::Fault>, faults);
    QFETCH(bool, counted);
    if (kinds == Kinds::DatagramOnly && !m_canSetPingGroup)
        SKIP_OR_FAIL(QStringLiteral("this kernel does not let a namespace change its ping group "
                                    "range"));
    icmpecho::setSocketKinds(kinds);
    QVERIFY(answerEchoes(false));

    // Starts from zeros, so after a time-out the text must still be empty and the address 0.
    EchoReply reply {};
    qint32 result = 0;
    {
        // Lives only for this block: its sockets are open before the echo is sent, and its thread
        // is joined before the results are checked.
        Responder console(faults);
        QVERIFY(console.ready());
        result = modPing::SendEcho(QStringLiteral("127.0.0.2"), kPayload, reply);
    }
    if (counted) {
        QCOMPARE(result, 0);
        QCOMPARE(pingReply(reply), kPayload);
        QCOMPARE(reply.Address, dotted(127, 0, 0, 2));
    } else {
        QCOMPARE(result, qint32(modPing::kTimedOut));
        QCOMPARE(pingReply(reply), QString());
        QCOMPARE(reply.Address, 0u);
    }
}

void NamespaceEchoTest::noSocketAllowed_data()
{
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("withNetRaw");
    // The namespace of this test refuses datagram sockets to everyone, so an echo works only where
    // raw sockets are among the kinds and the thread keeps CAP_NET_RAW.
    QTest::addColumn<bool>("works");
    QTest::newRow("neither socket") << Kinds::DatagramThenRaw << false << false;
    QTest::newRow("datagram refused, raw taken") << Kinds::DatagramThenRaw << true << true;
    QTest::newRow("datagram only, refused") << Kinds::DatagramOnly << true << false;
    QTest::newRow("raw only, refused") << Kinds::RawOnly << false << false;
}

void NamespaceEchoTest::noSocketAllowed()
{
    QFETCH(Kinds, kinds);
    QFETCH(bool, withNetRaw);
    QFETCH(bool, works);
    icmpecho::setSocketKinds(kinds);

    // A thread of its own in a fresh network namespace, whose ping group range admits no one.
    EchoReply reply = markedReply();
    // A value that the check below does not accept, so it cannot pass for an answer.
    qint32 result = -2;
    bool lacked = false;
    bool ready = false;
    std::thread([&] {
        // unshare moves the calling thread alone, and the capability is dropped for it alone, so
        // the other tests keep their namespace and rights.
        ready = ::unshare(CLONE_NEWNET) == 0 && bringLoopbackUp()
            && (withNetRaw || dropNetRawInThisThread());
        if (!ready)
            return;
        result = modPing::SendEcho(QStringLiteral("127.0.0.1"), kPayload, reply);
        // Asked in the same thread, right after the echo it is about.
        lacked = modPing::LastEchoLackedPermission();
    }).join();
    // Checked out here because a QVERIFY in the lambda would leave only the lambda and not the
    // test.
    QVERIFY(ready);

    // A missing permission is not an error result: SendEcho returns 0 and leaves the record alone,
    // and only the flag tells the difference.
    QCOMPARE(result, 0);
    QCOMPARE(lacked, !works);
    if (works) {
        QCOMPARE(replyText(reply, int(kPayload.size())), kPayload);
    } else {
        QVERIFY(sameRecord(reply, markedReply()));
    }
    // A later echo that may open its socket clears the flag.
    icmpecho::setSocketKinds(Kinds::RawOnly);
    EchoReply again {};
    // The main thread is still in the namespace whose loopback initTestCase brought up, and it
    // still has CAP_NET_RAW.
    QCOMPARE(modPing::SendEcho(QStringLiteral("127.0.0.1"), kPayload, again), 0);
    QVERIFY(!modPing::LastEchoLackedPermission());
}

namespace echonamespace {

bool hasFunction(const char *name)
{
    return TestArguments::hasFunction(NamespaceEchoTest::staticMetaObject, name);
}

void runOnly(const QStringList &names)
{
    g_namedInside = names;
}

bool runsInside(int argc, char *argv[])
{
    return argc > 1 && std::strcmp(argv[1], kInsideFlag) == 0;
}

// To be called only after runsInside said yes, since it takes argv[1] for the flag.
int runInside(int argc, char *argv[])
{
    std::vector<char *> args {argv[0]};
    // Drops the flag, which Qt Test would not know, and keeps the rest: program, flag, echo
    // becomes program, echo.
    args.insert(args.end(), argv + 2, argv + argc);
    NamespaceEchoTest test;
    return QTest::qExec(&test, int(args.size()), args.data());
}

void testFromOutside()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        SKIP_OR_FAIL(QStringLiteral("no unshare program to make a network namespace with"));
    // Mapping the user to root in a new user namespace gives the rights to set up the network
    // there without being root outside.
    const QStringList inNamespace {QStringLiteral("--map-root-user"), QStringLiteral("--net")};

    QProcess probe;
    // A harmless program is tried first, to tell a system that refuses namespaces, which is a
    // reason to skip, from tests that fail inside one.
    probe.start(unshare, inNamespace + QStringList {QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0)
        SKIP_OR_FAIL(u"cannot make a network namespace here: "_qs
                     + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Written as a decimal number, which initTestCase reads back with toULongLong.
    env.insert(QString::fromLatin1(kParentNamespaceVar), QString::number(networkNamespace()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare,
                inNamespace
                    + QStringList {QCoreApplication::applicationFilePath(),
                                   QString::fromLatin1(kInsideFlag)}
                    + g_namedInside);
    QVERIFY(child.waitForStarted());
    const bool finished = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    // Printed before any check, so the output of the tests inside is there to read when they fail
    // or do not finish.
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    QVERIFY2(finished, "the tests inside the namespace did not finish");
    // A crash is told apart from failed tests, which show in the exit code checked next.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, "tests inside the network namespace failed (above)");
}

} // namespace echonamespace

#include "echonamespace_linux.moc"
