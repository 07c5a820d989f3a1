#include "listparser.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <array>
#include <cstring>
#include <vector>

namespace ftplib::listing {

namespace {

struct Token {
    qsizetype start;
    qsizetype end;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isDigits(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    for (const char c : t) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

int toInt(QByteArrayView t)
{
    int v = 0;
    for (const char c : t)
        v = v * 10 + (c - '0');
    return v;
}

bool equalsNoCase(QByteArrayView a, const char *b)
{
    const auto n = qsizetype(std::strlen(b));
    if (a.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (lower(a[i]) != b[i])
            return false;
    }
    return true;
}

bool startsWithNoCase(QByteArrayView a, const char *prefix)
{
    const auto n = qsizetype(std::strlen(prefix));
    return a.size() >= n && equalsNoCase(a.first(n), prefix);
}

QByteArrayView stripTrailing(QByteArrayView t, const char *chars)
{
    if (!t.isEmpty() && std::strchr(chars, t.back()))
        t.chop(1);
    return t;
}

// Lines are short: tokens live on the stack.
using Tokens = QVarLengthArray<Token, 48>;

Tokens tokenize(QByteArrayView line)
{
    Tokens out;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        if (i == line.size())
            break;
        const qsizetype s = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        out.push_back({s, i});
    }
    return out;
}

// --- pieces of a Unix date ---------------------------------------------------------------

bool isDay(QByteArrayView t)
{
    t = stripTrailing(t, ",.");
    if (t.size() > 2 || !isDigits(t))
        return false;
    const int d = toInt(t);
    return d >= 1 && d <= 31;
}

bool isYear(QByteArrayView t)
{
    return t.size() == 4 && isDigits(t);
}

bool isTime(QByteArrayView t)
{
    // H:MM or HH:MM, optionally :SS.
    const qsizetype colon = t.indexOf(':');
    if (colon < 1 || colon > 2 || !isDigits(t.first(colon)))
        return false;
    QByteArrayView rest = t.sliced(colon + 1);
    if (rest.size() == 5 && rest[2] == ':')
        return isDigits(rest.first(2)) && isDigits(rest.sliced(3));
    return rest.size() == 2 && isDigits(rest);
}

bool isTimeOrYear(QByteArrayView t)
{
    return isYear(t) || isTime(t);
}

// 1 to 12 for a month's name (English, or the German ones that differ), else 0.
int monthNumber(QByteArrayView t)
{
    static constexpr std::array<const char *, 16> kNames = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug",
        "sep", "oct", "nov", "dec", "mai", "okt", "dez", "mrz",
    };
    static constexpr std::array<int, 16> kNumbers
        = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 10, 12, 3};
    t = stripTrailing(t, ",.");
    if (t.size() < 3)
        return 0;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (equalsNoCase(t.first(3), kNames[i]))
            return kNumbers[i];
    }
    return 0;
}

bool isMonthName(QByteArrayView t)
{
    static constexpr std::array<const char *, 16> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug",
        "sep", "oct", "nov", "dec", "mai", "okt", "dez", "mrz",
    };
    t = stripTrailing(t, ",.");
    if (t.size() < 3 || t.size() > 10)
        return false;
    for (const char c : t) {
        if (!isAlpha(c))
            return false;
    }
    for (const char *m : kMonths) {
        if (equalsNoCase(t.first(3), m))
            return true;
    }
    return false;
}

