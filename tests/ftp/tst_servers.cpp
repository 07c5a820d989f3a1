// The client and its driver against real FTP servers on loopback: pyftpdlib, and vsftpd with and
// without UTF-8 names (vsftpd needs root for its local user and chroot).
#include "tst_servers.h"

#include "ftppeers.h"
#include "scriptedserver.h"
#include "skiporfail.h"
#include "testfiles.h"

#include "ftpclient/ftplib.h"
#include "ftpclient/names.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace ftplib;
using namespace peers;

namespace {

constexpr Timeouts kTimeouts {5000, 10000, 10000};
const QString kLinuxOnly = QStringLiteral("pyftpdlib and vsftpd are Linux peers; on Windows the "
                                          "scripted server tests the client");

// A name on the server's disk, as raw bytes, as the listing gives it and as it is shown.
struct OddName {
    // These bytes are the file's content too, as makeTree() writes them into it, so a download
    // that matches them proves that the right file was fetched.
    QByteArray raw;
    QString name;
    QString shown;
};

// Builds what the tests expect to find at the server's root. C is left empty on purpose of the
// later tests: refusals() lists it as an empty folder, so whatever puts a file there has to remove
// it again. The 3 << 20 bytes of default.xbe are 3 MiB, enough for a transfer to take many reads.
void makeTree(const QString &root, const QList<OddName> &odd)
{
    QDir d(root);
    d.mkpath(QStringLiteral("C"));
    d.mkpath(QStringLiteral("E/Apps"));
    writeFile(d.filePath(QStringLiteral("readme.txt")), "hello\n");
    writeFile(d.filePath(QStringLiteral("E/default.xbe")), randomBytes(3 << 20));
    writeFile(d.filePath(QStringLiteral("E/notes.txt")), "line one\nline two\n");
    for (const OddName &n : odd) {
        // Raw bytes, whatever the locale makes of them.
        const QByteArray path = QFile::encodeName(root) + "/" + n.raw;
        FILE *fp = std::fopen(path.constData(), "wb");
        if (fp) {
            std::fwrite(n.raw.constData(), 1, size_t(n.raw.size()), fp);
            std::fclose(fp);
        }
    }
}

// A listing entry cut down to what the tests compare. Servers may list a folder in any order, so
// both sides are sorted first; ordering by name alone is enough, since a folder holds a name once.
struct Listed {
    QString name;
    quint32 attributes;
    bool operator<(const Listed &o) const { return name < o.name; }
    bool operator==(const Listed &o) const { return name == o.name && attributes == o.attributes; }
};

// QCOMPARE finds this by argument-dependent lookup and prints a differing entry as
// name:attributes. The string is allocated by QTest::toString and Qt Test frees it.
char *toString(const Listed &l)
{
    return QTest::toString(QStringLiteral("%1:%2").arg(l.name).arg(l.attributes));
}

// Lists the connection's current folder, sorted by name. The error code goes to end on both paths,
// so the caller can tell a listing that ran to its end (NoMoreFiles) from one that broke off,
// whose entries up to then are still returned.
QList<Listed> listSorted(HINTERNET c, quint32 &end)
{
    QList<Listed> out;
    FindData d;
    HINTERNET find = FtpFindFirstFile(c, QStringLiteral("*.*"), d);
    if (!find) {
        end = GetLastError();
        return out;
    }
    // The first entry is already in d when the find handle comes back, hence the test at the
    // bottom of the loop.
    do
        out.append({QString::fromUtf16(d.cFileName), d.dwFileAttributes});
    while (InternetFindNextFile(find, d));
    // Read before the handle is closed, so that the code is the one that ended the loop and not
    // one left by the close.
    end = GetLastError();
    InternetCloseHandle(find);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// One peer with its login, its folder and its process. It stays in the list even when it cannot
// run: skip then holds the reason, port may still be 0, and every test that uses the entry has to
// look at skip before it connects.
struct ServersTest::Server {
    QString name;
    QString skip; // why it is not running
    QString user;
    QString password;
    quint16 port = 0;
    QString root;
    QList<OddName> odd;
    QProcess process;
};

// Constructor and destructor are defined here because Server is complete only from this point on,
// and destroying the owned servers needs the complete type.
ServersTest::ServersTest() = default;
ServersTest::~ServersTest() = default;

// Starts the servers once for the whole run. The tests share them and their folders, so what one
// test leaves on a server's disk is there for the next. A server that cannot start does not fail
// this step; it gets a skip text that its own rows report.
void ServersTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The servers' users must reach into the folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));

    // The returned reference stays good while further servers are added: the list holds pointers,
    // so when it grows the Server objects do not move.
    auto add = [&](const QString &name) -> Server & {
        auto s = std::make_unique<Server>();
        s->name = name;
        s->root = m_dir.filePath(name);
        QDir().mkpath(s->root);
        m_servers.push_back(std::move(s));
        return *m_servers.back();
    };

    // Has to be added first, since driver() takes the front of the list as pyftpdlib.
    Server &py = add(QStringLiteral("pyftpdlib"));
    py.user = QStringLiteral("u");
    py.password = QStringLiteral("p");
    // pyftpdlib shows names as UTF-8 and cannot serve bytes that are not.
    py.odd = {{"\xc3\xa9t\xc3\xa9.txt", QStringLiteral(u"été.txt"), QStringLiteral(u"été.txt")}};
    const QStringList probe = {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")};
    if (kOnWindows) {
        py.skip = kLinuxOnly;
    } else if (!run(QStringLiteral("/usr/bin/python3"), probe)) {
        py.skip = QStringLiteral("pyftpdlib is missing (apt-get install python3-pyftpdlib)");
    } else {
        makeTree(py.root, py.odd);
        py.port = unusedPort();
        // The -w switch gives the user write access, which the uploads, renames and deletes need.
        py.process.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(py.port), QStringLiteral("-w"), QStringLiteral("-d"),
                          py.root, QStringLiteral("-u"), py.user, QStringLiteral("-P"),
                          py.password});
        if (!waitForPort(py.port, py.process))
            py.skip = QStringLiteral("pyftpdlib did not start: ")
                + QString::fromLocal8Bit(py.process.readAllStandardError());
    }

