// Copy jobs against real servers on loopback: pyftpdlib (as faultyftpd.py, with faults on demand)
// and vsftpd (as root: a local user and a chroot), and ftpcat's tree verbs.
#include "ftppeers.h"
#include "loopbacksocket.h"
#include "scriptedserver.h"
#include "skiporfail.h"
#include "testfiles.h"

#include "ftpclient/copyjob.h"
#include "ftpclient/ftplib.h"
#include "ftpclient/names.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

using namespace ftplib;
using namespace peers;
namespace fs = std::filesystem;

namespace {

const QString kLinuxOnly = QStringLiteral("pyftpdlib and vsftpd are Linux peers");
// Set on the shared session for all tests; drops() shortens the third limit for its stalled row
// and puts these back afterwards.
constexpr Timeouts kTimeouts {5000, 5000, 5000};

// --- trees on disk, by their raw names -------------------------------------------------------

using Tree = std::map<std::string, std::string>; // relative native path -> content or "<folder>"

// Reads a whole tree into memory so that two trees compare with ==. Folders are entries of their
// own, so a missing empty folder shows as a difference, and names stay the bytes the file system
// holds.
Tree snapshot(const QString &root)
{
    Tree t;
    const fs::path base(QFile::encodeName(root).toStdString());
    // The iterator's constructor would throw for a missing folder. An empty tree instead lets
    // leftovers() be asked about a target that a job never got round to creating.
    if (!fs::exists(base))
        return t;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), base).string();
        if (it->is_directory()) {
            t[rel] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            t[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return t;
}

// Names and sizes only, for QCOMPARE to print when trees differ; the contents are compared
// separately with ==. A folder shows as size 8, the length of its "<folder>" marker.
QStringList listed(const Tree &t)
{
    QStringList out;
    for (const auto &[name, content] : t)
        out.append(QString::fromStdString(name) + QStringLiteral(" (%1)").arg(content.size()));
    return out;
}

void writeRaw(const QString &root, const QByteArray &relative, const QByteArray &bytes)
{
    // Only the root goes through Qt's encoding. The relative part is joined as bytes, which is how
    // names that are not UTF-8 reach a POSIX disk unchanged.
    const fs::path p = fs::path(QFile::encodeName(root).toStdString()) / relative.toStdString();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.constData(), std::streamsize(bytes.size()));
}

void makeFolderRaw(const QString &root, const QByteArray &relative)
{
    fs::create_directories(fs::path(QFile::encodeName(root).toStdString())
                           / relative.toStdString());
}

// Spaces, non-ASCII names, empty folders, zero-byte files, a file of some size, and with
// rawNames a file and a folder whose names are not UTF-8.
void makeTree(const QString &root, bool rawNames)
{
    writeRaw(root, "with space/a b.txt", "spaced\n");
    // The name is split into several literals because a hex escape takes in every hex digit after
    // it: written as one, the "c" after \xaf and the "de" after \xb6 would become part of the
    // escapes.
    writeRaw(root,
             "\xc3\xbcn\xc3\xaf"
             "c\xc3\xb6"
             "de/\xc3\x9f.bin",
             randomBytes(5000, 7));
    makeFolderRaw(root, "empty");
    makeFolderRaw(root, "deep/er/empty too");
    writeRaw(root, "deep/er/est/z.txt", "z");
    writeRaw(root, "zero.bin", QByteArray());
    writeRaw(root, "deep/zero too", QByteArray());
    writeRaw(root, "medium.bin", randomBytes(700000, 3));
    if (rawNames) {
        writeRaw(root, "bad\xff.bin", "not utf-8");
        writeRaw(root, "caf\xe9/inside.txt", "in a folder that is not utf-8");
    }
}

// Temporary names either side leaves behind.
QStringList leftovers(const QString &root)
{
    QStringList out;
    for (const auto &[name, content] : snapshot(root)) {
        // Searches the path relative to root, so a temporary file deep in the tree is found as
        // well. The marker is the start of the names that scripted() expects in STOR.
        if (name.find("~tavisk-") != std::string::npos)
            out.append(QString::fromStdString(name));
    }
    return out;
}

// Turns the failures into a plain list, so a comparison with the expected one prints which files
// went wrong.
QStringList paths(const std::vector<CopyFailure> &failures)
{
    QStringList out;
    for (const CopyFailure &f : failures)
        out.append(f.path);
    return out;
}

} // namespace

// --- the peers -------------------------------------------------------------------------------

struct Server {
    // Why this server cannot be used, or empty when it is up. The functions that start servers
    // always return an object, and REQUIRE_SERVER must look at this before the test uses the rest
    // of it.
    QString skip;
    QString user = QStringLiteral("u");
    QString password = QStringLiteral("p");
    quint16 port = 0;
    QString root; // what the server shows as "/"
    QProcess process;
    QString commandsLog; // faultyftpd's list of commands

    // Ends the server with the test that owns it, even when a failed check returns early. The wait
    // lets the process be gone before QProcess is destroyed.
    ~Server()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Reads the log afresh on each call, so it gives the commands logged up to now. Only faulty()
    // sets the log's path.
    QStringList commands() const
    {
        return QString::fromLatin1(readFile(commandsLog)).split(u'\n', Qt::SkipEmptyParts);
    }
};

// Each test starts a server of its own, writes files straight to the disk on one side, runs a
// CopyJob through runJob() and compares the disks afterwards. The session, the temporary folder
// and the vsftpd account are shared by all tests; connections last until the next init().
// scripted() needs no installed server and uses runScripted() instead.
class CopyJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void trees_data();
    void trees();
    void conflicts_data();
    void conflicts();
    void fileErrors();
    void parallel_data();
    void parallel();
    void drops_data();
    void drops();
    void cancel_data();
    void cancel();
    void overFourGiB();
    void driver();
    void scripted();

private:
    std::unique_ptr<Server> faulty(const QStringList &options);
    std::unique_ptr<Server> vsftpd(const QByteArray &extraConfig, bool utf8,
                                   const QString &root = {});
    std::unique_ptr<Server> server(const QString &kind, const QStringList &options = {});
    HINTERNET connect(Server &s);
    CopyResult runJob(Server &s, CopyPlan plan, CopyOptions options = {},
                      const ConflictCallback &ask = {},
                      const std::function<void(CopyJob &)> &tick = {});
    QString runScripted(ScriptedServer &server, const CopyPlan &plan, int files);

    QTemporaryDir m_dir;
    QString m_pyskip;
    QString m_vsskip;
    VsftpdAccount m_vsftpd;
    HINTERNET m_session = nullptr;
    // Connections made by connect(). They outlive the job, so cancel() can test the state its
    // connection was left in.
    std::vector<HINTERNET> m_open;
    // Numbers folders and config files, so that rows and tests sharing m_dir do not meet each
    // other's files.
    int m_serial = 0;
};

void CopyJobsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QTemporaryDir gives access to its owner only, but vsftpd serves folders inside it as another
    // user. This opens it to the group and others for reading and passing through, not for
    // writing.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
    m_session = InternetOpen(QStringLiteral("test"));
    QVERIFY(m_session);
    QVERIFY(InternetSetTimeouts(m_session, kTimeouts));
    // The session is set up before this return because scripted() runs on Windows too.
    if (kOnWindows) {
        m_pyskip = m_vsskip = kLinuxOnly;
        return;
    }
    // Only an import shows whether the module is there for this interpreter. A failure is kept as
    // a reason, and the tests that need the peer deal with it.
    if (!run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}))
        m_pyskip = QStringLiteral("pyftpdlib is missing (apt-get install python3-pyftpdlib)");
    m_vsskip = m_vsftpd.make();
}

void CopyJobsTest::cleanupTestCase()
{
    // By raw names: QTemporaryDir cannot remove those that are not UTF-8.
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // stop the rest of the cleanup.
    fs::remove_all(fs::path(QFile::encodeName(m_dir.path()).toStdString()), ignored);
    if (m_session)
        InternetCloseHandle(m_session);
    m_vsftpd.remove();
}

// QTest calls this before each test and each data row, so what closes here are the connections of
// the row before.
void CopyJobsTest::init()
{
    for (HINTERNET h : m_open)
        InternetCloseHandle(h);
    m_open.clear();
}

// Starts faultyftpd.py on a new empty folder, with options choosing its faults. Returns once the
// port answers; otherwise skip holds the reason, including what the script wrote to its error
// output.
std::unique_ptr<Server> CopyJobsTest::faulty(const QStringList &options)
{
    auto s = std::make_unique<Server>();
    if (!m_pyskip.isEmpty()) {
        s->skip = m_pyskip;
        return s;
    }
    s->root = m_dir.filePath(QStringLiteral("py%1").arg(++m_serial));
    QDir().mkpath(s->root);
    // Beside the served folder, not in it: inside, the log would appear in listings of "/" and in
    // snapshots of the root.
    s->commandsLog = s->root + QStringLiteral(".commands");
    s->port = unusedPort();
    s->process.start(QStringLiteral("/usr/bin/python3"),
                     QStringList {QStringLiteral(FAULTYFTPD), QStringLiteral("--port"),
                                  QString::number(s->port), QStringLiteral("--dir"), s->root,
                                  QStringLiteral("--commands"), s->commandsLog}
                         + options);
    if (!waitForPort(s->port, s->process))
        s->skip = QStringLiteral("faultyftpd.py did not start: ")
            + QString::fromLocal8Bit(s->process.readAllStandardError());
    return s;
}

// Starts vsftpd with a config file written for this one run. An empty root means a new folder in
// m_dir; overFourGiB() passes its own to keep the upload in memory. utf8 goes into the config, and
// trees() relies on it for the form of uploaded names.
std::unique_ptr<Server> CopyJobsTest::vsftpd(const QByteArray &extraConfig, bool utf8,
                                             const QString &root)
{
    auto s = std::make_unique<Server>();
    if (!m_vsskip.isEmpty()) {
        s->skip = m_vsskip;
        return s;
    }
    s->user = m_vsftpd.user();
    s->password = m_vsftpd.password();
    s->root = root.isEmpty() ? m_dir.filePath(QStringLiteral("vs%1").arg(++m_serial)) : root;
    QDir().mkpath(s->root);
    // The test process created the folder, but the logged-in user has to be able to write in it.
    run(QStringLiteral("chown"), {s->user, s->root});
    s->port = unusedPort();
    // The serial moves on again, so the numbers differ: with it at 0 on entry, the folder is vs1
    // and the file vs2.conf.
    const QString config = m_dir.filePath(QStringLiteral("vs%1.conf").arg(++m_serial));
    writeFile(config, m_vsftpd.config(s->port, s->root, utf8, extraConfig));
    s->process.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
    if (!waitForPort(s->port, s->process))
        s->skip = QStringLiteral("vsftpd did not start: ")
            + QString::fromLocal8Bit(s->process.readAllStandardError());
    return s;
}

// Any kind but "pyftpdlib" gives vsftpd, and the options reach pyftpdlib only.
std::unique_ptr<Server> CopyJobsTest::server(const QString &kind, const QStringList &options)
{
    if (kind == u"pyftpdlib")
        return faulty(options);
    return vsftpd({}, kind == u"vsftpd-utf8");
}

HINTERNET CopyJobsTest::connect(Server &s)
{
    // vsftpd may still count the probe that saw it listen (max_per_ip) for a moment.
    HINTERNET c = nullptr;
    // Up to 40 tries 50 ms apart, about 2 s in all. Only a refusal by the server is tried again;
    // another error ends the loop at once and stays in GetLastError() for runJob() to report.
    for (int i = 0; i < 40 && !c; ++i) {
        c = InternetConnect(m_session, QStringLiteral("127.0.0.1"), s.port, s.user, s.password);
        if (!c && GetLastError() == err::ExtendedError)
            QTest::qWait(50);
        else
            break;
    }
    if (c)
        m_open.push_back(c);
    return c;
}

// Runs one plan over a fresh connection to s. A failed connection comes back as a CopyResult with
// its error set, so callers check one thing. The connection stays open afterwards, in m_open.
CopyResult CopyJobsTest::runJob(Server &s, CopyPlan plan, CopyOptions options,
                                const ConflictCallback &ask,
                                const std::function<void(CopyJob &)> &tick)
{
    HINTERNET c = connect(s);
    if (!c) {
        CopyResult r;
        r.error = GetLastError();
        r.reason = QStringLiteral("no first connection");
        return r;
    }
    // Three pauses starting with 1000 ms are cut to 50 ms each, so that the rows in drops() that
    // reconnect several times stay quick. A test that sets other pauses keeps them.
    if (options.reconnectPausesMs.size() == 3 && options.reconnectPausesMs[0] == 1000)
        options.reconnectPausesMs = {50, 50, 50};
    CopyJob job(m_session, c, {QStringLiteral("127.0.0.1"), s.port, s.user, s.password}, options);
    if (ask)
        job.setConflictCallback(ask);
    // The function passed to run() hands the job to tick, which is how cancel() watches the
    // progress and stops the job from inside the run.
    return job.run(plan, [&] {
        if (tick)
            tick(job);
    });
}

