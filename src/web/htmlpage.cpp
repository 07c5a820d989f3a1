#include "htmlpage.h"

#include "charrefs.h"
#include "elements.h"

#include "platform/ansicodepage.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace html {

namespace {

using detail::isAsciiAlnum;
using detail::isBreakingSpace;
using detail::isInline;
using detail::isOneOf;

// A tag name counts only when one of these follows it, so "<titles>" is not taken for "<title>".
bool isTagEnd(QChar c)
{
    return c == u'>' || c == u'/' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'
        || c == u'\f';
}

// Is there a start tag <name ...> at page[i]?
bool startTagAt(QStringView page, qsizetype i, QStringView name)
{
    // The caller has already found the '<'. The bounds test comes first because sliced needs a
    // range within the page; a name that ends exactly at the page's end is not a start tag here.
    const qsizetype end = i + 1 + name.size();
    return end < page.size()
        && page.sliced(i + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
        && isTagEnd(page[end]);
}

// The index just past the '>' that closes the tag opened at page[i]; an attribute value in
// quotes may hold a '>'. The page's end when the tag never closes.
qsizetype pastTag(QStringView page, qsizetype i)
{
    // Null means outside quotes; otherwise the character that will close the value, so a ' inside
    // "..." does not end it.
    QChar quote;
    // Quotes open a value only straight after '=', spaces aside. A stray apostrophe, as in <p
    // don't>, therefore does not swallow the '>' and the text behind it.
    bool afterEquals = false;
    for (qsizetype j = i + 1; j < page.size(); ++j) {
        const QChar c = page[j];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'>') {
            return j + 1;
        } else if (afterEquals && (c == u'"' || c == u'\'')) {
            quote = c;
        }
        // Runs for quoted characters as well: an '=' inside a value sets the flag, and the closing
        // quote clears it again.
        if (c == u'=')
            afterEquals = true;
        else if (!c.isSpace())
            afterEquals = false;
    }
    return page.size();
}

// Where the end tag </name> starts, searching from page[from]; -1 when there is none.
qsizetype endTagAt(QStringView page, qsizetype from, QStringView name)
{
    // Each miss moves past its own "</", so the search advances. Unlike startTagAt, this accepts a
    // name that ends with the page.
    for (qsizetype j = from; (j = page.indexOf(u"</", j)) >= 0; j += 2) {
        const qsizetype end = j + 2 + name.size();
        if (end <= page.size()
            && page.sliced(j + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (end == page.size() || isTagEnd(page[end])))
            return j;
    }
    return -1;
}

// Reads the value after the first "charset" in a Content-Type header or a <meta> tag, quoted or
// not; empty when there is none. 'text/html; charset="utf-8"' gives utf-8.
QByteArray charsetParameter(QByteArrayView text)
{
    // Only the search uses the lower-case copy. Lowering ASCII letters keeps the length, so the
    // index also fits the original text.
    const qsizetype at = QByteArray(text.data(), text.size()).toLower().indexOf("charset");
    if (at < 0)
        return {};
    qsizetype i = at + 7;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i >= text.size() || text[i] != '=')
        return {};
    ++i;
    while (i < text.size()
           && (text[i] == ' ' || text[i] == '\t' || text[i] == '"' || text[i] == '\''))
        ++i;
    const qsizetype start = i;
    while (i < text.size()) {
        const char c = text[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'
              || c == ':'))
            break;
        ++i;
    }
    return QByteArray(text.data() + start, i - start);
}