// A size column: plain digits, "109,767" (a device's numbers), "33.5k", or digits glued to a
// long group name ("longgroup123456").
bool isSizeLike(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    if (isDigit(t.back()))
        return true;
    QByteArrayView n = t;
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

// 09-26, 2005-06-07, 1999/10/12, 01-jun-99.
bool isNumericDate(QByteArrayView t)
{
    std::vector<QByteArrayView> parts;
    qsizetype s = 0;
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == '-' || t[i] == '/' || t[i] == '.') {
            parts.push_back(t.sliced(s, i - s));
            s = i + 1;
        }
    }
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    if (parts.size() == 3 && parts[1].size() == 3 && isMonthName(parts[1]))
        return isDigits(parts[0]) && parts[0].size() <= 2 && isDigits(parts[2])
            && (parts[2].size() == 2 || parts[2].size() == 4);
    for (const auto &p : parts) {
        if (!isDigits(p) || p.size() > 4)
            return false;
    }
    return parts[1].size() <= 2;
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
    QByteArrayView rest = t.sliced(10);
    if (!rest.isEmpty() && std::strchr("+@.", rest[0]))
        rest = rest.sliced(1);
    if (!rest.isEmpty() && !isDigits(rest)) // a link count glued to the permissions
        return false;
    type = t[0];
    return true;
}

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
    auto sizeBefore = [&](qsizetype i) { return i >= 2 && isSizeLike(tok(i - 1)); };

    for (const bool strict : {true, false}) {
        for (qsizetype m = 1; m < n; ++m) {
            if (!isMonthName(tok(m)))
                continue;
            // Mon DD (YYYY|HH:MM), with "Mon DD, YYYY HH:MM" as one variant.
            if (m + 2 < n && isDay(tok(m + 1)) && isTimeOrYear(tok(m + 2))
                && (!strict || sizeBefore(m))) {
                start = m;
                if (tok(m + 1).back() == ',' && isYear(tok(m + 2)) && m + 3 < n
                    && isTime(tok(m + 3)))
                    return m + 3;
                return m + 2;
            }
            // DD Mon (YYYY|HH:MM), also "26. Juli, 20:10".
            if (m >= 2 && m + 1 < n && isDay(tok(m - 1)) && isTimeOrYear(tok(m + 1))
                && (!strict || sizeBefore(m - 1))) {
                start = m - 1;
                return m + 1;
            }
        }
        if (!strict)
            break;
        // One-token dates: 09-26 2000, 2005-06-07 21:22, 01-jun-99.
        for (qsizetype i = 2; i < n; ++i) {
            if (isNumericDate(tok(i)) && sizeBefore(i)) {
                start = i;
                return (i + 1 < n && isTimeOrYear(tok(i + 1))) ? i + 1 : i;
            }
        }
        // A numeric month: 3 29 03:26.
        for (qsizetype i = 2; i + 2 < n; ++i) {
            const QByteArrayView t = tok(i);
            if (sizeBefore(i) && t.size() <= 2 && isDigits(t) && toInt(t) >= 1 && toInt(t) <= 12
                && isDay(tok(i + 1)) && isTimeOrYear(tok(i + 2))) {
                start = i;
                return i + 2;
            }
        }
    }
    return -1;
}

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

qint64 digitsValue(QByteArrayView t)
{
    if (!isDigits(t) || t.size() > 18)
        return -1;
    qint64 v = 0;
    for (const char c : t)
        v = v * 10 + (c - '0');
    return v;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back. Qt's date classes
// cost more per line than all the rest of the parse.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

qint64 yearOfDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // March is 0
    return yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0);
}

// As QDate has it: there is no year 0.
bool isValidDate(qint64 y, int m, int d)
{
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y == 0 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[std::size_t(m - 1)] + (m == 2 && leap ? 1 : 0);
}

