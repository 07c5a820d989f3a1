#pragma once

#include <QTextBrowser>

// Shows a page it is handed. The page comes from the network and is not trusted, so the view
// runs no script (it has none to run), loads nothing the page names (no image or style sheet
// from the disk, the program or the page itself), and opens nothing when a link is clicked.
class BrowserView : public QTextBrowser
{
    Q_OBJECT

public:
    // At most this much text is shown plainly.
    static constexpr qsizetype kPlainChars = qsizetype {32} * 1024;

    // The tables a page may hold and still be laid out: how deep they nest, and their cells,
    // rows × columns summed over every table.
    struct TableBound {
        int depth;
        qsizetype cells;
    };

    explicit BrowserView(QWidget *parent = nullptr);

    // Shows the page as a page and returns true when the document Qt builds of it stays within
    // tables; else lays nothing out, leaves what is shown and returns false. The document is
    // built before it is checked, so hand in only pages a bound on their text has let through.
    bool showPage(const QString &page, TableBound tables);
    // Shows text as it is, markup and all; only its first kPlainChars.
    void showPlainText(const QString &text);
    bool showsPlainText() const { return m_plain; }
    // Whether a document stays within tables. Read before anything is laid out.
    static bool laysOutQuickly(const QTextDocument &document, TableBound tables);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    bool m_plain = false;
};
