#include "blockingcall.h"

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

// Set while a call blocks this (the user-interface) thread.
bool g_running = false;

enum class Input { None, Taken, Refused };

Input inputKind(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
        return Input::Taken;
    // Refused rather than swallowed, so that the drag shows it cannot drop here.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return Input::Refused;
    case QEvent::Close:
        // The close box is input too; a window closed by the program is not.
        return event->spontaneous() ? Input::Taken : Input::None;
    default:
        return Input::None;
    }
}

} // namespace

BlockingCall::BlockingCall() = default;
BlockingCall::~BlockingCall() = default;

void BlockingCall::setInputWindow(QWidget *window)
{
    m_inputWindow = window;
}

bool BlockingCall::isRunning()
{
    return g_running;
}

void BlockingCall::runWork(const std::function<void()> &work,
                           const std::function<void(qint64)> &poll)
{
    // A second wait inside the first would end the first one's input filter with its own.
    Q_ASSERT_X(!g_running, "BlockingCall::run", "entered again from inside itself");
    g_running = true;
    std::atomic<bool> finished {false};
    const FormTimer::Hold hold;
    const ModalScope modal; // windows unloaded meanwhile live until the handler has returned
    qApp->installEventFilter(this);

    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setInterval(kPollMs);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (!finished.load())
            poll(clock.elapsed());
    });
    ticker.start();

    // Wakes the wait below once the work is done.
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        work();
        finished.store(true);
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    }));
    worker->start();
    // Not a nested event loop: that would destroy windows whose deletion waits for the
    // running handler to return.
    while (!finished.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker->wait();

    qApp->removeEventFilter(this);
    g_running = false;
}

void BlockingCall::setModalBoxesTakeInput(bool take)
{
    m_modalBoxesTakeInput = take;
}

bool BlockingCall::takesInput(QObject *receiver) const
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
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == m_inputWindow;
    if (receiver->isWindowType())
        return receiver == m_inputWindow->windowHandle();
    return false;
}

bool BlockingCall::eventFilter(QObject *watched, QEvent *event)
{
    const Input kind = inputKind(event);
    if (kind == Input::None || takesInput(watched))
        return false;
    if (kind == Input::Refused)
        event->ignore();
    else
        event->accept();
    return true;
}
