#include "names.h"

#include "platform/ansicodepage.h"

#include <utility>

namespace ftplib::names {

namespace {

void appendEscape(QString &out, unsigned char b)
{
    out.append(QChar(char16_t(kEscapeBase + b)));
}

// Length of the valid UTF-8 sequence at bytes[i], or 0. Overlong forms, surrogates and code
// points past U+10FFFF are invalid, as is NUL (escaped like an invalid byte).
int validSequence(QByteArrayView bytes, qsizetype i, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
        cp = b0;
        return b0 == 0 ? 0 : 1;
    }
    int len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > bytes.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

QString decodeUtf8(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = validSequence(bytes, i, cp);
        if (len == 0) {
            appendEscape(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

// Bytes whose encoding is not known: ASCII as it is, every other byte escaped.
QString decodeBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b != 0 && b < 0x80)
            out.append(QChar(char16_t(b)));
        else
            appendEscape(out, b);
    }
    return out;
}

bool isValidUtf8(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = validSequence(bytes, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// One name of a path, as shown.
void appendShown(QString &out, QStringView name)
{
    bool escaped = false;
    bool control = false; // an escaped byte below 0x80: NUL, or one no decoding escapes
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscape(name, i)) {
            escaped = true;
            control = control || name[i].unicode() - kEscapeBase < 0x80;
        }
    }
    if (!escaped) {
        out += name;
        return;
    }
    const QByteArray bytes = encode(name, true);
    if (!control && isValidUtf8(bytes)) {
        out += QString::fromUtf8(bytes);
        return;
    }
    QByteArray run;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && isEscape(name, i)) {
            const auto b = char(name[i].unicode() - kEscapeBase);
            // A control byte has no picture of its own.
            run.append(static_cast<unsigned char>(b) < 0x20 ? '?' : b);
            continue;
        }
        if (!run.isEmpty())
            out += ansi::toUnicode(std::exchange(run, {}));
        if (i < name.size())
            out += name[i];
    }
}

} // namespace

bool isEscape(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c < kEscapeBase || c > kEscapeBase + 0xFF)
        return false;
    // A low surrogate right after a high one is half of a real character.
    return i == 0 || !text[i - 1].isHighSurrogate();
}

QString decode(QByteArrayView bytes, bool utf8)
{
    // Most names are plain ASCII, which reads the same in every encoding here.
    bool plain = true;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return QString::fromLatin1(bytes);
    return utf8 ? decodeUtf8(bytes) : decodeBytes(bytes);
}

QString shown(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = text.indexOf(u'/', start);
        appendShown(out, text.sliced(start, (slash < 0 ? text.size() : slash) - start));
        if (slash < 0)
            return out;
        out += u'/';
        start = slash + 1;
    }
}

QByteArray encode(QStringView text, bool utf8)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart) {
            const QStringView run = text.sliced(runStart, end - runStart);
            out.append(utf8 ? run.toUtf8() : ansi::fromUnicode(run));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscape(text, i))
            continue;
        flush(i);
        out.append(char(text[i].unicode() - kEscapeBase));
        runStart = i + 1;
    }
    flush(text.size());
    return out;
}

} // namespace ftplib::names
