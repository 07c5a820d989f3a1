/*
 * Checks the html:: functions on strings alone, without a browser or a network: whether a page is
 * cheap enough to render, its plain text, its title, its character references and the decoding of
 * its bytes. Each test is a table of rows and a short body that makes one call and compares the
 * result, so the rows hold the rules. The rows for rendersQuickly() are built from the
 * html::kRender constants where they can be, and sit exactly on a bound and just past it.
 */
#include "web/htmlpage.h"

#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The suite keeps no state, so its tests can run in any order and alone. A new rule usually needs
// only a new row in the matching _data() slot.
class HtmlPageTest : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void characterReferences_data();
    void characterReferences();
    void bodyDecoding_data();
    void bodyDecoding();
    void renderBound_data();
    void renderBound();
    void plainText_data();
    void plainText();
};

namespace {

// Builds the long inputs for the bounds. Zero times gives an empty string.
QString repeated(const QString &unit, qsizetype times)
{
    QString out;
    for (qsizetype i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

// "quick" is the verdict expected from rendersQuickly(). A row meant for one bound has to stay
// within all the others, or it would fail for the wrong reason.
void HtmlPageTest::renderBound_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("quick");

    QTest::newRow("the stand-in's log page")
        << u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavisk dashboard - Log"
           "</title>\n<style>body{font-family:sans-serif;margin:1em}td,th{padding:2px 12px;"
           "text-align:left}</style></head>\n<body><h1>Tavisk dashboard - Log</h1>\n<table>\n"
           "<tr><th>Time</th><th>Request</th><th>Action</th></tr>\n<tr><td>12:00:01</td><td>"
           "/trayeject.html</td><td>DVD tray opened</td></tr>\n</table>\n</body></html>\n"_s
        << true;

    // Each bound, met and passed by one.
    const QString words = repeated(u"xx "_s, html::kRenderChars / 3);
    // Short words keep the word bound out of play, and spaces fill what the division by 3 left
    // over, so the page has exactly the permitted number of characters.
    QTest::newRow("size") << words + repeated(u" "_s, html::kRenderChars - words.size()) << true;
    QTest::newRow("size + 1") << words + repeated(u" "_s, html::kRenderChars + 1 - words.size())
                              << false;
    // The end tag of a paragraph may be left out, so each <p> closes the one before it: the
    // element count grows while the depth does not.
    QTest::newRow("elements") << repeated(u"<p>x"_s, html::kRenderElements) << true;
    QTest::newRow("elements + 1") << repeated(u"<p>x"_s, html::kRenderElements + 1) << false;
    const int pictures = html::kRenderElements / html::kRenderPictureWeight;
    // A picture weighs as much as several elements. Were the bound 1000 and the weight 10, 100
    // pictures would pass and 101 would weigh 1010.
    QTest::newRow("pictures") << repeated(u"<img src=a>"_s, pictures) << true;
    QTest::newRow("pictures + 1") << repeated(u"<img src=a>"_s, pictures + 1) << false;
    // Unlike <p>, a <div> stays open until it is closed, so each one here goes a level deeper.
    QTest::newRow("depth") << repeated(u"<div>"_s, html::kRenderDepth) << true;
    QTest::newRow("depth + 1") << repeated(u"<div>"_s, html::kRenderDepth + 1) << false;
    QTest::newRow("tables") << repeated(u"<table><tr><td>"_s, html::kRenderTableDepth) << true;
    QTest::newRow("tables + 1") << repeated(u"<table><tr><td>"_s, html::kRenderTableDepth + 1)
                                << false;
    QTest::newRow("word") << repeated(u"x"_s, html::kRenderWord) << true;
    QTest::newRow("word + 1") << repeated(u"x"_s, html::kRenderWord + 1) << false;
    // Inline tags do not break a word: these single letters run together into one long word, which
    // a count restarted at each tag would miss.
    QTest::newRow("word + 1, across inline tags")
        << u"<p>"_s + repeated(u"<b>x</b>"_s, html::kRenderWord + 1) << false;
    const QString sheet = u"<style>"_s + repeated(u"p"_s, html::kRenderStyleChars) + u"</style>"_s;
    QTest::newRow("style sheet") << sheet << true;
    // sliced(7) cuts off "<style>" and a start tag in capitals with an attribute takes its place.
    // The extra 'x' is what passes the bound.
    QTest::newRow("style sheet + 1") << u"<STYLE type=text/css>x"_s + sheet.sliced(7) << false;

    // What does not count.
    QTest::newRow("closed elements do not deepen")
        << repeated(u"<div>x</div>"_s, html::kRenderDepth + 1) << true;
    // Each <tr> ends the row, cells, paragraph and list item before it. A count that waited for
    // end tags would take this for deep nesting.
    QTest::newRow("nor those whose end tag may be left out")
        << u"<table>"_s + repeated(u"<tr><td>x<td>y<p>z<li>w"_s, html::kRenderDepth) << true;
    QTest::newRow("a space ends a word")
        << repeated(u"x"_s, html::kRenderWord) + u' ' + repeated(u"x"_s, html::kRenderWord) << true;
    QTest::newRow("so does a block")
        << repeated(u"<p>"_s + repeated(u"x"_s, html::kRenderWord), 2) << true;
    // The script holds a word one letter too long, which must not matter because it is not laid
    // out.
    QTest::newRow("a script is not text")
        << u"<script>"_s + repeated(u"x"_s, html::kRenderWord + 1) + u"</script>"_s << true;
    QTest::newRow("a comment holds no elements")
        << u"<!--"_s + repeated(u"<table>"_s, html::kRenderTableDepth + 1) + u"-->"_s << true;
    QTest::newRow("nor does a '<' that starts no tag")
        << repeated(u"a < b <= c <3 "_s, html::kRenderElements) << true;

    // Qt's reader takes each of these as a table: nested one past the bound, they are too deep.
    const int tooDeep = html::kRenderTableDepth + 1;
    const struct {
        const char *name;
        QString tag;
    } spellings[] = {
        {"<TaBlE>", u"<TaBlE>"_s},
        {"a space after '<'", u"< table>"_s},
        {"a tab after '<'", u"<\ttable>"_s},
        {"a vertical tab after the name", u"<table\v>"_s},
        {"a no-break space after the name", u"<table\u00a0border=1>"_s},
        {"a decimal reference in the name", u"<t&#97;ble>"_s},
        {"a hexadecimal reference in the name", u"<t&#x61;ble>"_s},
        {"a quoted name", u"<\"table\">"_s},
    };
    // A spelling that rendersQuickly() failed to recognise would leave the page looking shallow,
    // give true and so fail its row.
    for (const auto &s : spellings) {
        QTest::addRow("tables + 1, %s", s.name)
            << repeated(s.tag + u"<tr><td>"_s, tooDeep) << false;
    }

    // Cells as Qt builds them: rows × the widest row's columns.
    const qsizetype cells = html::kRenderCells;
    QTest::newRow("cells spanned") << u"<table><tr><td colspan=%1>x"_s.arg(cells) << true;
    QTest::newRow("cells spanned + 1") << u"<table><tr><td colspan=%1>x"_s.arg(cells + 1) << false;
    // Very little source but 60 × 65535 = 3,932,100 columns, which is why spans are added up and
    // not just tags counted.
    QTest::newRow("60 cells of colspan=65535")
        << u"<table><tr>"_s + repeated(u"<td colspan=65535>x"_s, 60) << false;
    // The references spell 200, so the value is 2001. Quotes, capitals and references must all be
    // seen through before the number is read.
    QTest::newRow("a span in quotes, by reference, in capitals")
        << u"<table><tr><td COLSPAN=\"&#50;&#48;&#48;1\">x"_s << false;
    QTest::newRow("a span on a cell without its table")
        << u"<td colspan=%1>x"_s.arg(cells + 1) << false;
    // Only 90 cells are written, but 46 rows at the widest row's 45 columns make 2070.
    QTest::newRow("short rows padded to the widest")
        << u"<table><tr>"_s + repeated(u"<td>x"_s, 45) + repeated(u"<tr><td>x"_s, 45) << false;
    // The first row has 1 + 199 = 200 columns. The cell spanning ten rows also takes a column in
    // the nine rows below, which makes them 1 + 200 = 201 wide, so the table counts 10 × 201 =
    // 2010 cells.
    const QString spanned = u"<table><tr><td rowspan=10>x<td colspan=199>x"_s
        + repeated(u"<tr><td colspan=200>x"_s, 9);
    QTest::newRow("a row span widens the rows below") << spanned << false;
    // With the row span gone each of the ten rows is 200 wide: 2000 cells, which is still allowed,
    // while the 2001 of the row in quotes is not. These written-out numbers must be worked out
    // anew if kRenderCells changes.
    QTest::newRow("without it, the cells fit")
        << QString(spanned).replace(u"rowspan=10"_s, u"rowspan=1"_s) << true;
    // Each table stays below the bound by itself. The two together pass it, so the count must not
    // start again at </table>.
    QTest::newRow("a closed table's cells still count")
        << repeated(u"<table><tr><td colspan=%1>x</table>"_s.arg(cells / 2 + 1), 2) << false;

    // Each character once per table around it: here half the bound in each table.
    const QString outer = repeated(u"x "_s, html::kRenderTableText / 4);
    // Were the bound 8000, the outer text would be 4000 characters counted once, and this 2000
    // characters counted twice, being inside two tables: 8000 in all.
    const QString inner = repeated(u"x "_s, html::kRenderTableText / 8);
    QTest::newRow("text in tables")
        << u"<table><tr><td>"_s + outer + u"<table><tr><td>"_s + inner << true;
    // The single added 'x' stands in the inner table, so it counts twice as well.
    QTest::newRow("text in tables + 1")
        << u"<table><tr><td>"_s + outer + u"<table><tr><td>x"_s + inner << false;

    // Nesting as Qt builds it.
    QTest::newRow("an end tag that closes nothing does not shallow")
        << repeated(u"<div></b>"_s, html::kRenderDepth + 1) << false;
    // The </div> also closes the <span> and <i> left open inside it. If it closed only one level,
    // the depth would grow with every repeat.
    QTest::newRow("one closing an outer element closes the inner ones")
        << repeated(u"<div><span><i>x</div>"_s, html::kRenderDepth + 1) << true;
    QTest::newRow("a space before '/' still ends a tag")
        << repeated(u"<div>x< /div>"_s, html::kRenderDepth + 1) << true;
    QTest::newRow("a tag closed at once does not nest")
        << repeated(u"<div/>"_s, html::kRenderDepth + 1) << true;
    QTest::newRow("a comment after '< '")
        << u"< !--"_s + repeated(u"<table>"_s, tooDeep) + u"-->"_s << true;
    // This check follows Qt's reader, where the comment runs on to the next "-->". pageTitle() and
    // plainText() take the same characters as an empty comment, so the two readings must not be
    // merged.
    QTest::newRow("\"<!-->\" opens a comment, not an empty one")
        << u"<!-->"_s + repeated(u"<table>"_s, tooDeep) + u"-->"_s << true;
}

void HtmlPageTest::renderBound()
{
    QFETCH(QString, page);
    QFETCH(bool, quick);
    // Only the verdict is tested. Nothing is rendered and no time is measured, so the result does
    // not depend on the machine.
    QCOMPARE(html::rendersQuickly(page), quick);
}

// "maxChars" limits the text that comes out. Most rows set it well above what they need, so that
// it plays no part.
void HtmlPageTest::plainText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("text");

    // The end of each paragraph and the <br> give one line break each, so the text ends with a
    // break too.
    QTest::newRow("markup out, references decoded")
        << u"<p>A &amp; <b>B</b></p><p>C<br>D</p>"_s << 100 << u"A & B\nC\nD\n"_s;
    QTest::newRow("no title, script or style")
        << u"<title>T</title><style>s{}</style><script>x<y</script>z"_s << 100 << u"z"_s;
    QTest::newRow("no comment") << u"a<!-- <p>b -->c"_s << 100 << u"ac"_s;
    QTest::newRow("empty comments") << u"a<!-->b<!--->c<!-- -->d"_s << 100 << u"abcd"_s;
    // Tags do not use up the limit: of "abcdef" the first four letters remain, taken from both
    // sides of </b>.
    QTest::newRow("only the start") << u"<b>abc</b>def"_s << 4 << u"abcd"_s;
    const QString x100 = repeated(u"x"_s, 100);
    // A zero-width space goes in after every 100 characters without a break. The run here has 202,
    // so it gets two, and the real space after "xx" ends it.
    QTest::newRow("places to break a long run") << x100 + x100
            + u"xx yy"_s << 300 << x100 + QChar(u'\u200B') + x100 + QChar(u'\u200B') + u"xx yy"_s;
}

void HtmlPageTest::plainText()
{
    QFETCH(QString, page);
    QFETCH(int, maxChars);
    QFETCH(QString, text);
    QCOMPARE(html::plainText(page, maxChars), text);
}

void HtmlPageTest::title_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");

