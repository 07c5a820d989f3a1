// The pieces without a network: the listing parser over real servers' lines, name bytes and
// line ends.
#include "tst_units.h"

#include "ftpclient/ftplib.h"
#include "ftpclient/lineend.h"
#include "ftpclient/listparser.h"
#include "ftpclient/names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

using ftplib::listing::Kind;
using ftplib::listing::Result;

namespace {

// Turns the two-character escapes for tab, CR and LF back into single bytes; any other escaped
// character stands for itself, so a doubled backslash gives one. The four characters a, backslash,
// t, b become three bytes.
QByteArray unescape(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept; the check also keeps
        // ++i below inside the array.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Formats whose rows must all parse correctly. The first three are prefixes, so variants with a
// longer format name count too, while "summary" must match exactly.
bool mustBeRight(const QByteArray &format)
{
    return format.startsWith("unix") || format.startsWith("dos") || format.startsWith("mlsd")
        || format == "summary";
}

QString describe(Result r, const ftplib::listing::Entry &e)
{
    // Indexed by the number of the Kind, so the order here must follow that enum.
    static const char *kinds[] = {"file", "dir", "link", "other"};
    switch (r) {
    case Result::NoEntry:
        return QStringLiteral("no entry");
    case Result::Unparsable:
        return QStringLiteral("unparsable");
    case Result::Entry:
        break;
    }
    // Latin-1 gives one character for each byte, so a name that is not valid UTF-8 still shows in
    // the message.
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(kinds[int(e.kind)]), QString::fromLatin1(e.name));
}

} // namespace

// Collects every wrong row before failing, so one run shows them all. FTP_LIST_VECTORS must be
// defined by the build as a string literal holding the path.
void UnitTest::listingVectors()
{
    QFile file(QStringLiteral(FTP_LIST_VECTORS));
    if (!file.open(QIODevice::ReadOnly))
        QFAIL("the listing vectors (tests/ftp/data/listing-vectors.tsv) are not there");
    const QList<QByteArray> rows = file.readAll().split('\n');
    QVERIFY(rows.size() > 1);
    int checked = 0;
    int otherRight = 0;
    int otherTotal = 0;
    QStringList wrong;
    // Row 0 is not read as a vector. Rows with fewer than four fields are passed over, such as the
    // empty piece that split leaves after a final line end.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> f = rows[i].split('\t');
        if (f.size() < 4)
            continue;
        const QByteArray format = f[0];
        // Unescaped only after the split, so an escaped tab inside a listing line is not taken for
        // a field border.
        const QByteArray line = unescape(f[1]);
        const QByteArray expectedName = unescape(f[2]);
        const QByteArray kind = f[3];

        ftplib::listing::Entry entry;
        const Result r = ftplib::listing::parseLine(line, entry); // must not crash, any row
        // "skip" wants no entry and "error" wants a refusal. Any other kind wants an entry with
        // exactly the expected name bytes: "1" is a directory, "link" a link, and the rest may
        // come out as File or Other.
        bool right;
        if (kind == "skip")
            right = r == Result::NoEntry;
        else if (kind == "error")
            right = r == Result::Unparsable;
        else
            right = r == Result::Entry && entry.name == expectedName
                && (kind == "1"          ? entry.kind == Kind::Directory
                        : kind == "link" ? entry.kind == Kind::Link
                                         : entry.kind == Kind::File || entry.kind == Kind::Other);
        // A row that must be refused counts whatever its format. The remaining rows are only
        // tallied for the message below and cannot fail the test.
        if (mustBeRight(format) || kind == "error") {
            ++checked;
            if (!right)
                wrong << QStringLiteral("%1 \"%2\": got %3, want %4 \"%5\"")
                             .arg(QString::fromLatin1(format), QString::fromLatin1(line),
                                  describe(r, entry), QString::fromLatin1(kind),
                                  QString::fromLatin1(expectedName));
        } else {
            ++otherTotal;
            otherRight += right ? 1 : 0;
        }
    }
    qInfo("%d Unix, DOS and MLSD rows checked; other formats: %d of %d right", checked, otherRight,
          otherTotal);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // Without this a file with no matching rows would leave the list of errors empty and pass.
    QVERIFY(checked > 50);
}