// A macro so that it expands in the test function itself, where a return leaves the test and not
// just a helper. The do/while makes it a single statement.
#define REQUIRE_SERVER(s)                                                                          \
    do {                                                                                           \
        if (!(s).skip.isEmpty())                                                                   \
            SKIP_OR_FAIL_UNLESS(kOnWindows, (s).skip);                                             \
    } while (false)

// --- trees both ways -------------------------------------------------------------------------

void CopyJobsTest::trees_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rawNames");
    // pyftpdlib can only serve names that are UTF-8.
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib") << false;
    // The two vsftpd rows run the same program. Only "vsftpd-utf8" has UTF8 switched on in its
    // config, which changes the names expected after the upload.
    QTest::newRow("vsftpd") << QStringLiteral("vsftpd") << true;
    QTest::newRow("vsftpd-utf8") << QStringLiteral("vsftpd-utf8") << true;
}

// Copies a tree down, sends the copy up into another folder, then fetches a selection. The upload
// starts from what came down, so the two directions together must bring back the original names
// and contents.
void CopyJobsTest::trees()
{
    QFETCH(QString, kind);
    QFETCH(bool, rawNames);
    const auto s = server(kind);
    REQUIRE_SERVER(*s);
    const QString source = s->root + QStringLiteral("/tree");
    makeTree(source, rawNames);
    // makeTree() wrote these files as the user running the test; vsftpd needs them, and the root
    // it will create /back in, to belong to its own user.
    if (kind.startsWith(u"vsftpd"))
        run(QStringLiteral("chown"), {QStringLiteral("-R"), s->user, s->root});
    const Tree expected = snapshot(source);
    // The result counts files, not folders. makeTree() gives 6 without the raw names and 8 with
    // them.
    const int files = int(std::count_if(expected.begin(), expected.end(),
                                        [](const auto &e) { return e.second != "<folder>"; }));

    // Down, into a folder that does not exist yet.
    const QString down = m_dir.filePath(QStringLiteral("down-") + kind);
    CopyPlan plan;
    plan.serverFolder = QStringLiteral("/tree");
    plan.pcFolder = down;
    plan.wholeFolder = true;
    CopyResult r = runJob(*s, plan);
    QCOMPARE(paths(r.failed), QStringList());
    QCOMPARE(r.error, 0u);
    QCOMPARE(r.copied, files);
    // Names of either kind of server keep their bytes.
    QCOMPARE(listed(snapshot(down)), listed(expected));
    QVERIFY(snapshot(down) == expected);

    // Up, from what came down, into a new folder on the server.
    plan.direction = CopyDirection::ToServer;
    plan.serverFolder = QStringLiteral("/back");
    r = runJob(*s, plan);
    QCOMPARE(paths(r.failed), QStringList());
    QCOMPARE(r.copied, files);
    // No options were passed, so this holds the job to two connections by default.
    QCOMPARE(r.connections, 2);
    // A server that does not announce UTF8 gets the PC's names in the ANSI code page, as single
    // uploads send them.
    Tree back = expected;
    if (kind == u"vsftpd") {
        back.clear();
        for (const auto &[name, content] : expected) {
            // Takes each name the way the job does: the server's bytes become a PC name, and that
            // is encoded again without UTF-8. The keys change, so the map is built anew.
            const QString onPc = names::decode(QByteArray::fromStdString(name), true);
            back[names::encode(onPc, false).toStdString()] = content;
        }
    }
    QCOMPARE(listed(snapshot(s->root + QStringLiteral("/back"))), listed(back));
    QVERIFY(snapshot(s->root + QStringLiteral("/back")) == back);
    QCOMPARE(leftovers(s->root), QStringList());

    // A chosen few: a file and a folder, and one that is not there.
    const QString some = m_dir.filePath(QStringLiteral("some-") + kind);
    // Resetting the plan also clears wholeFolder and the upload direction. In items, the flag says
    // whether the name is a folder.
    plan = {};
    plan.serverFolder = QStringLiteral("/tree");
    plan.pcFolder = some;
    plan.items = {{QStringLiteral("medium.bin"), false},
                  {QStringLiteral("deep"), true},
                  {QStringLiteral("gone.txt"), false}};
    r = runJob(*s, plan);
    QCOMPARE(paths(r.failed), QStringList {QStringLiteral("gone.txt")});
    // medium.bin, and from deep the files er/est/z.txt and "zero too". The missing gone.txt must
    // fail alone, without stopping the others.
    QCOMPARE(r.copied, 3);
    QCOMPARE(readFile(some + QStringLiteral("/deep/er/est/z.txt")), QByteArray("z"));
    QVERIFY(QFileInfo(some + QStringLiteral("/deep/er/empty too")).isDir());
}

// --- conflicts -------------------------------------------------------------------------------

void CopyJobsTest::conflicts_data()
{
    // One answer a question, in the order the server lists a, b and c, all three already at the
    // target; d is not.
    QTest::addColumn<QList<int>>("answers");
    using A = ConflictAnswer;
    QTest::newRow("each") << QList<int> {int(A::Overwrite), int(A::Skip), int(A::Overwrite)};
    // a is skipped, the answer for b also covers b itself and c, so no third question may come.
    QTest::newRow("overwrite all") << QList<int> {int(A::Skip), int(A::OverwriteAll)};
    QTest::newRow("skip all") << QList<int> {int(A::SkipAll)};
    // a has been replaced by the time b's answer ends the job; c must be left as it was.
    QTest::newRow("cancel") << QList<int> {int(A::Overwrite), int(A::Cancel)};
}

