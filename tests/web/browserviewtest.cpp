#include "windowing/browserview.h"
#include "seams.h"
#include "testhttpserver.h"
#include "web/htmlpage.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTextBrowser>
#include <QTextDocument>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

int redPixels(QWidget &widget)
{
    const QImage shot = widget.grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += (c.red() > 200 && c.green() < 60 && c.blue() < 60) ? 1 : 0;
        }
    }
    return red;
}

// Clicks the middle of the first place where text stands in the view.
void clickText(QTextBrowser &view, const QString &text)
{
    const QTextCursor found = view.document()->find(text);
    QVERIFY(!found.isNull());
    QTextCursor middle(view.document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(middle).center());
}

} // namespace

// Records the URLs the desktop would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class BrowserViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheHeldPage();
    void loadsNothingThePageNames_data();
    void loadsNothingThePageNames();
    void linkClickOpensNothing();
    void theLogPageShowsAsAPage();
    void bigOrDeepPagesShowPlainly_data();
    void bigOrDeepPagesShowPlainly();
    void bothBoundsCountWhatQtBuilds_data();
    void bothBoundsCountWhatQtBuilds();

private:
    std::unique_ptr<TestHttpServer> m_server;
    Seams m_seams;
};

void BrowserViewTest::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_seams.set(&EmbeddedBrowser::setPortForTesting, m_server->port());
}

void BrowserViewTest::cleanup()
{
    m_seams.restore();
    m_server.reset();
}

void BrowserViewTest::showsTheHeldPage()
{
    TestHttpServer::Page log;
    log.body = "<html><head><title>Log</title></head><body><p>Booted &amp; ready</p></body></html>";
    m_server->setPage("/log.html", log);
    BrowserView view;
    QSignalSpy held(&view.browser(), &EmbeddedBrowser::pageHeld);

    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait());
    QCOMPARE(view.LocationName(), u"Log"_s);
    QVERIFY(view.toPlainText().contains(u"Booted & ready"_s));

    // A failure replaces the page with the error page.
    m_seams.set(&EmbeddedBrowser::setPortForTesting, TestHttpServer::closedPort());
    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait());
    QVERIFY(!view.toPlainText().contains(u"Booted"_s));
    QVERIFY(view.toPlainText().contains(EmbeddedBrowser::errorTitle()));
}

void BrowserViewTest::loadsNothingThePageNames_data()
{
    // {url}: the folder as a file: URL, {path}: as a path
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("body");

    QTest::newRow("picture, relative") << QString() << u"<img src=\"red.png\">"_s;
    QTest::newRow("picture, file: URL") << QString() << u"<img src=\"{url}/red.png\">"_s;
    QTest::newRow("picture, absolute path") << QString() << u"<img src=\"{path}/red.png\">"_s;
    QTest::newRow("style sheet, relative")
        << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"red.css\">"_s << QString();
    QTest::newRow("style sheet, file: URL")
        << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"{url}/red.css\">"_s << QString();
    QTest::newRow("style sheet, imported")
        << u"<style>@import url({url}/red.css);</style>"_s << QString();
}

void BrowserViewTest::loadsNothingThePageNames()
{
    QFETCH(QString, head);
    QFETCH(QString, body);
    // A red picture and a style sheet that paints red, in the working folder, from which Qt
    // itself reads relative names.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(dir.filePath(u"red.png"_s)));
    QFile css(dir.filePath(u"red.css"_s));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p.mark { background-color: #ff0000; }");
    css.close();
    const QString previous = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(dir.path()));

    QString page = u"<html><head><title>Pictures</title>"_s + head + u"</head><body>"_s + body
        + u"<p class=\"mark\">marked</p></body></html>"_s;
    page.replace(u"{url}"_s, QUrl::fromLocalFile(dir.path()).toString())
        .replace(u"{path}"_s, dir.path());
    TestHttpServer::Page served;
    served.body = page.toUtf8();
    m_server->setPage("/log.html", served);

    // The fixture shows the fault: a plain QTextBrowser paints red.
    QTextBrowser plain;
    plain.resize(400, 300);
    plain.setHtml(page);
    QVERIFY(redPixels(plain) > 0);

    BrowserView view;
    view.resize(400, 300);
    QSignalSpy held(&view.browser(), &EmbeddedBrowser::pageHeld);
    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait());
    QCOMPARE(view.LocationName(), u"Pictures"_s);
    QVERIFY(view.toPlainText().contains(u"marked"_s));
    QCOMPARE(redPixels(view), 0);
}