    // Made once for both vsftpd servers, which share its user and password. An empty text means
    // that it is ready; any other is the reason why neither can run.
    const QString vsftpdSkip = m_vsftpd.make();
    for (const bool utf8 : {false, true}) {
        Server &v = add(utf8 ? QStringLiteral("vsftpd-utf8") : QStringLiteral("vsftpd"));
        v.user = m_vsftpd.user();
        v.password = m_vsftpd.password();
        // Raw bytes go out as they are on disk. Without UTF8 in FEAT they are kept as bytes, shown
        // as UTF-8 where they are valid UTF-8, else as Windows-1252.
        const auto esc = [](char16_t b) { return QChar(char16_t(0xDC00 + b)); };
        // The escape puts a byte b at U+DC00 + b, a lone surrogate that no valid UTF-8 decodes to,
        // so it can be turned back into the byte. With UTF8 on, only the byte that does not decode
        // is escaped: bad\xff.bin becomes bad, U+DCFF, .bin. With it off, every byte above ASCII
        // is, even in valid UTF-8: the two bytes C3 A9 of the first é become U+DCC3 U+DCA9, though
        // the name is still shown as été.txt.
        if (utf8)
            v.odd = {
                {"\xc3\xa9t\xc3\xa9.txt", QStringLiteral(u"été.txt"), QStringLiteral(u"été.txt")},
                {"bad\xff.bin", QStringLiteral("bad") + esc(0xFF) + QStringLiteral(".bin"),
                 QStringLiteral(u"badÿ.bin")}};
        else
            v.odd = {{"caf\xe9.txt", QStringLiteral("caf") + esc(0xE9) + QStringLiteral(".txt"),
                      QStringLiteral(u"café.txt")},
                     {"\xc3\xa9t\xc3\xa9.txt",
                      QString(esc(0xC3)) + esc(0xA9) + u't' + esc(0xC3) + esc(0xA9)
                          + QStringLiteral(".txt"),
                      QStringLiteral(u"été.txt")}};
        // Set after the entry was added, so the row still exists and reports its reason.
        if (kOnWindows) {
            v.skip = kLinuxOnly;
            continue;
        }
        if (!vsftpdSkip.isEmpty()) {
            v.skip = vsftpdSkip;
            continue;
        }
        makeTree(v.root, v.odd);
        // Comes after makeTree(), which creates everything as the test's own user; the login user
        // has to own the folders to upload, rename and delete in them.
        run(QStringLiteral("chown"), {QStringLiteral("-R"), v.user, v.root});
        v.port = unusedPort();
        const QString config = m_dir.filePath(v.name + QStringLiteral(".conf"));
        // vsftpd leaves ASCII conversion off unless both options are set. browseAndCopy() sends
        // and fetches text in ASCII mode and expects the line ends on either disk to be plain
        // newlines.
        writeFile(config,
                  m_vsftpd.config(v.port, v.root, utf8,
                                  "ascii_upload_enable=YES\nascii_download_enable=YES\n"));
        v.process.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
        if (!waitForPort(v.port, v.process))
            v.skip = QStringLiteral("vsftpd did not start: ")
                + QString::fromLocal8Bit(v.process.readAllStandardError());
    }
}

