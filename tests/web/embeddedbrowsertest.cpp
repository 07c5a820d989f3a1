/*
 * Drives EmbeddedBrowser over real sockets and checks both ends: what the browser holds afterwards
 * (title, HTML, error page) and what the server saw (request lines, headers, open connections).
 * init() gives each test, and each row of a data-driven one, a fresh server and points the
 * browser's testing seams at it, and cleanup() undoes that. Most tests set a page, go through
 * navigate() and then compare. Those that must look into the middle of a fetch call Navigate()
 * themselves and wait on the server's records or on a pageHeld spy. The server has to hold its
 * page, and the seams their values, before the browser navigates.
 */
#include "web/embeddedbrowser.h"
#include "seams.h"
#include "testhttpserver.h"
#include "wine.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Title of the page that init() serves at /status.html. A test that sees it knows that the default
// page was fetched and not an error page or a page of its own.
const QString kStatusTitle = u"Tavisk dashboard - Status"_s;

// Joins plain strings and parses nothing, so that an address with a line break, a NUL or an '@'
// reaches Navigate() exactly as written. It adds no port either: the port comes from the seam set
// in init().
QString dashboardUrl(const QString &address, const QString &page = u"/status.html"_s)
{
    return u"http://"_s + address + page;
}

} // namespace

// Lets a Page be a column of the test table in failureHoldsErrorPage_data(). The macro has to
// stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(TestHttpServer::Page)

// Every test talks to a real server on 127.0.0.1; most also connect there whatever the URL's
// host, so that even a request that should never go out lands there and is seen.
class EmbeddedBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these two around each test function, and around each row of a data-driven one,
    // so recorded requests and seam values do not carry over to the next row.
    void init();
    void cleanup();

    // Qt Test pairs the slots by name: titleAsServed_data() fills the table, then titleAsServed()
    // runs once for each row. Renaming one without the other breaks the pair.
    void titleAsServed_data();
    void titleAsServed();
    void previousTitleWhileNavigating();
    void anyStatusWithAPage_data();
    void anyStatusWithAPage();
    void failureHoldsErrorPage_data();
    void failureHoldsErrorPage();
    void answersReadAsSent_data();
    void answersReadAsSent();
    void bodyAtTheCapIsKept();
    void newNavigateCancelsTheFetch();
    void destroyingCancelsTheFetch();
    void hostileAddressSendsNothing_data();
    void hostileAddressSendsNothing();
    void addressSentAsTyped_data();
    void addressSentAsTyped();
    void sendsAPlainGetOnly();
    void redirects_data();
    void redirects();
    void noPageAskedTwice_data();
    void noPageAskedTwice();

private:
    // Navigates and waits for the one page that follows.
    static bool navigate(EmbeddedBrowser &browser, const QString &url);

    // Lives from init() to cleanup(). A test may change its pages at any time before the request
    // for them arrives.
    std::unique_ptr<TestHttpServer> m_server;
    // Values set through this last until cleanup() restores them, so a test can override one
    // halfway and need not undo it, even when a failed check returns early.
    Seams m_seams;
};

// True only if pageHeld comes after Navigate() has returned, within five seconds, and has come
// exactly once when the wait ends. The error page counts as a page too, so a true result says
// nothing about success: callers check the title.
bool EmbeddedBrowserTest::navigate(EmbeddedBrowser &browser, const QString &url)
{
    // The spy must exist before Navigate() runs, or a signal sent from inside that call would go
    // unseen and the check below could not catch it.
    QSignalSpy held(&browser, &EmbeddedBrowser::pageHeld);
    browser.Navigate(url);
    // Never inside Navigate(): a caller goes on as if the page were still coming.
    if (!held.isEmpty())
        return false;
    // The wait is far longer than the 300 ms limit that failureHoldsErrorPage() sets for its stuck
    // rows, so there the browser's own limit ends the fetch and not this timeout.
    return held.wait(5000) && held.count() == 1;
}