void UnitTest::listingKeepsNameBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("kind");
    // Both heads end with the one blank after the time, so whatever is appended is the name from
    // its first byte on.
    const QByteArray head = "-rw-r--r--   1 ftp ftp        6 Dec 21 07:33 ";
    const QByteArray dir = "drwxr-xr-x   2 ftp ftp     4096 Dec 21 07:33 ";
    const int file = int(Kind::File);
    QTest::newRow("windows-1252") << head + "caf\xe9.txt" << QByteArray("caf\xe9.txt") << file;
    QTest::newRow("utf-8") << head + "\xc3\xa9t\xc3\xa9" << QByteArray("\xc3\xa9t\xc3\xa9") << file;
    // The parser takes one line without its line end, so a CR in the middle belongs to the name
    // and must not cut it.
    QTest::newRow("cr inside") << head + "a\rb" << QByteArray("a\rb") << file;
    QTest::newRow("tab inside") << head + "a\tb" << QByteArray("a\tb") << file;
    // The parser reports "." and ".." as plain directories; it is isSafeLocalName, tested further
    // down, that refuses them as names.
    QTest::newRow("dot") << dir + "." << QByteArray(".") << int(Kind::Directory);
    QTest::newRow("dot dot") << dir + ".." << QByteArray("..") << int(Kind::Directory);
    QTest::newRow("fifo") << QByteArray("prw-r--r--   1 ftp ftp        0 Dec 21 07:33 pipe")
                          << QByteArray("pipe") << int(Kind::Other);
}

// The time argument is left out, since the date is not looked at here. Only the name bytes and the
// kind matter.
void UnitTest::listingKeepsNameBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(int, kind);
    ftplib::listing::Entry e;
    QCOMPARE(ftplib::listing::parseLine(line, e), Result::Entry);
    QCOMPARE(e.name, name);
    QCOMPARE(int(e.kind), kind);
}

void UnitTest::listingRejectsGarbage_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("words") << QByteArray("hello world, this is no listing");
    QTest::newRow("perms only") << QByteArray("drwxr-xr-x");
    QTest::newRow("no name") << QByteArray("-rw-r--r--   1 ftp ftp        6 Dec 21 07:33");
    QTest::newRow("no name, blank") << QByteArray("-rw-r--r--   1 ftp ftp        6 Dec 21 07:33 ");
    // The length is given because the bytes hold a NUL, where the constructor would otherwise
    // stop: 5 bytes and 8 characters make 13.
    QTest::newRow("binary") << QByteArray("\x01\xff\xfe\x00\x80 + ; = ;", 13);
    // Of the two blanks after the year one ends the date and the other begins the arrow, which
    // leaves an empty name.
    QTest::newRow("link without name") << QByteArray("lrwxrwxrwx 1 u g 5 Jan 1 2020  -> x");
}

// Wants Unparsable and not NoEntry, so that a line which makes no sense can be told from one that
// merely lists nothing.
void UnitTest::listingRejectsGarbage()
{
    QFETCH(QByteArray, line);
    ftplib::listing::Entry e;
    QCOMPARE(ftplib::listing::parseLine(line, e), Result::Unparsable);
}