// A charset named by a <meta> element in the first kilobyte, as browsers look for it.
QByteArray metaCharset(QByteArrayView body)
{
    const qsizetype length = std::min<qsizetype>(body.size(), 1024);
    const QByteArray head = body.first(length).toByteArray().toLower();
    for (qsizetype i = 0; (i = head.indexOf("<meta", i)) >= 0; i += 5) {
        qsizetype end = head.indexOf('>', i);
        if (end < 0)
            end = head.size();
        QByteArray found = charsetParameter(QByteArrayView(head).sliced(i, end - i));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// The index just past the comment that opens at page[i] ("<!--"); the page's end when it is never
// closed. "<!-->" and "<!--->" are empty comments, as browsers read them.
qsizetype pastComment(QStringView page, qsizetype i)
{
    const QStringView rest = page.sliced(i);
    if (rest.startsWith(u"<!-->"))
        return i + 5;
    if (rest.startsWith(u"<!--->"))
        return i + 6;
    const qsizetype end = page.indexOf(u"-->", i + 4);
    return end < 0 ? page.size() : end + 3;
}

bool isTagNameCharacter(QChar c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u':';
}

// Splits the page into text and tags as a browser would, leaving out comments and
// declarations. The insides of titles, scripts and style sheets are not text: they go to
// onRaw(name, inside). onTag(name, isEnd), onText(text) and onRaw return false to stop the walk.
template <class OnTag, class OnText, class OnRaw>
void walk(QStringView page, OnTag onTag, OnText onText, OnRaw onRaw)
{
    qsizetype text = 0;
    for (qsizetype i = 0; (i = page.indexOf(u'<', i)) >= 0;) {
        const QStringView rest = page.sliced(i);
        const bool isEnd = rest.size() > 1 && rest[1] == u'/';
        const qsizetype nameAt = i + (isEnd ? 2 : 1);
        qsizetype nameEnd = nameAt;
        while (nameEnd < page.size() && isTagNameCharacter(page[nameEnd]))
            ++nameEnd;
        const bool isTag = nameEnd > nameAt && page[nameAt].isLetter()
            && (nameEnd == page.size() || isTagEnd(page[nameEnd]));
        const bool isOther = rest.startsWith(u"<!") || rest.startsWith(u"<?");
        if (!isTag && !isOther) {
            ++i;
            continue;
        }
        if (i > text && !onText(page.sliced(text, i - text)))
            return;
        if (rest.startsWith(u"<!--")) {
            i = pastComment(page, i);
        } else if (isOther) {
            i = pastTag(page, i);
        } else {
            const QStringView name = page.sliced(nameAt, nameEnd - nameAt);
            if (!onTag(name, isEnd))
                return;
            i = pastTag(page, i);
            if (!isEnd && isOneOf(name, {u"script", u"style", u"title"})) {
                const qsizetype end = endTagAt(page, i, name);
                const QStringView inside = page.sliced(i, (end < 0 ? page.size() : end) - i);
                i = end < 0 ? page.size() : pastTag(page, end);
                if (!onRaw(name, inside) || !onTag(name, true))
                    return;
            }
        }
        text = i;
    }
    if (text < page.size())
        onText(page.sliced(text));
}

} // namespace

// The result is text, not markup: "&lt;b&gt;" comes out as "<b>", so it must not be handed on as
// HTML.
QString plainText(QStringView page, qsizetype maxChars)
{
    // Where a run without a space gets a zero-width space: often enough that the layout stays
    // quick, seldom enough that nothing else changes.
    constexpr qsizetype kBreakEvery = 100;
    QString out;
    qsizetype run = 0;
    // Tags and text both go through here, so the length limit and the run count cover everything
    // written. False tells walk to stop.
    auto append = [&](QStringView text) {
        for (QChar c : text) {
            if (out.size() >= maxChars)
                return false;
            run = isBreakingSpace(c) ? 0 : run + 1;
            // The 101st character of a run gets the break in front of it and counts as the first
            // of the next run.
            if (run > kBreakEvery) {
                out += QChar(u'\u200B');
                run = 1;
            }
            out += c;
        }
        return true;
    };
    walk(
        page,
        [&](QStringView name, bool) {
            // Any tag that is not inline starts a new line, start or end alike. The checks on out
            // prevent a leading newline and stop "</div><div>" from giving two.
            if (!isInline(name) && !out.isEmpty() && !out.endsWith(u'\n'))
                return append(u"\n");
            return true;
        },
        [&](QStringView text) { return append(decodeCharacterReferences(text)); },
        [](QStringView, QStringView) { return true; });
    return out;
}

// The first source to name a charset wins: byte order mark, Content-Type, then <meta>. The ANSI
// code page is used when none does.
QString decodeBody(QByteArrayView body, QByteArrayView contentType)
{
    QByteArray charset;
    if (body.startsWith("\xEF\xBB\xBF"))
        charset = "UTF-8";
    else if (body.startsWith("\xFE\xFF"))
        charset = "UTF-16BE";
    else if (body.startsWith("\xFF\xFE"))
        charset = "UTF-16LE";
    // The byte order mark outranks the header because it is part of the bytes themselves.
    if (charset.isEmpty())
        charset = charsetParameter(contentType);
    if (charset.isEmpty())
        charset = metaCharset(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // A name the decoder does not know leads to the ANSI code page, not on to the next source:
        // an unknown charset in Content-Type means <meta> is not consulted.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return ansi::toUnicode(body);
}

QString pageTitle(QStringView page)
{
    for (qsizetype i = 0; (i = page.indexOf(u'<', i)) >= 0;) {
        const QStringView rest = page.sliced(i);
        if (rest.startsWith(u"<!--")) {
            i = pastComment(page, i); // one never closed leaves no title
        } else if (startTagAt(page, i, u"script") || startTagAt(page, i, u"style")) {
            // Their text is not markup: a "<title>" in a script is no title.
            const QStringView name = startTagAt(page, i, u"script") ? u"script" : u"style";
            const qsizetype end = endTagAt(page, pastTag(page, i), name);
            if (end < 0)
                return {};
            i = pastTag(page, end);
        } else if (startTagAt(page, i, u"title")) {
            const qsizetype start = pastTag(page, i);
            const qsizetype end = endTagAt(page, start, u"title");
            QString text = decodeCharacterReferences(
                page.sliced(start, (end < 0 ? page.size() : end) - start));
            text.replace(QChar(u'\0'), QChar(char16_t(detail::kReplacement)));
            return text;
        } else {
            ++i;
        }
    }
    return {};
}

} // namespace html