// "Mon DD HH:MM" (the year the one that puts it no later than a day from now) or "Mon DD YYYY".
void unixDate(QByteArrayView month, QByteArrayView day, QByteArrayView timeOrYear, qint64 nowUtc,
              Entry &out)
{
    const int m = monthNumber(month);
    day = stripTrailing(day, ",.");
    if (m == 0 || !isDigits(day))
        return;
    const int d = toInt(day);
    if (isYear(timeOrYear)) {
        const int y = toInt(timeOrYear);
        if (isValidDate(y, m, d)) {
            out.modified = daysFromCivil(y, m, d) * 86400;
            out.modifiedPrecision = 86400;
        }
        return;
    }
    const qsizetype colon = timeOrYear.indexOf(':');
    int hour = toInt(timeOrYear.first(colon));
    int minute = toInt(timeOrYear.sliced(colon + 1, 2));
    if (hour > 23 || minute > 59)
        hour = minute = 0; // a time past the clock still gives the day, at midnight
    const qint64 now = nowUtc >= 0 ? nowUtc : QDateTime::currentSecsSinceEpoch();
    const qint64 thisYear = yearOfDays(now >= 0 ? now / 86400 : (now - 86399) / 86400);
    for (qint64 year = thisYear + 1; year >= thisYear - 1; --year) {
        if (!isValidDate(year, m, d))
            continue;
        const qint64 at
            = daysFromCivil(year, m, d) * 86400 + qint64(hour) * 3600 + qint64(minute) * 60;
        if (at <= now + 86400) {
            out.modified = at;
            out.modifiedPrecision = 60;
            return;
        }
    }
}

Result parseUnix(QByteArrayView line, const Tokens &tk, char type, qint64 nowUtc, Entry &out)
{
    qsizetype start = -1;
    const qsizetype end = findDateEnd(line, tk, start);
    Result r;
    if (end >= 0) {
        r = nameAfter(line, tk[end].end, out.name);
        auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
        if (start >= 1)
            out.size = digitsValue(tok(start - 1));
        if (end == start + 2 && monthNumber(tok(start)) != 0)
            unixDate(tok(start), tok(start + 1), tok(end), nowUtc, out);
    } else {
        // No date at all: permissions, links, owner, group, size, name.
        auto tok = [&](qsizetype i) { return line.sliced(tk[i].start, tk[i].end - tk[i].start); };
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
        value = value * 8 + unsigned(c - '0');
    }
    for (int i = 1; i <= 4; ++i) {
        if (!isDigits(tok(i)))
            return Result::Unparsable;
    }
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

bool isDosDate(QByteArrayView t)
{
    if (!isNumericDate(t) || t.contains('.'))
        return false;
    return t.count('-') == 2 || t.count('/') == 2;
}

bool isDosTime(QByteArrayView t)
{
    if (t.size() > 2) {
        const char a = lower(t[t.size() - 2]);
        if ((a == 'a' || a == 'p') && lower(t.back()) == 'm')
            t.chop(2);
    }
    return isTime(t);
}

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
    if (sep == 0 || sep >= line.size() - 1 || line[sep - 1] != ';')
        return false;
    const QByteArrayView facts = line.first(sep - 1);
    out.kind = Kind::File;
    qsizetype s = 0;
    for (qsizetype i = 0; i <= facts.size(); ++i) {
        if (i < facts.size() && facts[i] != ';')
            continue;
        const QByteArrayView fact = facts.sliced(s, i - s);
        s = i + 1;
        const qsizetype eq = fact.indexOf('=');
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
        if (f == "/")
            out.kind = Kind::Directory;
        else if (f == "r" && out.kind != Kind::Directory)
            out.kind = Kind::File;
    }
    out.name = line.sliced(tab + 1).toByteArray();
    return Result::Entry;
}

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
    out = Entry();
    const Tokens tk = tokenize(line);
    if (tk.empty() || isSummary(line, tk))
        return Result::NoEntry;
    if (parseFacts(line, out))
        return Result::Entry;
    if (line.front() == '+')
        return parseEplf(line, out);
    char type = 0;
    if (unixPermissions(line.sliced(tk[0].start, tk[0].end - tk[0].start), type))
        return parseUnix(line, tk, type, nowUtc, out);
    if (parseUnixNumeric(line, tk, out) == Result::Entry)
        return Result::Entry;
    return parseDos(line, tk, out);
}

} // namespace ftplib::listing