namespace {

// Seconds since 1970 in UTC, so the expected values do not depend on the time zone of the machine.
qint64 utc(int y, int m, int d, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

// Unix dates: calendar edges, and the year of a date given with a time instead, taken so that it
// is no later than a day past now.
void UnitTest::listingDates_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<qint64>("now");
    // A refused date gives -1 with precision 0. The precision is in seconds: 86400 where only the
    // day is known, 60 where a time was given.
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<int>("precision");
    // Half an hour into the year, so that dates just behind and just ahead of now fall in
    // different years.
    const qint64 newYear = utc(2024, 1, 1, 0, 30);
    QTest::newRow("leap day") << QByteArray("Feb 29 2024") << newYear << utc(2024, 2, 29) << 86400;
    QTest::newRow("no leap day") << QByteArray("Feb 29 2023") << newYear << qint64(-1) << 0;
    // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is divisible by 400 and
    // is one.
    QTest::newRow("1900 has none") << QByteArray("Feb 29 1900") << newYear << qint64(-1) << 0;
    QTest::newRow("2000 has one") << QByteArray("Feb 29 2000") << newYear << utc(2000, 2, 29)
                                  << 86400;
    QTest::newRow("no year 0") << QByteArray("Jan 1 0000") << newYear << qint64(-1) << 0;
    // A negative time is a valid one here: -86400 is the day before 1970 began, and its precision
    // is not 0.
    QTest::newRow("before 1970") << QByteArray("Dec 31 1969") << newYear << qint64(-86400) << 86400;
    QTest::newRow("no day 31") << QByteArray("Apr 31 2020") << newYear << qint64(-1) << 0;
    QTest::newRow("German month") << QByteArray("Mai 3 2021") << newYear << utc(2021, 5, 3)
                                  << 86400;
    // In 2024 this would lie almost a year ahead, so it is taken as 2023.
    QTest::newRow("last year, at new year")
        << QByteArray("Dec 31 23:59") << newYear << utc(2023, 12, 31, 23, 59) << 60;
    // 23:00 is 22.5 hours past now, within the day allowed, so the year stays 2024. The next row
    // is 24.5 hours ahead and falls back to 2023.
    QTest::newRow("later today") << QByteArray("Jan 1 23:00") << newYear << utc(2024, 1, 1, 23, 0)
                                 << 60;
    QTest::newRow("more than a day ahead")
        << QByteArray("Jan 2 01:00") << newYear << utc(2023, 1, 2, 1, 0) << 60;
    // Now is in March 2025, which had no 29 February, so the year must go back to 2024.
    QTest::newRow("leap day with a time")
        << QByteArray("Feb 29 10:00") << utc(2025, 3, 1) << utc(2024, 2, 29, 10, 0) << 60;
    // An hour of 25 is dropped and the day kept at midnight, still with the precision of a minute.
    // June 2024 is too far ahead, hence 2023.
    QTest::newRow("time past the clock")
        << QByteArray("Jun 5 25:70") << newYear << utc(2023, 6, 5) << 60;
}

void UnitTest::listingDates()
{
    QFETCH(QByteArray, date);
    QFETCH(qint64, now);
    QFETCH(qint64, modified);
    QFETCH(int, precision);
    ftplib::listing::Entry e;
    // The line must parse even when its date is refused: a bad date costs the date only, never the
    // entry or its name.
    QCOMPARE(ftplib::listing::parseLine("-rw-r--r-- 1 u g 5 " + date + " name", e, now),
             Result::Entry);
    QCOMPARE(e.name, QByteArray("name"));
    QCOMPARE(e.modified, modified);
    QCOMPARE(e.modifiedPrecision, precision);
}

void UnitTest::namesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<QString>("shown");
    // Byte b is held as the lone low surrogate U+DC00 + b, so 0xE9 becomes U+DCE9. Valid text has
    // no lone surrogates, so encode can tell such a byte from a real character.
    const auto esc = [](char16_t b) { return QChar(char16_t(0xDC00 + b)); };
    // Without UTF8 announced every byte past ASCII stays escaped; each name is shown as UTF-8
    // where it is valid UTF-8, else through the ANSI code page.
    QTest::newRow("no utf8, é") << QByteArray("caf\xe9") << false
                                << QStringLiteral("caf") + esc(0xE9) << QStringLiteral(u"café");
    QTest::newRow("no utf8, utf-8 bytes") << QByteArray("\xc3\xa9") << false
                                          << QString(esc(0xC3)) + esc(0xA9) << QStringLiteral(u"é");
    // Validity is judged for each name between slashes: the first is UTF-8, the second is not and
    // goes through the code page. The path taken as a whole would be invalid.
    QTest::newRow("no utf8, utf-8 in one name of a path")
        << QByteArray("\xc3\xa9/\xe9") << false << QString(esc(0xC3)) + esc(0xA9) + u'/' + esc(0xE9)
        << QStringLiteral(u"é/é");
    QTest::newRow("no utf8, undefined 0x81")
        << QByteArray("\x81") << false << QString(esc(0x81)) << QStringLiteral(u"\u0081");
    QTest::newRow("no utf8, euro")
        << QByteArray("\x80") << false << QString(esc(0x80)) << QStringLiteral(u"€");
    QTest::newRow("utf-8 é") << QByteArray("\xc3\xa9t\xc3\xa9") << true << QStringLiteral(u"été")
                             << QStringLiteral(u"été");
    QTest::newRow("utf-8 emoji") << QByteArray("\xf0\x9f\x98\x80") << true << QStringLiteral(u"😀")
                                 << QStringLiteral(u"😀");
    // The second half of this pair is U+DC00, the same unit as an escaped NUL. encode must see the
    // pair first and not take its half for an escape.
    QTest::newRow("utf-8 U+10000")
        << QByteArray("\xf0\x90\x80\x80") << true << QString(QChar(0xD800)) + QChar(0xDC00)
        << QString(QChar(0xD800)) + QChar(0xDC00);
    QTest::newRow("invalid byte") << QByteArray("a\xffz") << true
                                  << QStringLiteral(u"a") + esc(0xFF) + u'z'
                                  << QStringLiteral(u"aÿz");
    // C0 AF is a too long form of "/". Decoding it would put a path separator in the name and lose
    // the original bytes.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << true
                                    << QString(esc(0xC0)) + esc(0xAF) << QStringLiteral(u"À¯");
    // These bytes would spell U+DC80, which is the escape for byte 0x80. If they were accepted,
    // encode would give back one byte instead of three.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xb2\x80") << true << QString(esc(0xED)) + esc(0xB2) + esc(0x80)
        << QStringLiteral(u"í²€");
    // E2 82 are the first two of the three bytes of the euro sign; each is escaped by itself.
    QTest::newRow("truncated sequence")
        << QByteArray("x\xe2\x82") << true << QStringLiteral(u"x") + esc(0xE2) + esc(0x82)
        << QStringLiteral(u"xâ‚");
    // NUL is escaped although it is ASCII, with and without UTF-8, and is shown as "?".
    QTest::newRow("nul, utf-8") << QByteArray("a\0b", 3) << true
                                << QStringLiteral(u"a") + esc(0) + u'b' << QStringLiteral("a?b");
    QTest::newRow("nul, no utf8") << QByteArray("a\0b", 3) << false
                                  << QStringLiteral(u"a") + esc(0) + u'b' << QStringLiteral("a?b");
}

