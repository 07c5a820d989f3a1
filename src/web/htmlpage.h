#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Reading a fetched page: its text and its title, as a browser on Windows would read them. Pure
// functions, so that the odd pages can be tried without a server.
namespace html {

// The body as text. The character set comes from a byte-order mark, else the Content-Type
// header's charset, else a <meta> charset near the top; a page that names none (or one that is
// unknown) is read in the ANSI code page, as pages of that era expect.
QString decodeBody(QByteArrayView body, QByteArrayView contentType);

// The text of the first <title> element, character references decoded and nothing trimmed:
// " X" and "X " are other titles than "X". Empty when the page has none. A title that is never
// closed runs to the end of the page.
QString pageTitle(QStringView page);

// Named (HTML 4 set), decimal and hexadecimal character references, decoded as in text content.
QString decodeCharacterReferences(QStringView text);

} // namespace html
