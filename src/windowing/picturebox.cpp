/*
 * Draws picture boxes and labels and turns mouse, keyboard and assistive input on them into one
 * clicked signal. Mouse events pass through the click helpers; keys and accessibility actions end
 * in press(), which emits the same signal. The push-button and status roles decide which
 * accessible interface the factory makes for a control. Decoded pictures wait in a store keyed by
 * path until fromFile takes them; the store and the decode counter have no lock, so decoding
 * belongs on the GUI thread, as QPixmap does.
 */
#include "picturebox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>

namespace {
// Starts at 1, because 0 is the handle of a holder showing nothing.
std::atomic<Picture::Handle> g_nextHandle {1};
int g_decodes = 0;
// Each entry serves one fromFile: taking it removes it, so a second request for the same path
// decodes again.
QHash<QString, PicturePtr> g_decodedAhead;

PicturePtr decode(const QString &path)
{
    // Counted before the load, so a failed decode counts too.
    ++g_decodes;
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return nullptr;
    return std::make_shared<const Picture>(std::move(pixmap));
}

// A push button before assistive technology; its press goes through the event loop, as a
// click would, so that a message box it opens does not hold up the caller's request.
class AccessiblePushButton : public QAccessibleWidget
{
public:
    explicit AccessiblePushButton(QWidget *control)
        : QAccessibleWidget(control, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        return QStringList {pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        // The press is invoked by name, so press() must stay invokable in both control classes. It
        // is queued, and press() checks the enabled state again when it runs.
        if (action != pressAction())
            QAccessibleWidget::doAction(action);
        else if (widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "press", Qt::QueuedConnection);
    }
};

// A status line reads as its text.
class AccessibleStatus : public QAccessibleWidget
{
public:
    explicit AccessibleStatus(QWidget *label)
        : QAccessibleWidget(label, QAccessible::StatusBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The cast holds because accessibleControl makes this interface for a Label only.
        if (t == QAccessible::Name)
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// The push-button role wins when a label is also a status line. Null leaves the control to Qt's
// other factories, so a label without a role stays a plain label.
QAccessibleInterface *accessibleControl(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<Label *>(object)) {
        if (label->isPushButton())
            return new AccessiblePushButton(label);
        if (label->isStatus())
            return new AccessibleStatus(label);
    } else if (auto *box = qobject_cast<PictureBox *>(object); box && box->isPushButton()) {
        return new AccessiblePushButton(box);
    }
    return nullptr;
}

// A label asks for its interface while it is being built, as a plain label: that one goes, and
// the next is made as what the control now stands for.
void becomeAccessibleAs(QWidget *control)
{
    // A static initialiser runs once, so the factory is installed once however many controls take
    // a role.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    Q_UNUSED(installed);
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(control))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void PushRole::makePushButton(QWidget *control, const QString &name)
{
    // The role must be on before the old interface is dropped, since the factory reads it when
    // making the next one.
    m_on = true;
    control->setFocusPolicy(Qt::TabFocus);
    control->setAccessibleName(name);
    becomeAccessibleAs(control);
}

// A held key presses once, as repeats are refused. The keypad flag is masked out so that the
// keypad's Enter counts, while Ctrl+Enter, say, does not. On false the caller hands the event to
// its base class.
bool PushRole::pressKey(QWidget *control, QKeyEvent *event)
{
    const int key = event->key();
    if (!m_on || event->isAutoRepeat()
        || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier
        || (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    event->accept();
    if (!m_mark) {
        m_mark = true;
        control->update();
    }
    // Runs press() at once, within the key event. The event is accepted and the mark set
    // beforehand, and nothing touches the control afterwards, since the handler may do anything.
    QMetaObject::invokeMethod(control, "press");
    return true;
}

void PushRole::noteFocusIn(QFocusEvent *event)
{
    // Only the keyboard shows the mark: a click on the remote leaves its look as it was.
    m_mark = m_on
        && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
}

void PushRole::noteFocusOut()
{
    m_mark = false;
}

bool PushRole::showsFocusMark(const QWidget *control) const
{
    return m_mark && control->hasFocus();
}

void PushRole::drawFocusMark(QWidget *control, QPainter &painter) const
{
    if (!showsFocusMark(control))
        return;
    // Black dots on white: seen on any picture of either skin.
    const QRect r = control->rect().adjusted(1, 1, -2, -2);
    // In a 40 by 20 control r is 37 by 17; the one-pixel pen draws it from 1 to 38 across and 1 to
    // 18 down, one pixel inside each edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(r);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r);
}

namespace click {

// Every press overwrites the flag, so a right press while the left button is down cancels the
// click.
void notePress(bool &pressed, QMouseEvent *event)
{
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// Qt sends the release to the control that took the press even when the pointer has left it, hence
// the test against its rectangle. The flag is cleared before the caller emits clicked, so a
// handler that runs a nested event loop finds it reset.
bool endsClick(bool &pressed, const QWidget *control, QMouseEvent *event)
{
    event->accept();
    const bool clicked = pressed && event->button() == Qt::LeftButton
        && control->rect().contains(event->position().toPoint());
    pressed = false;
    return clicked;
}

} // namespace click

Picture::Picture(QPixmap pixmap)
    : m_pixmap(std::move(pixmap))
    , m_handle(g_nextHandle++)
{
}

PicturePtr Picture::fromFile(const QString &path)
{
    // A picture that failed to decode ahead is stored as null and is tried once more here.
    if (PicturePtr ahead = g_decodedAhead.take(path))
        return ahead;
    return decode(path);
}

void Picture::decodeAhead(const QStringList &paths)
{
    // Pictures nobody took go with the application object, not after it.
    if (g_decodedAhead.isEmpty())
        qAddPostRoutine([] { g_decodedAhead.clear(); });
    for (const QString &path : paths) {
        // A path listed twice or still waiting is not decoded again.
        if (!g_decodedAhead.contains(path))
            g_decodedAhead.insert(path, decode(path));
    }
}

int Picture::decodeCount()
{
    return g_decodes;
}

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    // Movements over the box must not reach the window beneath it.
    setMouseTracking(true);
}

void PictureBox::setPicture(PicturePtr picture)
{
    ++m_assignments;
    m_picture = std::move(picture);
    // The size is in device-independent pixels: a 200 by 100 pixmap with a pixel ratio of 2 makes
    // the box 100 by 50. A null picture leaves the size as it is.
    if (m_autoSize && m_picture)
        resize(m_picture->pixmap().deviceIndependentSize().toSize());
    update();
}

void PictureBox::setBackgroundColour(const QColor &colour)
{
    m_background = colour;
    update();
}

// Takes effect at the next setPicture; a picture already shown does not resize the box.
void PictureBox::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
}

void PictureBox::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter painter(this);
    // A colour never set is invalid, and then nothing is filled.
    if (m_background.isValid())
        painter.fillRect(rect(), m_background);
    if (m_picture)
        painter.drawPixmap(0, 0, m_picture->pixmap());
    drawFocusMark(this, painter);
}

// Checks the enabled state itself because it is called directly; the mouse handlers need no check,
// as Qt delivers no mouse events to a disabled widget.
void PictureBox::press()
{
    if (isEnabled())
        emit clicked();
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    if (!pressKey(this, event))
        QWidget::keyPressEvent(event);
}

void PictureBox::focusInEvent(QFocusEvent *event)
{
    // The base class then asks for the repaint that shows the mark.
    noteFocusIn(event);
    QWidget::focusInEvent(event);
}

void PictureBox::focusOutEvent(QFocusEvent *event)
{
    noteFocusOut();
    QWidget::focusOutEvent(event);
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    click::notePress(m_pressed, event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (click::endsClick(m_pressed, this, event))
        emit clicked();
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

Label::Label(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    // Keeps a caption that contains markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Without tracking, movements would arrive only while a button is held, and mouseMoved with
    // them.
    setMouseTracking(true);
}

void Label::mousePressEvent(QMouseEvent *event)
{
    click::notePress(m_pressed, event);
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    if (click::endsClick(m_pressed, this, event))
        emit clicked();
}

void Label::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseMoved();
}

void Label::press()
{
    if (isEnabled())
        emit clicked();
}

void Label::setStatus(bool status)
{
    m_status = status;
    becomeAccessibleAs(this);
}

void Label::setTextIfChanged(const QString &text)
{
    if (text != this->text())
        setText(text);
}

void Label::keyPressEvent(QKeyEvent *event)
{
    if (!pressKey(this, event))
        QLabel::keyPressEvent(event);
}

void Label::focusInEvent(QFocusEvent *event)
{
    noteFocusIn(event);
    QLabel::focusInEvent(event);
}

void Label::focusOutEvent(QFocusEvent *event)
{
    noteFocusOut();
    QLabel::focusOutEvent(event);
}

void Label::paintEvent(QPaintEvent *event)
{
    // The label paints first, so that the mark lies on top and its painter opens only after the
    // label's own has finished.
    QLabel::paintEvent(event);
    if (showsFocusMark(this)) {
        QPainter painter(this);
        drawFocusMark(this, painter);
    }
}