// Works out from the answers what each file must hold at the end. Files the job asked about follow
// their own answer, and the rest follow the last answer that covers more than one file.
void CopyJobsTest::conflicts()
{
    QFETCH(QList<int>, answers);
    const auto s = faulty({});
    REQUIRE_SERVER(*s);
    // "new a" and its fellows are 5 bytes long, the source size that every question must state.
    for (const char *name : {"a", "b", "c", "d"})
        writeRaw(s->root, QByteArray("f/") + name, QByteArray("new ") + name);
    const QString target = m_dir.filePath(QStringLiteral("conflicts%1").arg(++m_serial));
    writeRaw(target, "a", "old a"); // the same size, and much older
    writeRaw(target, "b", "old b"); // the same size, newer than the server's
    writeRaw(target, "c", "an old c, longer");
    const auto setTime = [&](const char *name, qint64 secs) {
        QFile f(target + u'/' + QLatin1String(name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The server's files were written just now. So a, 400 days old, and c, an hour old, must be
    // hinted as Newer on the server, and b, five hours ahead, as Older. The gaps are wide enough
    // that a few seconds do not matter.
    setTime("a", now - 86400 * 400);
    setTime("b", now + 3600 * 5);
    setTime("c", now - 3600);

    QStringList asked;
    CopyPlan plan;
    plan.serverFolder = QStringLiteral("/f");
    plan.pcFolder = target;
    plan.wholeFolder = true;
    CopyOptions options;
    options.connections = 1; // one question after the other, in the listing's order
    const CopyResult r = runJob(*s, plan, options, [&](const ConflictQuestion &q) {
        const ConflictHint want = q.path == u"a" ? ConflictHint::Newer
            : q.path == u"b"                     ? ConflictHint::Older
                                                 : ConflictHint::Newer;
        // The old c is 16 bytes long, the other two 5. A wrong question adds an extra entry to
        // asked, so its size no longer matches the number of answers and the check after the job
        // fails.
        if (q.hint != want || q.sourceSize != 5 || q.targetSize != (q.path == u"c" ? 16 : 5))
            asked.append(QStringLiteral("wrong question about ") + q.path);
        asked.append(q.path);
        // The path has just been appended, so the first question has size 1 and takes answers[0].
        // A question beyond the list is answered with Cancel.
        return ConflictAnswer(answers.value(asked.size() - 1, int(ConflictAnswer::Cancel)));
    });
    QCOMPARE(asked.size(), answers.size());
    // The answer that covers files not asked about: one of the two "all" answers, or Cancel.
    std::optional<ConflictAnswer> standing;
    for (int i = 0; i < answers.size(); ++i) {
        const auto a = ConflictAnswer(answers[i]);
        if (a == ConflictAnswer::OverwriteAll || a == ConflictAnswer::SkipAll
            || a == ConflictAnswer::Cancel)
            standing = a;
    }
    for (const char *name : {"a", "b", "c"}) {
        const qsizetype at = asked.indexOf(QLatin1String(name));
        // In "overwrite all", a was asked and skipped, b was asked and replaced; c is not in
        // asked, so it takes the standing OverwriteAll and must be new.
        const ConflictAnswer a
            = at >= 0 ? ConflictAnswer(answers[at]) : standing.value_or(ConflictAnswer::Cancel);
        const bool replace = a == ConflictAnswer::Overwrite || a == ConflictAnswer::OverwriteAll;
        // The old contents start with "old" or "an old", so the first word tells whether the file
        // was replaced.
        QVERIFY2(readFile(target + u'/' + QLatin1String(name)).startsWith("new") == replace, name);
    }
    const bool cancelled = standing == ConflictAnswer::Cancel;
    QCOMPARE(r.cancelled, cancelled);
    // d is not at the target and raises no question, so every row that runs to its end must copy
    // it. After a cancel, nothing is said about d.
    if (!cancelled)
        QCOMPARE(readFile(target + QStringLiteral("/d")), QByteArray("new d"));
    QCOMPARE(leftovers(target), QStringList());
}

// --- files that cannot be copied -------------------------------------------------------------

void CopyJobsTest::fileErrors()
{
#ifdef Q_OS_WIN
    QSKIP("a FIFO and a name with a control byte need a POSIX file system");
#else
    // Two jobs, up and then down, each mixing files that cannot be copied with good ones. The bad
    // ones must be listed with a reason while the good ones still arrive.
    const auto s = faulty({QStringLiteral("--refuse-stor-in"), QStringLiteral("locked")});
    REQUIRE_SERVER(*s);
    // Up: a FIFO, a link to nothing, a folder whose stores the server refuses.
    const QString source = m_dir.filePath(QStringLiteral("errors-up"));
    writeRaw(source, "ok.txt", "fine");
    writeRaw(source, "locked/no.txt", "refused");
    writeRaw(source, "open/yes.txt", "fine too");
    // Opening a FIFO for reading blocks until somebody writes to it, so a job that treated it as a
    // file would hang here.
    QVERIFY(::mkfifo(QFile::encodeName(source + QStringLiteral("/fifo")).constData(), 0600) == 0);
    QVERIFY(
        ::symlink("nowhere", QFile::encodeName(source + QStringLiteral("/dangling")).constData())
        == 0);
    CopyPlan plan;
    plan.direction = CopyDirection::ToServer;
    plan.serverFolder = QStringLiteral("/up");
    plan.pcFolder = source;
    plan.wholeFolder = true;
    CopyResult r = runJob(*s, plan);
    QStringList failed = paths(r.failed);
    // Sorted because the order of failures depends on the walk through the folder and on which
    // connection finishes first.
    failed.sort();
    QCOMPARE(failed,
             (QStringList {QStringLiteral("dangling"), QStringLiteral("fifo"),
                           QStringLiteral("locked/no.txt")}));
    QVERIFY(r.failed.size() == 3);
    for (const CopyFailure &f : r.failed) {
        // The code of the server's refusal has to reach the reason the user sees.
        if (f.path == u"locked/no.txt")
            QVERIFY2(f.reason.contains(u"553"), qPrintable(f.reason));
    }
    QCOMPARE(r.copied, 2);
    QCOMPARE(readFile(s->root + QStringLiteral("/up/open/yes.txt")), QByteArray("fine too"));
    QCOMPARE(leftovers(s->root), QStringList());

    // Down: names that must not become local names, beside good ones.
    writeRaw(s->root, "down/good.txt", "good");
    // A legal name on the server's disk, but its control byte must keep it from becoming a local
    // name. The file in sub shows that the job goes on into other folders.
    writeRaw(s->root, "down/ctl\x01name", "control byte");
    writeRaw(s->root, "down/sub/also good", "good");
    const QString target = m_dir.filePath(QStringLiteral("errors-down"));
    plan = {};
    plan.serverFolder = QStringLiteral("/down");
    plan.pcFolder = target;
    plan.wholeFolder = true;
    r = runJob(*s, plan);
    QCOMPARE(paths(r.failed), QStringList {QStringLiteral("ctl\x01name")});
    QCOMPARE(r.copied, 2);
    QVERIFY(r.failed.front().reason.contains(u"Unsafe"));
    QCOMPARE(leftovers(target), QStringList());
#endif
}

// --- parallel connections --------------------------------------------------------------------

void CopyJobsTest::parallel_data()
{
    QTest::addColumn<int>("maxPerIp");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("used");
    // Three of the four connections are turned away. The job must finish all the files on the one
    // it has, and say that it was refused more.
    QTest::newRow("max_per_ip=1") << 1 << 4 << 1;
    QTest::newRow("max_per_ip=4") << 4 << 4 << 4;
}

void CopyJobsTest::parallel()
{
    QFETCH(int, maxPerIp);
    QFETCH(int, asked);
    QFETCH(int, used);
    // max_per_ip is vsftpd's limit on connections from one address, and all of a job's connections
    // come from the same one.
    const auto s = vsftpd("max_per_ip=" + QByteArray::number(maxPerIp) + "\n", false);
    REQUIRE_SERVER(*s);
    for (int i = 0; i < 40; ++i)
        writeRaw(s->root, "many/f" + QByteArray::number(i), randomBytes(3000, quint32(i)));
    run(QStringLiteral("chown"), {QStringLiteral("-R"), s->user, s->root});
    const QString target = m_dir.filePath(QStringLiteral("parallel%1").arg(maxPerIp));
    CopyPlan plan;
    plan.serverFolder = QStringLiteral("/many");
    plan.pcFolder = target;
    plan.wholeFolder = true;
    CopyOptions options;
    options.connections = asked;
    const CopyResult r = runJob(*s, plan, options);
    QVERIFY2(!r.error, qPrintable(errorName(r.error) + u' ' + r.reason));
    QCOMPARE(paths(r.failed), QStringList());
    QCOMPARE(r.copied, 40);
    QCOMPARE(r.connections, used);
    // With 1 used of 4 asked the flag must be set; with 4 of 4 it must not.
    QCOMPARE(r.connectionsRefused, used < asked);
    QVERIFY(snapshot(target) == snapshot(s->root + QStringLiteral("/many")));
}

// --- drops -----------------------------------------------------------------------------------

void CopyJobsTest::drops_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("resumes");
    QTest::addColumn<bool>("copied"); // the cut file
    QTest::addColumn<QString>("resumedWith"); // a command the resume must have used
    // cut("data", 3) gives --cut data --cuts 3: what is broken, and how many times.
    const auto cut = [](const char *how, int n) {
        return QStringList {QStringLiteral("--cut"), QLatin1String(how), QStringLiteral("--cuts"),
                            QString::number(n)};
    };
    const QStringList noRest {QStringLiteral("--no-rest")};
    const QStringList noAppe {QStringLiteral("--no-appe")};
    QTest::newRow("down, data cut once")
        << false << cut("data", 1) << 1 << true << QStringLiteral("REST");
    QTest::newRow("down, control cut once")
        << false << cut("control", 1) << 1 << true << QStringLiteral("REST");
    QTest::newRow("down, control cut 3 times")
        << false << cut("control", 3) << 3 << true << QStringLiteral("REST");
    QTest::newRow("down, stalled")
        << false << cut("stall", 1) << 1 << true << QStringLiteral("REST");
    // The three resumes are used up and the fourth cut ends the file, so resumes stays at 3 and
    // the file counts as failed. The row with 3 cuts is the last that succeeds.
    QTest::newRow("down, cut 4 times") << false << cut("control", 4) << 3 << false << QString();
    // Without REST the server cannot start in the middle. The file must still come whole, and no
    // particular command is asked for.
    QTest::newRow("down, no REST") << false << cut("control", 1) + noRest << 1 << true << QString();
    QTest::newRow("up, data cut once")
        << true << cut("data", 1) << 1 << true << QStringLiteral("SIZE");
    QTest::newRow("up, control cut 3 times")
        << true << cut("control", 3) << 3 << true << QStringLiteral("REST");
    QTest::newRow("up, cut 4 times") << true << cut("data", 4) << 3 << false << QString();
    QTest::newRow("up, no REST: APPE")
        << true << cut("control", 1) + noRest << 1 << true << QStringLiteral("APPE");
    // With neither REST nor APPE, two cuts must still end in a whole file after two resumes.
    QTest::newRow("up, neither") << true << cut("control", 2) + noRest + noAppe << 2 << true
                                 << QString();
}

// Breaks the transfer of one big file and checks that it is resumed and complete, or given up
// without a trace at the target, while the two small files beside it are copied either way.
void CopyJobsTest::drops()
{
    QFETCH(bool, up);
    QFETCH(QStringList, faults);
    QFETCH(int, resumes);
    QFETCH(bool, copied);
    QFETCH(QString, resumedWith);
    const QByteArray big = randomBytes(900000, 11);
    const auto s
        = faulty(faults
                 + QStringList {QStringLiteral("--cut-name"),
                                up ? QStringLiteral("~tavisk-*") : QStringLiteral("big.bin"),
                                QStringLiteral("--upload-size-hint"), QString::number(big.size())});
    REQUIRE_SERVER(*s);
    const QString pc = m_dir.filePath(QStringLiteral("drops%1").arg(++m_serial));
    const QString tree = up ? pc : s->root;
    writeRaw(tree, "d/big.bin", big);
    writeRaw(tree, "d/small.txt", "small");
    writeRaw(tree, "other.txt", "other");
    CopyPlan plan;
    plan.direction = up ? CopyDirection::ToServer : CopyDirection::ToPc;
    plan.serverFolder = QStringLiteral("/");
    plan.pcFolder = pc;
    plan.wholeFolder = true;
    CopyOptions options;
    options.connections = 1;
    // A stall shows only once the data time limit has run out.
    if (faults.contains(u"stall"))
        InternetSetTimeouts(m_session, {5000, 5000, 700});
    const CopyResult r = runJob(*s, plan, options);
    // The session is shared, so the limits go back at once, before a failing check can return from
    // the test and leave the short one in place.
    InternetSetTimeouts(m_session, kTimeouts);
    QCOMPARE(r.resumes, resumes);
    const QString target = (up ? s->root : pc) + QStringLiteral("/d/big.bin");
    if (copied) {
        QCOMPARE(paths(r.failed), QStringList());
        QVERIFY(readFile(target) == big);
    } else {
        QCOMPARE(paths(r.failed), QStringList {QStringLiteral("d/big.bin")});
        // A file that was given up must not be there under its real name, where it would pass for
        // a complete one.
        QVERIFY(!QFile::exists(target));
    }
    // d/small.txt and other.txt always arrive; d/big.bin makes three.
    QCOMPARE(r.copied, copied ? 3 : 2);
    if (!resumedWith.isEmpty())
        QVERIFY2(s->commands().contains(resumedWith), qPrintable(s->commands().join(u' ')));
    QCOMPARE(leftovers(pc), QStringList());
    // The server's side is checked only when the file got through; the PC must be free of
    // temporary files in either case.
    if (copied)
        QCOMPARE(leftovers(s->root), QStringList());
}

// --- cancel ----------------------------------------------------------------------------------

void CopyJobsTest::cancel_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("phase"); // CopyProgress::Phase at which to cancel
    using P = CopyProgress::Phase;
    // At this rate even a short listing takes long enough for the job to be caught in its listing
    // phase.
    QTest::newRow("listing") << false
                             << QStringList {QStringLiteral("--rate"), QStringLiteral("100")}
                             << int(P::Listing);
    QTest::newRow("making folders")
        << true << QStringList {QStringLiteral("--slow-mkd"), QStringLiteral("0.4")}
        << int(P::MakingFolders);
    // 800000 bytes at 400000 a second take about 2 s, which leaves time to cancel in the middle of
    // the file.
    QTest::newRow("mid-file down")
        << false << QStringList {QStringLiteral("--rate"), QStringLiteral("400000")}
        << int(P::Copying);
    QTest::newRow("mid-file up") << true
                                 << QStringList {QStringLiteral("--rate"), QStringLiteral("400000")}
                                 << int(P::Copying);
    // Minus one matches no phase, so tick never cancels; the answer to a conflict question does.
    QTest::newRow("asking") << false << QStringList() << -1;
}

// Cancels a job at a chosen point, then checks that no file counts as copied, no temporary file is
// left on either side, and the connection is either still in step or reported as dropped.
void CopyJobsTest::cancel()
{
    QFETCH(bool, up);
    QFETCH(QStringList, faults);
    QFETCH(int, phase);
    const auto s = faulty(faults);
    REQUIRE_SERVER(*s);
    const QString pc = m_dir.filePath(QStringLiteral("cancel%1").arg(++m_serial));
    const QString tree = up ? pc : s->root + QStringLiteral("/src");
    writeRaw(tree, "a/big.bin", randomBytes(800000, 5));
    writeRaw(tree, "b/c/other.bin", randomBytes(800000, 6));
    // A file already at the target makes the job ask, which is the only way to cancel in this row.
    if (phase < 0)
        writeRaw(pc, "a/big.bin", "already here");
    CopyPlan plan;
    plan.direction = up ? CopyDirection::ToServer : CopyDirection::ToPc;
    plan.serverFolder = up ? QStringLiteral("/dst") : QStringLiteral("/src");
    plan.pcFolder = pc;
    plan.wholeFolder = true;
    CopyOptions options;
    options.connections = 1;
    bool cancelled = false;
    const CopyResult r = runJob(
        *s, plan, options,
        [&](const ConflictQuestion &) {
            cancelled = true;
            return ConflictAnswer::Cancel;
        },
        [&](CopyJob &job) {
            const CopyProgress p = job.progress();
            // Cancels once, in the chosen phase. While copying it also waits for the first bytes,
            // so that the cancel falls inside a file and not ahead of it.
            if (!cancelled && int(p.phase) == phase
                && (p.phase != CopyProgress::Phase::Copying || p.bytesDone > 0)) {
                cancelled = true;
                job.cancel();
            }
        });
    QVERIFY(cancelled);
    QVERIFY(r.cancelled);
    QCOMPARE(r.copied, 0);
    QCOMPARE(leftovers(pc), QStringList());
    QCOMPARE(leftovers(s->root), QStringList());
    if (phase < 0)
        QCOMPARE(readFile(pc + QStringLiteral("/a/big.bin")), QByteArray("already here"));
    // The first connection is in step, or closed: never a reply taken for another's.
    HINTERNET first = m_open.back();
    if (FtpSetCurrentDirectory(first, QStringLiteral("/"))) {
        FindData d;
        HINTERNET find = FtpFindFirstFile(first, QStringLiteral("*"), d);
        QVERIFY(find);
        // The server's root holds one folder: dst, made by the job, or src, written by the test.
        // Another name would mean that the reply or the listing belonged to something the
        // cancelled job had asked for.
        QVERIFY2(QString::fromUtf16(d.cFileName) == (up ? u"dst" : u"src"),
                 qPrintable(s->commands().join(u' ')));
        InternetCloseHandle(find);
    } else {
        // If the job had to close the connection, using it must fail with this error and no other.
        QCOMPARE(GetLastError(), err::FtpDropped);
    }
}

// --- a file over 4 GiB -----------------------------------------------------------------------

void CopyJobsTest::overFourGiB()
{
    // Both sides in memory, one copy at a time: a file of holes costs no disk, its copy does.
    const QString shm = QStringLiteral("/dev/shm");
    if (kOnWindows || !QFileInfo(shm).isDir())
        SKIP_OR_FAIL_UNLESS(kOnWindows, QStringLiteral("no /dev/shm for the 4 GiB copies"));
    auto s = vsftpd({}, false);
    REQUIRE_SERVER(*s);
    QTemporaryDir mem(shm + QStringLiteral("/tavisk-copyjobs-XXXXXX"));
    QVERIFY(mem.isValid());
    // vsftpd's user has to get through this folder to the one served from inside it, and
    // QTemporaryDir lets only the owner in.
    QFile::setPermissions(mem.path(), QFileDevice::Permissions(0x7777));
    // 4294971393 bytes. A size or offset kept in 32 bits would wrap round to 4097, and the copy
    // would come out short.
    const qint64 size = (qint64(4) << 30) + 4097;
    // resize() leaves a hole that reads as zeros and takes no space. The four bytes written at the
    // very end show whether the last part of the file arrives in its place.
    const auto makeSparse = [&](const QString &path) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size - 4));
        QVERIFY(f.seek(size - 4));
        QVERIFY(f.write("tail") == 4);
    };
    const auto sameAsSparse = [&](const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() != size)
            return false;
        QByteArray chunk;
        // Reads 8 MiB at a time and stops short of the last four bytes: 512 full chunks, then one
        // of 4093. An empty read is a failure, since it would otherwise repeat without end.
        for (qint64 at = 0; at < size - 4; at += chunk.size()) {
            chunk = f.read(qMin<qint64>(8 << 20, size - 4 - at));
            if (chunk.isEmpty() || chunk.count('\0') != chunk.size())
                return false;
        }
        return f.read(4) == "tail";
    };
    const QString serverSide = s->root + QStringLiteral("/huge");
    QDir().mkpath(serverSide);
    makeSparse(serverSide + QStringLiteral("/sparse.bin"));
    run(QStringLiteral("chown"), {QStringLiteral("-R"), s->user, s->root});

    CopyPlan plan;
    plan.serverFolder = QStringLiteral("/huge");
    plan.pcFolder = mem.filePath(QStringLiteral("down"));
    plan.wholeFolder = true;
    CopyResult r = runJob(*s, plan);
    QCOMPARE(paths(r.failed), QStringList());
    QVERIFY(sameAsSparse(plan.pcFolder + QStringLiteral("/sparse.bin")));
    // The copy that came down has real zeros in memory, not holes; it has to go before the upload
    // makes another 4 GiB.
    QFile::remove(plan.pcFolder + QStringLiteral("/sparse.bin"));

    // Up, into a server whose folder is in memory as well.
    const QString upSource = mem.filePath(QStringLiteral("up"));
    QDir().mkpath(upSource);
    makeSparse(upSource + QStringLiteral("/sparse.bin"));
    // Stops the first server before the second starts. The assignment alone would start the new
    // one while the old was still running.
    s.reset();
    s = vsftpd({}, false, mem.filePath(QStringLiteral("served")));
    REQUIRE_SERVER(*s);
    plan = {};
    plan.direction = CopyDirection::ToServer;
    plan.serverFolder = QStringLiteral("/");
    plan.pcFolder = upSource;
    plan.wholeFolder = true;
    r = runJob(*s, plan);
    QVERIFY2(!r.error, qPrintable(r.reason));
    QCOMPARE(paths(r.failed), QStringList());
    QVERIFY(sameAsSparse(s->root + QStringLiteral("/sparse.bin")));
}

