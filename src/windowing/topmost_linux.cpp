#include "topmost.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QWidget>

#include <xcb/xcb.h>

#include <memory>

// On X11 the stay-on-top hint keeps the window above under a window manager; without one a
// window mapped later covers it until it is raised again. The X server tells a window when
// others start or stop covering it (visibility events), so the raise is sent only then, and
// flushed at once: Qt would leave it queued until other traffic carries it.

namespace topmost {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// What the X server last said of each watched window: unobscured, partly or fully covered.
class Visibility : public QAbstractNativeEventFilter
{
public:
    static Visibility &instance()
    {
        static Visibility *visibility = [] {
            auto *v = new Visibility;
            QCoreApplication::instance()->installNativeEventFilter(v);
            return v;
        }();
        return *visibility;
    }

    // Asks the X server for the window's visibility events, keeping what Qt selected. Before
    // the window is mapped, so that its first state comes with the map.
    void watch(xcb_connection_t *c, xcb_window_t window)
    {
        if (m_states.contains(window))
            return;
        const auto cookie = xcb_get_window_attributes(c, window);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(c, cookie, nullptr), &free);
        if (!attributes)
            return;
        m_states.insert(window, kUnknown);
        if (attributes->your_event_mask & XCB_EVENT_MASK_VISIBILITY_CHANGE)
            return;
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }

    // True only when the X server said so; a window it has said nothing of may be covered.
    bool uncovered(xcb_window_t window) const
    {
        return m_states.value(window, kUnknown) == XCB_VISIBILITY_UNOBSCURED;
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
            const auto *v = static_cast<const xcb_visibility_notify_event_t *>(message);
            if (m_states.contains(v->window))
                m_states.insert(v->window, v->state);
        }
        return false;
    }

private:
    static constexpr int kUnknown = -1;
    QHash<xcb_window_t, int> m_states;
};

// Watches the window from each show on, before its native window is mapped.
class ShowWatch : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (xcb_connection_t *c = x11Connection())
                Visibility::instance().watch(c, static_cast<QWidget *>(watched)->winId());
        }
        return false;
    }
};

} // namespace

void prepare(QWidget *window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->installEventFilter(new ShowWatch(window));
}

void assertTopmost(QWidget *window)
{
    if (!window->isVisible())
        return;
    xcb_connection_t *c = x11Connection();
    if (c && Visibility::instance().uncovered(window->winId()))
        return;
    // Covered, or no word of it: raised again, a few times a second at most, so that a window
    // manager that keeps another window above is not flooded. A little slack, so that a caller
    // ticking at exactly this rate raises every time.
    static QElapsedTimer sinceRaise;
    if (sinceRaise.isValid() && sinceRaise.elapsed() < kRaiseEveryMs * 3 / 4)
        return;
    sinceRaise.start();
    window->raise();
    if (c)
        xcb_flush(c);
}

} // namespace topmost
