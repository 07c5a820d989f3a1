#include "formtimer.h"

#include <algorithm>

namespace {
bool g_manual = false;
}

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
    m_timer.setInterval(std::max({m_interval, kFloorMs, ms}));
}

void FormTimer::fire()
{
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
