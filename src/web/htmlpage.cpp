#include "htmlpage.h"

#include "platform/ansicodepage.h"
#include "platform/windows1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace html {

namespace {

struct Entity {
    const char *name;
    char32_t code;
};

// The HTML 4 named references and &apos;, sorted by name (bytewise) for a binary search.
constexpr Entity kEntities[] = {
    {"AElig", 0x00C6},   {"Aacute", 0x00C1},  {"Acirc", 0x00C2},    {"Agrave", 0x00C0},
    {"Alpha", 0x0391},   {"Aring", 0x00C5},   {"Atilde", 0x00C3},   {"Auml", 0x00C4},
    {"Beta", 0x0392},    {"Ccedil", 0x00C7},  {"Chi", 0x03A7},      {"Dagger", 0x2021},
    {"Delta", 0x0394},   {"ETH", 0x00D0},     {"Eacute", 0x00C9},   {"Ecirc", 0x00CA},
    {"Egrave", 0x00C8},  {"Epsilon", 0x0395}, {"Eta", 0x0397},      {"Euml", 0x00CB},
    {"Gamma", 0x0393},   {"Iacute", 0x00CD},  {"Icirc", 0x00CE},    {"Igrave", 0x00CC},
    {"Iota", 0x0399},    {"Iuml", 0x00CF},    {"Kappa", 0x039A},    {"Lambda", 0x039B},
    {"Mu", 0x039C},      {"Ntilde", 0x00D1},  {"Nu", 0x039D},       {"OElig", 0x0152},
    {"Oacute", 0x00D3},  {"Ocirc", 0x00D4},   {"Ograve", 0x00D2},   {"Omega", 0x03A9},
    {"Omicron", 0x039F}, {"Oslash", 0x00D8},  {"Otilde", 0x00D5},   {"Ouml", 0x00D6},
    {"Phi", 0x03A6},     {"Pi", 0x03A0},      {"Prime", 0x2033},    {"Psi", 0x03A8},
    {"Rho", 0x03A1},     {"Scaron", 0x0160},  {"Sigma", 0x03A3},    {"THORN", 0x00DE},
    {"Tau", 0x03A4},     {"Theta", 0x0398},   {"Uacute", 0x00DA},   {"Ucirc", 0x00DB},
    {"Ugrave", 0x00D9},  {"Upsilon", 0x03A5}, {"Uuml", 0x00DC},     {"Xi", 0x039E},
    {"Yacute", 0x00DD},  {"Yuml", 0x0178},    {"Zeta", 0x0396},     {"aacute", 0x00E1},
    {"acirc", 0x00E2},   {"acute", 0x00B4},   {"aelig", 0x00E6},    {"agrave", 0x00E0},
    {"alefsym", 0x2135}, {"alpha", 0x03B1},   {"amp", 0x0026},      {"and", 0x2227},
    {"ang", 0x2220},     {"apos", 0x0027},    {"aring", 0x00E5},    {"asymp", 0x2248},
    {"atilde", 0x00E3},  {"auml", 0x00E4},    {"bdquo", 0x201E},    {"beta", 0x03B2},
    {"brvbar", 0x00A6},  {"bull", 0x2022},    {"cap", 0x2229},      {"ccedil", 0x00E7},
    {"cedil", 0x00B8},   {"cent", 0x00A2},    {"chi", 0x03C7},      {"circ", 0x02C6},
    {"clubs", 0x2663},   {"cong", 0x2245},    {"copy", 0x00A9},     {"crarr", 0x21B5},
    {"cup", 0x222A},     {"curren", 0x00A4},  {"dArr", 0x21D3},     {"dagger", 0x2020},
    {"darr", 0x2193},    {"deg", 0x00B0},     {"delta", 0x03B4},    {"diams", 0x2666},
    {"divide", 0x00F7},  {"eacute", 0x00E9},  {"ecirc", 0x00EA},    {"egrave", 0x00E8},
    {"empty", 0x2205},   {"emsp", 0x2003},    {"ensp", 0x2002},     {"epsilon", 0x03B5},
    {"equiv", 0x2261},   {"eta", 0x03B7},     {"eth", 0x00F0},      {"euml", 0x00EB},
    {"euro", 0x20AC},    {"exist", 0x2203},   {"fnof", 0x0192},     {"forall", 0x2200},
    {"frac12", 0x00BD},  {"frac14", 0x00BC},  {"frac34", 0x00BE},   {"frasl", 0x2044},
    {"gamma", 0x03B3},   {"ge", 0x2265},      {"gt", 0x003E},       {"hArr", 0x21D4},
    {"harr", 0x2194},    {"hearts", 0x2665},  {"hellip", 0x2026},   {"iacute", 0x00ED},
    {"icirc", 0x00EE},   {"iexcl", 0x00A1},   {"igrave", 0x00EC},   {"image", 0x2111},
    {"infin", 0x221E},   {"int", 0x222B},     {"iota", 0x03B9},     {"iquest", 0x00BF},
    {"isin", 0x2208},    {"iuml", 0x00EF},    {"kappa", 0x03BA},    {"lArr", 0x21D0},
    {"lambda", 0x03BB},  {"lang", 0x2329},    {"laquo", 0x00AB},    {"larr", 0x2190},
    {"lceil", 0x2308},   {"ldquo", 0x201C},   {"le", 0x2264},       {"lfloor", 0x230A},
    {"lowast", 0x2217},  {"loz", 0x25CA},     {"lrm", 0x200E},      {"lsaquo", 0x2039},
    {"lsquo", 0x2018},   {"lt", 0x003C},      {"macr", 0x00AF},     {"mdash", 0x2014},
    {"micro", 0x00B5},   {"middot", 0x00B7},  {"minus", 0x2212},    {"mu", 0x03BC},
    {"nabla", 0x2207},   {"nbsp", 0x00A0},    {"ndash", 0x2013},    {"ne", 0x2260},
    {"ni", 0x220B},      {"not", 0x00AC},     {"notin", 0x2209},    {"nsub", 0x2284},
    {"ntilde", 0x00F1},  {"nu", 0x03BD},      {"oacute", 0x00F3},   {"ocirc", 0x00F4},
    {"oelig", 0x0153},   {"ograve", 0x00F2},  {"oline", 0x203E},    {"omega", 0x03C9},
    {"omicron", 0x03BF}, {"oplus", 0x2295},   {"or", 0x2228},       {"ordf", 0x00AA},
    {"ordm", 0x00BA},    {"oslash", 0x00F8},  {"otilde", 0x00F5},   {"otimes", 0x2297},
    {"ouml", 0x00F6},    {"para", 0x00B6},    {"part", 0x2202},     {"permil", 0x2030},
    {"perp", 0x22A5},    {"phi", 0x03C6},     {"pi", 0x03C0},       {"piv", 0x03D6},
    {"plusmn", 0x00B1},  {"pound", 0x00A3},   {"prime", 0x2032},    {"prod", 0x220F},
    {"prop", 0x221D},    {"psi", 0x03C8},     {"quot", 0x0022},     {"rArr", 0x21D2},
    {"radic", 0x221A},   {"rang", 0x232A},    {"raquo", 0x00BB},    {"rarr", 0x2192},
    {"rceil", 0x2309},   {"rdquo", 0x201D},   {"real", 0x211C},     {"reg", 0x00AE},
    {"rfloor", 0x230B},  {"rho", 0x03C1},     {"rlm", 0x200F},      {"rsaquo", 0x203A},
    {"rsquo", 0x2019},   {"sbquo", 0x201A},   {"scaron", 0x0161},   {"sdot", 0x22C5},
    {"sect", 0x00A7},    {"shy", 0x00AD},     {"sigma", 0x03C3},    {"sigmaf", 0x03C2},
    {"sim", 0x223C},     {"spades", 0x2660},  {"sub", 0x2282},      {"sube", 0x2286},
    {"sum", 0x2211},     {"sup", 0x2283},     {"sup1", 0x00B9},     {"sup2", 0x00B2},
    {"sup3", 0x00B3},    {"supe", 0x2287},    {"szlig", 0x00DF},    {"tau", 0x03C4},
    {"there4", 0x2234},  {"theta", 0x03B8},   {"thetasym", 0x03D1}, {"thinsp", 0x2009},
    {"thorn", 0x00FE},   {"tilde", 0x02DC},   {"times", 0x00D7},    {"trade", 0x2122},
    {"uArr", 0x21D1},    {"uacute", 0x00FA},  {"uarr", 0x2191},     {"ucirc", 0x00FB},
    {"ugrave", 0x00F9},  {"uml", 0x00A8},     {"upsih", 0x03D2},    {"upsilon", 0x03C5},
    {"uuml", 0x00FC},    {"weierp", 0x2118},  {"xi", 0x03BE},       {"yacute", 0x00FD},
    {"yen", 0x00A5},     {"yuml", 0x00FF},    {"zeta", 0x03B6},     {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

constexpr char32_t kReplacement = 0xFFFD;
constexpr qsizetype kLongestName = 8; // "thetasym"

const Entity *findEntity(QStringView name)
{
    if (name.size() > kLongestName)
        return nullptr;
    char key[kLongestName + 1] = {};
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = char(name[i].unicode()); // callers pass ASCII letters and digits only
    const auto *end = std::end(kEntities);
    const auto *it
        = std::lower_bound(std::begin(kEntities), end, key, [](const Entity &e, const char *k) {
              return std::strcmp(e.name, k) < 0;
          });
    return (it != end && std::strcmp(it->name, key) == 0) ? it : nullptr;
}

// The Latin-1 references predate the rule that a reference ends in ';' and are still read
// without it (&copy 2004); the others need it.
bool worksWithoutSemicolon(const Entity &e)
{
    return e.code < 0x100 && std::strcmp(e.name, "apos") != 0;
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

void appendCode(QString &out, char32_t code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = kReplacement;
    else if (code >= 0x80 && code <= 0x9F)
        code = windows1252::kHigh[code - 0x80]; // what pages mean by them, whatever the code page
    if (QChar::requiresSurrogates(code)) {
        out.append(QChar(QChar::highSurrogate(code)));
        out.append(QChar(QChar::lowSurrogate(code)));
    } else {
        out.append(QChar(char16_t(code)));
    }
}

// Reads a numeric reference at text[i] == '&', text[i + 1] == '#'. Returns the length read, or 0
// when no digits follow (then the text stays as it is).
qsizetype readNumeric(QStringView text, qsizetype i, QString &out)
{
    qsizetype j = i + 2;
    const bool hex = j < text.size() && (text[j] == u'x' || text[j] == u'X');
    if (hex)
        ++j;
    const qsizetype digitsStart = j;
    char32_t value = 0;
    for (; j < text.size(); ++j) {
        const int d = hex
            ? hexValue(text[j])
            : (text[j].isDigit() && text[j].unicode() < 0x80 ? text[j].unicode() - u'0' : -1);
        if (d < 0)
            break;
        // Saturate: anything past the last code point becomes U+FFFD either way.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + char32_t(d);
    }
    if (j == digitsStart)
        return 0;
    if (j < text.size() && text[j] == u';')
        ++j;
    appendCode(out, value);
    return j - i;
}

// Reads a named reference at text[i] == '&'. Returns the length read, or 0.
qsizetype readNamed(QStringView text, qsizetype i, QString &out)
{
    qsizetype j = i + 1;
    while (j < text.size() && isAsciiAlnum(text[j]))
        ++j;
    const QStringView run = text.sliced(i + 1, j - i - 1);
    if (run.isEmpty())
        return 0;
    if (j < text.size() && text[j] == u';') {
        if (const Entity *e = findEntity(run)) {
            appendCode(out, e->code);
            return j + 1 - i;
        }
    }
    // Without its ';' the longest old reference that starts the run counts: "&notit" is "¬it".
    for (qsizetype n = std::min(run.size(), kLongestName); n >= 2; --n) {
        const Entity *e = findEntity(run.first(n));
        if (e && worksWithoutSemicolon(*e)) {
            appendCode(out, e->code);
            return n + 1;
        }
    }
    return 0;
}

bool isTagEnd(QChar c)
{
    return c == u'>' || c == u'/' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'
        || c == u'\f';
}

// Is there a start tag <name ...> at page[i]?
bool startTagAt(QStringView page, qsizetype i, QStringView name)
{
    const qsizetype end = i + 1 + name.size();
    return end < page.size()
        && page.sliced(i + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
        && isTagEnd(page[end]);
}

// The index just past the '>' that closes the tag opened at page[i]; an attribute value in
// quotes may hold a '>'. The page's end when the tag never closes.
qsizetype pastTag(QStringView page, qsizetype i)
{
    QChar quote;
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
    for (qsizetype j = from; (j = page.indexOf(u"</", j)) >= 0; j += 2) {
        const qsizetype end = j + 2 + name.size();
        if (end <= page.size()
            && page.sliced(j + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (end == page.size() || isTagEnd(page[end])))
            return j;
    }
    return -1;
}

QByteArray charsetParameter(QByteArrayView text)
{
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

bool isTagNameCharacter(QChar c)
{
    return isAsciiAlnum(c) || c == u'-' || c == u':';
}

bool isOneOf(QStringView name, std::initializer_list<QStringView> names)
{
    for (QStringView n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements that never hold others, and those whose end tag may be left out: neither deepens a
// page (an unclosed <td> or <li> ends at the next one).
bool neverNests(QStringView name)
{
    return isOneOf(name,
                   {u"area",  u"base",  u"br",    u"col",      u"embed",   u"hr",     u"img",
                    u"input", u"link",  u"meta",  u"param",    u"source",  u"track",  u"wbr",
                    u"p",     u"li",    u"dt",    u"dd",       u"tr",      u"td",     u"th",
                    u"thead", u"tbody", u"tfoot", u"colgroup", u"caption", u"option", u"optgroup",
                    u"html",  u"head",  u"body"});
}

// Inline elements: a word runs on through them.
bool isInline(QStringView name)
{
    return isOneOf(name, {u"a",   u"abbr", u"b",    u"big",   u"cite", u"code",   u"del",
                          u"em",  u"font", u"i",    u"ins",   u"kbd",  u"mark",   u"nobr",
                          u"q",   u"s",    u"samp", u"small", u"span", u"strike", u"strong",
                          u"sub", u"sup",  u"tt",   u"u",     u"var"});
}

bool isBreakingSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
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
            const qsizetype end = page.indexOf(u"-->", i + 4);
            i = end < 0 ? page.size() : end + 3;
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

    void eatSpace()
    {
        while (m_pos < m_page.size() && m_page[m_pos].isSpace()
               && m_page[m_pos] != QChar::ParagraphSeparator)
            ++m_pos;
    }

    void skipPast(QChar c)
    {
        while (m_pos < m_page.size() && m_page[m_pos++] != c) {}
    }

    // After "<": false for a comment or declaration, which builds nothing.
    bool readTag(Tag &tag)
    {
        eatSpace();
        if (at(u'!')) {
            ++m_pos;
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
        for (; m_pos < m_page.size() && m_page[m_pos] != u'>'; ++m_pos) {
            if (m_page[m_pos] == u'/')
                tag.closed = true;
        }
        ++m_pos;
        return true;
    }

    void readAttributes(Tag &tag)
    {
        const bool cell = tag.name == u"td" || tag.name == u"th";
        while (m_pos < m_page.size()) {
            eatSpace();
            if (at(u'>') || at(u'/'))
                break;
            const QString key = word().toLower();
            if (key.isEmpty())
                break;
            QString value = u"1"_s;
            eatSpace();
            if (at(u'=')) {
                ++m_pos;
                eatSpace();
                value = word();
            }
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

    // A name or value: quoted, or up to a space, '<', '>', '=' or "/>".
    QString word()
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
                if (c == u'\'' && m_page[m_pos - 2] != u'\\')
                    break;
                out += c;
            }
        } else {
            while (m_pos < m_page.size()) {
                const QChar c = m_page[m_pos++];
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

    // After "&": up to nine characters to a ';' (or the page's end), no space among them.
    QString reference()
    {
        const qsizetype start = m_pos;
        qsizetype length = 0;
        while (m_pos < m_page.size()) {
            const QChar c = m_page[m_pos++];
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

    static QString resolve(QStringView name)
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
        if (code >= 0x80 && code < 0xA0)
            code = windows1252::kHigh[code - 0x80];
        return QStringView {QChar::fromUcs4(code)}.toString();
    }

    QStringView m_page;
    qsizetype m_pos = 0;
};

} // namespace

bool rendersQuickly(QStringView page)
{
    if (page.size() > kRenderChars)
        return false;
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
    std::vector<Table> tables;
    qsizetype cells = 0; // of the tables already closed
    qsizetype tableText = 0;
    std::vector<QString> open; // the elements that deepen the page, innermost last
    int elements = 0;
    qsizetype styles = 0;
    qsizetype word = 0;
    QString hidden; // the script, style or title the reader is in: its text is never laid out
    bool quick = true;
    auto withinCells = [&] {
        qsizetype all = cells;
        for (const Table &t : tables)
            all += t.cells();
        return all <= kRenderCells;
    };
    auto closeTable = [&] {
        if (tables.empty())
            return;
        tables.back().endRow();
        cells += tables.back().cells();
        tables.pop_back();
    };
    QtReader(page).walk(
        [&](const QtReader::Tag &tag) {
            const QString &name = tag.name;
            if (!isInline(name))
                word = 0;
            if (tag.isEnd) {
                if (name == hidden)
                    hidden.clear();
                if (name == u"tr" && !tables.empty())
                    tables.back().endRow();
                // As in Qt, an end tag closes the nearest element of its name and all inside
                // it; one that closes nothing open is passed over.
                const auto it = std::find(open.rbegin(), open.rend(), name);
                if (it == open.rend())
                    return true;
                for (auto n = open.rbegin(); n != it + 1; ++n) {
                    if (*n == u"table")
                        closeTable();
                }
                open.erase(it.base() - 1, open.end());
                return true;
            }
            elements += name == u"img" ? kRenderPictureWeight : 1;
            const bool opens = !tag.closed && !name.isEmpty();
            if (opens && !neverNests(name))
                open.push_back(name);
            if (opens && hidden.isEmpty() && isOneOf(name, {u"script", u"style", u"title"}))
                hidden = name;
            if (name == u"table" && opens) {
                tables.emplace_back();
            } else if (name == u"tr" || name == u"td" || name == u"th") {
                // Qt builds the table and row a cell or row lacks.
                if (tables.empty())
                    tables.emplace_back();
                Table &t = tables.back();
                if (name == u"tr" || t.row < 0)
                    t.startRow();
                if (name != u"tr") {
                    t.row += tag.colspan;
                    if (tag.rowspan > 1)
                        t.spans.emplace_back(tag.colspan, tag.rowspan - 1);
                }
            }
            quick = elements <= kRenderElements && qsizetype(open.size()) <= kRenderDepth
                && qsizetype(tables.size()) <= kRenderTableDepth && withinCells();
            return quick;
        },
        [&](QStringView text) {
            if (hidden == u"style") {
                styles += text.size();
                quick = styles <= kRenderStyleChars;
                return quick;
            }
            if (!hidden.isEmpty())
                return true;
            tableText += text.size() * qsizetype(tables.size());
            if (tableText > kRenderTableText) {
                quick = false;
                return false;
            }
            for (QChar c : text) {
                word = isBreakingSpace(c) ? 0 : word + 1;
                if (word > kRenderWord) {
                    quick = false;
                    return false;
                }
            }
            return true;
        });
    return quick;
}

QString plainText(QStringView page, qsizetype maxChars)
{
    // Where a run without a space gets a zero-width space: often enough that the layout stays
    // quick, seldom enough that nothing else changes.
    constexpr qsizetype kBreakEvery = 100;
    QString out;
    qsizetype run = 0;
    auto append = [&](QStringView text) {
        for (QChar c : text) {
            if (out.size() >= maxChars)
                return false;
            run = isBreakingSpace(c) ? 0 : run + 1;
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
            if (!isInline(name) && !out.isEmpty() && !out.endsWith(u'\n'))
                return append(u"\n");
            return true;
        },
        [&](QStringView text) { return append(decodeCharacterReferences(text)); },
        [](QStringView, QStringView) { return true; });
    return out;
}

QString decodeBody(QByteArrayView body, QByteArrayView contentType)
{
    QByteArray charset;
    if (body.startsWith("\xEF\xBB\xBF"))
        charset = "UTF-8";
    else if (body.startsWith("\xFE\xFF"))
        charset = "UTF-16BE";
    else if (body.startsWith("\xFF\xFE"))
        charset = "UTF-16LE";
    if (charset.isEmpty())
        charset = charsetParameter(contentType);
    if (charset.isEmpty())
        charset = metaCharset(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return ansi::toUnicode(body);
}

QString decodeCharacterReferences(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        const qsizetype read = (i + 1 < text.size() && text[i + 1] == u'#')
            ? readNumeric(text, i, out)
            : readNamed(text, i, out);
        if (read == 0) {
            out.append(c);
            ++i;
        } else {
            i += read;
        }
    }
    return out;
}

QString pageTitle(QStringView page)
{
    for (qsizetype i = 0; (i = page.indexOf(u'<', i)) >= 0;) {
        const QStringView rest = page.sliced(i);
        if (rest.startsWith(u"<!--")) {
            if (rest.startsWith(u"<!-->"))
                i += 5;
            else if (rest.startsWith(u"<!--->"))
                i += 6;
            else {
                const qsizetype end = page.indexOf(u"-->", i + 4);
                if (end < 0)
                    return {};
                i = end + 3;
            }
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
            text.replace(QChar(u'\0'), QChar(char16_t(kReplacement)));
            return text;
        } else {
            ++i;
        }
    }
    return {};
}

} // namespace html