void ServersTest::cleanupTestCase()
{
    // The processes are ended before their files go, so no server is still working in a folder
    // that is being emptied. Servers that never started have nothing to kill, and removing a file
    // that was never made does no harm.
    for (const auto &s : m_servers) {
        if (s->process.state() != QProcess::NotRunning) {
            s->process.kill();
            s->process.waitForFinished(5000);
        }
        // A name that is not UTF-8 has no QString that QDir could remove it by.
        for (const OddName &n : s->odd)
            std::remove((QFile::encodeName(s->root) + "/" + n.raw).constData());
    }
    // Cleared before the vsftpd setup is removed, so no process object outlives the user it ran
    // for.
    m_servers.clear();
    m_vsftpd.remove();
}

// Adds one row per server, running or not. The row carries the index into the list, and the column
// name has to stay the same as the variable that server() fetches.
void ServersTest::addServerRows()
{
    QTest::addColumn<int>("server");
    for (std::size_t i = 0; i < m_servers.size(); ++i)
        QTest::newRow(qPrintable(m_servers[i]->name)) << int(i);
}

ServersTest::Server &ServersTest::server()
{
    QFETCH(int, server);
    return *m_servers[std::size_t(server)];
}

// Logs in to the server on loopback. A null password, unlike an empty one, means the server's own;
// refusals() passes a wrong one. The result is null on failure, with the reason in m_connectError.
HINTERNET ServersTest::connect(Server &s, const QString &password)
{
    HINTERNET session = InternetOpen(QStringLiteral("test"));
    InternetSetTimeouts(session, kTimeouts);
    HINTERNET c = InternetConnect(session, QStringLiteral("127.0.0.1"), s.port, s.user,
                                  password.isNull() ? s.password : password);
    // Saved before the session is closed, as the close may set a code of its own. The tests go on
    // using the connection after that, so it must not depend on the session handle staying open.
    const quint32 e = GetLastError();
    InternetCloseHandle(session);
    m_connectError = e;
    return c;
}

void ServersTest::browseAndCopy_data()
{
    addServerRows();
}

