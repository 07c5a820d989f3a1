#pragma once

#include <QByteArray>
#include <QString>

// Server bytes <-> QString, lossless both ways. A byte that does not decode (and NUL, so that a
// name stays one zero-terminated string) becomes the lone surrogate U+DC00 + byte; encoding turns
// every such lone surrogate back into its byte and everything else into UTF-8 or the ANSI code
// page. A decoded string never holds such a surrogate otherwise, so the escape is unambiguous.
namespace ftplib::names {

// With utf8 (the server announced UTF8), as UTF-8; otherwise the encoding is not known, and every
// byte past ASCII is kept escaped, for shown() to read.
QString decode(QByteArrayView bytes, bool utf8);
QByteArray encode(QStringView text, bool utf8);

// How a name, or a path of names, is shown. Each name between "/" whose bytes (its escaped ones
// included) are valid UTF-8 is read as UTF-8; the escaped bytes of any other through the ANSI code
// page, a control byte as "?". Only for showing: the name itself goes back to the server.
QString shown(QStringView text);

// The escape of one byte, for code that looks at names (unsafe characters).
inline constexpr char16_t kEscapeBase = 0xDC00;
bool isEscape(QStringView text, qsizetype i);

} // namespace ftplib::names