// encode with the same utf8 flag must undo decode exactly, whatever the bytes, because the name
// sent back must be the one the server gave.
void UnitTest::namesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QString, decoded);
    QFETCH(QString, shown);
    const QString name = ftplib::names::decode(bytes, utf8);
    QCOMPARE(name, decoded);
    QCOMPARE(ftplib::names::encode(name, utf8), bytes);
    QCOMPARE(ftplib::names::shown(name), shown);
}

// In rising order no byte past ASCII is followed by one that completes a UTF-8 sequence, so the
// UTF-8 round also has to bring back 128 lone bytes.
void UnitTest::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    for (const bool utf8 : {false, true})
        QCOMPARE(ftplib::names::encode(ftplib::names::decode(all, utf8), utf8), all);
}

void UnitTest::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("default.xbe") << true;
    // A trailing space or dot would be unsafe on Windows (isSafeWindowsName).
    QTest::newRow("spaces and dots") << QStringLiteral(" a b .txt") << true;
    // An escaped byte past ASCII is allowed, but the escapes of NUL and LF below are refused like
    // the control characters they stand for.
    QTest::newRow("undecodable byte") << QString(QChar(0xDCFF)) << true;
    QTest::newRow("non-BMP") << QStringLiteral(u"😀") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("slash") << QStringLiteral("../x") << false;
    // Only on a system where it separates folders.
    QTest::newRow("backslash") << QStringLiteral("a\\b.txt") << (QDir::separator() != u'\\');
    QTest::newRow("cr") << QStringLiteral("a\rb") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    QTest::newRow("del") << QStringLiteral("a\x7f") << false;
    QTest::newRow("c1") << QStringLiteral(u"a\u0085") << false;
    QTest::newRow("escaped nul") << QString(QChar(0xDC00)) << false;
    QTest::newRow("escaped lf") << QString(QChar(0xDC0A)) << false;
}