void ServersTest::browseAndCopy()
{
    Server &s = server();
    if (!s.skip.isEmpty())
        SKIP_OR_FAIL_UNLESS(kOnWindows, s.skip);
    HINTERNET c = connect(s);
    QVERIFY2(c, qPrintable(QString::number(m_connectError)));

    // The login folder, as the window shows it at connect.
    quint32 end = 0;
    QList<Listed> want = {{QStringLiteral("C"), kAttrDirectory},
                          {QStringLiteral("E"), kAttrDirectory},
                          {QStringLiteral("readme.txt"), kAttrNormal}};
    for (const OddName &n : s.odd) {
        want.append({n.name, kAttrNormal});
        QCOMPARE(names::shown(n.name), n.shown);
    }
    // The odd names were appended at the end, so the expected list needs the same sort as the
    // listing.
    std::sort(want.begin(), want.end());
    QCOMPARE(listSorted(c, end), want);
    // Equal entries alone would not show that the listing was complete; this code does.
    QCOMPARE(end, err::NoMoreFiles);

    // A name shown through its encoding goes back as its bytes.
    QTemporaryDir local;
    for (const OddName &n : s.odd) {
        // Each odd file is saved under this one plain name, over the one before, so the check is
        // about the remote name only. The last one stays and is counted in the folder check at the
        // end.
        const QString path = local.filePath(QStringLiteral("odd"));
        QVERIFY2(FtpGetFile(c, n.name, path, false, kFlagWriteThrough, kTransferBinary),
                 qPrintable(n.shown));
        QCOMPARE(readFile(path), n.raw);
    }

    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/E/")));
    QCOMPARE(listSorted(c, end),
             (QList<Listed> {{QStringLiteral("Apps"), kAttrDirectory},
                             {QStringLiteral("default.xbe"), kAttrNormal},
                             {QStringLiteral("notes.txt"), kAttrNormal}}));

    // Downloads overwrite, in both modes, and leave nothing else behind.
    const QString xbe = local.filePath(QStringLiteral("default.xbe"));
    // An older, shorter file with other bytes, so a download that kept or appended to it would
    // fail the comparison.
    QVERIFY(writeFile(xbe, "an older file"));
    QVERIFY(FtpGetFile(c, QStringLiteral("default.xbe"), xbe, false, kFlagWriteThrough,
                       kTransferBinary));
    QVERIFY(readFile(xbe) == readFile(s.root + QStringLiteral("/E/default.xbe")));
    const QString notes = local.filePath(QStringLiteral("notes.txt"));
    QVERIFY(FtpGetFile(c, QStringLiteral("notes.txt"), notes, false, kFlagWriteThrough,
                       kTransferAscii));
    QCOMPARE(readFile(notes), QByteArray("line one\nline two\n"));

    // Uploads into a subfolder, in both modes; the listing then shows them.
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/E/Apps")));
    const QString up = local.filePath(QStringLiteral("up.bin"));
    // 1,048,589 bytes: an odd length, so no buffer with a power-of-two size above one divides it
    // and the last piece sent is a short one.
    const QByteArray payload = randomBytes((1 << 20) + 13);
    QVERIFY(writeFile(up, payload));
    QVERIFY(FtpPutFile(c, up, QStringLiteral("up.bin"), kTransferBinary));
    QVERIFY(readFile(s.root + QStringLiteral("/E/Apps/up.bin")) == payload);
    const QString text = local.filePath(QStringLiteral("up.txt"));
    QVERIFY(writeFile(text, "x\ny\n"));
    QVERIFY(FtpPutFile(c, text, QStringLiteral("up.txt"), kTransferAscii));
    QCOMPARE(readFile(s.root + QStringLiteral("/E/Apps/up.txt")), QByteArray("x\ny\n"));
    QCOMPARE(listSorted(c, end),
             (QList<Listed> {{QStringLiteral("up.bin"), kAttrNormal},
                             {QStringLiteral("up.txt"), kAttrNormal}}));

    // A local name that is not UTF-8 is read and sent under its very bytes, where the server
    // keeps bytes as they come.
    if (s.name == QStringLiteral("vsftpd-utf8")) {
        QTemporaryDir rawDir;
        const QByteArray rawPath = QFile::encodeName(rawDir.path()) + "/raw\xfe.bin";
        FILE *fp = std::fopen(rawPath.constData(), "wb");
        QVERIFY(fp);
        std::fputs("raw", fp);
        std::fclose(fp);
        // Byte FE as the escape U+DC00 + FE = U+DCFE, the same form the listings give. It serves
        // as the local path and as the remote name, so both ways back to bytes are tested.
        const QString escaped = QStringLiteral("raw") + QChar(0xDCFE) + QStringLiteral(".bin");
        QVERIFY(FtpPutFile(c, rawDir.path() + u'/' + escaped, escaped, kTransferBinary));
        const QByteArray stored = QFile::encodeName(s.root) + "/E/Apps/raw\xfe.bin";
        fp = std::fopen(stored.constData(), "rb");
        QVERIFY2(fp, stored.constData());
        // Zeroed, and at most seven of the eight bytes are read, so the text is always terminated
        // for the QByteArray made from it below.
        char got[8] = {};
        std::fread(got, 1, sizeof got - 1, fp);
        std::fclose(fp);
        ::unlink(stored.constData());
        QCOMPARE(QByteArray(got), QByteArray("raw"));
    }

    // Hidden files are listed too, so that a temporary file left by any of the transfers would
    // show up as an extra entry. The order is QDir's default one, by name.
    QStringList files = QDir(local.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(
        files,
        (QStringList {QStringLiteral("default.xbe"), QStringLiteral("notes.txt"),
                      QStringLiteral("odd"), QStringLiteral("up.bin"), QStringLiteral("up.txt")}));
    QVERIFY(InternetCloseHandle(c));
}

void ServersTest::renameAndCancel_data()
{
    addServerRows();
}

// What the window's uploads and its Cancel rely on: a rename over the old file, a delete, and a
// connection still in step after a transfer is cancelled midway either way.
void ServersTest::renameAndCancel()
{
    Server &s = server();
    if (!s.skip.isEmpty())
        QSKIP(qPrintable(s.skip));
    HINTERNET c = connect(s);
    QVERIFY(c);
    QTemporaryDir local;
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/C")));
    const QString up = local.filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(up, "the new file"));
    // Written straight to the server's disk, so it belongs to the test's user and not to the login
    // user. The rename over it and the delete still work, because on Linux they need write access
    // to the folder, not to the file.
    QVERIFY(writeFile(s.root + QStringLiteral("/C/save.dat"), "the old file"));
    QVERIFY(FtpPutFile(c, up, QStringLiteral("~tavisk-0.tmp"), kTransferBinary));
    QVERIFY(FtpRenameFile(c, QStringLiteral("~tavisk-0.tmp"), QStringLiteral("save.dat")));
    QCOMPARE(readFile(s.root + QStringLiteral("/C/save.dat")), QByteArray("the new file"));
    QVERIFY(!QFile::exists(s.root + QStringLiteral("/C/~tavisk-0.tmp")));
    QVERIFY(!FtpRenameFile(c, QStringLiteral("none"), QStringLiteral("x")));
    // The code for a refusal by the server, as opposed to an error of the client's own. The delete
    // that follows shows that the connection is still usable.
    QCOMPARE(GetLastError(), err::ExtendedError);
    QVERIFY(FtpDeleteFile(c, QStringLiteral("save.dat")));
    QVERIFY(!QFile::exists(s.root + QStringLiteral("/C/save.dat")));

    // A big file (sparse on disk) and a cancel at the first byte that moves.
    const QString big = s.root + QStringLiteral("/C/big.bin");
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(512) << 20));
    }
    QVERIFY(QFile::copy(big, local.filePath(QStringLiteral("big.bin"))));
    // Both directions run on the same connection, so the upload also depends on the cancelled
    // download having been cleared up properly.
    for (const bool upload : {false, true}) {
        Progress progress;
        // A second thread is needed because the transfer blocks this one. It waits for the first
        // byte to be counted, so that the cancel comes while data is moving and not before the
        // transfer has begun.
        std::thread canceller([&] {
            while (progress.bytesDone() == 0)
                std::this_thread::yield();
            progress.cancel();
        });
        // Attaches the progress to this thread, where the transfer runs. It has to be detached
        // again, and the canceller joined, before progress goes out of scope at the end of the
        // round.
        setThreadProgress(&progress);
        const bool ok = upload
            ? FtpPutFile(c, local.filePath(QStringLiteral("big.bin")),
                         QStringLiteral("~tavisk-1.tmp"), kTransferBinary)
            : FtpGetFile(c, QStringLiteral("big.bin"), local.filePath(QStringLiteral("got.bin")),
                         false, 0, kTransferBinary);
        // Taken at once, before the calls below can change it.
        const quint32 error = GetLastError();
        setThreadProgress(nullptr);
        canceller.join();
        QVERIFY(!ok);
        QCOMPARE(error, err::OperationCancelled);
        // Probes whether commands and replies still match: a late reply to the abort, left unread,
        // would be taken for the answer to this command.
        QVERIFY2(FtpSetCurrentDirectory(c, QStringLiteral("/C")), upload ? "upload" : "download");
        if (upload)
            FtpDeleteFile(c, QStringLiteral("~tavisk-1.tmp")); // as the window does
    }
    QVERIFY(!QFile::exists(local.filePath(QStringLiteral("got.bin"))));
    // Polled for a while and not checked just once, so a file that disappears with a short delay
    // still passes.
    QTRY_VERIFY(!QFile::exists(s.root + QStringLiteral("/C/~tavisk-1.tmp")));
    // Leaves C empty again for refusals().
    QFile::remove(big);
    QVERIFY(InternetCloseHandle(c));
}

