/*
 * Runs work on a second thread while the calling thread keeps handling its own events until a
 * shared flag says the work is done. For that time an application-wide event filter sorts what
 * arrives: user input goes through only to the permitted windows, while paints, timers and other
 * events pass untouched. The windows that may take input must be set before the wait to count from
 * its start.
 */
#include "busywait.h"

#include "forms.h"
#include "formtimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <memory>

namespace {

bool isInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    case QEvent::Close:
        // The close box is input too; a window closed by the program is not.
        return event->spontaneous();
    default:
        return false;
    }
}

} // namespace

BusyWait::BusyWait() = default;
BusyWait::~BusyWait() = default;

void BusyWait::setInputWindow(QWidget *window)
{
    m_inputWindow = window;
}

void BusyWait::run(const std::function<void()> &work, const std::function<void(qint64)> &poll)
{
    std::atomic<bool> finished {false};
    const FormTimer::Hold hold;
    const ModalScope modal; // windows unloaded meanwhile live until the handler has returned
    qApp->installEventFilter(this);

    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setInterval(kPollMs);
    connect(&ticker, &QTimer::timeout, this, [&] {
        // A tick can still be delivered after the work has ended; it no longer polls.
        if (!finished.load())
            poll(clock.elapsed());
    });
    ticker.start();

    // Wakes the wait below once the work is done.
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        // Set before the wake-up is posted: in the other order the loop could wake, find the flag
        // unset and sleep again until another event, such as the next tick.
        finished.store(true);
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    }));
    worker->start();
    // Not a nested event loop: that would destroy windows whose deletion waits for the
    // running handler to return.
    while (!finished.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The flag is set inside the thread's function, so the thread may still be using this frame's
    // locals; they must outlive it.
    worker->wait();

    qApp->removeEventFilter(this);
}

void BusyWait::setModalBoxesTakeInput(bool take)
{
    m_modalBoxesTakeInput = take;
}

bool BusyWait::takesInput(QObject *receiver) const
{
    if (m_modalBoxesTakeInput) {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (receiver->isWidgetType() && static_cast<QWidget *>(receiver)->window() == box)
                return true;
            if (receiver->isWindowType() && receiver == box->windowHandle())
                return true;
        }
    }
    if (!m_inputWindow)
        return false;
    // Input reaches the native window first and then a widget in it, so both must be let through.
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == m_inputWindow;
    if (receiver->isWindowType())
        return receiver == m_inputWindow->windowHandle();
    return false;
}

bool BusyWait::eventFilter(QObject *watched, QEvent *event)
{
    if (isInput(event) && !takesInput(watched)) {
        event->accept();
        return true;
    }
    return false;
}
