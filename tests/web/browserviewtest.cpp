/*
 * Checks that a BrowserView shows a page's text and tables but loads no file the page names,
 * follows no link and lays out no table beyond a given bound. Several tests give the same page to
 * a plain QTextBrowser first, which must paint red or open the link; only then does silence from
 * the view prove anything. Pages go in through showPage, which refuses one over the bound and
 * keeps the earlier contents, or through showPlainText. The working folder and the URL handlers
 * belong to the whole process, so scope guards put them back.
 */
#include "windowing/browserview.h"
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

// As the log window bounds its pages.
constexpr BrowserView::TableBound kTables {html::kRenderTableDepth, html::kRenderCells};

// Counts clearly red pixels. Pure red (255, 0, 0) counts, while white fails on green and blue, and
// black on red. grab() renders the widget without its being shown, so the callers need no window
// on screen.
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
    // A failed check in this helper returns only from the helper: the test is marked as failed but
    // its next lines still run. For a seven-letter word starting at position p the click goes to p
    // + 3, inside the link and away from its edges.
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
    // Called by name through setUrlHandler, so it must remain a slot taking a QUrl, and the string
    // "open" must change along with it.
    void open(const QUrl &url) { opened.append(url); }
};

class BrowserViewTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsNothingThePageNames_data();
    void loadsNothingThePageNames();
    void linkClickOpensNothing();
    void theLogPageShowsAsAPage();
    void bothBoundsCountWhatQtBuilds_data();
    void bothBoundsCountWhatQtBuilds();
    void plainTextIsShownAsItIsAndCut();
};

void BrowserViewTest::loadsNothingThePageNames_data()
{
    // {url}: the folder as a file: URL, {path}: as a path
    QTest::addColumn<QString>("head");
    // In each row one column is empty. Picture rows bring their own red through the img tag; style
    // sheet rows colour the marked paragraph that the test puts on every page.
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
    // Declared after dir, so it runs first on leaving: the process steps out of the temporary
    // folder before that folder is removed, which Windows would otherwise refuse. It also runs
    // when a check fails and returns early.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(dir.path()));

    QString page = u"<html><head><title>Pictures</title>"_s + head + u"</head><body>"_s + body
        + u"<p class=\"mark\">marked</p></body></html>"_s;
    page.replace(u"{url}"_s, QUrl::fromLocalFile(dir.path()).toString())
        .replace(u"{path}"_s, dir.path());
    // The fixture shows the fault: a plain QTextBrowser paints red.
    QTextBrowser plain;
    plain.resize(400, 300);
    plain.setHtml(page);
    QVERIFY(redPixels(plain) > 0);

    BrowserView view;
    view.resize(400, 300);
    QVERIFY(view.showPage(page, kTables));
    // Shows that the page really arrived; without this, an empty view would pass the count of zero
    // as well.
    QVERIFY(view.toPlainText().contains(u"marked"_s));
    QCOMPARE(redPixels(view), 0);
}

void BrowserViewTest::linkClickOpensNothing()
{
    const QString page = u"<html><head><title>Links</title></head><body>"
                         "<p><a href=\"http://127.0.0.1/clicked.html\">WEBLINK</a></p>"
                         "<p><a href=\"file:///etc/hostname\">FILELINK</a></p>"
                         "<p><a href=\"other.html\">RELATIVELINK</a></p></body></html>"_s;

    UrlCatcher desktop;
    for (const QString &scheme : {u"http"_s, u"file"_s})
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    // Runs before desktop is destroyed, because it is declared later, so no handler is left
    // pointing at a dead object.
    const auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
    });

    // The fixture shows the fault: a browser that opens external links hands them on.
    QTextBrowser plain;
    plain.setOpenExternalLinks(true);
    plain.resize(400, 300);
    plain.setHtml(page);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    clickText(plain, u"WEBLINK"_s);
    QCOMPARE(desktop.opened.size(), 1);
    plain.hide();
    // Emptied so that the plain browser's own catch does not count against the view.
    desktop.opened.clear();

    BrowserView view;
    view.resize(400, 300);
    QVERIFY(view.showPage(page, kTables));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString shown = view.toPlainText();
    QSignalSpy clicked(&view, &QTextBrowser::anchorClicked);

    for (const QString &link : {u"WEBLINK"_s, u"FILELINK"_s, u"RELATIVELINK"_s})
        clickText(view, link);
    QCOMPARE(clicked.count(), 3); // each click did land on its link
    // Lets any call still waiting in the event queue arrive before the list is checked, so a link
    // opened with a delay would be caught too.
    QCoreApplication::processEvents();
    QCOMPARE(desktop.opened, QList<QUrl>());
    QCOMPARE(view.source(), QUrl());
    QCOMPARE(view.toPlainText(), shown);
}