void BrowserViewTest::linkClickOpensNothing()
{
    TestHttpServer::Page page;
    page.body = "<html><head><title>Links</title></head><body>"
                "<p><a href=\"http://127.0.0.1:"
        + QByteArray::number(m_server->port())
        + "/clicked.html\">WEBLINK</a></p>"
          "<p><a href=\"file:///etc/hostname\">FILELINK</a></p>"
          "<p><a href=\"other.html\">RELATIVELINK</a></p></body></html>";
    m_server->setPage("/log.html", page);

    UrlCatcher desktop;
    for (const QString &scheme : {u"http"_s, u"file"_s})
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    const auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
    });

    // The fixture shows the fault: a browser that opens external links hands them on.
    QTextBrowser plain;
    plain.setOpenExternalLinks(true);
    plain.resize(400, 300);
    plain.setHtml(QString::fromUtf8(page.body));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    clickText(plain, u"WEBLINK"_s);
    QCOMPARE(desktop.opened.size(), 1);
    plain.hide();
    desktop.opened.clear();

    BrowserView view;
    view.resize(400, 300);
    QSignalSpy held(&view.browser(), &EmbeddedBrowser::pageHeld);
    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString shown = view.toPlainText();
    QSignalSpy clicked(&view, &QTextBrowser::anchorClicked);

    for (const QString &link : {u"WEBLINK"_s, u"FILELINK"_s, u"RELATIVELINK"_s})
        clickText(view, link);
    QCOMPARE(clicked.count(), 3); // each click did land on its link
    QCoreApplication::processEvents();
    QCOMPARE(desktop.opened, QList<QUrl>());
    QCOMPARE(view.source(), QUrl());
    QCOMPARE(view.toPlainText(), shown);
    QCOMPARE(view.LocationName(), u"Links"_s);
    QCOMPARE(m_server->paths(), QByteArrayList {"/log.html"});
}

void BrowserViewTest::theLogPageShowsAsAPage()
{
    // As the stand-in serves it, after a few commands.
    TestHttpServer::Page log;
    log.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavisk dashboard - "
               "Log</title>\n<style>body{font-family:sans-serif;margin:1em}td,th{padding:2px "
               "12px;text-align:left}</style></head>\n<body><h1>Tavisk dashboard - Log</h1>\n"
               "<table>\n<tr><th>Time</th><th>Request</th><th>Action</th></tr>\n"
               "<tr><td>12:00:01</td><td>/trayeject.html</td><td>DVD tray opened</td></tr>\n"
               "<tr><td>12:00:04</td><td>/trayclose.html</td><td>DVD tray closed</td></tr>\n"
               "</table>\n</body></html>\n";
    m_server->setPage("/log.html", log);
    BrowserView view;
    view.resize(441, 241);
    QSignalSpy held(&view.browser(), &EmbeddedBrowser::pageHeld);
    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait());
    QVERIFY(!view.showsPlainText());

    // Pixel for pixel as the toolkit's own browser shows it.
    QTextBrowser plain;
    plain.resize(441, 241);
    plain.setHtml(QString::fromUtf8(log.body));
    QCOMPARE(view.grab().toImage(), plain.grab().toImage());
}

