#include "browserview.h"

#include <QImage>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace {

// An empty answer is not enough: Qt then reads the file itself, and for a picture that comes
// back empty it loads the named file from the disk. A blank picture and an empty text stop both.
QVariant blankResource(int type)
{
    if (type == QTextDocument::ImageResource) {
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    return QByteArray("");
}

// The page built as the view would build it, to be looked at before the view lays it out. It
// loads nothing, as the view does not.
class TrialDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &) override { return blankResource(type); }
};

bool framesWithin(const QTextFrame &frame, int depth, const BrowserView::TableBound &tables,
                  qsizetype &cells)
{
    if (depth > tables.depth)
        return false;
    if (const auto *table = qobject_cast<const QTextTable *>(&frame)) {
        cells += qsizetype(table->rows()) * table->columns();
        if (cells > tables.cells)
            return false;
    }
    const QList<QTextFrame *> children = frame.childFrames();
    return std::all_of(children.begin(), children.end(), [&](const QTextFrame *child) {
        return framesWithin(*child, depth + 1, tables, cells);
    });
}

} // namespace

BrowserView::BrowserView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

bool BrowserView::showPage(const QString &page, TableBound tables)
{
    // Built as a document only, which costs little beside its layout.
    TrialDocument trial;
    trial.setHtml(page);
    if (!laysOutQuickly(trial, tables))
        return false;
    m_plain = false;
    setHtml(page);
    return true;
}

void BrowserView::showPlainText(const QString &text)
{
    m_plain = true;
    setPlainText(text.left(kPlainChars));
}

QVariant BrowserView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(name);
    return blankResource(type);
}

bool BrowserView::laysOutQuickly(const QTextDocument &document, TableBound tables)
{
    qsizetype cells = 0;
    return framesWithin(*document.rootFrame(), 0, tables, cells);
}
