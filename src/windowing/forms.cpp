#include "forms.h"

#include "fonts.h"
#include "formtimer.h"
#include "platform/heap.h"
#include "systemmsgbox.h"
#include "twips.h"
#include "windowstyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <map>
#include <utility>

namespace {

struct Slot {
    FormFactory factory;
    QPointer<Form> form;
};

std::map<FormId, Slot> &formSlots()
{
    static std::map<FormId, Slot> s;
    return s;
}

Slot &slotOf(FormId id)
{
    return formSlots()[id];
}

int g_modalDepth = 0;
QList<QPointer<Form>> g_doomed;

void destroyLater(Form *form)
{
    if (g_modalDepth > 0)
        g_doomed.append(form);
    else
        form->deleteLater();
}

// Runs after the current handler has returned to the event loop.
void endProgramWhenNoneLoaded()
{
    QTimer::singleShot(0, qApp, [] {
        if (!anyFormLoaded())
            QCoreApplication::quit();
    });
}

} // namespace

Form::Form(FormId id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
{
    // The default font of every window; controls that name no font use it.
    setFont(defaultWindowFont());
}

Form::~Form()
{
    // A big listing leaves tens of MB in the allocator once its window has gone. Queued, once
    // for windows that go together, and after their controls.
    static bool queued = false;
    if (!qApp || std::exchange(queued, true))
        return;
    QTimer::singleShot(0, qApp, [] {
        queued = false;
        heap::releaseFreed();
    });
}

int Form::HeightTwips() const
{
    return twips::fromPixels(height());
}

void Form::setHeightTwips(int t)
{
    resize(width(), twips::toPixels(t));
}

int Form::WidthTwips() const
{
    return twips::fromPixels(width());
}

void Form::setLeftTwips(int t)
{
    move(twips::toPixels(t), y());
}

void Form::setTopTwips(int t)
{
    move(x(), twips::toPixels(t));
}

void Form::setClientSizeTwips(int w, int h)
{
    setFixedSize(twips::toPixels(w), twips::toPixels(h));
}

void Form::setFixedDialogBorder()
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
}

void Form::closeEvent(QCloseEvent *event)
{
    // The window goes only through unloading, which hides it and destroys it later.
    event->ignore();
    if (!m_unloading)
        unloadForm(m_id);
}

void Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred && !m_placed && !event->spontaneous()) {
        m_placed = true;
        centreOnScreen({});
        // The window manager frames the window only once it is shown: centre it again then,
        // so that the window with its frame sits in the middle.
        m_frameAwaited = true;
    }
}

bool Form::event(QEvent *event)
{
    // By the first paint the window manager has framed the window (or there is no frame).
    if (m_frameAwaited && event->type() == QEvent::Paint) {
        m_frameAwaited = false;
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (!frame.isNull())
            centreOnScreen(frame);
    }
    return QWidget::event(event);
}

void Form::centreOnScreen(const QMargins &frame)
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    if (frame.isNull()) {
        QRect outer = frameGeometry();
        outer.moveCenter(screen->availableGeometry().center());
        move(outer.topLeft());
        return;
    }
    // Placed by its client area: the frame's size is known here, not yet to the widget.
    QRect outer = geometry().marginsAdded(frame);
    outer.moveCenter(screen->availableGeometry().center());
    setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

void setTwipsGeometry(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(twips::toPixels(left), twips::toPixels(top), twips::toPixels(width),
                         twips::toPixels(height));
}

void setEnabledIfChanged(QWidget *control, bool enabled)
{
    if (control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

void setWhiteOnBlack(QWidget *control)
{
    QPalette p = control->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    control->setPalette(p);
    control->setAutoFillBackground(true);
}

namespace {

// Outside dialogs Qt's push buttons take only Space; a focused one takes Enter too, as people
// expect of a desktop program. Dialogs (the message boxes) keep their own rule.
class EnterPressesButtons : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->isEnabled() || qobject_cast<QDialog *>(button->window()))
            return false;
        button->click();
        return true;
    }
};

} // namespace

void setUpWindowing()
{
    qApp->installEventFilter(new EnterPressesButtons(qApp));
    installSystemMessageBoxes();
    QApplication::setStyle(new WindowStyle);
    // No pixmap cache: the style would keep what it drew under keys taken from each window's
    // palettes, which are new in every window, so each window opened and closed added its
    // pictures and their names for good. Drawn afresh, the few controls cost next to nothing.
    QPixmapCache::setCacheLimit(0);
    setUpWindowFonts();
    QApplication::setQuitOnLastWindowClosed(false);
}

namespace {

class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget *window, std::function<void()> then)
        : QObject(window)
        , m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the window's picture goes to the screen once this paint has finished.
            // Dropped with the window if it goes first.
            QMetaObject::invokeMethod(watched, std::move(m_then), Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

void afterFirstPaint(QWidget *window, std::function<void()> then)
{
    new FirstPaintWatch(window, std::move(then));
}

void setFormFactory(FormId id, FormFactory factory)
{
    slotOf(id).factory = std::move(factory);
}

Form *loadForm(FormId id)
{
    Slot &slot = slotOf(id);
    if (slot.form)
        return slot.form;
    Q_ASSERT(slot.factory);
    Form *form = slot.factory();
    slot.form = form;
    form->Form_Load();
    return slot.form; // the Load handling may have unloaded it again
}

void unloadForm(FormId id)
{
    Slot &slot = slotOf(id);
    Form *form = slot.form;
    if (!form || form->m_unloading)
        return;
    form->m_unloading = true;
    form->Form_Unload();
    slot.form = nullptr;
    for (FormTimer *timer : form->findChildren<FormTimer *>())
        timer->setEnabled(false);
    form->hide();
    destroyLater(form);
    endProgramWhenNoneLoaded();
}

Form *showForm(FormId id)
{
    Form *form = loadForm(id);
    if (form)
        form->show();
    return form;
}

Form *bringForm(FormId id)
{
    Form *form = loadForm(id);
    if (!form)
        return form;
    // Some window managers offer minimise whatever the hints say; show() leaves it minimised.
    if (form->isMinimized())
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

Form *hideForm(FormId id)
{
    Form *form = loadForm(id);
    if (form)
        form->hide();
    return form;
}

Form *loadedForm(FormId id)
{
    return slotOf(id).form;
}

bool anyFormLoaded()
{
    for (const auto &[id, slot] : formSlots()) {
        if (slot.form)
            return true;
    }
    return false;
}

ModalScope::ModalScope()
{
    ++g_modalDepth;
}

ModalScope::~ModalScope()
{
    if (--g_modalDepth > 0)
        return;
    // Back in the handler that opened the outermost box: deleteLater from here waits for it.
    const auto doomed = std::exchange(g_doomed, {});
    for (const QPointer<Form> &form : doomed) {
        if (form)
            form->deleteLater();
    }
}

void nameControls(std::initializer_list<std::pair<QObject *, const char *>> controls)
{
    for (const auto &[control, name] : controls)
        control->setObjectName(QLatin1String(name));
}
