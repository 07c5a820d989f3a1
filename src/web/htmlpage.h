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

// What a page may hold and still be laid out as a page in well under half a second (see
// bench/run-logpage.sh). Qt's layout time grows faster than the page: with the size, with each
// level of nested tables, with the length of a word it cannot break, with every picture, with
// the style sheet times the elements it is matched against.
constexpr qsizetype kRenderChars = qsizetype {64} * 1024;
// Counted as Qt's HTML reader reads the page, which takes more as a tag than a browser does.
constexpr int kRenderElements = 2000; // start tags; a picture counts as kRenderPictureWeight
constexpr int kRenderPictureWeight = 5;
constexpr int kRenderDepth = 32; // elements open at once, those with optional end tags aside
constexpr int kRenderTableDepth = 4;
// Table cells as Qt builds them: rows × the widest row's columns, spans included.
constexpr qsizetype kRenderCells = 2000;
// Text in tables, each character counted once per table it is in: Qt lays a cell out several
// times over to find its column's width, and again for each table around it.
constexpr qsizetype kRenderTableText = qsizetype {32} * 1024;
constexpr qsizetype kRenderWord = 1000; // characters without a space, across inline tags
constexpr qsizetype kRenderStyleChars = qsizetype {4} * 1024; // inside <style> elements
// Whether the page stays within all of the above.
bool rendersQuickly(QStringView page);

// The page's text without its markup, for showing plainly: character references decoded, a
// line break for each block, no title, script or style; at most maxChars of it. Long runs
// without a space get invisible places to break, which plain text needs as much as a page.
QString plainText(QStringView page, qsizetype maxChars);

} // namespace html