void EmbeddedBrowserTest::init()
{
    // The server comes first because the port seam below needs the port it listens on.
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    // A default page, so that tests which are not about the content need only navigate. Tests that
    // need another answer set the same path again.
    m_server->setPage("/status.html", TestHttpServer::htmlPage(kStatusTitle));
    m_seams.set(&EmbeddedBrowser::setPortForTesting, m_server->port());
    m_seams.set(&EmbeddedBrowser::setConnectAddressForTesting, u"127.0.0.1"_s);
}

void EmbeddedBrowserTest::cleanup()
{
    // Seams go back before the server does, so that no seam still names the port of a server that
    // is gone.
    m_seams.restore();
    m_server.reset();
}

// "served" goes into the page source and "reported" is what LocationName() must return. They
// differ only where the source holds character references.
void EmbeddedBrowserTest::titleAsServed_data()
{
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("reported");

    QTest::newRow("status") << kStatusTitle << kStatusTitle;
    QTest::newRow("other case") << u"tavisk dashboard - status"_s << u"tavisk dashboard - status"_s;
    // The title is compared to the last character, so the space at the end must come through
    // untrimmed.
    QTest::newRow("trailing space") << kStatusTitle + u' ' << kStatusTitle + u' ';
    // Traced: &amp; becomes '&', &#x2D; becomes '-' (0x2D), and &nbsp; becomes U+00A0, which must
    // stay at the end although it is a kind of space.
    QTest::newRow("references") << u"Tavisk &amp; dashboard &#x2D; Status&nbsp;"_s
                                << u"Tavisk & dashboard - Status\u00A0"_s;
}

void EmbeddedBrowserTest::titleAsServed()
{
    QFETCH(QString, served);
    QFETCH(QString, reported);
    m_server->setPage("/status.html", TestHttpServer::htmlPage(served));

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(browser.LocationName(), reported);
    // html() holds the source as it was sent: references that are decoded in the title are still
    // spelled out here. The check relies on htmlPage() putting the title into a paragraph as well.
    QVERIFY(browser.html().contains(u"<p>"_s + served + u"</p>"_s));
    // Comparing the whole list also proves that nothing else was asked for along the way.
    QCOMPARE(m_server->requestLines(), QByteArrayList {"GET /status.html HTTP/1.1"});
}

// While a fetch is under way the title must stay that of the page still held. The second page is
// kept back by the server so that this moment can be looked at without a race.
void EmbeddedBrowserTest::previousTitleWhileNavigating()
{
    TestHttpServer::Page log = TestHttpServer::htmlPage(u"Log"_s);
    log.answer = TestHttpServer::Answer::WhenReleased;
    m_server->setPage("/log.html", log);
    EmbeddedBrowser browser;
    QSignalSpy held(&browser, &EmbeddedBrowser::pageHeld);

    browser.Navigate(dashboardUrl(u"127.0.0.1"_s));
    // Before the first page has arrived there is no earlier title to report, so it is empty.
    QCOMPARE(browser.LocationName(), QString());
    QVERIFY(held.wait());
    QCOMPARE(browser.LocationName(), kStatusTitle);

    browser.Navigate(dashboardUrl(u"127.0.0.1"_s, u"/log.html"_s));
    // Waits until the server has the second request. Without this the checks below might run
    // before the fetch had really begun.
    QTRY_COMPARE(m_server->paths(), (QByteArrayList {"/status.html", "/log.html"}));
    QVERIFY(browser.isNavigating());
    QCOMPARE(browser.LocationName(), kStatusTitle);

    // Only now does the server answer /log.html, and title and navigating state change together
    // with the next pageHeld.
    m_server->release();
    QVERIFY(held.wait());
    QCOMPARE(browser.LocationName(), u"Log"_s);
    QVERIFY(!browser.isNavigating());
}

// An error status with a page of its own is shown like any other page: the status number alone
// does not lead to the browser's error page.
void EmbeddedBrowserTest::anyStatusWithAPage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("extraHeader");

    QTest::newRow("404") << 404 << QByteArray();
    QTest::newRow("500") << 500 << QByteArray();
    // The browser has no password to give, and must not go looking for one.
    QTest::newRow("401 asking for a login") << 401 << QByteArray("Basic realm=\"Xbox\"");
}