// --- ftpcat ----------------------------------------------------------------------------------

void CopyJobsTest::driver()
{
    const auto s = faulty({QStringLiteral("--rate"), QStringLiteral("300000")});
    REQUIRE_SERVER(*s);
    writeRaw(s->root, "t/a.bin", randomBytes(400000, 1));
    writeRaw(s->root, "t/sub/b.txt", "b");
    // Runs ftpcat against the server and gives its exit code, or -1 if it crashed. The password
    // goes through the environment, not the command line. With interruptAfterMs at zero or more,
    // the program is sent SIGINT after that time, as Ctrl+C would.
    const auto ftpcat
        = [&](const QStringList &args, QByteArray *err = nullptr, int interruptAfterMs = -1) {
              QProcess p;
              QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
              env.insert(QStringLiteral("FTP_PASSWORD"), s->password);
              p.setProcessEnvironment(env);
              p.start(QStringLiteral(FTPCAT_PATH),
                      QStringList {QStringLiteral("127.0.0.1"), QString::number(s->port), s->user}
                          + args);
              p.waitForStarted();
#ifndef Q_OS_WIN
              if (interruptAfterMs >= 0) {
                  QTest::qWait(interruptAfterMs);
                  ::kill(pid_t(p.processId()), SIGINT);
              }
#else
              Q_UNUSED(interruptAfterMs);
#endif
              p.waitForFinished(60000);
              if (err)
                  *err = p.readAllStandardError();
              return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
          };
    const QString target = m_dir.filePath(QStringLiteral("driver"));
    QByteArray err;
    QCOMPARE(ftpcat({QStringLiteral("get-tree"), QStringLiteral("/t"), target}, &err), 0);
    // About 1.3 s at that rate: one progress line or two, never one per file.
    QVERIFY2(err.count("ftpcat: ") >= 2 && err.count("files,") <= 3, err.constData());
    QCOMPARE(readFile(target + QStringLiteral("/sub/b.txt")), QByteArray("b"));

    // Already there: not replaced unless asked.
    writeRaw(target, "sub/b.txt", "changed");
    // Exit code 1 means that some files were not copied. With "skip" chosen, the same files left
    // alone are no failure, and the code is 0.
    QCOMPARE(ftpcat({QStringLiteral("get-tree"), QStringLiteral("/t"), target}, &err), 1);
    QVERIFY2(err.contains("not copied: sub/b.txt"), err.constData());
    QCOMPARE(ftpcat({QStringLiteral("get-tree"), QStringLiteral("/t"), target,
                     QStringLiteral("--on-conflict"), QStringLiteral("skip")},
                    &err),
             0);
    QCOMPARE(readFile(target + QStringLiteral("/sub/b.txt")), QByteArray("changed"));
    // The local "changed" now goes up over the server's "b", which shows that the option works for
    // uploads as well.
    QCOMPARE(ftpcat({QStringLiteral("put-tree"), target, QStringLiteral("/t"),
                     QStringLiteral("--on-conflict"), QStringLiteral("overwrite"),
                     QStringLiteral("--parallel"), QStringLiteral("1")},
                    &err),
             0);
    QCOMPARE(readFile(s->root + QStringLiteral("/t/sub/b.txt")), QByteArray("changed"));
    // Five connections are refused as a wrong argument, with a code of its own, 2.
    QCOMPARE(ftpcat({QStringLiteral("get-tree"), QStringLiteral("/t"), target,
                     QStringLiteral("--parallel"), QStringLiteral("5")}),
             2);

    if (kOnWindows)
        return;
    // Ctrl+C in the middle of a file: cancelled, nothing half-written left, 130.
    const QString again = m_dir.filePath(QStringLiteral("driver-interrupted"));
    // a.bin alone takes about 1.3 s at this rate, so 600 ms falls in the middle of it. 130 is the
    // shell's code for a program ended by SIGINT: 128 + 2.
    QCOMPARE(ftpcat({QStringLiteral("get-tree"), QStringLiteral("/t"), again}, &err, 600), 130);
    QCOMPARE(leftovers(again), QStringList());
    QVERIFY2(err.contains("not copied: a.bin"), err.constData());
}

