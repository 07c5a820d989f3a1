/*
 * Recognises the date and time tokens of listing lines and turns Unix-style dates into seconds
 * since 1970, with a precision of a minute or a day. The tests look mainly at a token's shape;
 * whether the day exists is settled in unixDate. unixDate expects a third token that passes
 * isTimeOrYear, because it cuts at the colon without checking that there is one. Calendar sums run
 * on plain day numbers counted from 1970-01-01.
 */
#include "listdates.h"

#include "listtokens.h"

#include <QDateTime>

#include <array>

namespace ftplib::listing::detail {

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
    // The lower bound also catches a missing colon, which is -1. Only the shape counts here:
    // "29:75" passes, and unixDate takes it as midnight.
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
    // Three letters decide, so "Jun", "June" and "Juni" all give 6; a shorter token would break
    // first(3).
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
    t = stripTrailing(t, ",.");
    if (t.size() > 10)
        return false;
    for (const char c : t) {
        if (!isAlpha(c))
            return false;
    }
    return monthNumber(t) != 0;
}

// 09-26, 2005-06-07, 1999/10/12, 01-jun-99.
bool isNumericDate(QByteArrayView t)
{
    std::vector<QByteArrayView> parts;
    qsizetype s = 0;
    // The loop runs one step past the last byte to close the final part: "1999/10/12" gives three
    // parts.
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
    // This refuses a year in second place: "09-26" passes, "10-1999" does not.
    return parts[1].size() <= 2;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back. Qt's date classes
// cost more per line than all the rest of the parse.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Days in 400 years, and days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, era is 4
    // and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

qint64 yearOfDays(qint64 days)
{
    days += 719468;
    // Division truncates towards zero, so a negative count is shifted first to round down.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    // The corrections take the leap days out before dividing by 365; without them the last days of
    // a long span would fall into the following year.
    const qint64 yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // March is 0
    // Month 10 is January and 11 February, which already belong to the next calendar year.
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

} // namespace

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
        // A date with a year has no time, so it stands for midnight with a precision of a whole
        // day. An impossible one such as "Feb 30 2005" leaves out untouched.
        return;
    }
    const qsizetype colon = timeOrYear.indexOf(':');
    int hour = toInt(timeOrYear.first(colon));
    // Seconds are dropped, which is why the precision below is 60.
    int minute = toInt(timeOrYear.sliced(colon + 1, 2));
    if (hour > 23 || minute > 59)
        hour = minute = 0; // a time past the clock still gives the day, at midnight
    const qint64 now = nowUtc >= 0 ? nowUtc : QDateTime::currentSecsSinceEpoch();
    const qint64 thisYear = yearOfDays(now >= 0 ? now / 86400 : (now - 86399) / 86400);
    // The latest year that fits wins. On 1 January 2024, "Dec 31 23:50" is too far ahead in 2025
    // and 2024 and becomes 2023. "Feb 29" skips years without that day, and stays unset when none
    // of the three has it.
    for (qint64 year = thisYear + 1; year >= thisYear - 1; --year) {
        if (!isValidDate(year, m, d))
            continue;
        const qint64 at
            = daysFromCivil(year, m, d) * 86400 + qint64(hour) * 3600 + qint64(minute) * 60;
        // The day of slack keeps a new file from being dated a year back when the server's clock
        // is ahead of UTC.
        if (at <= now + 86400) {
            out.modified = at;
            out.modifiedPrecision = 60;
            return;
        }
    }
}

bool isDosDate(QByteArrayView t)
{
    if (!isNumericDate(t) || t.contains('.'))
        return false;
    // Both separators must be the same: "09-26-05" passes, "09-26" and "09-26/05" do not.
    return t.count('-') == 2 || t.count('/') == 2;
}

bool isDosTime(QByteArrayView t)
{
    if (t.size() > 2) {
        const char a = lower(t[t.size() - 2]);
        // "10:15AM" is tested as "10:15"; t is a copy of the view, so the caller's token keeps its
        // suffix.
        if ((a == 'a' || a == 'p') && lower(t.back()) == 'm')
            t.chop(2);
    }
    return isTime(t);
}

} // namespace ftplib::listing::detail