void EmbeddedBrowserTest::anyStatusWithAPage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, extraHeader);
    TestHttpServer::Page page = TestHttpServer::htmlPage(u"Answer %1"_s.arg(status), status);
    // Only the 401 row carries a header, so the 404 and 500 rows go out without a login request.
    if (!extraHeader.isEmpty())
        page.headers.emplaceBack("WWW-Authenticate", extraHeader);
    m_server->setPage("/status.html", page);

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(browser.LocationName(), u"Answer %1"_s.arg(status));
    // One request means that the 401 was not answered by a second try, and the empty Authorization
    // header below that the one sent offered no login.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().header("Authorization"), QByteArray());
}

// Each row is one way for a fetch to fail, and all must end on the browser's own error page. Where
// a row sends HTML it carries a title that must not turn up, so an answer wrongly accepted is
// noticed.
void EmbeddedBrowserTest::failureHoldsErrorPage_data()
{
    using Page = TestHttpServer::Page;
    using Answer = TestHttpServer::Answer;
    QTest::addColumn<bool>("refused");
    QTest::addColumn<Page>("page");
    QTest::addColumn<bool>("stuck"); // only the time limit ends it; shortened here

    // Starts from a page that would load and applies one change, so that what the row names is
    // what makes it fail.
    auto page = [](auto change) {
        Page p = TestHttpServer::htmlPage(u"Should not show"_s);
        change(p);
        return p;
    };
    // The page is left empty here because no request arrives: the test points the browser at a
    // closed port.
    QTest::newRow("port refused") << true << Page() << false;
    QTest::newRow("never answers")
        << false << page([](Page &p) { p.answer = Answer::Never; }) << true;
    // Some data keeps arriving every 20 ms, so a limit on silence alone would not end this. The
    // time limit has to cover the whole fetch.
    QTest::newRow("trickles for ever") << false << page([](Page &p) {
        p.filler = TestHttpServer::kEndless;
        p.trickle = 20ms;
    }) << true;
    QTest::newRow("closes without a word")
        << false << page([](Page &p) { p.answer = Answer::Close; }) << false;
    QTest::newRow("resets") << false << page([](Page &p) { p.answer = Answer::Reset; }) << false;
    QTest::newRow("no body") << false << page([](Page &p) { p.body.clear(); }) << false;
    QTest::newRow("204") << false << page([](Page &p) {
        p.status = 204;
        p.body.clear();
        p.contentType.clear();
    }) << false;
    QTest::newRow("not HTTP") << false << page([](Page &p) {
        p.answer = Answer::Raw;
        p.raw = "SSH-2.0-OpenSSH_9.2\r\n";
    }) << false;
    // Sends the given bytes in place of a built answer, for heads and chunks that a proper server
    // would not write. The bytes are copied into the inner lambda, while page is only borrowed and
    // must outlive it.
    auto raw = [&page](const QByteArray &bytes) {
        return page([bytes](Page &p) {
            p.answer = Answer::Raw;
            p.raw = bytes;
        });
    };
    QTest::newRow("junk") << false << raw("<title>Should not show</title>\r\n\r\n") << false;
    // The status line is good and a title follows, but one header line without a colon must spoil
    // the whole answer.
    QTest::newRow("junk in the head")
        << false << raw("HTTP/1.1 200 OK\r\nno colon\r\n\r\n<title>Should not show</title>")
        << false;
    // The blank line that ends a head is missing, so even a good status line and header do not
    // make an answer.
    QTest::newRow("head never ends") << false << raw("HTTP/1.1 200 OK\r\nA: b\r\n") << false;
    QTest::newRow("head too big") << false << raw("HTTP/1.1 200 OK\r\nA: " + QByteArray(70000, 'b'))
                                  << false;
    // The body has 30 bytes (7 + 15 + 8) where 1000 were promised, so it must count as incomplete
    // although its title is whole.
    QTest::newRow("cut short")
        << false
        << raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<title>Should not show</title>")
        << false;
    // The first length, 30, fits the body exactly. The row fails only because the second one
    // contradicts it.
    QTest::newRow("two lengths") << false
                                 << raw("HTTP/1.1 200 OK\r\nContent-Length: 30\r\nContent-Length: "
                                        "31\r\n\r\n<title>Should not show</title>")
                                 << false;
    // The one chunk is whole, 1e being hexadecimal for 30, but the closing chunk of size 0 is
    // missing, so the end of the body was not reached.
    QTest::newRow("chunks cut short")
        << false
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1e\r\n<title>Should not "
               "show</title>\r\n")
        << false;
    // Only a clean close ends a body without a length: a reset may have cut it anywhere.
    QTest::newRow("no length, then a reset") << false << page([](Page &p) {
        p.answer = Answer::RawThenReset;
        p.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Should not show</title>";
    }) << false;
    // Sizes another reader would take for junk, or for something else.
    QTest::newRow("chunk size with 0x")
        << false
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x1e\r\n<title>Should not "
               "show</title>\r\n0\r\n\r\n")
        << false;
    // A lenient number parser would read +1e, like 0x1e in the row before, as 30 and accept the
    // page. Only bare hexadecimal digits may pass as a size.
    QTest::newRow("chunk size with a sign")
        << false
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+1e\r\n<title>Should not "
               "show</title>\r\n0\r\n\r\n")
        << false;
    QTest::newRow("two transfer codings")
        << false
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
               "identity\r\n\r\n1e\r\n<title>Should not show</title>\r\n0\r\n\r\n")
        << false;
    // Chunk sizes are written in hexadecimal, hence the base of 16. The size announced is one byte
    // more than a body may have.
    QTest::newRow("chunk over the cap")
        << false
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
               + QByteArray::number(EmbeddedBrowser::kMaxBodyBytes + 1, 16) + "\r\n<title>")
        << false;
    // A 101 must not be skipped as the interim 100 is in answersReadAsSent_data(), or the 200
    // behind it would be taken for the real answer.
    QTest::newRow("switches protocols")
        << false << raw("HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx")
        << false;
    // Not marked as stuck: without a trickle the data comes fast enough for the size cap to end
    // the fetch, and the time limit stays at its normal value.
    QTest::newRow("endless body") << false
                                  << page([](Page &p) { p.filler = TestHttpServer::kEndless; })
                                  << false;
    // The cap counts what the page unpacks to, not what came over the wire.
    // Nothing packed was asked for, so nothing packed can be read.
    QTest::newRow("packed") << false << page([](Page &p) {
        // qCompress() puts four bytes of length before the zlib stream. Dropping them leaves what
        // HTTP calls deflate, so the packing is valid and the refusal is not due to bad data.
        p.body = qCompress(p.body).sliced(4);
        p.headers.emplaceBack("Content-Encoding", "deflate");
    }) << false;
    // Repeated bytes pack very small, so this is four times the cap once unpacked but only a
    // little on the wire.
    QTest::newRow("packed over the cap") << false << page([](Page &p) {
        p.body = qCompress(QByteArray(4 * EmbeddedBrowser::kMaxBodyBytes, 'x')).sliced(4);
        p.headers.emplaceBack("Content-Encoding", "deflate");
    }) << false;
    QTest::newRow("one byte over the cap") << false << page([](Page &p) {
        // The filler brings body and filler together to the cap plus one. bodyAtTheCapIsKept()
        // tests the other side of the same edge.
        p.filler = EmbeddedBrowser::kMaxBodyBytes + 1 - p.body.size();
    }) << false;
}