void UnitTest::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(ftplib::isSafeLocalName(name), safe);
}

// isSafeWindowsName is called directly, so these rows run on every platform.
void UnitTest::unsafeWindowsNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("default.xbe") << true;
    // Only the whole part before the dot makes a device name. The rows below show that case does
    // not matter and that an extension does not help.
    QTest::newRow("device-like but longer") << QStringLiteral("CONSOLE.txt") << true;
    QTest::newRow("COM0 is no device") << QStringLiteral("COM0") << true;
    QTest::newRow("backslash") << QStringLiteral("a\\b.txt") << false;
    QTest::newRow("stream") << QStringLiteral("a.txt:evil") << false;
    QTest::newRow("drive") << QStringLiteral("C:x") << false;
    QTest::newRow("wildcard") << QStringLiteral("a*b") << false;
    QTest::newRow("pipe") << QStringLiteral("a|b") << false;
    QTest::newRow("trailing dot") << QStringLiteral("a.") << false;
    QTest::newRow("trailing space") << QStringLiteral("a ") << false;
    QTest::newRow("device") << QStringLiteral("con") << false;
    QTest::newRow("device with extension") << QStringLiteral("NUL.txt") << false;
    QTest::newRow("numbered device") << QStringLiteral("lpt3.log") << false;
}

void UnitTest::unsafeWindowsNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(ftplib::isSafeWindowsName(name), safe);
}

void UnitTest::lineEnds_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("local");
    QTest::newRow("crlf") << QByteArrayList {"a\r\nb\r\n"} << QByteArray("a\nb\n");
    // The CR that ends a chunk must be held back until the next byte is known, and the empty chunk
    // in between must not release it.
    QTest::newRow("split crlf") << QByteArrayList {"a\r", "\nb\r", "", "\n"}
                                << QByteArray("a\nb\n");
    QTest::newRow("lone cr") << QByteArrayList {"a\rb\r"} << QByteArray("a\rb\r");
    // Only the CR right before the LF is dropped; the first one is data and stays.
    QTest::newRow("cr cr lf") << QByteArrayList {"a\r", "\r\n"} << QByteArray("a\r\n");
    QTest::newRow("bare lf") << QByteArrayList {"a\nb"} << QByteArray("a\nb");
}

void UnitTest::lineEnds()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, local);
    QByteArray out;
    ftplib::lineend::FromNetwork from;
    for (const QByteArray &c : chunks)
        from.convert(c.constData(), c.size(), out);
    // Hands out a CR still held after the last chunk; without it the "lone cr" row would lose its
    // last byte.
    from.finish(out);
#ifdef Q_OS_WIN
    // Windows keeps the network's line ends, so the bytes must come out as they went in.
    local = chunks.join();
#endif
    QCOMPARE(out, local);
}

void UnitTest::lineEndsToNetwork()
{
    QByteArray out;
    ftplib::lineend::ToNetwork to;
    // One converter takes all three chunks: the CR that ends the first belongs to the LF that
    // begins the second, so no other CR may be added there. The bare LFs each get one.
    for (const QByteArray &c : {QByteArray("x\ny\r"), QByteArray("\nz\n"), QByteArray("\n")})
        to.convert(c.constData(), c.size(), out);
#ifdef Q_OS_WIN
    QCOMPARE(out, QByteArray("x\ny\r\nz\n\n"));
#else
    QCOMPARE(out, QByteArray("x\r\ny\r\nz\r\n\r\n"));
#endif
}
