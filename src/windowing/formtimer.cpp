/*
 * Timeouts, direct calls and queued replays all meet in fire(), which runs the tick behind a
 * re-entry flag. While a Hold lives, it parks the timer in a shared list instead. The last Hold to
 * go queues one replay per parked timer.
 */
#include "formtimer.h"

#include <QPointer>

#include <algorithm>

namespace {
bool g_manual = false;
int g_holds = 0;
QList<QPointer<FormTimer>> g_heldTimers;
} // namespace

FormTimer::FormTimer(QObject *owner, int intervalMs, bool enabled, std::function<void()> tick)
    : QObject(owner)
    , m_tick(std::move(tick))
    , m_interval(intervalMs)
{
    m_timer.setInterval(std::max(intervalMs, kFloorMs));
    m_timer.setTimerType(intervalMs < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FormTimer::fire);
    setEnabled(enabled);
}

void FormTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled && !g_manual)
        m_timer.start();
    else
        m_timer.stop();
}

void FormTimer::setSlowestWake(int ms)
{
    // An interval of 10 with ms 250 wakes every 250; an interval of 1000 stays 1000.
    m_timer.setInterval(std::max({m_interval, kFloorMs, ms}));
}

void FormTimer::fire()
{
    if (g_holds > 0) {
        // Three timeouts during a Hold still leave one entry, so one tick.
        if (!m_held) {
            m_held = true;
            g_heldTimers.append(this);
        }
        return;
    }
    if (m_ticking || !m_tick)
        return;
    m_ticking = true;
    m_tick();
    m_ticking = false;
}

void FormTimer::setManualForTesting(bool manual)
{
    g_manual = manual;
}

FormTimer::Hold::Hold()
{
    ++g_holds;
}

FormTimer::Hold::~Hold()
{
    if (--g_holds > 0)
        return;
    // A timer destroyed while parked reads as null here.
    for (const QPointer<FormTimer> &timer : std::exchange(g_heldTimers, {})) {
        if (timer)
            QMetaObject::invokeMethod(timer, &FormTimer::runHeldTick, Qt::QueuedConnection);
    }
}

void FormTimer::runHeldTick()
{
    // Cleared before fire(), so that a newer Hold can park the timer again.
    m_held = false;
    // A timer stopped meanwhile has no tick left to run.
    if (m_enabled)
        fire();
}