// --- the commands a job sends, on every platform -------------------------------------------

namespace {

// What a job sends before its first file, answered: the login, the folder made current, its
// listing (those lines), binary type.
void startOfJob(ScriptedServer::Peer &p, const QByteArray &folder, QByteArrayView listing = {})
{
    // login() without UTF8. From here on each expect() fixes the next command, so a job that sends
    // one more, one fewer or in another order fails the script.
    p.login();
    p.expect("CWD " + folder);
    p.reply("250 ok");
    p.expect("PWD");
    p.reply("257 \"" + folder + "\" is current");
    p.passive();
    p.expect("LIST");
    p.acceptData();
    p.reply("150 listing");
    if (!listing.isEmpty())
        p.sendData(listing);
    // Closing the data connection is what ends the listing; the 226 after it confirms that it was
    // complete. An empty folder is a connection opened and closed with no bytes.
    p.closeData();
    p.reply("226 done");
    p.expect("TYPE I");
    p.reply("200 binary");
}

} // namespace

// The plan run as u/p on one connection to server: what went wrong, in its script or in the job
// (a file failed, fewer or more than `files` copied), or nothing.
QString CopyJobsTest::runScripted(ScriptedServer &server, const CopyPlan &plan, int files)
{
    HINTERNET c = InternetConnect(m_session, QStringLiteral("127.0.0.1"), server.port(),
                                  QStringLiteral("u"), QStringLiteral("p"));
    if (!c)
        return QStringLiteral("no connection");
    CopyOptions one;
    // ScriptedServer accepts a single client, so a second connection would never be answered.
    one.connections = 1;
    const CopyResult r = CopyJob(m_session, c, {}, one).run(plan);
    // Must come before finish(), which waits for the script: the script's last step is to wait for
    // QUIT, and with the connection still open that would only end with its time limit.
    InternetCloseHandle(c);
    QStringList wrong = server.finish();
    for (const CopyFailure &f : r.failed)
        wrong.append(QStringLiteral("%1 failed: %2").arg(f.path, f.reason));
    if (r.copied != files)
        wrong.append(QStringLiteral("%1 copied, not %2").arg(r.copied).arg(files));
    return wrong.join(u" | ");
}