// Servers that answer an abort each their own way: pure-ftpd 426 then 451, and it may never
// answer a NOOP that comes while it aborts; aioftp answers a NOOP 502, before its 426 and 226
// when the NOOP comes with the ABOR. Neither, run from this test's own folder, is installed:
// pure-ftpd conflicts with vsftpd, so its Debian package is fetched and unpacked here.
namespace {

constexpr char kPeerUser[] = "tavisk";
constexpr char kPeerPassword[] = "cancel-test";

// Empty when it runs, else why not.
QString startPureFtpd(const QString &dir, const QString &root, quint16 port, QProcess &server)
{
    if (!isRoot())
        return QStringLiteral("pure-ftpd needs root (a chroot and another user); not root");
    QProcess fetch;
    fetch.setWorkingDirectory(dir);
    fetch.start(QStringLiteral("apt-get"),
                {QStringLiteral("download"), QStringLiteral("pure-ftpd")});
    if (!fetch.waitForFinished(120000) || fetch.exitCode() != 0)
        return QStringLiteral("apt-get download pure-ftpd failed: ")
            + QString::fromLocal8Bit(fetch.readAllStandardError());
    // The file name carries the package's version, so it is looked up by pattern.
    const QStringList debs = QDir(dir).entryList({QStringLiteral("pure-ftpd_*.deb")});
    const QString unpacked = dir + QStringLiteral("/pure-ftpd");
    if (debs.isEmpty()
        || !run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-x"), dir + u'/' + debs.first(), unpacked}))
        return QStringLiteral("the pure-ftpd package did not unpack");
    // A virtual user of its own, mapped to nobody, with the test's folder as its home.
    const QString passwd = dir + QStringLiteral("/pureftpd.passwd");
    const QString db = dir + QStringLiteral("/pureftpd.pdb");
    // pure-pw asks for the password and then for its repetition, so its input is the same line two
    // times.
    const QByteArray twice = QByteArray(kPeerPassword) + '\n' + kPeerPassword + '\n';
    // The order matters, and the chain stops at the first step that fails: the folder goes to uid
    // 65534, useradd writes the user to the passwd file, and mkdb compiles that file into the
    // database the server reads at login.
    if (!run(QStringLiteral("chown"), {QStringLiteral("65534:65534"), root})
        || !run(unpacked + QStringLiteral("/usr/bin/pure-pw"),
                {QStringLiteral("useradd"), QString::fromLatin1(kPeerUser), QStringLiteral("-u"),
                 QStringLiteral("65534"), QStringLiteral("-g"), QStringLiteral("65534"),
                 QStringLiteral("-d"), root, QStringLiteral("-f"), passwd},
                twice)
        || !run(unpacked + QStringLiteral("/usr/bin/pure-pw"),
                {QStringLiteral("mkdb"), db, QStringLiteral("-f"), passwd}))
        return QStringLiteral("pure-pw could not make the test's user");
    // -A confines every user to their home, -E refuses anonymous logins, -H skips host name
    // lookups and -p sets the range of passive ports.
    server.start(unpacked + QStringLiteral("/usr/sbin/pure-ftpd"),
                 {QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(port),
                  QStringLiteral("-l"), QStringLiteral("puredb:") + db, QStringLiteral("-A"),
                  QStringLiteral("-E"), QStringLiteral("-H"), QStringLiteral("-p"),
                  QStringLiteral("40000:49999")});
    return waitForPort(port, server) ? QString() : QStringLiteral("pure-ftpd did not start");
}

QString startAioftp(const QString &root, quint16 port, QProcess &server)
{
    // Tried first, so that a missing package gets its own message and is not reported as a server
    // that did not start.
    if (!run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import aioftp")}))
        return QStringLiteral("aioftp is missing (apt-get install python3-aioftp)");
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("aioftp"), QStringLiteral("-q"),
                  QStringLiteral("--user"), QString::fromLatin1(kPeerUser),
                  QStringLiteral("--pass"), QString::fromLatin1(kPeerPassword),
                  QStringLiteral("-d"), root, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--family"),
                  QStringLiteral("ipv4")});
    return waitForPort(port, server) ? QString() : QStringLiteral("aioftp did not start");
}

} // namespace

