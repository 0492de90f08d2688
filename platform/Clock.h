#pragma once

#include <QDateTime>

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class Thread;

// The time sources the suite reads: a wrapping millisecond tick count and wall-clock time.
// Code asks currentClock() rather than the system so that tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count;
    // compare two readings by unsigned subtraction, never by order.
    virtual std::uint32_t tickCount() const = 0;

    // The current time in UTC (Qt::UTC).
    virtual QDateTime utcNow() const = 0;

    // The current time in the process's local time zone (Qt::LocalTime), the same instant as utcNow().
    virtual QDateTime localNow() const { return utcNow().toLocalTime(); }

    // A thread sleeping until a tick count (Thread::sleepUntilTick) while this clock is current. A clock that
    // runs in real time needs nobody: the sleep's own time-out ends it.
    virtual void addSleeper(Thread*) {}
    virtual void removeSleeper(Thread*) {}
    // False for a clock that moves only when told: a sleep on it ends when the clock moves, never by real time.
    virtual bool runsInRealTime() const { return true; }
};

// The machine's clocks: the monotonic clock for ticks, the system clock for dates.
class SystemClock final : public Clock {
public:
    std::uint32_t tickCount() const override;
    QDateTime utcNow() const override;
};

// A clock that moves only when told; starts at tick 0 and 2000-01-01 00:00:00 UTC.
// Thread-safe: a test thread may set it while the code under test reads it.
class ManualClock final : public Clock {
public:
    ManualClock();

    std::uint32_t tickCount() const override;
    QDateTime utcNow() const override;

    // Moves both the tick count and the wall clock forward by ms (negative ms moves them back).
    void advance(qint64 ms);
    // Sets the wall clock alone; the tick count keeps running from where it is, as on a real machine.
    void setUtcNow(const QDateTime& utc);
    // Sets the tick count alone, for tests of the wrap at 2^32.
    void setTickCount(std::uint32_t ticks);

    // Each move of the tick count wakes the threads sleeping until a tick.
    void addSleeper(Thread* thread) override;
    void removeSleeper(Thread* thread) override;
    bool runsInRealTime() const override { return false; }
    // Threads now sleeping until a tick: a test's sign that they went quiet.
    int sleeperCount() const;
    // Sleeps begun since the clock was made. Waiting for a new one after a move, with one sleeper, tells a test
    // that the sleeper took the move in: a count of one alone may be a sleeper woken but not yet running.
    int sleepsBegun() const;

private:
    void wakeSleepers();

    mutable std::mutex m_mutex;
    std::uint32_t m_ticks = 0;   // guarded by m_mutex
    qint64 m_utcMsecs = 0;       // ms since the epoch; guarded by m_mutex
    // Taken apart from m_mutex: a woken sleeper reads the clock while a move still holds this one.
    mutable std::mutex m_sleepersMutex;
    std::vector<Thread*> m_sleepers;  // guarded by m_sleepersMutex
    int m_sleepsBegun = 0;            // guarded by m_sleepersMutex
};

// The process-wide clock; the system clock unless a test installed another.
Clock& currentClock();

// Installs clock as the process-wide clock (nullptr restores the system clock). The caller keeps ownership and
// must keep the clock alive while it is installed. Install before starting threads that read it.
void setCurrentClock(Clock* clock);

// Shortcuts for currentClock().tickCount(), utcNow(), localNow().
std::uint32_t tickCount();
QDateTime utcNow();
QDateTime localNow();

// Installs a clock for the life of the object and restores the previous one after; for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace platform