void EmbeddedBrowserTest::failureHoldsErrorPage()
{
    QFETCH(bool, refused);
    QFETCH(TestHttpServer::Page, page);
    QFETCH(bool, stuck);
    if (page.answer == TestHttpServer::Answer::RawThenReset && runsUnderWine())
        QSKIP("under Wine a reset that follows data reads as an orderly end, from any peer");
    // Replaces the port from init(). It must happen before navigating, and cleanup() restores it
    // like the others.
    if (refused)
        m_seams.set(&EmbeddedBrowser::setPortForTesting, TestHttpServer::closedPort());
    m_server->setPage("/status.html", page);
    // Shortened only for rows that nothing else would end, so that the other rows cannot pass
    // merely because time ran out.
    if (stuck)
        m_seams.set(&EmbeddedBrowser::setTimeLimitForTesting, 300ms);

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(browser.LocationName(), EmbeddedBrowser::errorTitle());
    QVERIFY(browser.html().contains(EmbeddedBrowser::errorTitle()));
    QVERIFY(!browser.isNavigating());
    // Sent once, whatever came back: for the dashboard a GET is an action.
    QCOMPARE(m_server->requests().size(), refused ? 0 : 1);
    // The browser lets go of the connection rather than waiting for the rest.
    QTRY_COMPARE(m_server->openConnections(), 0);
}