void ServersTest::cancelsKeepTheConnection_data()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("pure-ftpd") << QStringLiteral("pure-ftpd");
    QTest::newRow("aioftp") << QStringLiteral("aioftp");
}

void ServersTest::cancelsKeepTheConnection()
{
    QFETCH(QString, peer);
    if (kOnWindows)
        QSKIP("pure-ftpd and aioftp are Linux peers");
    QTemporaryDir dir;
    // QTemporaryDir makes a folder only its owner can enter, but pure-ftpd serves it as uid 65534,
    // which has to pass through it to reach root.
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
    const QString root = dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root));
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    const quint16 port = unusedPort();
    const QString problem = peer == QLatin1String("pure-ftpd")
        ? startPureFtpd(dir.path(), root, port, server)
        : startAioftp(root, port, server);
    // Set before the first way out below, so the server is also stopped when the test skips or a
    // check returns early. Being declared after server and dir, it runs before either is
    // destroyed.
    const auto stop = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished(5000);
    });
    if (!problem.isEmpty())
        SKIP_OR_FAIL(problem);

    HINTERNET session = InternetOpen(QStringLiteral("test"));
    InternetSetTimeouts(session, kTimeouts);
    HINTERNET c
        = InternetConnect(session, QStringLiteral("127.0.0.1"), port,
                          QString::fromLatin1(kPeerUser), QString::fromLatin1(kPeerPassword));
    QVERIFY2(c, qPrintable(errorName(GetLastError())));
    // Big enough that no upload ends before its cancel; sparse, so it costs no disk here.
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        // 1 << 30 bytes, that is 1 GiB.
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 30));
    }
    // Twenty cancels in a row on one connection, since the point within the transfer at which a
    // cancel lands differs from round to round and a reply left over from one round would upset
    // the next.
    for (int round = 0; round < 20; ++round) {
        Progress progress;
        std::thread canceller([&] {
            while (progress.bytesDone() == 0)
                std::this_thread::yield();
            progress.cancel();
        });
        setThreadProgress(&progress);
        const bool ok = FtpPutFile(c, big, QStringLiteral("part.bin"), kTransferBinary);
        const quint32 error = GetLastError();
        setThreadProgress(nullptr);
        canceller.join();
        QVERIFY(!ok);
        QCOMPARE(error, err::OperationCancelled);
        QVERIFY2(FtpSetCurrentDirectory(c, QStringLiteral("/")),
                 qPrintable(QStringLiteral("lost after cancel %1: %2")
                                .arg(round + 1)
                                .arg(errorName(GetLastError()))));
    }
    // Succeeds only if the file exists: a cancelled upload leaves its part on the server, and
    // removing it is up to the caller.
    QVERIFY(FtpDeleteFile(c, QStringLiteral("part.bin")));
    InternetCloseHandle(c);
    InternetCloseHandle(session);
}

