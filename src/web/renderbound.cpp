#include "elements.h"
#include "htmlpage.h"
#include "qtreader.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace html {

namespace {

using detail::isBreakingSpace;
using detail::isInline;
using detail::isOneOf;
using detail::neverNests;
using detail::QtReader;

// Qt gives each table rows × columns cells, the columns of its widest row, a cell spanning
// columns counted as that many and one spanning rows counted again in each row below.
struct Table {
    qsizetype rows = 0;
    qsizetype columns = 0;
    qsizetype row = -1; // columns in the row being read; -1 outside a row
    std::vector<std::pair<int, int>> spans; // columns, rows still to come
    qsizetype cells() const { return rows * std::max(columns, row); }
    void startRow()
    {
        endRow();
        ++rows;
        row = 0;
        for (const auto &span : spans)
            row += span.first;
    }
    void endRow()
    {
        if (row < 0)
            return;
        columns = std::max(columns, row);
        row = -1;
        std::erase_if(spans, [](auto &span) { return --span.second <= 0; });
    }
};

// What a page builds in Qt, counted as the reader hands over its tags and text.
class RenderCount
{
public:
    // Each returns false once the page is past one of the bounds.
    bool tag(const QtReader::Tag &tag);
    bool text(QStringView text);

    bool quick() const { return m_quick; }

private:
    void endTag(const QString &name);
    void startTag(const QtReader::Tag &tag);
    void rowOrCell(const QtReader::Tag &tag);
    bool withinCells() const;
    void closeTable();

    std::vector<Table> m_tables;
    qsizetype m_cells = 0; // of the tables already closed
    qsizetype m_tableText = 0;
    std::vector<QString> m_open; // the elements that deepen the page, innermost last
    int m_elements = 0;
    qsizetype m_styles = 0;
    qsizetype m_word = 0;
    QString m_hidden; // the script, style or title the reader is in: its text is never laid out
    bool m_quick = true;
};

bool RenderCount::tag(const QtReader::Tag &tag)
{
    if (!isInline(tag.name))
        m_word = 0;
    if (tag.isEnd) {
        endTag(tag.name);
        return true;
    }
    startTag(tag);
    m_quick = m_elements <= kRenderElements && qsizetype(m_open.size()) <= kRenderDepth
        && qsizetype(m_tables.size()) <= kRenderTableDepth && withinCells();
    return m_quick;
}

bool RenderCount::text(QStringView text)
{
    if (m_hidden == u"style") {
        m_styles += text.size();
        m_quick = m_styles <= kRenderStyleChars;
        return m_quick;
    }
    if (!m_hidden.isEmpty())
        return true;
    m_tableText += text.size() * qsizetype(m_tables.size());
    if (m_tableText > kRenderTableText) {
        m_quick = false;
        return false;
    }
    for (QChar c : text) {
        m_word = isBreakingSpace(c) ? 0 : m_word + 1;
        if (m_word > kRenderWord) {
            m_quick = false;
            return false;
        }
    }
    return true;
}

void RenderCount::endTag(const QString &name)
{
    if (name == m_hidden)
        m_hidden.clear();
    if (name == u"tr" && !m_tables.empty())
        m_tables.back().endRow();
    // As in Qt, an end tag closes the nearest element of its name and all inside it; one that
    // closes nothing open is passed over.
    const auto it = std::find(m_open.rbegin(), m_open.rend(), name);
    if (it == m_open.rend())
        return;
    for (auto n = m_open.rbegin(); n != it + 1; ++n) {
        if (*n == u"table")
            closeTable();
    }
    m_open.erase(it.base() - 1, m_open.end());
}

void RenderCount::startTag(const QtReader::Tag &tag)
{
    const QString &name = tag.name;
    m_elements += name == u"img" ? kRenderPictureWeight : 1;
    const bool opens = !tag.closed && !name.isEmpty();
    if (opens && !neverNests(name))
        m_open.push_back(name);
    if (opens && m_hidden.isEmpty() && isOneOf(name, {u"script", u"style", u"title"}))
        m_hidden = name;
    if (name == u"table" && opens)
        m_tables.emplace_back();
    else if (name == u"tr" || name == u"td" || name == u"th")
        rowOrCell(tag);
}

void RenderCount::rowOrCell(const QtReader::Tag &tag)
{
    // Qt builds the table and row a cell or row lacks.
    if (m_tables.empty())
        m_tables.emplace_back();
    Table &t = m_tables.back();
    if (tag.name == u"tr" || t.row < 0)
        t.startRow();
    if (tag.name != u"tr") {
        t.row += tag.colspan;
        if (tag.rowspan > 1)
            t.spans.emplace_back(tag.colspan, tag.rowspan - 1);
    }
}

bool RenderCount::withinCells() const
{
    qsizetype all = m_cells;
    for (const Table &t : m_tables)
        all += t.cells();
    return all <= kRenderCells;
}

void RenderCount::closeTable()
{
    if (m_tables.empty())
        return;
    m_tables.back().endRow();
    m_cells += m_tables.back().cells();
    m_tables.pop_back();
}

} // namespace

bool rendersQuickly(QStringView page)
{
    if (page.size() > kRenderChars)
        return false;
    RenderCount count;
    QtReader(page).walk([&](const QtReader::Tag &tag) { return count.tag(tag); },
                        [&](QStringView text) { return count.text(text); });
    return count.quick();
}

} // namespace html