// Answers that are unusual but whole, the counterpart of failureHoldsErrorPage_data(). Each must
// load with the title Log.
void EmbeddedBrowserTest::answersReadAsSent_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("title");

    // Traced: 7 bytes "<title>", 3 bytes "Log" and 8 bytes "</title>" join to 18. The capital in
    // Chunked, the extension after ';' and the trailer after the last chunk must all be tolerated.
    QTest::newRow("chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                          "7\r\n<title>\r\n3;ext=1\r\nLog\r\n8\r\n</title>\r\n"
                                          "0\r\nTrailer: x\r\n\r\n")
                            << u"Log"_s;
    // With neither a length nor chunks, the body runs until the server closes the connection in an
    // orderly way.
    QTest::newRow("to the close, HTTP/1.0")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n<title>Log</title>") << u"Log"_s;
    QTest::newRow("bare line ends")
        << QByteArray("HTTP/1.1 200 OK\nContent-Length: 18\n\n<title>Log</title>") << u"Log"_s;
    // The 100 is passed over and the 404 after it is the answer, even though it has no reason
    // phrase.
    QTest::newRow("no reason, interim answer first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404\r\nContent-Length: "
                      "18\r\n\r\n<title>Log</title>")
        << u"Log"_s;
    // Only the first 18 bytes belong to the page. The test checks that the "junk" after them does
    // not show up in html().
    QTest::newRow("more than its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 18\r\n\r\n<title>Log</title>junk")
        << u"Log"_s;
}

void EmbeddedBrowserTest::answersReadAsSent()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, title);
    TestHttpServer::Page page;
    page.answer = TestHttpServer::Answer::Raw;
    page.raw = raw;
    m_server->setPage("/log.html", page);

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s, u"/log.html"_s)));
    QCOMPARE(browser.LocationName(), title);
    QVERIFY(!browser.html().contains(u"junk"_s));
    QCOMPARE(m_server->requests().size(), 1);
}

// The largest body that may still load. Together with the row one byte over the cap this pins the
// limit from both sides.
void EmbeddedBrowserTest::bodyAtTheCapIsKept()
{
    TestHttpServer::Page page;
    page.body = "<html><head><title>Big</title></head><body>";
    // The padding is worked out from the markup already in the body, so the total is exactly the
    // cap whatever the length of that markup.
    page.body.append(QByteArray(EmbeddedBrowser::kMaxBodyBytes - page.body.size(), 'x'));
    m_server->setPage("/status.html", page);

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(browser.LocationName(), u"Big"_s);
    // html() counts characters and the cap counts bytes. They agree here because the page is plain
    // ASCII.
    QCOMPARE(browser.html().size(), EmbeddedBrowser::kMaxBodyBytes);
}

// A second Navigate() must drop the first fetch without a trace: one pageHeld in all, and that for
// the new page.
void EmbeddedBrowserTest::newNavigateCancelsTheFetch()
{
    TestHttpServer::Page slow = TestHttpServer::htmlPage(u"Slow"_s);
    slow.answer = TestHttpServer::Answer::WhenReleased;
    m_server->setPage("/log.html", slow);
    EmbeddedBrowser browser;
    QSignalSpy held(&browser, &EmbeddedBrowser::pageHeld);

    browser.Navigate(dashboardUrl(u"127.0.0.1"_s, u"/log.html"_s));
    // The first request must have reached the server, or the second Navigate() would replace a
    // fetch that had not started.
    QTRY_COMPARE(m_server->requests().size(), 1);
    browser.Navigate(dashboardUrl(u"127.0.0.1"_s));
    QVERIFY(held.wait());
    QCOMPARE(browser.LocationName(), kStatusTitle);

    // The first fetch left no error page behind, and its connection is gone, so its answer can
    // never come.
    QCOMPARE(held.count(), 1);
    QTRY_COMPARE(m_server->openConnections(), 0);
}

