#include "web/htmlpage.h"

#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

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
};

void HtmlPageTest::title_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");

    QTest::newRow("status page")
        << u"<html><head><title>Tavisk dashboard - Status</title></head><body/></html>"_s
        << u"Tavisk dashboard - Status"_s;
    QTest::newRow("case kept") << u"<title>tavisk dashboard - status</title>"_s
                               << u"tavisk dashboard - status"_s;
    QTest::newRow("spaces kept") << u"<title>\n Status \n</title>"_s << u"\n Status \n"_s;
    QTest::newRow("tag in capitals, attributes")
        << u"<TITLE lang=\"en\">Log</TITLE >"_s << u"Log"_s;
    QTest::newRow("'>' in a quoted attribute") << u"<title data-x=\"a>b\">T</title>"_s << u"T"_s;
    QTest::newRow("references") << u"<title>A &amp; B &#39;c&#39;</title>"_s << u"A & B 'c'"_s;
    QTest::newRow("markup inside is text") << u"<title>a <b>b</b></title>"_s << u"a <b>b</b>"_s;
    QTest::newRow("first of two") << u"<title>One</title><title>Two</title>"_s << u"One"_s;
    QTest::newRow("commented out first")
        << u"<!-- <title>Old</title> --><!--><title>New</title>"_s << u"New"_s;
    QTest::newRow("inside a script")
        << u"<script>var s = '<title>No</title>';</script><title>Yes</title>"_s << u"Yes"_s;
    QTest::newRow("never closed") << u"<html><title>To the end"_s << u"To the end"_s;
    QTest::newRow("empty") << u"<title></title>"_s << QString();
    QTest::newRow("none") << u"<html><body>Status</body></html>"_s << QString();
    QTest::newRow("another element") << u"<titles>x</titles><titlebar>y"_s << QString();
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
    QTest::newRow("decimal, hex") << u"&#39;&#x41;&#X42;&#65"_s << u"'ABA"_s;
    QTest::newRow("nbsp") << u"a&nbsp;b"_s << u"a\u00A0b"_s;
    QTest::newRow("letters") << u"&eacute;t&Eacute; &euro;&hellip;"_s
                             << u"\u00E9t\u00C9 \u20AC\u2026"_s;
    QTest::newRow("Latin-1 without ';'") << u"&copy 2004 &amp"_s << u"\u00A9 2004 &"_s;
    QTest::newRow("longest old name wins") << u"&notit;"_s << u"\u00ACit;"_s;
    QTest::newRow("newer names need ';'") << u"&euro 5"_s << u"&euro 5"_s;
    QTest::newRow("unknown and bare")
        << u"&bogus; & b &; &#; &#x; &#xZ"_s << u"&bogus; & b &; &#; &#x; &#xZ"_s;
    QTest::newRow("names are case-sensitive") << u"&Amp;"_s << u"&Amp;"_s;
    QTest::newRow("outside Unicode")
        << u"&#0;&#x110000;&#xD800;&#99999999999999999999;"_s << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("0x80..0x9F as Windows-1252")
        << u"&#150;&#x93;&#129;"_s << u"\u2013\u201C\u0081"_s;
    QTest::newRow("beyond the BMP") << u"&#128512;"_s << u"\U0001F600"_s;
}

void HtmlPageTest::characterReferences()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(html::decodeCharacterReferences(text), decoded);
}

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
    QTest::newRow("meta charset") << QByteArray("<meta charset=\"utf-8\">\xC3\xA9") << QByteArray()
                                  << u"<meta charset=\"utf-8\">\u00E9"_s;
    QTest::newRow("meta http-equiv")
        << QByteArray("<META http-equiv='Content-Type' content='text/html; charset=utf-8'>\xC3\xA9")
        << QByteArray("text/html")
        << u"<META http-equiv='Content-Type' content='text/html; charset=utf-8'>\u00E9"_s;
    QTest::newRow("header beats meta")
        << QByteArray("<meta charset=windows-1252>\xC3\xA9")
        << QByteArray("text/html; charset=utf-8") << u"<meta charset=windows-1252>\u00E9"_s;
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

std::unique_ptr<QObject> makeHtmlPageTest()
{
    return std::make_unique<HtmlPageTest>();
}

#include "htmlpagetest.moc"
