#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A window's timer. Its tick is never entered again while it runs, message boxes included
// (a box runs a nested event loop in which every other timer keeps ticking). Intervals below
// kFloorMs are raised to it, as Windows does too; this keeps the 1 ms timers from waking the
// process a thousand times a second.
class FormTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFloorMs = 10;

    FormTimer(QObject *owner, int intervalMs, bool enabled, std::function<void()> tick);

    bool Enabled() const { return m_enabled; }
    // Enabling an enabled timer changes nothing; enabling a stopped one starts a full interval.
    void setEnabled(bool enabled);
    int Interval() const { return m_interval; }

    // Lets the process sleep longer between ticks than the interval asks, for a timer whose
    // ticks change nothing between the events its owner cares about. Each wake-up costs about
    // as much as a short tick, so a 10 ms timer alone keeps an idle process at 1 % of a core.
    void setSlowestWake(int ms);

    // Runs the tick now, as if the interval had run out: nothing while a tick is running, held
    // while a Hold lives.
    void fire();

    // Tests drive ticks by hand: no timer enabled after this runs by itself (one running already
    // keeps running).
    static void setManualForTesting(bool manual);

    // While one lives, no tick runs: each timer that was due holds one tick, run once after the
    // last Hold has gone and the running handler has returned, as after a call that blocked.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

private:
    void runHeldTick();

    bool m_held = false; // a tick came due during a Hold
    std::function<void()> m_tick;
    QTimer m_timer;
    int m_interval;
    bool m_enabled = false;
    bool m_ticking = false;
};
