#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>

// Internal to web/.
namespace html::detail {

// What Qt's HTML reader (QTextHtmlParser) makes of a page, read as it reads it, for the bound
// to count what Qt will build rather than what a browser would. Every '<' opens a tag, spaces
// may follow it, a name ends at a space, '<', '>', '=' or "/>", may be quoted, holds character
// references and is taken in lower case; a tag ends at the first '>' after its attributes.
class QtReader
{
public:
    struct Tag {
        QString name;
        bool isEnd = false;
        bool closed = false; // a '/' before its '>': Qt closes it at once
        int colspan = 1;
        int rowspan = 1;
    };

    explicit QtReader(QStringView page)
        : m_page(page)
    {
    }

    // Calls onText(text) for each run of text and onTag(tag) for each tag, comments and
    // declarations left out, until one returns false.
    template <class OnTag, class OnText>
    void walk(OnTag onTag, OnText onText)
    {
        qsizetype text = 0;
        while (m_pos < m_page.size()) {
            if (m_page[m_pos] != u'<') {
                ++m_pos;
                continue;
            }
            if (m_pos > text && !onText(m_page.sliced(text, m_pos - text)))
                return;
            ++m_pos;
            Tag tag;
            if (readTag(tag) && !onTag(tag))
                return;
            text = m_pos = std::min(m_pos, m_page.size());
        }
        if (text < m_page.size())
            onText(m_page.sliced(text));
    }

private:
    bool at(QChar c, qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_page.size() && m_page[m_pos + ahead] == c;
    }

    void eatSpace();
    void skipPast(QChar c);
    // After "<": false for a comment or declaration, which builds nothing.
    bool readTag(Tag &tag);
    void readAttributes(Tag &tag);
    // A name or value: quoted, or up to a space, '<', '>', '=' or "/>".
    QString word();
    // After "&": up to nine characters to a ';' (or the page's end), no space among them.
    QString reference();
    static QString resolve(QStringView name);

    QStringView m_page;
    qsizetype m_pos = 0;
};

} // namespace html::detail
