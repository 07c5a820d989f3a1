#include "browserview.h"

#include "web/htmlpage.h"

#include <QImage>

BrowserView::BrowserView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(&m_browser, &EmbeddedBrowser::pageHeld, this, [this] { showPage(m_browser.html()); });
}

void BrowserView::showPage(const QString &page)
{
    m_plain = !html::rendersQuickly(page);
    if (m_plain)
        setPlainText(html::plainText(page, kPlainChars));
    else
        setHtml(page);
}

QVariant BrowserView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(name);
    // An empty answer is not enough: Qt then reads the file itself, and for a picture that
    // comes back empty it loads the named file from the disk. A blank picture and an empty text
    // stop both.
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
