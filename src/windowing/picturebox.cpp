/*
 * Decodes pictures into shared immutable objects and shows them in widgets that also detect
 * clicks. Pictures decoded ahead wait in a map by path until fromFile takes them out; other paths
 * are decoded on request. Both widgets pass presses and releases through the same two click
 * helpers, each keeping its own pressed flag between the calls.
 */
#include "picturebox.h"

#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>

namespace {
// Starts at 1, which leaves 0 to mean no picture.
std::atomic<Picture::Handle> g_nextHandle {1};
int g_decodes = 0;
QHash<QString, PicturePtr> g_decodedAhead;

PicturePtr decode(const QString &path)
{
    ++g_decodes;
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return nullptr;
    return std::make_shared<const Picture>(std::move(pixmap));
}
} // namespace

namespace click {

void notePress(bool &pressed, QMouseEvent *event)
{
    // A press of another button clears the flag, so a left press followed by a right press no
    // longer counts.
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

bool endsClick(bool &pressed, const QWidget *control, QMouseEvent *event)
{
    event->accept();
    const bool clicked = pressed && event->button() == Qt::LeftButton
        && control->rect().contains(event->position().toPoint());
    // Cleared on release of any button, and before the caller emits clicked, so a handler running
    // a nested event loop starts with no press pending.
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
    // Taking removes the entry, so a second request for the path decodes again. A failed early
    // decode is stored as null and is retried below.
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
    // The size is in logical pixels: a 200 pixel wide pixmap with a device pixel ratio of 2 makes
    // the box 100 wide. A null picture leaves the size alone.
    if (m_autoSize && m_picture)
        resize(m_picture->pixmap().deviceIndependentSize().toSize());
    update();
}

void PictureBox::setBackgroundColour(const QColor &colour)
{
    m_background = colour;
    update();
}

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
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Without tracking, moves would arrive only while a button is held.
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
