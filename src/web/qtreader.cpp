/*
 * Reads one tag at a time as Qt's HTML reader would, moving the shared cursor m_pos forward over
 * m_page. readTag() starts just past a '<' and takes the name through word(), then hands the rest
 * to readAttributes(), which keeps just the spans of table cells. word() passes each '&' it
 * decodes to reference(), which finds where the name ends and has resolve() turn it into text.
 */
#include "qtreader.h"

#include "charrefs.h"

#include "platform/windows1252.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace html::detail {

void QtReader::eatSpace()
{
    // U+2029 counts as a space to isSpace() but stays unread here; word() then stops at it with
    // nothing, which ends the attributes.
    while (m_pos < m_page.size() && m_page[m_pos].isSpace()
           && m_page[m_pos] != QChar::ParagraphSeparator)
        ++m_pos;
}

void QtReader::skipPast(QChar c)
{
    while (m_pos < m_page.size() && m_page[m_pos++] != c) {}
}

bool QtReader::readTag(Tag &tag)
{
    eatSpace();
    if (at(u'!')) {
        ++m_pos;
        // The search starts after both dashes, so "<!-->" does not close itself but runs to a
        // later "-->".
        if (at(u'-') && at(u'-', 1)) {
            const qsizetype end = m_page.indexOf(u"-->", m_pos + 2);
            m_pos = end < 0 ? m_page.size() : end + 3;
        } else {
            skipPast(u'>');
        }
        return false;
    }
    if (at(u'/')) {
        ++m_pos;
        tag.isEnd = true;
        tag.name = word().toLower().trimmed();
        skipPast(u'>');
        return true;
    }
    tag.name = word().toLower();
    if (m_pos < m_page.size() && m_page[m_pos].isSpace())
        readAttributes(tag);
    // readAttributes() stops at a '/', so in "<td / colspan=3>" the span is skipped over here and
    // never read.
    for (; m_pos < m_page.size() && m_page[m_pos] != u'>'; ++m_pos) {
        if (m_page[m_pos] == u'/')
            tag.closed = true;
    }
    // An unclosed tag leaves m_pos one beyond the page's size, so tests for the end must use "<",
    // not equality.
    ++m_pos;
    return true;
}

void QtReader::readAttributes(Tag &tag)
{
    const bool cell = tag.name == u"td" || tag.name == u"th";
    while (m_pos < m_page.size()) {
        eatSpace();
        if (at(u'>') || at(u'/'))
            break;
        const QString key = word().toLower();
        // A stray '<' gives an empty word without moving the cursor; going on would loop forever.
        if (key.isEmpty())
            break;
        QString value = u"1"_s;
        eatSpace();
        if (at(u'=')) {
            ++m_pos;
            eatSpace();
            value = word();
        }
        // Other elements' values are read too, since the cursor has to get past them.
        if (!cell || value.isEmpty())
            continue;
        bool ok = false;
        const int n = value.toInt(&ok);
        if (ok && key == u"colspan")
            tag.colspan = std::max(1, n);
        else if (ok && key == u"rowspan")
            tag.rowspan = std::max(1, n);
    }
}

QString QtReader::word()
{
    QString out;
    if (at(u'"')) {
        ++m_pos;
        while (m_pos < m_page.size()) {
            const QChar c = m_page[m_pos++];
            if (c == u'"')
                break;
            if (c == u'&')
                out += reference();
            else
                out += c;
        }
    } else if (at(u'\'')) {
        ++m_pos;
        while (m_pos < m_page.size()) {
            const QChar c = m_page[m_pos++];
            // A backslash keeps the quote from closing the value, and stays in the text.
            // References are not decoded in this form.
            if (c == u'\'' && m_page[m_pos - 2] != u'\\')
                break;
            out += c;
        }
    } else {
        while (m_pos < m_page.size()) {
            const QChar c = m_page[m_pos++];
            // The stopping character is left for the caller. "a/b" stays whole, while "a/>" leaves
            // its '/' to mark the tag closed.
            if (c == u'>' || (c == u'/' && at(u'>')) || c == u'<' || c == u'=' || c.isSpace()) {
                --m_pos;
                break;
            }
            if (c == u'&')
                out += reference();
            else
                out += c;
        }
    }
    return out;
}

QString QtReader::reference()
{
    const qsizetype start = m_pos;
    qsizetype length = 0;
    while (m_pos < m_page.size()) {
        const QChar c = m_page[m_pos++];
        // Nine characters at most, the ';' included; otherwise the cursor goes back and the '&'
        // stands for itself.
        if (c.isSpace() || m_pos - start > 9) {
            m_pos = start;
            return u"&"_s;
        }
        if (c == u';')
            break;
        ++length;
    }
    QString out = resolve(m_page.sliced(start, length));
    if (out.isNull()) {
        m_pos = start;
        return u"&"_s;
    }
    return out;
}

QString QtReader::resolve(QStringView name)
{
    if (name.isEmpty())
        return {};
    static constexpr Entity kQtOnly[]
        = {{"AMP", u'&'}, {"GT", u'>'}, {"LT", u'<'}, {"QUOT", u'"'}, {"percnt", u'%'}};
    for (const Entity &e : kQtOnly) {
        if (name == QLatin1StringView(e.name))
            return QString(QChar(char16_t(e.code)));
    }
    if (std::all_of(name.begin(), name.end(), isAsciiAlnum)) {
        if (const Entity *e = findEntity(name))
            return QString(QChar(char16_t(e->code)));
    }
    if (name.size() < 2 || name[0] != u'#')
        return {};
    QStringView digits = name.sliced(1);
    int base = 10;
    if (digits[0].toLower() == u'x') {
        digits = digits.sliced(1);
        base = 16;
    }
    bool ok = false;
    uint code = digits.toUInt(&ok, base);
    if (!ok)
        return {};
    // "&#150;" is 0x96, so it takes kHigh[0x16].
    if (code >= 0x80 && code < 0xA0)
        code = windows1252::kHigh[code - 0x80];
    return QStringView {QChar::fromUcs4(code)}.toString();
}
} // namespace html::detail
