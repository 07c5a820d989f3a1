#pragma once

#include "web/embeddedbrowser.h"

#include <QTextBrowser>

// A browser the user sees: shows the page its EmbeddedBrowser holds. The page comes from the
// network and is not trusted, so the view runs no script (it has none to run), loads nothing
// the page names (no image or style sheet from the disk, the program or the page itself), and
// opens nothing when a link is clicked.
class BrowserView : public QTextBrowser
{
    Q_OBJECT

public:
    // Of a page too big or too deep to lay out quickly, this much of its text is shown.
    static constexpr qsizetype kPlainChars = 32 * 1024;

    explicit BrowserView(QWidget *parent = nullptr);

    void Navigate(const QString &url) { m_browser.Navigate(url); }
    QString LocationName() const { return m_browser.LocationName(); }
    EmbeddedBrowser &browser() { return m_browser; }
    // Shows the page as a page when it lays out quickly, else its text plainly, so that no
    // page the browser accepts freezes the program while it is laid out.
    void showPage(const QString &page);
    bool showsPlainText() const { return m_plain; }
    // Whether a document built from a page stays within the render bound's tables: their cells,
    // rows × columns, and how deep they nest. Read before anything is laid out.
    static bool laysOutQuickly(const QTextDocument &document);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    EmbeddedBrowser m_browser;
    bool m_plain = false;
};