// Fixes the exact order of commands for one download, one upload and two uploads in a row. Each
// part has its own server and script, and runScripted() returns an empty string when both the
// script and the job are satisfied.
void CopyJobsTest::scripted()
{
    // Down: one listing, then RETR sent before its data connection opens.
    ScriptedServer down([](ScriptedServer::Peer &p) {
        // The size in the listing, 6, is that of the "hello\n" sent further on.
        startOfJob(p, "/f", "-rw-r--r--   1 u  g        6 Dec 21 07:33 a.txt\r\n");
        p.passive();
        p.expect("RETR a.txt");
        p.acceptData();
        p.reply("150 sending");
        p.sendData("hello\n");
        p.closeData();
        p.reply("226 done");
        p.expect("QUIT");
    });
    const QString target = m_dir.filePath(QStringLiteral("scripted-down"));
    CopyPlan plan;
    plan.serverFolder = QStringLiteral("/f");
    plan.pcFolder = target;
    plan.wholeFolder = true;
    QCOMPARE(runScripted(down, plan, 1), QString());
    QCOMPARE(readFile(target + QStringLiteral("/a.txt")), QByteArray("hello\n"));

    // Up: a small file whole as soon as its data connection opens, then renamed.
    QByteArray stored;
    // The script writes stored on its own thread. The test reads it only after runScripted() has
    // joined that thread in finish(), so it needs no lock.
    ScriptedServer up([&](ScriptedServer::Peer &p) {
        startOfJob(p, "/u");
        p.passive();
        const QByteArray stor = p.readCommand();
        if (!stor.startsWith("STOR ~tavisk-") || !stor.endsWith(".tmp"))
            p.fail(QStringLiteral("not a store under a temporary name: ")
                   + QString::fromLatin1(stor));
        p.acceptData();
        p.reply("150 go on");
        // The upload has no length announced: the client closing the data connection is the end of
        // the file.
        stored = p.readDataToEnd();
        p.reply("226 stored");
        // The temporary name is the client's choice, so it is taken from the STOR line: mid(5)
        // drops "STOR " and leaves the name.
        p.expect("RNFR " + stor.mid(5));
        p.reply("350 and the new name?");
        p.expect("RNTO b.txt");
        p.reply("250 renamed");
        p.expect("QUIT");
    });
    const QString source = m_dir.filePath(QStringLiteral("scripted-up"));
    writeRaw(source, "b.txt", "bytes up");
    plan.direction = CopyDirection::ToServer;
    plan.serverFolder = QStringLiteral("/u");
    plan.pcFolder = source;
    QCOMPARE(runScripted(up, plan, 1), QString());
    QCOMPARE(stored, QByteArray("bytes up"));

    // Up, two files: the second's EPSV goes out once the server has closed its end of the
    // first's data connection, before the 226 that the server sends only after it.
    QByteArrayList storedTwo;
    QByteArrayList renamedTo;
    ScriptedServer upTwo([&](ScriptedServer::Peer &p) {
        startOfJob(p, "/u2");
        p.passive();
        for (int i = 0; i < 2; ++i) {
            if (!p.readCommand().startsWith("STOR ~tavisk-"))
                p.fail(QStringLiteral("not a store under a temporary name"));
            p.acceptData();
            p.reply("150 go on");
            storedTwo.append(p.readDataToEnd());
            // The client's end of the data is no sign that the server is done with the file.
            if (i == 0 && !p.quiet(200))
                p.fail(QStringLiteral("a command before the data connection closed"));
            p.closeData();
            // For the first file the next EPSV has to be here before the 226 is sent. A client
            // that waited for the 226 first would time out in expect() and fail the script. The
            // replies still go out in the order of the commands, 226 and then 229.
            if (i == 0 && p.expect("EPSV")) {
                p.reply("226 stored");
                // passive() would wait for another EPSV, and this one has been read already. The
                // listener must be open before the 229 names its port.
                const quint16 port = p.listenData();
                p.reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(port)
                        + "|)");
            } else {
                p.reply("226 stored");
            }
        }
        // Takes the renames in whatever order they come. readCommand() gives an empty string when
        // the client is gone or silent; that lands in the last branch and ends the loop.
        for (QByteArray command = p.readCommand(); command != "QUIT"; command = p.readCommand()) {
            if (command.startsWith("RNFR ")) {
                p.reply("350 and the new name?");
            } else if (command.startsWith("RNTO ")) {
                renamedTo.append(command.mid(5));
                p.reply("250 renamed");
            } else {
                p.fail(QStringLiteral("not a rename: ") + QString::fromLatin1(command));
                break;
            }
        }
    });
    const QString sourceTwo = m_dir.filePath(QStringLiteral("scripted-up-two"));
    writeRaw(sourceTwo, "c.txt", "first");
    writeRaw(sourceTwo, "d.txt", "second");
    plan.serverFolder = QStringLiteral("/u2");
    plan.pcFolder = sourceTwo;
    QCOMPARE(runScripted(upTwo, plan, 2), QString());
    // Which of the two files goes first is not part of the test, so both lists are sorted before
    // the comparison.
    std::sort(storedTwo.begin(), storedTwo.end());
    QCOMPARE(storedTwo, (QByteArrayList {"first", "second"}));
    std::sort(renamedTo.begin(), renamedTo.end());
    QCOMPARE(renamedTo, (QByteArrayList {"c.txt", "d.txt"}));
}

int main(int argc, char **argv)
{
    // QProcess and QTest::qWait() need an application object, so it is created before the tests
    // run.
    QCoreApplication app(argc, argv);
    CopyJobsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_copyjobs.moc"
