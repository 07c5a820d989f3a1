/*
 * Turns one line of a folder listing into an Entry by trying the known dialects in a fixed order.
 * parseLine resets the entry, splits the line into tokens, sets blank and summary lines aside,
 * then tries fact lines, EPLF, Unix permissions, numeric Unix modes and finally DOS. A line that
 * opens with "+" or with Unix permissions is settled by that one reader, while a line the fact or
 * numeric reader turns down passes on. Tokens locate the columns, but names are cut from the line
 * itself by offset, so blanks inside them survive. No state is kept between lines.
 */
#include "listparser.h"

#include "listdates.h"
#include "listtokens.h"

#include <QDateTime>

#include <cstring>
#include <vector>

namespace ftplib::listing {

using namespace detail;

namespace {

// A size column: plain digits, "109,767" (a device's numbers), "33.5k", or digits glued to a
// long group name ("longgroup123456").
bool isSizeLike(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    // One digit at the end is enough, as this only helps to place the date; digitsValue decides
    // later whether the column has a usable value.
    if (isDigit(t.back()))
        return true;
    QByteArrayView n = t;
    // A closing "b" goes first, so "33.5kB" is judged as "33.5k", while "12b" fails because no
    // unit letter is left.
    if (n.size() > 1 && (n.back() == 'b' || n.back() == 'B'))
        n.chop(1);
    if (n.size() < 2 || !std::strchr("kKmMgGtT", n.back()))
        return false;
    n.chop(1);
    bool digit = false;
    for (const char c : n) {
        if (isDigit(c))
            digit = true;
        else if (c != '.')
            return false;
    }
    return digit;
}

// --- Unix --------------------------------------------------------------------------------

bool unixPermissions(QByteArrayView t, char &type)
{
    if (t.size() < 10 || !std::strchr("-dlcbpsDn", t[0]))
        return false;
    for (int i = 1; i < 10; ++i) {
        if (!std::strchr("rwxsStTlL-?", t[i]))
            return false;
    }
    // After the ten characters may come one mark and then digits only: "drwxr-xr-x+12" passes,
    // "drwxr-xr-xfoo" does not.
    QByteArrayView rest = t.sliced(10);
    if (!rest.isEmpty() && std::strchr("+@.", rest[0]))
        rest = rest.sliced(1);
    if (!rest.isEmpty() && !isDigits(rest)) // a link count glued to the permissions
        return false;
    type = t[0];
    return true;
}

// The other letters unixPermissions lets through, such as b, c, p and s, come out as Other.
Kind kindOfType(char type)
{
    switch (type) {
    case '-':
        return Kind::File;
    case 'd':
        return Kind::Directory;
    case 'l':
        return Kind::Link;
    default:
        return Kind::Other;
    }
}

// Index of the last token of the date, or -1. Tries the usual dialects first, so that a token of
// the name that looks like a date never wins over the real date before it.
qsizetype findDateEnd(QByteArrayView line, const Tokens &tk, qsizetype &start)
{
    const auto n = qsizetype(tk.size());
    auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
    // Token 0 holds the permissions and cannot be a size, hence the lower bound of 2.
    auto sizeBefore = [&](qsizetype i) { return i >= 2 && isSizeLike(tok(i - 1)); };

    // The first pass takes only dates with a size right before them; the second drops that demand
    // for dates with a month name. In "-rw-r--r-- 1 u g 1803 Dec 21 07:33 May 5 2000" the first
    // pass stops at "Dec" (m = 5, after 1803) and returns 7, so "May 5 2000" is left as the name.
    for (const bool strict : {true, false}) {
        for (qsizetype m = 1; m < n; ++m) {
            if (!isMonthName(tok(m)))
                continue;
            // Mon DD (YYYY|HH:MM), with "Mon DD, YYYY HH:MM" as one variant.
            if (m + 2 < n && isDay(tok(m + 1)) && isTimeOrYear(tok(m + 2))
                && (!strict || sizeBefore(m))) {
                start = m;
                // In "Dec 21, 2004 07:33" the comma tells that a time may follow the year. Without
                // this step "07:33" would become the start of the name.
                if (tok(m + 1).back() == ',' && isYear(tok(m + 2)) && m + 3 < n
                    && isTime(tok(m + 3)))
                    return m + 3;
                return m + 2;
            }
            // DD Mon (YYYY|HH:MM), also "26. Juli, 20:10".
            if (m >= 2 && m + 1 < n && isDay(tok(m - 1)) && isTimeOrYear(tok(m + 1))
                && (!strict || sizeBefore(m - 1))) {
                // The date starts at the day here, since the caller looks for the size one token
                // before start.
                start = m - 1;
                return m + 1;
            }
        }
        // Dates made of numbers alone are too easily mistaken for other columns, so they count
        // only with a size before them.
        if (!strict)
            break;
        // One-token dates: 09-26 2000, 2005-06-07 21:22, 01-jun-99.
        for (qsizetype i = 2; i < n; ++i) {
            if (isNumericDate(tok(i)) && sizeBefore(i)) {
                start = i;
                // The second token is optional: "2005-06-07 21:22" ends at the time, "01-jun-99"
                // at itself.
                return (i + 1 < n && isTimeOrYear(tok(i + 1))) ? i + 1 : i;
            }
        }
        // A numeric month: 3 29 03:26.
        for (qsizetype i = 2; i + 2 < n; ++i) {
            const QByteArrayView t = tok(i);
            // The two-digit limit is checked before toInt, which has no overflow check of its own.
            if (sizeBefore(i) && t.size() <= 2 && isDigits(t) && toInt(t) >= 1 && toInt(t) <= 12
                && isDay(tok(i + 1)) && isTimeOrYear(tok(i + 2))) {
                start = i;
                return i + 2;
            }
        }
    }
    return -1;
}

// pos is the end of the last date token. Only one blank is skipped, so "07:33  a" gives " a"; a
// line with nothing after that blank has no name and is unparsable.
Result nameAfter(QByteArrayView line, qsizetype pos, QByteArray &name)
{
    // Exactly one separator: the rest, leading and trailing blanks included, is the name.
    if (pos < line.size() && isSpace(line[pos]))
        ++pos;
    if (pos >= line.size())
        return Result::Unparsable;
    name = line.sliced(pos).toByteArray();
    return Result::Entry;
}

Result parseUnix(QByteArrayView line, const Tokens &tk, char type, qint64 nowUtc, Entry &out)
{
    qsizetype start = -1;
    const qsizetype end = findDateEnd(line, tk, start);
    Result r;
    if (end >= 0) {
        r = nameAfter(line, tk[end].end, out.name);
        auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
        // digitsValue is stricter than isSizeLike: "33.5k" and "109,767" help to find the date but
        // leave the size at -1.
        if (start >= 1)
            out.size = digitsValue(tok(start - 1));
        // unixDate is handed month, day, then time or year, so only a three-token date that starts
        // with a month is converted. The form with a comma and a time spans four tokens and leaves
        // modified at -1.
        if (end == start + 2 && monthNumber(tok(start)) != 0)
            unixDate(tok(start), tok(start + 1), tok(end), nowUtc, out);
    } else {
        // No date at all: permissions, links, owner, group, size, name.
        auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
        // With no date to anchor the columns they are taken by position, so the link count and the
        // size must both be plain digits.
        if (tk.size() < 6 || !isDigits(tok(1)) || !isDigits(tok(4)))
            return Result::Unparsable;
        out.name = line.sliced(tk[5].start).toByteArray();
        out.size = digitsValue(tok(4));
        r = Result::Entry;
    }
    if (r != Result::Entry)
        return r;
    out.kind = kindOfType(type);
    if (type == 'l' || type == 'd') {
        // The target is cut off for "d" lines as well as links: "a -> b" becomes "a". Other types
        // keep an arrow as part of the name.
        const qsizetype arrow = out.name.indexOf(" -> ");
        if (arrow >= 0) {
            if (out.name.indexOf(" -> ", arrow + 4) >= 0)
                return Result::Unparsable; // which arrow ends the name cannot be told
            out.name.truncate(arrow);
        }
        if (out.name.isEmpty())
            return Result::Unparsable;
    }
    return Result::Entry;
}

// 0100644 500 101 12345 123456789 name: octal mode, uid, gid, size, seconds.
Result parseUnixNumeric(QByteArrayView line, const Tokens &tk, Entry &out)
{
    auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
    if (tk.size() < 6)
        return Result::Unparsable;
    const QByteArrayView mode = tok(0);
    if (mode.size() < 6 || mode.size() > 7)
        return Result::Unparsable;
    unsigned value = 0;
    for (const char c : mode) {
        if (c < '0' || c > '7')
            return Result::Unparsable;
        // At most seven octal digits, or 21 bits, get here, so value cannot overflow.
        value = value * 8 + unsigned(c - '0');
    }
    for (int i = 1; i <= 4; ++i) {
        if (!isDigits(tok(i)))
            return Result::Unparsable;
    }
    // The file type sits above the twelve permission bits: 0100644 is 0x81A4, which gives 8, a
    // file; 040755 is 0x41ED, which gives 4, a directory.
    switch ((value >> 12) & 0xF) {
    case 0x4:
        out.kind = Kind::Directory;
        break;
    case 0x8:
        out.kind = Kind::File;
        break;
    case 0xA:
        out.kind = Kind::Link;
        break;
    default:
        out.kind = Kind::Other;
    }
    out.name = line.sliced(tk[5].start).toByteArray();
    out.size = digitsValue(tok(3));
    out.modified = digitsValue(tok(4));
    out.modifiedPrecision = out.modified >= 0 ? 1 : 0;
    return Result::Entry;
}

// --- DOS / IIS -----------------------------------------------------------------------------

Result parseDos(QByteArrayView line, const Tokens &tk, Entry &out)
{
    auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
    if (tk.size() < 4 || !isDosDate(tok(0)) || !isDosTime(tok(1)))
        return Result::Unparsable;
    const QByteArrayView what = tok(2);
    if (equalsNoCase(what, "<dir>")) {
        out.kind = Kind::Directory;
    } else if (equalsNoCase(what, "<junction>")) {
        out.kind = Kind::Link;
    } else {
        for (const char c : what) {
            if (!isDigit(c) && c != ',' && c != '.')
                return Result::Unparsable;
        }
        out.kind = Kind::File;
        QByteArray digits = what.toByteArray();
        digits.replace(',', QByteArray());
        // Commas are taken as grouping, so "1,234" is 1234. A point leaves the size unknown.
        out.size = digits.contains('.') ? -1 : digitsValue(digits);
    }
    out.name = line.sliced(tk[3].start).toByteArray();
    return Result::Entry;
}

// --- MLSD facts and EPLF -------------------------------------------------------------------

// "fact=value;fact=value; name"; false when the line does not start with a list of facts.
bool parseFacts(QByteArrayView line, Entry &out)
{
    qsizetype sep = 0;
    while (sep < line.size() && !isSpace(line[sep]))
        ++sep;
    // The first blank ends the facts and must follow a ";", with at least one byte of name after
    // it. In "size=5;type=dir; a b" the facts are "size=5;type=dir" and the name is "a b".
    if (sep == 0 || sep >= line.size() - 1 || line[sep - 1] != ';')
        return false;
    const QByteArrayView facts = line.first(sep - 1);
    out.kind = Kind::File;
    qsizetype s = 0;
    // i runs one past the end so that the last fact, whose ";" was cut off above, is handled too.
    for (qsizetype i = 0; i <= facts.size(); ++i) {
        if (i < facts.size() && facts[i] != ';')
            continue;
        const QByteArrayView fact = facts.sliced(s, i - s);
        s = i + 1;
        const qsizetype eq = fact.indexOf('=');
        // One piece without a "=" or with nothing before it means this is no fact line, and
        // parseLine goes on to the other dialects.
        if (eq <= 0)
            return false;
        const QByteArrayView v = fact.sliced(eq + 1);
        if (equalsNoCase(fact.first(eq), "size")) {
            out.size = digitsValue(v);
            continue;
        }
        if (equalsNoCase(fact.first(eq), "modify")) {
            // YYYYMMDDHHMMSS, perhaps with a fraction: always UTC.
            const QDateTime at
                = QDateTime::fromString(QString::fromLatin1(v.first(qMin<qsizetype>(v.size(), 14))),
                                        QStringLiteral("yyyyMMddHHmmss"));
            if (v.size() >= 14 && at.isValid()) {
                out.modified = QDateTime(at.date(), at.time(), Qt::UTC).toSecsSinceEpoch();
                out.modifiedPrecision = 1;
            }
            continue;
        }
        if (!equalsNoCase(fact.first(eq), "type"))
            continue;
        if (equalsNoCase(v, "file"))
            out.kind = Kind::File;
        else if (equalsNoCase(v, "dir") || equalsNoCase(v, "cdir") || equalsNoCase(v, "pdir"))
            out.kind = Kind::Directory;
        else if (startsWithNoCase(v, "os.unix=slink") || startsWithNoCase(v, "os.unix=symlink"))
            out.kind = Kind::Link;
        else
            out.kind = Kind::Other;
    }
    out.name = line.sliced(sep + 1).toByteArray();
    return true;
}

// "+fact,fact,...\tname" with "/" for a folder and "r" for a file that can be fetched.
Result parseEplf(QByteArrayView line, Entry &out)
{
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0 || tab + 1 >= line.size())
        return Result::Unparsable;
    out.kind = Kind::Other;
    // parseLine has seen the leading "+", so tab is at least 1 and the length cannot be negative.
    const QByteArrayView facts = line.sliced(1, tab - 1);
    qsizetype s = 0;
    for (qsizetype i = 0; i <= facts.size(); ++i) {
        if (i < facts.size() && facts[i] != ',')
            continue;
        const QByteArrayView f = facts.sliced(s, i - s);
        s = i + 1;
        if (f.size() > 1 && f[0] == 's')
            out.size = digitsValue(f.sliced(1));
        if (f.size() > 1 && f[0] == 'm') {
            out.modified = digitsValue(f.sliced(1));
            out.modifiedPrecision = out.modified >= 0 ? 1 : 0;
        }
        // "/" wins over "r" in whichever order they come; with neither, the kind stays Other.
        if (f == "/")
            out.kind = Kind::Directory;
        else if (f == "r" && out.kind != Kind::Directory)
            out.kind = Kind::File;
    }
    out.name = line.sliced(tab + 1).toByteArray();
    return Result::Entry;
}

// Exactly two tokens are needed, so "total 48" is a summary but "total 12 files" is not.
bool isSummary(QByteArrayView line, const Tokens &tk)
{
    if (tk.size() != 2)
        return false;
    const QByteArrayView first = line.sliced(tk[0].start, tk[0].end - tk[0].start);
    const QByteArrayView second = line.sliced(tk[1].start, tk[1].end - tk[1].start);
    return equalsNoCase(first, "total") && isSizeLike(second);
}

} // namespace

Result parseLine(QByteArrayView line, Entry &out, qint64 nowUtc)
{
    // Fields a dialect does not give must read as unknown, not as the previous line's values.
    out = Entry();
    const Tokens tk = tokenize(line);
    if (tk.empty() || isSummary(line, tk))
        return Result::NoEntry;
    if (parseFacts(line, out))
        return Result::Entry;
    // The line has at least one token by now, so front() has a byte to read.
    if (line.front() == '+')
        return parseEplf(line, out);
    char type = 0;
    if (unixPermissions(line.sliced(tk[0].start, tk[0].end - tk[0].start), type))
        return parseUnix(line, tk, type, nowUtc, out);
    // parseUnixNumeric writes to out only after its last check, so a line it refuses reaches
    // parseDos as it was.
    if (parseUnixNumeric(line, tk, out) == Result::Entry)
        return Result::Entry;
    return parseDos(line, tk, out);
}

} // namespace ftplib::listing
