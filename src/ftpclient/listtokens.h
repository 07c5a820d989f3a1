/*
 * Splits a line into tokens and offers small tests and conversions on bytes. Tokens are offsets,
 * not copies, so the line must outlive their use, and a caller can still cut a name with its
 * blanks from it.
 */
#pragma once

// What every dialect of a listing line reads it with: its tokens, and its bytes as ASCII.

#include <QByteArrayView>
#include <QVarLengthArray>

namespace ftplib::listing::detail {

// A half-open range: end is the offset just past the token's last byte.
struct Token {
    qsizetype start;
    qsizetype end;
};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline bool isDigits(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    for (const char c : t) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Checks nothing: the caller passes digits only, and few enough to fit an int.
inline int toInt(QByteArrayView t)
{
    int v = 0;
    for (const char c : t)
        v = v * 10 + (c - '0');
    return v;
}

// Only a is folded, so b must be given in lower case.
inline bool equalsNoCase(QByteArrayView a, const char *b)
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

inline bool startsWithNoCase(QByteArrayView a, const char *prefix)
{
    const auto n = qsizetype(std::strlen(prefix));
    return a.size() >= n && equalsNoCase(a.first(n), prefix);
}

// Removes one character at most.
inline QByteArrayView stripTrailing(QByteArrayView t, const char *chars)
{
    if (!t.isEmpty() && std::strchr(chars, t.back()))
        t.chop(1);
    return t;
}

// Lines are short: tokens live on the stack.
using Tokens = QVarLengthArray<Token, 48>;

inline Tokens tokenize(QByteArrayView line)
{
    Tokens out;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        // Blanks at the end of the line make no empty token.
        if (i == line.size())
            break;
        const qsizetype s = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        out.push_back({s, i});
    }
    return out;
}

inline qint64 digitsValue(QByteArrayView t)
{
    // Eighteen digits always fit a qint64 and nineteen may not, so longer numbers give -1, as do
    // empty or non-digit ones.
    if (!isDigits(t) || t.size() > 18)
        return -1;
    qint64 v = 0;
    for (const char c : t)
        v = v * 10 + (c - '0');
    return v;
}

} // namespace ftplib::listing::detail
