#include "fuzzcheck.h"

#include "web/htmlpage.h"
#include "windowing/browserview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMaxPageBytes = 64 * 1024 - 1;
constexpr qint64 kMaxLayoutMs = 200;

const QByteArrayView kContentTypes[] = {"text/html", "text/html; charset=utf-8", ""};

// The page as the log window builds it, loading nothing.
class PageDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QByteArray(""); }
};

// The width the log window lays its pages out at.
qreal logWindowWidth()
{
    static const qreal width = [] {
        BrowserView view;
        view.resize(441, 241);
        view.setHtml(u"<p>x"_s);
        return view.document()->textWidth();
    }();
    return width;
}

// How long the page takes to lay out in the log window, built (untimed) as the window builds it:
// processor time, which other work on the machine changes far less than time on the clock.
qint64 layoutMs(const QString &page)
{
    PageDocument document;
    document.setHtml(page);
    document.setTextWidth(logWindowWidth());
    const std::clock_t start = std::clock();
    document.documentLayout();
    document.size(); // the whole layout, not only what the view shows first
    return qint64(std::clock() - start) * 1000 / CLOCKS_PER_SEC;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_logpage";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv); // for the whole run
    Q_UNUSED(app);
    return 0;
}

// No page under 64 KiB the bound lets through takes more than 200 ms to lay out in the log window.
// The first byte picks the Content-Type, the next two (little-endian) how many times the rest is
// repeated, so that small inputs make pages near the size bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QByteArrayView contentType = kContentTypes[data[0] % std::size(kContentTypes)];
    const qsizetype count = data[1] | data[2] << 8;
    const QByteArrayView piece(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    QByteArray body;
    for (qsizetype i = 0; i < count && body.size() + piece.size() <= kMaxPageBytes; ++i)
        body.append(piece);
    const QString page = html::decodeBody(body, contentType);
    if (!html::rendersQuickly(page))
        return 0;
    {
        PageDocument built;
        built.setHtml(page);
        if (!BrowserView::laysOutQuickly(built, {html::kRenderTableDepth, html::kRenderCells}))
            return 0;
    }
    qint64 ms = layoutMs(page);
    // A busy machine may still slow one layout; a page slow three times over is slow.
    for (int i = 0; i < 2 && ms > kMaxLayoutMs; ++i)
        ms = std::min(ms, layoutMs(page));
    if (ms > kMaxLayoutMs) {
        std::fprintf(stderr, "%lld bytes laid out in %lld ms\n",
                     static_cast<long long>(body.size()), static_cast<long long>(ms));
        FUZZ_CHECK(ms <= kMaxLayoutMs);
    }
    return 0;
}