    QTest::newRow("status page")
        << u"<html><head><title>Tavisk dashboard - Status</title></head><body/></html>"_s
        << u"Tavisk dashboard - Status"_s;
    QTest::newRow("case kept") << u"<title>tavisk dashboard - status</title>"_s
                               << u"tavisk dashboard - status"_s;
    // Nothing is trimmed or folded, line breaks included. Callers compare titles exactly, so
    // tidying here would change the outcome.
    QTest::newRow("spaces kept") << u"<title>\n Status \n</title>"_s << u"\n Status \n"_s;
    QTest::newRow("tag in capitals, attributes")
        << u"<TITLE lang=\"en\">Log</TITLE >"_s << u"Log"_s;
    // The '>' inside the quotes must not end the tag, or the title would begin with the rest of
    // the attribute.
    QTest::newRow("'>' in a quoted attribute") << u"<title data-x=\"a>b\">T</title>"_s << u"T"_s;
    QTest::newRow("references") << u"<title>A &amp; B &#39;c&#39;</title>"_s << u"A & B 'c'"_s;
    // Tags inside a title are plain text and only references are decoded, as the row before shows.
    QTest::newRow("markup inside is text") << u"<title>a <b>b</b></title>"_s << u"a <b>b</b>"_s;
    QTest::newRow("first of two") << u"<title>One</title><title>Two</title>"_s << u"One"_s;
    // The first comment hides the old title. The <!--> after it is complete in itself, or it would
    // swallow the new title too.
    QTest::newRow("commented out first")
        << u"<!-- <title>Old</title> --><!--><title>New</title>"_s << u"New"_s;
    QTest::newRow("inside a script")
        << u"<script>var s = '<title>No</title>';</script><title>Yes</title>"_s << u"Yes"_s;
    QTest::newRow("never closed") << u"<html><title>To the end"_s << u"To the end"_s;
    QTest::newRow("empty") << u"<title></title>"_s << QString();
    QTest::newRow("none") << u"<html><body>Status</body></html>"_s << QString();
    // The whole element name has to match: a name that merely begins with "title" is another
    // element.
    QTest::newRow("another element") << u"<titles>x</titles><titlebar>y"_s << QString();
    // A comment without an end reaches to the end of the page, so the title within it does not
    // count.
    QTest::newRow("comment never closed") << u"<!-- <title>x</title>"_s << QString();
}