// The server does not answer here, so only the destructor can end the connection.
void EmbeddedBrowserTest::destroyingCancelsTheFetch()
{
    TestHttpServer::Page never;
    never.answer = TestHttpServer::Answer::Never;
    m_server->setPage("/status.html", never);
    auto browser = std::make_unique<EmbeddedBrowser>();
    browser->Navigate(dashboardUrl(u"127.0.0.1"_s));
    // Seeing the connection open first matters: otherwise the count of 0 below would also hold if
    // nothing had ever connected.
    QTRY_COMPARE(m_server->openConnections(), 1);
    browser.reset();
    QTRY_COMPARE(m_server->openConnections(), 0);
}

// Addresses that must be refused before anything goes out. Many would turn into another URL when
// joined by dashboardUrl(): in "a@b", for instance, 'a' becomes a user name and 'b' the host.
void EmbeddedBrowserTest::hostileAddressSendsNothing_data()
{
    QTest::addColumn<QString>("address");

    QTest::newRow("user") << u"a@b"_s;
    QTest::newRow("port") << u"1.2.3.4:81"_s;
    QTest::newRow("path") << u"x/y"_s;
    QTest::newRow("space") << u"a b"_s;
    QTest::newRow("backslash") << u"1\\2"_s;
    QTest::newRow("fragment") << u"#"_s;
    QTest::newRow("query") << u"?"_s;
    QTest::newRow("percent") << u"%31.2.3.4"_s;
    QTest::newRow("tab") << u"1.2.3\t4"_s;
    QTest::newRow("header injection") << u"1.2.3.4\r\nX-Injected: 1"_s;
    // Put together from pieces because "\04" in one literal would be read as a single octal escape
    // and not as a NUL followed by '4'.
    QTest::newRow("NUL") << (u"1.2.3"_s + QChar(u'\0') + u"4"_s);
    QTest::newRow("DEL") << u"1.2.3.4\x7f"_s;
    QTest::newRow("empty") << QString();
    // Qt would drop this host or read it as a number: then it is not the host that was typed.
    QTest::newRow("dots only") << u"..."_s;
    // Numbers the echo refuses too.
    QTest::newRow("broadcast") << u"255.255.255.255"_s;
    // A leading zero marks an octal number, and 8 is no octal digit. Compare "leading zeros are
    // octal" in addressSentAsTyped_data().
    QTest::newRow("not octal") << u"10.0.0.08"_s;
    QTest::newRow("too big for an octet") << u"999.1.1.1"_s;
    // Letters that an international-name lookup would turn into digits and dots.
    QTest::newRow("full-width digit") << u"\uFF11.2.3.4"_s;
    QTest::newRow("ideographic full stop") << u"1\u30022.3.4"_s;
    QTest::newRow("accent") << u"caf\u00E9"_s;
    // The echo reaches no name, and a lookup could hold the program.
    QTest::newRow("a name") << u"abc"_s;
    QTest::newRow("a dotted name") << u"a-b.c.d.e"_s;
    QTest::newRow("a name with hex digits") << u"0x7f.1.beef"_s;
}

void EmbeddedBrowserTest::hostileAddressSendsNothing()
{
    QFETCH(QString, address);
    EmbeddedBrowser browser;
    // A refused address still reports its error page through pageHeld, after Navigate() has
    // returned, so callers need no separate path for it.
    QVERIFY(navigate(browser, dashboardUrl(address)));
    QCOMPARE(browser.LocationName(), EmbeddedBrowser::errorTitle());
    // The connect seam from init() is still set, so a request for any of these hosts would have
    // shown up on this server.
    QCOMPARE(m_server->requests().size(), 0);
}

