// The settings file against real files, and the password against a real Secret Service.

#include "caughtnotices.h"
#include "settings/credentialstore.h"
#include "settings/settingsfile.h"
#include "skiporfail.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
// wincred.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <string>
#else
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>
#endif

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A record as the file must hold it, built here by hand.
QByteArray record16(quint16 first, const QByteArray &text = {}, char filler = '\0')
{
    // The number is stored low byte first, so 300 (0x012C) becomes 2C 01. The filler takes up the
    // rest of the 128 bytes. A filler other than zero shows whether a read looks past the text or
    // a write leaves old bytes behind.
    QByteArray r;
    r.append(char(first & 0xFF)).append(char(first >> 8)).append(text);
    return r + QByteArray(SettingsFile::kRecordLength - r.size(), filler);
}

QByteArray textRecord(const QByteArray &text, char filler = '\0')
{
    return record16(quint16(text.size()), text, filler);
}

QByteArray intRecord(qint16 value, char filler = '\0')
{
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
    return record16(quint16(value), {}, filler);
}

// Records 1 to 6 as the configuration dialog leaves them.
QByteArray sixRecords(char filler = '\0')
{
    // Six records of 128 bytes make 768. The sixth has length 0, since a password that the store
    // holds must not be in the file.
    return textRecord("192", filler) + textRecord("168", filler) + textRecord("0", filler)
        + textRecord("10", filler) + textRecord("user", filler) + textRecord({}, filler);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // The placeholder matches no expected contents, so a file that fails to open shows up as a
    // readable difference and not as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot be read>");
}

// QVERIFY2 and QCOMPARE return from this helper only. A failure is recorded, but the calling test
// goes on to its next line.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The store's key for the file at path: the user name and address it holds.
QString keyOf(const QString &path)
{
    return SettingsFile(path).credentialKey();
}

#ifdef Q_OS_WIN
// The store's entry as the Credential Manager itself gives it.
QString lookedUp(const QString &path)
{
    const std::wstring target = (credentialstore::kService + u'/' + keyOf(path)).toStdWString();
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found))
        return QString();
    const QString password
        = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(found->CredentialBlob),
                                  int(found->CredentialBlobSize / sizeof(wchar_t)));
    CredFree(found);
    return password;
}
#else
// The store's entry as the Secret Service's own tool finds it (Qt Keychain's attributes).
QString lookedUp(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("server"), credentialstore::kService,
             QStringLiteral("user"), keyOf(path)});
    if (!p.waitForFinished(10000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput());
}
#endif

QString canonicalPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// As a window reads it: blocking, or by the answer that comes later from the event loop.
QString readPassword(const SettingsFile &file, bool later)
{
    if (!later)
        return file.ReadPassword();
    QObject receiver;
    std::optional<QString> answer;
    file.ReadPasswordLater(&receiver, [&answer](const QString &password) { answer = password; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000))
        return QStringLiteral("<no answer>");
    return *answer;
}

bool inChild()
{
    // passesAlone() sets the variable. Tests that need a special environment use it to tell the
    // starting half from the half that does the checking, and cleanup() uses it to leave the store
    // alone.
    return qEnvironmentVariableIsSet("TAVISK_TEST_CHILD");
}