void BrowserViewTest::theLogPageShowsAsAPage()
{
    // As the stand-in serves it, after a few commands.
    const QString log
        = u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavisk dashboard - "
          "Log</title>\n<style>body{font-family:sans-serif;margin:1em}td,th{padding:2px "
          "12px;text-align:left}</style></head>\n<body><h1>Tavisk dashboard - Log</h1>\n"
          "<table>\n<tr><th>Time</th><th>Request</th><th>Action</th></tr>\n"
          "<tr><td>12:00:01</td><td>/trayeject.html</td><td>DVD tray opened</td></tr>\n"
          "<tr><td>12:00:04</td><td>/trayclose.html</td><td>DVD tray closed</td></tr>\n"
          "</table>\n</body></html>\n"_s;
    BrowserView view;
    // Both widgets need the same size, since the width decides where lines break and the images
    // are compared pixel by pixel.
    view.resize(441, 241);
    QVERIFY(view.showPage(log, kTables));
    QVERIFY(!view.showsPlainText());

    // Pixel for pixel as the toolkit's own browser shows it.
    QTextBrowser plain;
    plain.resize(441, 241);
    plain.setHtml(log);
    QCOMPARE(view.grab().toImage(), plain.grab().toImage());
}

void BrowserViewTest::bothBoundsCountWhatQtBuilds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("within");

    // Opens tables inside one another and never closes them: depth 2 gives two table tags, each
    // followed by a row and a cell, with the x in the innermost.
    auto nested = [](const QString &table, int depth) {
        QString page;
        for (int i = 0; i < depth; ++i)
            page += table + u"<tr><td>"_s;
        return page + u"x"_s;
    };
    QTest::newRow("tables, '< table>'") << nested(u"< table>"_s, html::kRenderTableDepth) << true;
    QTest::newRow("tables + 1, '< table>'")
        << nested(u"< table>"_s, html::kRenderTableDepth + 1) << false;
    // Here and in the next row the tag has an odd spelling that must still count as a table. If it
    // did not, the page would hold no table at all and be within the bound.
    QTest::newRow("tables + 1, '<t&#x61;ble>'")
        << nested(u"<t&#x61;ble>"_s, html::kRenderTableDepth + 1) << false;
    QTest::newRow("tables + 1, '<table\\v>'")
        << nested(u"<table\v>"_s, html::kRenderTableDepth + 1) << false;
    QTest::newRow("cells spanned")
        << u"<table><tr><td colspan=%1>x"_s.arg(html::kRenderCells) << true;
    QTest::newRow("cells spanned + 1")
        << u"<table><tr><td colspan=\"%1\">x"_s.arg(html::kRenderCells + 1) << false;
    // 46 rows of 45 columns make 2070 cells although only 90 are written, because each short row
    // is filled up to the widest.
    QString padded = u"<table><tr>"_s;
    for (int i = 0; i < 45; ++i)
        padded += u"<td>x"_s;
    for (int i = 0; i < 45; ++i)
        padded += u"<tr><td>x"_s;
    QTest::newRow("short rows padded to the widest") << padded << false;
    // The first cell reaches down through all 10 rows and pushes each 200-wide cell one column to
    // the right: 10 * 201 = 2010 cells, over the bound. With rowspan=1 it is 10 * 200 = 2000,
    // within it. A changed kRenderCells would need new numbers here.
    QString rowSpan = u"<table><tr><td rowspan=10>x<td colspan=199>x"_s;
    for (int i = 0; i < 9; ++i)
        rowSpan += u"<tr><td colspan=200>x"_s;
    QTest::newRow("a row span widens the rows below") << rowSpan << false;
    QTest::newRow("without it, the cells fit")
        << QString(rowSpan).replace(u"rowspan=10"_s, u"rowspan=1"_s) << true;
}

// The text bound reads the page as Qt's reader does; the check of the built document sees the
// tables Qt made. Both agree, and with what Qt builds. The view lays out no page beyond it.
void BrowserViewTest::bothBoundsCountWhatQtBuilds()
{
    QFETCH(QString, page);
    QFETCH(bool, within);
    QCOMPARE(html::rendersQuickly(page), within);
    QTextDocument document;
    document.setHtml(page);
    QCOMPARE(BrowserView::laysOutQuickly(document, kTables), within);

    BrowserView view;
    // Left in the view so that a refusal can be recognised: "before" must still stand there, as
    // plain text, when showPage returns false.
    view.showPlainText(u"before"_s);
    QCOMPARE(view.showPage(page, kTables), within);
    QCOMPARE(view.showsPlainText(), !within);
    QCOMPARE(view.toPlainText() == u"before"_s, !within);
}

// Big text laid out plainly is slow too.
void BrowserViewTest::plainTextIsShownAsItIsAndCut()
{
    BrowserView view;
    view.showPlainText(u"<b>x</b>"_s.repeated(BrowserView::kPlainChars));
    QVERIFY(view.showsPlainText());
    // The unit is 8 characters long, so the text is eight times the limit and an eighth of the
    // copies remains. The tags stay visible as text. The comparison needs kPlainChars to be a
    // multiple of 8, or a broken copy would stand at the end.
    QCOMPARE(view.toPlainText(), u"<b>x</b>"_s.repeated(BrowserView::kPlainChars / 8));
    QVERIFY(view.showPage(u"<b>x</b>"_s, kTables));
    QVERIFY(!view.showsPlainText());
    QCOMPARE(view.toPlainText(), u"x"_s);
}

// Hands the test over as a QObject, which is all QTest::qExec needs, so the class can stay in this
// source file. The caller owns the object.
std::unique_ptr<QObject> makeBrowserViewTest()
{
    return std::make_unique<BrowserViewTest>();
}

#include "browserviewtest.moc"
