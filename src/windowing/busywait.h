#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Runs a piece of work on a thread of its own while the user-interface thread waits for it, as if
// the work had blocked there, except that the windows still repaint and answer the window system.
// Meanwhile no form timer ticks (FormTimer::Hold) and no user input reaches any window but the
// one named by setInputWindow: input elsewhere is dropped, never replayed afterwards.
class BusyWait : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollMs = 50;

    BusyWait();
    ~BusyWait() override;

    // The one window that takes input while the work runs; none at first.
    void setInputWindow(QWidget *window);

    // While set, a modal box opened over the input window (a question the work waits for) takes
    // input too.
    void setModalBoxesTakeInput(bool take);

    // Runs work elsewhere and returns once it has ended; poll runs here every kPollMs meanwhile,
    // with the milliseconds since the start.
    void run(const std::function<void()> &work, const std::function<void(qint64)> &poll);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool takesInput(QObject *receiver) const;

    QPointer<QWidget> m_inputWindow;
    bool m_modalBoxesTakeInput = false;
};
