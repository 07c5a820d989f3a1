// How long the log window's browser takes to show a page, from the bytes that came in to the
// last line painted: the character set and the title read, the page shown, painted, scrolled to
// its end and painted again. Pages within the render bound are shown as pages; the closest to
// the bound of each kind, where layout costs the most, and pages far beyond it.
//   logpage-cost [ROUNDS]    prints, per page, the median of ROUNDS (3) in milliseconds and the
//                            fastest and slowest; the pages take turns, one round after another

#include "log/xbox_status.h"
#include "web/htmlpage.h"
#include "windowing/browserview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

QByteArray repeated(QByteArrayView unit, qsizetype times)
{
    QByteArray out;
    out.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += unit;
    return out;
}

// As many units as fit beside head and tail within bytes.
QByteArray filled(QByteArrayView head, QByteArrayView unit, qsizetype bytes,
                  QByteArrayView tail = {})
{
    return head.toByteArray() + repeated(unit, (bytes - head.size() - tail.size()) / unit.size())
        + tail.toByteArray();
}

// The stand-in's log page, with rows of commands (see tools/console-standin/standin.py).
QByteArray logPage(int rows)
{
    QByteArray table = "<table>\n<tr><th>Time</th><th>Request</th><th>Action</th></tr>\n";
    for (int i = 0; i < rows; ++i)
        table += "<tr><td>12:00:" + QByteArray::number(10 + i % 50)
            + "</td><td>/trayeject.html</td><td>DVD tray opened</td></tr>\n";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavisk dashboard - "
           "Log</title>\n<style>body{font-family:sans-serif;margin:1em}td,th{padding:2px "
           "12px;text-align:left}</style></head>\n<body><h1>Tavisk dashboard - Log</h1>\n"
        + table + "</table>\n</body></html>\n";
}

struct Case {
    const char *name;
    QByteArray body;
};

double showMs(BrowserView &view, const QByteArray &body)
{
    QElapsedTimer t;
    t.start();
    const QString page = html::decodeBody(body, "text/html");
    const QString title = html::pageTitle(page);
    xbox_status::ShowPage(view, page);
    view.grab();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.grab();
    QCoreApplication::processEvents();
    Q_UNUSED(title);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const qsizetype bound = html::kRenderChars;
    const int elements = html::kRenderElements;
    constexpr qsizetype k4MiB = 4 * 1024 * 1024;

    QByteArray deepTables = repeated("<table><tr><td>", html::kRenderTableDepth) + "x"
        + repeated("</td></tr></table>", html::kRenderTableDepth);
    const Case cases[] = {
        {"log page, 20 rows", logPage(20)},
        {"log page, 200 rows", logPage(200)},
        {"log page, 450 rows", logPage(450)},
        // Within the bound: the dearest of each kind.
        {"words", filled("<p>", "xx ", bound)},
        {"one word", "<p>" + repeated("x", html::kRenderWord)},
        {"bold letters, one word", "<p>" + repeated("<b>x</b>", html::kRenderWord - 1)},
        {"table cells", filled("<table><tr>", "<td>x", bound).left(11 + 5 * (elements - 2))},
        {"table rows", "<table>" + repeated("<tr><td>x", (elements - 1) / 2)},
        {"list items", "<ul>" + repeated("<li>x", elements - 1)},
        {"paragraphs", repeated("<p>x", elements)},
        {"pictures", repeated("<img>", elements / html::kRenderPictureWeight)},
        {"nested tables", repeated(deepTables, elements / (3 * html::kRenderTableDepth))},
        {"nested lists",
         repeated(repeated("<ul><li>", html::kRenderDepth) + "x"
                      + repeated("</ul>", html::kRenderDepth),
                  elements / (html::kRenderDepth * 2))},
        {"cells spanned",
         "<table><tr><td colspan=" + QByteArray::number(html::kRenderCells) + ">x"},
        {"short rows padded", "<table><tr>" + repeated("<td>x", 44) + repeated("<tr><td>x", 44)},
        {"style sheet",
         filled("<style>", "td td td td td td td td td td td {color:red}\n",
                html::kRenderStyleChars + 15, "</style>")
             + "<table><tr>" + repeated("<td>x", elements - 4)},
        // Beyond it: shown plainly.
        {"20 tables, '< table>'", repeated("< table><tr><td>", 20) + "x"},
        {"60 cells, colspan=65535", "<table><tr>" + repeated("<td colspan=65535>x", 60)},
        {"4 MiB of <b>x</b>", filled("", "<b>x</b>", k4MiB)},
        {"60,000 nested tables", repeated("<table><tr><td>", 60000) + "x"},
        {"4 MiB, one word", repeated("x", k4MiB)},
        {"4 MiB of lines", filled("", "x<br>\n", k4MiB)},
        {"4 MiB of table rows", filled("<table>", "<tr><td>x</td></tr>", k4MiB)},
    };

    const qsizetype n = std::size(cases);
    std::vector<std::vector<double>> ms(n);
    std::vector<bool> plain(n);
    for (int r = 0; r < rounds; ++r) {
        for (qsizetype i = 0; i < n; ++i) {
            BrowserView view;
            view.resize(441, 241);
            view.show();
            ms[i].push_back(showMs(view, cases[i].body));
            plain[i] = view.showsPlainText();
        }
    }
    std::printf("%-26s %9s %6s %8s %8s %8s\n", "page", "bytes", "shown", "median", "min", "max");
    for (qsizetype i = 0; i < n; ++i) {
        std::vector<double> &t = ms[i];
        std::sort(t.begin(), t.end());
        std::printf("%-26s %9lld %6s %8.0f %8.0f %8.0f\n", cases[i].name,
                    static_cast<long long>(cases[i].body.size()), plain[i] ? "plain" : "page",
                    t[t.size() / 2], t.front(), t.back());
    }
    return 0;
}
