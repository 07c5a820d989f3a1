#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Blocks its caller on a piece of work run on a thread of its own, as if the work had run there,
// while the windows keep painting and answering the window system: the caller sleeps in the
// event queue, it does not spin. Meanwhile no form timer ticks (FormTimer::Hold), windows
// unloaded stay until the caller's handler has returned (ModalScope), and no user input reaches
// any window but the one named by setInputWindow: input elsewhere is dropped, never replayed.
//
// The work runs beside the user-interface thread: it takes what it needs by value and hands its
// result back by returning it, never touching a window's members. An exception it throws is
// thrown again in the caller. Not to be entered again from inside itself (from poll, or from an
// event handled meanwhile).
class BlockingCall : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollMs = 50;

    BlockingCall();
    ~BlockingCall() override;

    // The one window that takes input while the work runs; none at first.
    void setInputWindow(QWidget *window);

    // While set, a modal box opened over the input window (a question the work waits for) takes
    // input too.
    void setModalBoxesTakeInput(bool take);

    // Runs work elsewhere and returns what it returned once it has ended; poll runs on this
    // thread every kPollMs meanwhile, with the milliseconds since the start.
    template <class Work>
    std::invoke_result_t<Work &> run(Work work, const std::function<void(qint64)> &poll);

    // Whether a call is blocking this thread's caller now.
    static bool isRunning();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runWork(const std::function<void()> &work, const std::function<void(qint64)> &poll);
    bool takesInput(QObject *receiver) const;

    QPointer<QWidget> m_inputWindow;
    bool m_modalBoxesTakeInput = false;
};

template <class Work>
std::invoke_result_t<Work &> BlockingCall::run(Work work, const std::function<void(qint64)> &poll)
{
    using Result = std::invoke_result_t<Work &>;
    std::exception_ptr thrown;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    runWork(
        [&] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    result.emplace(true);
                } else {
                    result.emplace(work());
                }
            } catch (...) {
                thrown = std::current_exception();
            }
        },
        poll);
    if (thrown)
        std::rethrow_exception(thrown);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}