void HtmlPageTest::title()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    QCOMPARE(html::pageTitle(page), title);
}

void HtmlPageTest::characterReferences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("markup") << u"&lt;&gt;&amp;&quot;&apos;"_s << u"<>&\"'"_s;
    // The last reference has no ';' and is still decoded, since a number ends where its digits
    // end.
    QTest::newRow("decimal, hex") << u"&#39;&#x41;&#X42;&#65"_s << u"'ABA"_s;
    QTest::newRow("nbsp") << u"a&nbsp;b"_s << u"a\u00A0b"_s;
    QTest::newRow("letters") << u"&eacute;t&Eacute; &euro;&hellip;"_s
                             << u"\u00E9t\u00C9 \u20AC\u2026"_s;
    QTest::newRow("Latin-1 without ';'") << u"&copy 2004 &amp"_s << u"\u00A9 2004 &"_s;
    // "not" is one of the old names that need no ';', so it is decoded and "it;" stays behind as
    // text.
    QTest::newRow("longest old name wins") << u"&notit;"_s << u"\u00ACit;"_s;
    QTest::newRow("newer names need ';'") << u"&euro 5"_s << u"&euro 5"_s;
    // What cannot be decoded is left exactly as written and not dropped, so a bare '&' in a text
    // survives.
    QTest::newRow("unknown and bare")
        << u"&bogus; & b &; &#; &#x; &#xZ"_s << u"&bogus; & b &; &#; &#x; &#xZ"_s;
    QTest::newRow("names are case-sensitive") << u"&Amp;"_s << u"&Amp;"_s;
    // Zero, a value above 0x10FFFF, half a surrogate pair and a number too large for 64 bits each
    // become U+FFFD. The last one must not wrap round to a valid character.
    QTest::newRow("outside Unicode")
        << u"&#0;&#x110000;&#xD800;&#99999999999999999999;"_s << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    // 150 is 0x96, an en dash in Windows-1252, and 0x93 is an opening quote. 129 is 0x81, which
    // has no character there and so stays U+0081.
    QTest::newRow("0x80..0x9F as Windows-1252")
        << u"&#150;&#x93;&#129;"_s << u"\u2013\u201C\u0081"_s;
    // In a QString this one character takes two code units, so a decoder that stored a single
    // 16-bit value would fail here.
    QTest::newRow("beyond the BMP") << u"&#128512;"_s << u"\U0001F600"_s;
}