void EmbeddedBrowserTest::addressSentAsTyped_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("dotted") << u"192.168.0.10"_s << u"/status.html"_s << QByteArray("192.168.0.10");
    // As the echo reads it, so that both go to the same machine.
    QTest::newRow("leading zeros are octal")
        << u"192.168.000.010"_s << u"/log.html"_s << QByteArray("192.168.0.8");
    // With three parts the last one fills the two remaining octets, so 2 becomes 0.2.
    QTest::newRow("three parts") << u"10.1.2"_s << u"/log.html"_s << QByteArray("10.1.0.2");
    QTest::newRow("hex octet") << u"0x7.0.0.1"_s << u"/log.html"_s << QByteArray("7.0.0.1");
}

void EmbeddedBrowserTest::addressSentAsTyped()
{
    QFETCH(QString, address);
    QFETCH(QString, page);
    QFETCH(QByteArray, host);
    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(address, page)));
    QCOMPARE(m_server->requestLines(), QByteArrayList {"GET " + page.toLatin1() + " HTTP/1.1"});
    QCOMPARE(m_server->requests().first().header("Host"), host);
}

void EmbeddedBrowserTest::sendsAPlainGetOnly()
{
    TestHttpServer::Page page = TestHttpServer::htmlPage(kStatusTitle);
    // Bait for the second navigation below: a browser that kept cookies would send this one back.
    page.headers.emplaceBack("Set-Cookie", "session=1; Path=/");
    m_server->setPage("/status.html", page);

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    // The same browser asks again, since only a second request could carry what the first answer
    // left behind.
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(m_server->requests().size(), 2);
    // What an ordinary GET carries, and nothing more: no cookie, no login, no offer to pack.
    const QByteArrayList allowed {"host", "connection"};
    // Names are checked against a list of what is allowed, not of what is forbidden, so any header
    // added later by the browser or a library fails the test.
    for (const TestHttpServer::Request &r : m_server->requests()) {
        QCOMPARE(r.line, "GET /status.html HTTP/1.1");
        QCOMPARE(r.body, QByteArray());
        for (const QByteArray &name : r.headerNames())
            QVERIFY2(allowed.contains(name), name.constData());
    }
}

// A redirect is followed only to the same host and port as the URL. The placeholders are filled in
// by redirects(), as the ports are known only once the servers run.
void EmbeddedBrowserTest::redirects_data()
{
    QTest::addColumn<QString>("location"); // with this server's {port} or another one's
    QTest::addColumn<bool>("followed");

    QTest::newRow("same host, relative") << u"/other.html"_s << true;
    QTest::newRow("same host and port") << u"http://127.0.0.1:{port}/other.html"_s << true;
    QTest::newRow("another host") << u"http://127.0.0.2:{port}/other.html"_s << false;
    // localhost normally leads to the same machine, yet it is not followed: a different spelling
    // of the host already counts as another host.
    QTest::newRow("another name for the host") << u"http://localhost:{port}/other.html"_s << false;
    QTest::newRow("another port") << u"http://127.0.0.1:{other}/other.html"_s << false;
}

void EmbeddedBrowserTest::redirects()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);
    // The URL's own host is used here, so that a redirect is judged against it.
    m_seams.set(&EmbeddedBrowser::setConnectAddressForTesting, QString());
    // Same port on another loopback address, so that this target differs from the page's own
    // server in the host alone.
    TestHttpServer otherHost("127.0.0.2", m_server->port());
    TestHttpServer otherPort;
    QVERIFY(otherHost.isListening());
    QVERIFY(otherPort.isListening());

    TestHttpServer::Page moved = TestHttpServer::htmlPage(u"Moved"_s, 302);
    // Changes the test's own copy of the row's text. A location without placeholders, such as
    // /other.html, passes through as it is.
    location.replace(u"{port}"_s, QString::number(m_server->port()))
        .replace(u"{other}"_s, QString::number(otherPort.port()));
    moved.headers.emplaceBack("Location", location.toLatin1());
    m_server->setPage("/status.html", moved);
    m_server->setPage("/other.html", TestHttpServer::htmlPage(u"Other"_s));

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    // A redirect that is not followed leaves the error page, not the "Moved" page that came with
    // the 302.
    QCOMPARE(browser.LocationName(), followed ? u"Other"_s : EmbeddedBrowser::errorTitle());
    QCOMPARE(m_server->paths(),
             (followed ? QByteArrayList {"/status.html", "/other.html"}
                       : QByteArrayList {"/status.html"}));
    // Both other servers really listen, so zero requests means that none was sent, not that a
    // connection failed.
    QCOMPARE(otherHost.requests().size(), 0);
    QCOMPARE(otherPort.requests().size(), 0);
}