// Runs one test function of this program again, alone, in a process with the environment
// given: for cases that need a session bus of their own, or none.
bool passesAlone(const char *function, QProcessEnvironment env)
{
    // The flag stops the child from starting another child. It also survives the exec in main(),
    // because the environment is passed on.
    env.insert(QStringLiteral("TAVISK_TEST_CHILD"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    // Both output streams are merged, so the warning below can show the child's whole log with one
    // readAll().
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    const bool finished = p.waitForFinished(120000);
    if (!finished)
        p.kill();
    // Three things must hold: it ended in time, it did not crash, and Qt Test returned 0. The exit
    // status also catches a crash after the last check, which storeThatDoesNotAnswer() depends on.
    const bool passed = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!passed)
        qWarning().noquote() << "child" << function << "failed:\n" << p.readAll();
    return passed;
}

// Counts the ticks of a 0 ms timer on this thread: a nested event loop anywhere would add some.
class Ticker
{
public:
    Ticker()
    {
        // An interval of 0 fires whenever the event loop runs, so even a short nested loop raises
        // the count. Code that blocks without an event loop leaves it as it was.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++ticks; });
        m_timer.start();
    }
    int ticks = 0;

private:
    QTimer m_timer;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("ip.dat"));
    }
    void cleanup()
    {
        if (!inChild())
            credentialstore::removePassword(keyOf(m_path));
        m_dir.reset();
    }

    void firstAccessCreatesAnEmptyFile()
    {
        CaughtNotices notices;
        QCOMPARE(SettingsFile(m_path).ReadText(1), QString());
        QCOMPARE(QFileInfo(m_path).size(), 0);
        QCOMPARE(SettingsFile(m_path).ReadInteger(7), 0);
        QCOMPARE(SettingsFile(m_path).ReadPassword(), QString());
        QCOMPARE(QFileInfo(m_path).size(), 0);
        QVERIFY(notices.isEmpty());
    }

    void theDialogsSaveGivesSixRecords()
    {
        CaughtNotices notices;
        const SettingsFile file(m_path);
        const QStringList texts {QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"),
                                 QStringLiteral("10"), QStringLiteral("user")};
        for (int i = 0; i < texts.size(); ++i)
            file.WriteText(i + 1, texts[i]);
        file.WritePassword(QStringLiteral("secret"));

        QCOMPARE(contents(m_path), sixRecords());
        QStringList address;
        for (int record = 1; record <= 4; ++record)
            address << file.ReadText(record);
        QCOMPARE(address.join(QLatin1Char('.')), QStringLiteral("192.168.0.10"));
        QCOMPARE(file.ReadInteger(7), 0);
        QCOMPARE(file.ReadPassword(), QStringLiteral("secret"));
        QVERIFY(notices.isEmpty());
    }

    void writesTouchOnlyTheirRecord_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("record");
        QTest::addColumn<QVariant>("value"); // a string for WriteText, a number for WriteInteger
        QTest::addColumn<QByteArray>("after");

        // With 0xAA as filler, a write that strays into a neighbouring record changes bytes that
        // zeros would have hidden.
        const QByteArray six = sixRecords('\xAA');
        QTest::newRow("skin after records 1-6") << six << 7 << QVariant(1) << six + intRecord(1);
        QTest::newRow("negative skin") << six << 7 << QVariant(-2) << six + record16(0xFFFE);
        // Record 7 starts at 6 * 128 = 768, so the six records before it are filled with zeros and
        // read as empty.
        QTest::newRow("skin into an empty file")
            << QByteArray() << 7 << QVariant(1) << QByteArray(768, '\0') + intRecord(1);
        // Bytes 128 and 129 are the start of record 2 and give a length of 0x7878, far above 126.
        // Padding cannot make that readable, so the two bytes stay and 126 zeros complete the
        // record up to offset 256.
        QTest::newRow("after part of a record")
            << QByteArray(130, 'x') << 3 << QVariant(u"ab"_s)
            << QByteArray(130, 'x') + QByteArray(126, '\0') + textRecord("ab");
        // Zeros after a record the file ends in must not make its cut-off text readable.
        QTest::newRow("after a text cut short")
            << QByteArray("\x05\x00"
                          "abc",
                          5)
            << 3 << QVariant(u"ab"_s) << QByteArray(256, '\0') + textRecord("ab");
        // The single 03 is half a length. A zero behind it would turn it into a valid length of 3,
        // so the byte is cleared as well and record 1 becomes 128 zeros.
        QTest::newRow("after one byte of a record")
            << QByteArray("\x03", 1) << 2 << QVariant(u"ab"_s)
            << QByteArray(128, '\0') + textRecord("ab");
        QTest::newRow("inside a longer file")
            << QByteArray(896, '\xAA') << 2 << QVariant(u"ab"_s)
            << QByteArray(128, '\xAA') + textRecord("ab") + QByteArray(640, '\xAA');
        // A length of 300 cannot be right, but a write does not need the old record. It replaces
        // all 128 bytes, and the 0xAA filler gives way to zeros.
        QTest::newRow("over a damaged record")
            << record16(300, "abc", '\xAA') + textRecord("x") << 1 << QVariant(u"192"_s)
            << textRecord("192") + textRecord("x");
        // Record 5 covers bytes 512 to 639. An empty text still writes the whole record, so
        // nothing of "user" is left after the new length 0.
        QTest::newRow("empty text")
            << six << 5 << QVariant(QString()) << six.first(512) + textRecord({}) + six.sliced(640);
    }
    void writesTouchOnlyTheirRecord()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, record);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, after);
        put(m_path, before);

        const SettingsFile file(m_path);
        // The type of the value picks the pair of calls: a string goes through WriteText and
        // ReadText, a number through WriteInteger and ReadInteger.
        if (value.typeId() == QMetaType::QString) {
            file.WriteText(record, value.toString());
            QCOMPARE(file.ReadText(record), value.toString());
        } else {
            file.WriteInteger(record, qint16(value.toInt()));
            QCOMPARE(file.ReadInteger(record), value.toInt());
        }
        QCOMPARE(contents(m_path), after);
    }

    void missingAndDamagedRecords_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("record");
        QTest::addColumn<QVariant>("expected"); // a string from ReadText, a number from ReadInteger

        const QByteArray six = sixRecords();
        QTest::newRow("empty file") << QByteArray() << 1 << QVariant(QString());
        QTest::newRow("skin of a 768-byte file") << six << 7 << QVariant(0);
        QTest::newRow("one byte of the skin") << six + '\x01' << 7 << QVariant(0);
        QTest::newRow("half a length") << QByteArray("\x03", 1) << 1 << QVariant(QString());
        QTest::newRow("length 127")
            << record16(127, QByteArray(126, 'a')) << 1 << QVariant(QString());
        QTest::newRow("length 65535") << record16(0xFFFF, "abc") << 1 << QVariant(QString());
        QTest::newRow("text past the end") << QByteArray("\x05\x00"
                                                         "abc",
                                                         5)
                                           << 1 << QVariant(QString());
        QTest::newRow("text to the very end") << QByteArray("\x03\x00"
                                                            "abc",
                                                            5)
                                              << 1 << QVariant(u"abc"_s);
        QTest::newRow("zeros of a gap")
            << QByteArray(256, '\0') + textRecord("x") << 2 << QVariant(QString());
        QTest::newRow("garbage filler") << textRecord("192", '\xFF') << 1 << QVariant(u"192"_s);
        QTest::newRow("garbage after a number") << six + intRecord(1, 'U') << 7 << QVariant(1);
        QTest::newRow("garbage after a damaged record")
            << record16(200, "junk", '\xFF') + textRecord("168") << 2 << QVariant(u"168"_s);
    }
    void missingAndDamagedRecords()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, record);
        QFETCH(QVariant, expected);
        put(m_path, file);

        CaughtNotices notices;
        if (expected.typeId() == QMetaType::QString)
            QCOMPARE(SettingsFile(m_path).ReadText(record), expected.toString());
        else
            QCOMPARE(SettingsFile(m_path).ReadInteger(record), expected.toInt());
        QCOMPARE(contents(m_path), file); // reading never changes the file
        QVERIFY(notices.isEmpty());
    }

    void textInTheAnsiCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("ASCII") << u"admin"_s << QByteArray("admin") << u"admin"_s;
        QTest::newRow("Latin-1") << u"café"_s << QByteArray("caf\xE9") << u"café"_s;
        // These three lie in the range 0x80 to 0x9F, where Windows-1252 has letters and signs but
        // Latin-1 has control codes. A Latin-1 conversion would fail here.
        QTest::newRow("Windows-1252 only") << u"€–Ÿ"_s << QByteArray("\x80\x96\x9F") << u"€–Ÿ"_s;
        QTest::newRow("Greek") << u"Ωmega"_s << QByteArray("?mega") << u"?mega"_s;
        QTest::newRow("CJK") << u"日本"_s << QByteArray("??") << u"??"_s;
        // The emoji is two UTF-16 units but becomes a single question mark, so the QString of size
        // 4 is stored in 3 bytes.
        QTest::newRow("outside the BMP") << u"a😀b"_s << QByteArray("a?b") << u"a?b"_s;
    }
    void textInTheAnsiCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, readBack);

        const SettingsFile file(m_path);
        // The length is counted in stored bytes, not in QString units. Callers need that number to
        // see whether a text fits its record.
        QCOMPARE(SettingsFile::encodedLength(text), stored.size());
        file.WriteText(1, text);
        QCOMPARE(contents(m_path), textRecord(stored));
        QCOMPARE(file.ReadText(1), readBack);
    }

    void everyByteSurvivesReadAndWrite()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // The 256 byte values do not fit one record, so they are split 126 + 126 + 4 over records
        // 1 to 3. They include zero and the five values that Windows-1252 leaves undefined, and
        // those too must come back as the same byte.
        const QByteArray before = textRecord(all.first(126)) + textRecord(all.sliced(126, 126))
            + textRecord(all.sliced(252));
        put(m_path, before);

        const SettingsFile file(m_path);
        // Reading and writing back what was read must change nothing, or a save without edits
        // would slowly spoil texts that an old program left.
        for (int record = 1; record <= 3; ++record)
            file.WriteText(record, file.ReadText(record));
        QCOMPARE(contents(m_path), before);
    }

    void longTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("encoded");
        QTest::addColumn<QByteArray>("stored");

        QTest::newRow("126 bytes fit")
            << QString(126, u'a') << qsizetype(126) << QByteArray(126, 'a');
        // Callers refuse longer texts; the writer still never lets one overflow its record.
        QTest::newRow("127 bytes") << QString(127, u'a') << qsizetype(127) << QByteArray(126, 'a');
        // 125 letters and two emojis encode to 127 bytes, one too many. The cut keeps 125 letters
        // and one question mark, so a pair counts as one unit and is not split in half.
        QTest::newRow("cut before a pair")
            << QString(125, u'a') + u"😀😀"_s << qsizetype(127) << QByteArray(125, 'a') + '?';
        QTest::newRow("very long")
            << QString(10000, u'b') << qsizetype(10000) << QByteArray(126, 'b');
        // 200 emojis are 400 UTF-16 units but 200 stored bytes, of which the first 126 are kept.
        QTest::newRow("very long in pairs")
            << u"😀"_s.repeated(200) << qsizetype(200) << QByteArray(126, '?');
    }
    void longTexts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, encoded);
        QFETCH(QByteArray, stored);
        // The neighbour's filler of 0x55 differs from the zeros a write leaves, so even one byte
        // too many would change it.
        const QByteArray neighbour = textRecord("next", '\x55');
        put(m_path, QByteArray(128, '\x55') + neighbour);

        // The full length is reported although the writer keeps at most 126 bytes. Were the result
        // capped, a caller could not notice that a text is too long.
        QCOMPARE(SettingsFile::encodedLength(text), encoded);
        SettingsFile(m_path).WriteText(1, text);
        QCOMPARE(contents(m_path), textRecord(stored) + neighbour);
        QCOMPARE(SettingsFile(m_path).ReadText(1).size(), stored.size());
    }

    // As root, permissions stop nothing: a folder in the file's place, or a missing folder.
    void fileThatCannotBeOpened_data()
    {
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::newRow("a folder in its place") << true;
        QTest::newRow("under a missing folder") << false;
    }
    void fileThatCannotBeOpened()
    {
        QFETCH(bool, folderInItsPlace);
        const QString path
            = folderInItsPlace ? m_path : m_dir->filePath(QStringLiteral("missing/ip.dat"));
        if (folderInItsPlace)
            QVERIFY(QDir().mkdir(path));

        CaughtNotices notices;
        const SettingsFile file(path);
        const auto forget = qScopeGuard([&] { credentialstore::removePassword(keyOf(path)); });
        QCOMPARE(file.ReadText(1), QString());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].kind, CaughtNotices::Kind::FileUnwritable);
        QCOMPARE(notices[0].path, QDir::toNativeSeparators(path));

        file.WriteText(1, u"192"_s);
        file.WriteText(4, u"10"_s);
        file.WriteInteger(7, 1);
        file.WritePassword(u"secret"_s); // the store takes it; record 6 stays in memory
        // Later readers of the same file, as the remote window, get what was saved.
        const SettingsFile later(path);
        QCOMPARE(later.ReadText(1), u"192"_s);
        QCOMPARE(later.ReadText(2), QString());
        QCOMPARE(later.ReadText(4), u"10"_s);
        QCOMPARE(later.ReadInteger(7), 1);
        QCOMPARE(later.ReadPassword(), u"secret"_s);
        QCOMPARE(notices.size(), 1); // once per run
        QCOMPARE(QFileInfo(path).isFile(), false);
    }

    void fileThatCanOnlyBeRead()
    {
        put(m_path, sixRecords());
        // Root may not write an immutable file either; a plain user only needs the mode.
#ifdef Q_OS_WIN
        const bool root = false;
#else
        const bool root = geteuid() == 0;
#endif
        const QStringList flag {QStringLiteral("+i"), m_path};
        if (root && QProcess::execute(QStringLiteral("chattr"), flag) != 0)
            SKIP_OR_FAIL(QStringLiteral("chattr +i is refused here (no CAP_LINUX_IMMUTABLE)"));
        const auto unlock = qScopeGuard([&] {
            if (root)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        });
        QFile(m_path).setPermissions(QFileDevice::ReadOwner);
        if (QFile probe(m_path); probe.open(QIODevice::ReadWrite))
            QSKIP("this user may write a read-only file here (Wine running as root)");

        CaughtNotices notices;
        const SettingsFile file(m_path);
        QCOMPARE(file.ReadText(1), u"192"_s);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].kind, CaughtNotices::Kind::FileUnwritable);
        QCOMPARE(notices[0].path, QDir::toNativeSeparators(m_path));
        file.WriteText(1, u"10"_s);
        file.WriteInteger(7, 1);
        QCOMPARE(file.ReadText(1), u"10"_s);
        QCOMPARE(file.ReadText(2), u"168"_s);
        QCOMPARE(file.ReadInteger(7), 1);
        QCOMPARE(contents(m_path), sixRecords());
        QCOMPARE(notices.size(), 1);
    }

    void passwordRoundTrip()
    {
        CaughtNotices notices;
        const SettingsFile file(m_path);
        QCOMPARE(file.ReadPassword(), QString());

        file.WritePassword(u"s3cret €"_s);
        QCOMPARE(file.ReadPassword(), u"s3cret €"_s);
        QCOMPARE(lookedUp(m_path), u"s3cret €"_s);
        QCOMPARE(contents(m_path), QByteArray(768, '\0')); // record 6 empty, nothing in clear

        file.WritePassword(u"second"_s);
        QCOMPARE(SettingsFile(m_path).ReadPassword(), u"second"_s);
        QVERIFY(notices.isEmpty());
    }

    // The entry belongs to the console's address and user name, not to the folder: a folder
    // that moves, or a copy elsewhere, finds it; another user name or address does not.
    void passwordFollowsTheConsoleNotTheFolder_data()
    {
        QTest::addColumn<bool>("later"); // as the dialog reads it, without waiting
        QTest::newRow("read at once") << false;
        QTest::newRow("read later") << true;
    }
    void passwordFollowsTheConsoleNotTheFolder()
    {
        QFETCH(bool, later);
        CaughtNotices notices;
        const QString first = m_dir->filePath(u"first"_s);
        QVERIFY(QDir().mkpath(first));
        put(first + u"/ip.dat"_s, sixRecords());
        SettingsFile(first + u"/ip.dat"_s).WritePassword(u"pw"_s);

        const QString moved = m_dir->filePath(u"moved"_s);
        QVERIFY(QDir().rename(first, moved));
        const SettingsFile file(moved + u"/ip.dat"_s);
        QCOMPARE(readPassword(file, later), u"pw"_s);
        QCOMPARE(lookedUp(file.path()), u"pw"_s);
        QCOMPARE(keyOf(file.path()), u"user@192.168.0.10"_s);

        QTemporaryDir other;
        const QString copy = other.filePath(u"ip.dat"_s);
        put(copy, sixRecords());
        QCOMPARE(readPassword(SettingsFile(copy), later), u"pw"_s);
        SettingsFile(copy).WriteText(5, u"someone else"_s);
        QCOMPARE(readPassword(SettingsFile(copy), later), QString());
        SettingsFile(copy).WriteText(5, u"user"_s);
        SettingsFile(copy).WriteText(4, u"11"_s);
        QCOMPARE(readPassword(SettingsFile(copy), later), QString());
        QVERIFY(notices.isEmpty());
        credentialstore::removePassword(keyOf(file.path()));
    }

    // An entry an earlier version made under the file's path moves to the new key at the first
    // read, and is found there after the folder moves; nothing stays under the path.
    void entryUnderTheFormerKeyMovesOnce_data()
    {
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("ahead"); // the read ahead at start-up, taken over
        QTest::newRow("read at once") << false << false;
        QTest::newRow("read at once, after a read ahead") << false << true;
        QTest::newRow("read later") << true << false;
        QTest::newRow("read later, after a read ahead") << true << true;
    }
    void entryUnderTheFormerKeyMovesOnce()
    {
        QFETCH(bool, later);
        QFETCH(bool, ahead);
        CaughtNotices notices;
        const QString first = m_dir->filePath(u"first"_s);
        QVERIFY(QDir().mkpath(first));
        const QString path = first + u"/ip.dat"_s;
        put(path, sixRecords());
        const QString former = SettingsFile::formerCredentialKey(path);
        QCOMPARE(former, canonicalPath(path));
        QCOMPARE(credentialstore::writePassword(former, u"old pw"_s).status,
                 credentialstore::Status::Ok);
        const auto forget = qScopeGuard([&] { credentialstore::removePassword(former); });

        const SettingsFile file(path);
        if (ahead)
            file.ReadPasswordAhead();
        QCOMPARE(readPassword(file, later), u"old pw"_s);
        QCOMPARE(lookedUp(path), u"old pw"_s);
        QCOMPARE(credentialstore::readPassword(former).status, credentialstore::Status::NotFound);

        const QString moved = m_dir->filePath(u"moved"_s);
        QVERIFY(QDir().rename(first, moved));
        QCOMPARE(readPassword(SettingsFile(moved + u"/ip.dat"_s), later), u"old pw"_s);
        QCOMPARE(contents(moved + u"/ip.dat"_s), sixRecords());
        QVERIFY(notices.isEmpty());
        credentialstore::removePassword(keyOf(moved + u"/ip.dat"_s));
    }

    // A save under another address or user name takes the entry of the pair it replaces.
    void saveUnderANewKeyRemovesTheOldEntry()
    {
        CaughtNotices notices;
        put(m_path, sixRecords());
        const SettingsFile file(m_path);
        file.WritePassword(u"pw"_s);
        const QString oldKey = keyOf(m_path);
        QCOMPARE(file.ReadPassword(), u"pw"_s);

        file.WriteText(5, u"renamed"_s);
        file.WritePassword(u"pw"_s);
        QCOMPARE(keyOf(m_path), u"renamed@192.168.0.10"_s);
        QCOMPARE(lookedUp(m_path), u"pw"_s);
        QCOMPARE(credentialstore::readPassword(oldKey).status, credentialstore::Status::NotFound);
        QVERIFY(notices.isEmpty());
    }

    void legacyPasswordMovesOnSave()
    {
        const QByteArray five = sixRecords().first(640);
        put(m_path, five + textRecord("old pw", '\x33'));
        CaughtNotices notices;
        const SettingsFile file(m_path);

        QCOMPARE(file.ReadPassword(), u"old pw"_s);
        QCOMPARE(lookedUp(m_path), QString());
        file.WritePassword(file.ReadPassword()); // the dialog's next save
        QCOMPARE(contents(m_path), sixRecords());
        QCOMPARE(lookedUp(m_path), u"old pw"_s);
        QCOMPARE(file.ReadPassword(), u"old pw"_s);
        QVERIFY(notices.isEmpty());
    }

    // A clear-text password is moved only when the store keeps it exactly; a zero byte or a
    // line end must not cut it, in the store or on the way there.
    void legacyPasswordIsNeverCut_data()
    {
        QTest::addColumn<QByteArray>("legacy");
        QTest::newRow("zero byte and line feed") << QByteArray("p\0w\nx", 5);
        QTest::newRow("carriage return, tab, DEL") << QByteArray("a\rb\tc\x7f");
        QTest::newRow("Windows-1252 letters") << QByteArray("caf\xe9 \x80");
    }
    void legacyPasswordIsNeverCut()
    {
        QFETCH(QByteArray, legacy);
        const QByteArray before = sixRecords().first(640) + textRecord(legacy);
        put(m_path, before);
        CaughtNotices notices;
        const SettingsFile file(m_path);
        const QString password = file.ReadPassword();
        QCOMPARE(password.size(), legacy.size());
        file.WritePassword(password);
        QCOMPARE(file.ReadPassword(), password);
        QCOMPARE(SettingsFile(m_path).ReadPassword(), password);
        if (contents(m_path) == before) {
            // Left where it was, and said so.
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices[0].kind, CaughtNotices::Kind::PasswordNotStored);
            QVERIFY(notices[0].clearTextKept);
        } else {
            QCOMPARE(contents(m_path), sixRecords());
            QCOMPARE(credentialstore::readPassword(keyOf(m_path)).password, password);
            QVERIFY(notices.isEmpty());
        }
        credentialstore::removePassword(keyOf(m_path));
    }

    // A save of what the store is known to hold skips the store; one it no longer holds,
    // as a read finds, goes to the store again.
    void unchangedPasswordSavedOnlyWhenMissing()
    {
        CaughtNotices notices;
        const SettingsFile file(m_path);
        file.WritePassword(u"pw"_s);
        QCOMPARE(file.ReadPassword(), u"pw"_s);
        file.WritePassword(u"pw"_s);
        QCOMPARE(lookedUp(m_path), u"pw"_s);

        QCOMPARE(credentialstore::removePassword(keyOf(m_path)).status,
                 credentialstore::Status::Ok);
        QCOMPARE(file.ReadPassword(), QString());
        file.WritePassword(u"pw"_s);
        QCOMPARE(lookedUp(m_path), u"pw"_s);
        QCOMPARE(contents(m_path), QByteArray(768, '\0'));
        QVERIFY(notices.isEmpty());
    }

    // A read ahead gives the next read its answer, never one that a save made stale, and
    // never another console's.
    void readAheadGivesCurrentPassword()
    {
        CaughtNotices notices;
        const SettingsFile file(m_path);
        file.WritePassword(u"first"_s);
        file.ReadPasswordAhead();
        QCOMPARE(file.ReadPassword(), u"first"_s);

        file.ReadPasswordAhead();
        file.WritePassword(u"second"_s);
        QCOMPARE(file.ReadPassword(), u"second"_s);

        QTemporaryDir other;
        const SettingsFile otherFile(other.filePath(QStringLiteral("ip.dat")));
        otherFile.WriteText(1, u"10"_s);
        otherFile.ReadPasswordAhead();
        QCOMPARE(file.ReadPassword(), u"second"_s);
        QCOMPARE(otherFile.ReadPassword(), QString());

        // A legacy record is read from the file: nothing to look up ahead.
        put(m_path, sixRecords().first(640) + textRecord("old pw"));
        file.ReadPasswordAhead();
        QCOMPARE(file.ReadPassword(), u"old pw"_s);
        QVERIFY(notices.isEmpty());
    }

    // The store's thread lives only while a request is under way, and comes back for the next.
    void storeThreadEndsWhenIdle()
    {
#ifdef Q_OS_LINUX
        // A thread names itself once it runs; until then it shows its creator's name, so a
        // worker just started again must not read as none.
        const QByteArray unnamed = contents(u"/proc/self/comm"_s);
        const QString self = QString::number(QCoreApplication::applicationPid());
        const auto storeThreads = [&] {
            int n = 0;
            QDirIterator it(u"/proc/self/task"_s, QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString task = it.next();
                const QByteArray name = contents(task + u"/comm"_s);
                n += name.startsWith("credential stor")
                    || (name == unnamed && it.fileName() != self);
            }
            return n;
        };
        const SettingsFile file(m_path);
        for (int round = 0; round < 3; ++round) {
            file.WritePassword(u"pw %1"_s.arg(round));
            QTRY_COMPARE(storeThreads(), 0);
            file.ReadPasswordAhead();
            QCOMPARE(file.ReadPassword(), u"pw %1"_s.arg(round));
            QTRY_COMPARE(storeThreads(), 0);
        }
        // One that was never taken ends it too.
        file.ReadPasswordAhead();
        QTRY_COMPARE(storeThreads(), 0);
        QCOMPARE(file.ReadPassword(), u"pw 2"_s);
#else
        QSKIP("counts the process's threads by name in /proc");
#endif
    }

    void keychainCallsRunNoTimers()
    {
        Ticker ticker;
        QTRY_VERIFY(ticker.ticks > 0);
        const int before = ticker.ticks;
        const SettingsFile file(m_path);
        file.WritePassword(u"pw"_s);
        QCOMPARE(file.ReadPassword(), u"pw"_s);
        QCOMPARE(credentialstore::removePassword(keyOf(m_path)).status,
                 credentialstore::Status::Ok);
        QCOMPARE(file.ReadPassword(), QString());
        QCOMPARE(ticker.ticks, before);
    }

    void unreachableStore()
    {
#ifdef Q_OS_WIN
        QSKIP("turns off the session bus the Secret Service answers on; the Credential Manager "
              "has none to turn off");
#endif
        if (!inChild()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
            env.insert(QStringLiteral("TAVISK_NO_KEYRING"), QStringLiteral("1"));
            const QString home = m_dir->filePath(QStringLiteral("home"));
            QVERIFY(QDir().mkpath(home));
            env.insert(QStringLiteral("HOME"), home);
            env.remove(QStringLiteral("DISPLAY"));
            QVERIFY(passesAlone("unreachableStore", env));
            // Nothing wrote the new password in clear, as a fallback of the store under HOME.
            QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                QVERIFY2(!contents(it.next()).contains("new pw"), qPrintable(it.filePath()));
            return;
        }
        const QByteArray legacy = sixRecords().first(640) + textRecord("old pw");
        put(m_path, legacy);
        CaughtNotices notices;
        const SettingsFile file(m_path);

        QCOMPARE(file.ReadPassword(), u"old pw"_s);
        file.WritePassword(u"new pw"_s);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].kind, CaughtNotices::Kind::PasswordNotStored);
        QCOMPARE(contents(m_path), legacy); // the clear-text password is not lost
        QCOMPARE(file.ReadPassword(), u"new pw"_s);
        QCOMPARE(SettingsFile(m_path).ReadPassword(), u"new pw"_s);

        // With nothing in record 6 the store is asked, and its failure named once.
        QTemporaryDir other;
        const SettingsFile fresh(other.filePath(QStringLiteral("ip.dat")));
        QCOMPARE(fresh.ReadPassword(), QString());
        QCOMPARE(fresh.ReadPassword(), QString());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1].kind, CaughtNotices::Kind::StoreUnreadable);

        // A first save without the store still leaves all six records, record 6 empty.
        for (int record = 1; record <= 5; ++record)
            fresh.WriteText(record, u"x"_s);
        fresh.WritePassword(u"pw"_s);
        QCOMPARE(QFileInfo(fresh.path()).size(), 768);
        QCOMPARE(fresh.ReadText(6), QString());
        QVERIFY(!contents(fresh.path()).contains("pw"));
    }

    void storeThatDoesNotAnswer()
    {
#ifdef Q_OS_WIN
        QSKIP("stops the Secret Service's daemon; the Credential Manager runs in the caller");
#endif
        if (!inChild()) {
            // A keyring of its own, which the child stops: other tests keep theirs.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("TAVISK_KEYRING"));
            env.remove(QStringLiteral("TAVISK_NO_KEYRING"));
            QVERIFY(passesAlone("storeThatDoesNotAnswer", env));
            return;
        }
#ifndef Q_OS_WIN
        const pid_t daemon = pid_t(qEnvironmentVariableIntValue("TAVISK_KEYRING_PID"));
        QVERIFY(daemon > 0);
        CaughtNotices notices;
        const SettingsFile file(m_path);
        file.WritePassword(u"first"_s);
        QCOMPARE(file.ReadPassword(), u"first"_s);

        credentialstore::setTimeLimit(500ms);
        QCOMPARE(kill(daemon, SIGSTOP), 0);
        auto resume = qScopeGuard([daemon] { kill(daemon, SIGCONT); });
        Ticker ticker;
        QTRY_VERIFY(ticker.ticks > 0);
        const int before = ticker.ticks;
        QElapsedTimer clock;
        clock.start();
        file.WritePassword(u"second"_s);
        QVERIFY2(clock.elapsed() < 10000, "waited as long as D-Bus itself (25 s)");
        QCOMPARE(ticker.ticks, before);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].kind, CaughtNotices::Kind::PasswordNotStored);
        QCOMPARE(file.ReadPassword(), u"second"_s);

        // Later calls do not queue behind the one still owed an answer.
        credentialstore::setTimeLimit(60s);
        clock.restart();
        QCOMPARE(credentialstore::readPassword(keyOf(m_path)).status,
                 credentialstore::Status::TimedOut);
        QVERIFY2(clock.elapsed() < 10000, "queued behind the call that was not answered");

        // Once the store answers again, it is used again.
        QCOMPARE(kill(daemon, SIGCONT), 0);
        credentialstore::setTimeLimit(5s);
        QTRY_VERIFY_WITH_TIMEOUT(credentialstore::readPassword(keyOf(m_path)).status
                                     != credentialstore::Status::TimedOut,
                                 30000);
        file.WritePassword(u"third"_s);
        QCOMPARE(lookedUp(m_path), u"third"_s);
        QCOMPARE(notices.size(), 1);

        // A call still owed an answer when the program ends must not crash it on the way out:
        // the daemon stays stopped until this process has ended.
        resume.dismiss();
        credentialstore::setTimeLimit(500ms);
        QCOMPARE(kill(daemon, SIGSTOP), 0);
        file.WritePassword(u"fourth"_s);
        QCOMPARE(notices.size(), 2);
#endif
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // The password cases need a Secret Service, and never the user's own: unless this already
    // runs inside a session of tools/with-keyring.sh, start again inside one.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The session counts as the wrapper's own only if TAVISK_KEYRING equals the current bus
    // address. A leftover value next to another bus does not match. The wrapper has to set the two
    // alike, or this program would start itself again without end.
    if (!qEnvironmentVariableIsSet("TAVISK_NO_KEYRING")
        && (bus.isEmpty() || qgetenv("TAVISK_KEYRING") != bus)) {
        std::vector<char *> args {const_cast<char *>(TAVISK_WITH_KEYRING)};
        // argv[0] goes along too: the wrapper gets the program and its arguments, so a choice of
        // test functions survives the restart.
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        // Returns only if the wrapper could not be started. Ending with 1 is better than going on,
        // since the tests would then write to the user's own keyring.
        execv(TAVISK_WITH_KEYRING, args.data());
        std::perror(TAVISK_WITH_KEYRING);
        return 1;
    }
#endif
    // Must exist before the tests run: passesAlone() asks it for the program's path, and the
    // timers need it for their event loop.
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