void ServersTest::refusals_data()
{
    addServerRows();
}

// Goes through refusals one after another on one connection and checks each error code and, where
// the server replied, the reply's number. It relies on C being empty at the start.
void ServersTest::refusals()
{
    Server &s = server();
    if (!s.skip.isEmpty())
        SKIP_OR_FAIL_UNLESS(kOnWindows, s.skip);
    HINTERNET c = connect(s);
    QVERIFY(c);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("t"));

    // An empty folder: no handle, and the end code.
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/C")));
    FindData d;
    QVERIFY(!FtpFindFirstFile(c, QStringLiteral("*.*"), d));
    QCOMPARE(GetLastError(), err::NoMoreFiles);

    QVERIFY(!FtpSetCurrentDirectory(c, QStringLiteral("/nowhere")));
    QCOMPARE(GetLastError(), err::ExtendedError);
    quint32 code = 0;
    quint32 length = 0;
    // Without a buffer the call gives just the reply's number and the length of its text.
    InternetGetLastResponseInfo(&code, nullptr, &length);
    QCOMPARE(code, 550u);
    // The number and the space after it make four characters, so a longer text has words of the
    // server's in it.
    QVERIFY(length > 4);

    // The refused change of folder left the connection in C, which has no such file.
    QVERIFY(!FtpGetFile(c, QStringLiteral("missing.bin"), target, false, kFlagWriteThrough,
                        kTransferBinary));
    QCOMPARE(GetLastError(), err::ExtendedError);
    InternetGetLastResponseInfo(&code, nullptr, &length);
    QCOMPARE(code, 550u);
    // Neither the target nor a temporary file, hidden or not, may be left by the refused download.
    QVERIFY(QDir(local.path()).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));