// Each entry of "locations" is where one page redirects to, starting with /status.html. "paths"
// lists the requests that may go out before the browser gives up with the error page.
void EmbeddedBrowserTest::noPageAskedTwice_data()
{
    QTest::addColumn<QByteArrayList>("locations"); // of /status.html, then of each page it names
    QTest::addColumn<QByteArrayList>("paths"); // asked for, in order

    const QByteArrayList once {"/status.html"};
    QTest::newRow("to itself") << QByteArrayList {"/status.html"} << once;
    QTest::newRow("to itself, absolute")
        << QByteArrayList {"http://127.0.0.1:{port}/status.html"} << once;
    QTest::newRow("to itself, dot segment") << QByteArrayList {"/./status.html"} << once;
    // %73 is an encoded 's', so this is /status.html again. The comparison has to be made on the
    // decoded path.
    QTest::newRow("to itself, encoded") << QByteArrayList {"/%73tatus.html"} << once;
    // A server may well take these for the same page.
    QTest::newRow("to itself, other case") << QByteArrayList {"/Status.html"} << once;
    // The query is left out of the comparison, or a changing query could ask for the same page
    // again and again.
    QTest::newRow("to itself, with a query") << QByteArrayList {"/status.html?again=1"} << once;
    QTest::newRow("back and forth")
        << QByteArrayList {"/a.html", "/status.html"} << QByteArrayList {"/status.html", "/a.html"};
    // No page repeats here, so the length alone ends it: five redirects are followed, /a.html to
    // /e.html, and the one to /f.html is not.
    QTest::newRow("a long chain ends")
        << QByteArrayList {"/a.html", "/b.html", "/c.html", "/d.html",
                           "/e.html", "/f.html", "/g.html"}
        << QByteArrayList {"/status.html", "/a.html", "/b.html", "/c.html", "/d.html", "/e.html"};
}

// One click, one command: within one navigation a page is never asked for again.
void EmbeddedBrowserTest::noPageAskedTwice()
{
    QFETCH(QByteArrayList, locations);
    QFETCH(QByteArrayList, paths);
    QByteArray from = "/status.html";
    // Taken by value because replace() below changes it. For "back and forth" the loop makes
    // /status.html lead to /a.html, and then /a.html lead to /status.html.
    for (QByteArray location : locations) {
        TestHttpServer::Page moved = TestHttpServer::htmlPage(u"Moved"_s, 302);
        moved.headers.emplaceBack("Location",
                                  location.replace("{port}", QByteArray::number(m_server->port())));
        m_server->setPage(from, moved);
        // The next entry belongs to the page just named. A full URL is used only in the row that
        // points to /status.html itself, so that path is put in for it.
        from = location.startsWith('/') ? location : "/status.html";
    }

    EmbeddedBrowser browser;
    QVERIFY(navigate(browser, dashboardUrl(u"127.0.0.1"_s)));
    QCOMPARE(browser.LocationName(), EmbeddedBrowser::errorTitle());
    QCOMPARE(m_server->paths(), paths);
}

// Hands the suite out as a plain QObject, so the class can stay in this source file. That is also
// why the moc output is included at the end.
std::unique_ptr<QObject> makeEmbeddedBrowserTest()
{
    return std::make_unique<EmbeddedBrowserTest>();
}

#include "embeddedbrowsertest.moc"
