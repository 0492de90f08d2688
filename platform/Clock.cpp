/*
 * Gives the suite one replaceable time source: currentClock() returns an installed clock or else
 * the lazily made system clock, and the free shortcuts read through it. ManualClock keeps ticks
 * and wall time under one mutex and its sleepers under another, and each move of the ticks wakes
 * every registered sleeper after the time lock is released.
 */
#include "platform/Clock.h"

#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {

namespace {

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

// Null means the system clock; it is read with acquire and written with release so a thread sees a
// clock fully built before it was installed.
std::atomic<Clock*> g_current{nullptr};

} // namespace

std::uint32_t SystemClock::tickCount() const
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Truncation wraps the count: a reading of 4294967396 ms becomes 100.
    return static_cast<std::uint32_t>(ms); // keep the low 32 bits: the count wraps like the system's
}

QDateTime SystemClock::utcNow() const { return QDateTime::currentDateTimeUtc(); }

ManualClock::ManualClock() : m_utcMsecs(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()) {}

std::uint32_t ManualClock::tickCount() const
{
    std::lock_guard lock(m_mutex);
    return m_ticks;
}

QDateTime ManualClock::utcNow() const
{
    std::lock_guard lock(m_mutex);
    return QDateTime::fromMSecsSinceEpoch(m_utcMsecs, Qt::UTC);
}

void ManualClock::advance(qint64 ms)
{
    {
        std::lock_guard lock(m_mutex);
        // A negative ms wraps through the unsigned cast: advance(-5) at tick 2 gives 4294967293.
        m_ticks += static_cast<std::uint32_t>(ms);
        m_utcMsecs += ms;
    }
    wakeSleepers();
}

void ManualClock::setUtcNow(const QDateTime& utc)
{
    std::lock_guard lock(m_mutex);
    m_utcMsecs = utc.toMSecsSinceEpoch();
}

void ManualClock::setTickCount(std::uint32_t ticks)
{
    {
        std::lock_guard lock(m_mutex);
        m_ticks = ticks;
    }
    wakeSleepers();
}

void ManualClock::addSleeper(Thread* thread)
{
    std::lock_guard lock(m_sleepersMutex);
    m_sleepers.push_back(thread);
    ++m_sleepsBegun;
}

void ManualClock::removeSleeper(Thread* thread)
{
    std::lock_guard lock(m_sleepersMutex);
    const auto it = std::find(m_sleepers.begin(), m_sleepers.end(), thread);
    if (it != m_sleepers.end())
        m_sleepers.erase(it);
}

int ManualClock::sleeperCount() const
{
    std::lock_guard lock(m_sleepersMutex);
    return static_cast<int>(m_sleepers.size());
}

int ManualClock::sleepsBegun() const
{
    std::lock_guard lock(m_sleepersMutex);
    return m_sleepsBegun;
}

void ManualClock::wakeSleepers()
{
    std::lock_guard lock(m_sleepersMutex);
    for (Thread* thread : m_sleepers)
        thread->wake();
}

Clock& currentClock()
{
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void setCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

std::uint32_t tickCount() { return currentClock().tickCount(); }
QDateTime utcNow() { return currentClock().utcNow(); }
QDateTime localNow() { return currentClock().localNow(); }

// The previous clock is read before installing, so nested scopes restore in reverse order of
// creation.
ScopedClock::ScopedClock(Clock& clock) : m_previous(g_current.load(std::memory_order_acquire))
{
    setCurrentClock(&clock);
}

ScopedClock::~ScopedClock() { setCurrentClock(m_previous); }

} // namespace platform