void BrowserViewTest::bigOrDeepPagesShowPlainly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("start"); // of the text shown

    QByteArray bold;
    for (qsizetype i = 0; i < EmbeddedBrowser::kMaxBodyBytes / 8; ++i)
        bold += "<b>x</b>";
    QTest::newRow("4 MiB of <b>x</b>") << bold << QString(100, u'x') + QChar(u'\u200B');
    QByteArray nested;
    for (int i = 0; i < 60000; ++i)
        nested += "<table><tr><td>";
    QTest::newRow("60,000 nested tables") << nested + "deep" << u"deep"_s;
    // Under 1 KB each: laid out, they took 27 and 11 seconds.
    QByteArray spelled;
    const char *spellings[] = {"< table>", "<\ttable>", "<t&#97;ble>", "<t&#x61;ble>", "<table\v>"};
    for (int i = 0; i < 20; ++i)
        spelled += QByteArray(spellings[i % 5]) + "<tr><td>";
    // Shown plainly, they read as a browser reads them: as text.
    QTest::newRow("20 nested tables, spelled as Qt reads them")
        << spelled + "deep" << u"< table>"_s;
    QByteArray spans = "<table><tr>";
    for (int i = 0; i < 60; ++i)
        spans += "<td colspan=65535>wide";
    QTest::newRow("60 cells of colspan=65535") << spans << u"wide"_s;
}

void BrowserViewTest::bothBoundsCountWhatQtBuilds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("within");

    auto nested = [](const QString &table, int depth) {
        QString page;
        for (int i = 0; i < depth; ++i)
            page += table + u"<tr><td>"_s;
        return page + u"x"_s;
    };
    QTest::newRow("tables, '< table>'") << nested(u"< table>"_s, html::kRenderTableDepth) << true;
    QTest::newRow("tables + 1, '< table>'")
        << nested(u"< table>"_s, html::kRenderTableDepth + 1) << false;
    QTest::newRow("tables + 1, '<t&#x61;ble>'")
        << nested(u"<t&#x61;ble>"_s, html::kRenderTableDepth + 1) << false;
    QTest::newRow("tables + 1, '<table\\v>'")
        << nested(u"<table\v>"_s, html::kRenderTableDepth + 1) << false;
    QTest::newRow("cells spanned")
        << u"<table><tr><td colspan=%1>x"_s.arg(html::kRenderCells) << true;
    QTest::newRow("cells spanned + 1")
        << u"<table><tr><td colspan=\"%1\">x"_s.arg(html::kRenderCells + 1) << false;
    QString padded = u"<table><tr>"_s;
    for (int i = 0; i < 45; ++i)
        padded += u"<td>x"_s;
    for (int i = 0; i < 45; ++i)
        padded += u"<tr><td>x"_s;
    QTest::newRow("short rows padded to the widest") << padded << false;
    QString rowSpan = u"<table><tr><td rowspan=10>x<td colspan=199>x"_s;
    for (int i = 0; i < 9; ++i)
        rowSpan += u"<tr><td colspan=200>x"_s;
    QTest::newRow("a row span widens the rows below") << rowSpan << false;
    QTest::newRow("without it, the cells fit")
        << QString(rowSpan).replace(u"rowspan=10"_s, u"rowspan=1"_s) << true;
}

// The text bound reads the page as Qt's reader does; the check of the built document sees the
// tables Qt made. Both agree, and with what Qt builds.
void BrowserViewTest::bothBoundsCountWhatQtBuilds()
{
    QFETCH(QString, page);
    QFETCH(bool, within);
    QCOMPARE(html::rendersQuickly(page), within);
    QTextDocument document;
    document.setHtml(page);
    QCOMPARE(BrowserView::laysOutQuickly(document), within);
}

// Laid out as pages, these would freeze both windows for seconds or minutes.
void BrowserViewTest::bigOrDeepPagesShowPlainly()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, start);
    TestHttpServer::Page page;
    page.body = body;
    m_server->setPage("/log.html", page);
    BrowserView view;
    view.resize(441, 241);
    QSignalSpy held(&view.browser(), &EmbeddedBrowser::pageHeld);
    view.Navigate(u"http://127.0.0.1/log.html"_s);
    QVERIFY(held.wait(10000));
    QVERIFY(view.showsPlainText());
    QVERIFY(view.toPlainText().startsWith(start));
    QCOMPARE_LE(view.toPlainText().size(), BrowserView::kPlainChars);
}

std::unique_ptr<QObject> makeBrowserViewTest()
{
    return std::make_unique<BrowserViewTest>();
}

#include "browserviewtest.moc"
