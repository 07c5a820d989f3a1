#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

// A click is a left press and a release over the same control, as the platform counts one:
// notePress on each press, endsClick on each release.
namespace click {
void notePress(bool &pressed, QMouseEvent *event);
bool endsClick(bool &pressed, const QWidget *control, QMouseEvent *event);
} // namespace click

// A decoded picture, shared by every holder that shows it. Its handle is its identity for as
// long as it lives, never 0; a holder showing nothing has handle 0.
class Picture
{
public:
    using Handle = quint64;

    // Decodes a built-in picture; counts decodes so that tests can see none happens late.
    static std::shared_ptr<const Picture> fromFile(const QString &path);
    static int decodeCount();
    // Decodes built-in pictures now, for a window that is about to be built: the next fromFile
    // of each path takes its picture from here instead of decoding it then.
    static void decodeAhead(const QStringList &paths);

    explicit Picture(QPixmap pixmap);
    Handle handle() const { return m_handle; }
    const QPixmap &pixmap() const { return m_pixmap; }

private:
    QPixmap m_pixmap;
    Handle m_handle;
};

using PicturePtr = std::shared_ptr<const Picture>;

inline Picture::Handle handleOf(const PicturePtr &p)
{
    return p ? p->handle() : 0;
}

// A picture box: shows its picture unscaled at its top-left corner over its background colour.
// It handles no mouse event of its own and lets none through to the window beneath.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent);

    const PicturePtr &picture() const { return m_picture; }
    Picture::Handle handle() const { return handleOf(m_picture); }
    void setPicture(PicturePtr picture);

    void setBackgroundColour(const QColor &colour);
    // Resizes the box to its picture each time one is assigned.
    void setAutoSize(bool autoSize);

    // Counters for tests: how often a picture was assigned and the box painted.
    int assignmentCount() const { return m_assignments; }
    int paintCount() const { return m_paints; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    PicturePtr m_picture;
    QColor m_background;
    bool m_autoSize = false;
    bool m_pressed = false;
    int m_assignments = 0;
    int m_paints = 0;
};

// A transparent label that owns the mouse over it: it reports a click and every pointer
// movement, and lets neither through to what lies beneath. A disabled label reports nothing;
// its container then receives the movement and must swallow it.
class Label : public QLabel
{
    Q_OBJECT

public:
    Label(const QString &caption, QWidget *parent);

signals:
    void clicked();
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