void HtmlPageTest::characterReferences()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(html::decodeCharacterReferences(text), decoded);
}

// The rows set an order: a byte order mark wins over the header, the header over a meta tag in the
// page, and the ANSI code page is used when none of them names a known charset.
void HtmlPageTest::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");

    // Here the ANSI code page is Windows-1252: 0x93 and 0x94 are quotes, not C1 controls.
    QTest::newRow("header charset")
        << QByteArray("caf\xC3\xA9") << QByteArray("text/html; charset=utf-8") << u"caf\u00E9"_s;
    QTest::newRow("quoted header charset")
        << QByteArray("caf\xC3\xA9") << QByteArray("text/html; Charset=\"UTF-8\"")
        << u"caf\u00E9"_s;
    QTest::newRow("none: ANSI code page")
        << QByteArray("\x93q\x94 caf\xE9") << QByteArray("text/html")
        << u"\u201Cq\u201D caf\u00E9"_s;
    QTest::newRow("unknown: ANSI code page")
        << QByteArray("caf\xE9") << QByteArray("text/html; charset=bogus") << u"caf\u00E9"_s;
    // The meta tag is only read, not removed: it is still there in the decoded text.
    QTest::newRow("meta charset") << QByteArray("<meta charset=\"utf-8\">\xC3\xA9") << QByteArray()
                                  << u"<meta charset=\"utf-8\">\u00E9"_s;
    QTest::newRow("meta http-equiv")
        << QByteArray("<META http-equiv='Content-Type' content='text/html; charset=utf-8'>\xC3\xA9")
        << QByteArray("text/html")
        << u"<META http-equiv='Content-Type' content='text/html; charset=utf-8'>\u00E9"_s;
    // The two bytes are one é in UTF-8 but two characters in Windows-1252, so the result shows
    // which charset was used.
    QTest::newRow("header beats meta")
        << QByteArray("<meta charset=windows-1252>\xC3\xA9")
        << QByteArray("text/html; charset=utf-8") << u"<meta charset=windows-1252>\u00E9"_s;
    // The mark itself is not part of the text: five bytes go in and one character comes out.
    QTest::newRow("BOM beats header")
        << QByteArray("\xEF\xBB\xBF\xC3\xA9") << QByteArray("text/html; charset=windows-1252")
        << u"\u00E9"_s;
}

void HtmlPageTest::bodyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(html::decodeBody(body, contentType), text);
}

// The caller gets ownership and sees only a QObject, so it needs no declaration of the class.
std::unique_ptr<QObject> makeHtmlPageTest()
{
    return std::make_unique<HtmlPageTest>();
}

#include "htmlpagetest.moc"