#ifndef Q_OS_WIN
    // A pipe is refused at once, before anything is sent: opening it would wait for a writer.
    const QByteArray pipe = QFile::encodeName(local.filePath(QStringLiteral("pipe")));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    QVERIFY(!FtpPutFile(c, QFile::decodeName(pipe), QStringLiteral("pipe"), kTransferBinary));
    QCOMPARE(GetLastError(), err::AccessDenied);
    QVERIFY(!QFile::exists(s.root + QStringLiteral("/C/pipe")));
    ::unlink(pipe.constData());
#endif

    // Still in step after every refusal.
    QVERIFY(FtpSetCurrentDirectory(c, QStringLiteral("/")));
    QVERIFY(InternetCloseHandle(c));

    QVERIFY(!connect(s, QStringLiteral("wrong password")));
    QCOMPARE(m_connectError, err::LoginFailure);
    // connect() has closed its session by now, yet the server's reply to the login can still be
    // read.
    InternetGetLastResponseInfo(&code, nullptr, &length);
    QCOMPARE(code, 530u);
}

void ServersTest::driver()
{
    // pyftpdlib is enough to see the driver's output and exit codes.
    Server &s = *m_servers.front();
    if (!s.skip.isEmpty())
        SKIP_OR_FAIL_UNLESS(kOnWindows, s.skip);
    QTemporaryDir local;
    // Runs the command line driver against the server, fills out and errors with its two output
    // streams and returns its exit code. The password goes through the environment and not the
    // arguments; the rest of the environment is kept as it is.
    auto ftpcat = [&](const QStringList &args, const QString &password, QByteArray &out,
                      QByteArray &errors) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FTP_PASSWORD"), password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(FTPCAT_PATH),
                QStringList {QStringLiteral("127.0.0.1"), QString::number(s.port), s.user} + args);
        p.waitForFinished(30000);
        out = p.readAllStandardOutput();
        errors = p.readAllStandardError();
        return p.exitCode();
    };
    QByteArray out;
    QByteArray errors;
    QCOMPARE(ftpcat({QStringLiteral("ls"), QStringLiteral("/E")}, s.password, out, errors), 0);
    // The output ends in a newline, so the split gives an empty last piece, which sorts to the
    // front. The lines sort as text, so 128 comes before 16, as 2 is less than 6.
    QByteArrayList lines = out.split('\n');
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, (QByteArrayList {"", "128\tdefault.xbe", "128\tnotes.txt", "16\tApps"}));

    const QString got = local.filePath(QStringLiteral("notes.txt"));
    QCOMPARE(ftpcat({QStringLiteral("get"), QStringLiteral("/E"), QStringLiteral("notes.txt"), got,
                     QStringLiteral("ascii")},
                    s.password, out, errors),
             0);
    QCOMPARE(readFile(got), QByteArray("line one\nline two\n"));
    QCOMPARE(ftpcat({QStringLiteral("put"), QStringLiteral("/C"), got, QStringLiteral("n.txt")},
                    s.password, out, errors),
             0);
    QCOMPARE(readFile(s.root + QStringLiteral("/C/n.txt")), QByteArray("line one\nline two\n"));
    // The driver's upload is taken away again, so C is as empty as before.
    QFile::remove(s.root + QStringLiteral("/C/n.txt"));

    QCOMPARE(ftpcat({QStringLiteral("get"), QStringLiteral("/E"), QStringLiteral("none"), got},
                    s.password, out, errors),
             1);
    // The message has to name the failed call, the client's error number and the server's own
    // reply code.
    QVERIFY2(errors.contains("FtpGetFile") && errors.contains("12003") && errors.contains("550"),
             errors.constData());

    // A refused login names the step; the password shows nowhere.
    const QString secret = QStringLiteral("s3cret-never-shown");
    // No folder is needed here, as the login fails before anything is listed.
    QCOMPARE(ftpcat({QStringLiteral("ls")}, secret, out, errors), 1);
    QVERIFY2(errors.contains("InternetConnect") && errors.contains("12015"), errors.constData());
    QVERIFY(!out.contains(secret.toLatin1()) && !errors.contains(secret.toLatin1()));
}
