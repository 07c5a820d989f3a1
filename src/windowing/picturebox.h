#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QFocusEvent;
class QKeyEvent;
class QPainter;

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

// What a picture box or a label needs to stand in for a push button before the keyboard and
// assistive technology: Tab reaches it, Space and Enter press it, and a focus mark shows on it
// once the keyboard has moved the focus there. The mouse works on it as before.
class PushRole
{
public:
    bool isPushButton() const { return m_on; }

protected:
    void makePushButton(QWidget *control, const QString &name);
    // True when the key pressed the control.
    bool pressKey(QWidget *control, QKeyEvent *event);
    void noteFocusIn(QFocusEvent *event);
    void noteFocusOut();
    bool showsFocusMark(const QWidget *control) const;
    void drawFocusMark(QWidget *control, QPainter &painter) const;

private:
    bool m_on = false;
    bool m_mark = false;
};

// A picture box: shows its picture unscaled at its top-left corner over its background colour.
// It handles no mouse event of its own and lets none through to the window beneath.
class PictureBox : public QWidget, public PushRole
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent);

    void setPushButton(const QString &name) { makePushButton(this, name); }
    // What a click does, for the keyboard and assistive technology; nothing while disabled.
    Q_INVOKABLE void press();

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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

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
class Label : public QLabel, public PushRole
{
    Q_OBJECT

public:
    Label(const QString &caption, QWidget *parent);

    // Named by its caption.
    void setPushButton() { makePushButton(this, text()); }
    Q_INVOKABLE void press();

    // A status line: read out as one, and each new text announced once.
    void setStatus(bool status);
    bool isStatus() const { return m_status; }
    // Writes the text only when it differs, so a status recomputed on every tick repaints and
    // announces nothing while it holds.
    void setTextIfChanged(const QString &text);

signals:
    void clicked();
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_status = false;
};
