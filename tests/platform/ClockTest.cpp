/*
 * Checks the clock abstraction. SystemClock is compared with the machine's time. ManualClock moves
 * only through advance, setUtcNow and setTickCount. ScopedClock installs a clock as the
 * process-wide one behind platform::currentClock, tickCount and utcNow until its scope ends. Tick
 * counts are unsigned 32-bit values.
 */
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using platform::ManualClock;

TEST(Clock, SystemClockTracksTheMachine)
{
    platform::SystemClock clock;
    // Reading the machine time before and after utcNow brackets it, so the check does not depend
    // on the clock's resolution.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = clock.utcNow();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(clock.localNow().timeSpec(), Qt::LocalTime);

    const std::uint32_t t0 = clock.tickCount();
    const std::uint32_t t1 = clock.tickCount();
    EXPECT_LT(std::uint32_t(t1 - t0), 1000u); // never runs backwards (unsigned distance stays small)
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock;
    EXPECT_EQ(clock.tickCount(), 0u);
    // A fresh ManualClock starts at tick 0 and 2000-01-01 00:00 UTC, so tests get fixed values
    // without setting any.
    EXPECT_EQ(clock.utcNow(), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));

    // advance moves both values: 1500 ticks become 1.5 seconds on the date, so one tick is one
    // millisecond.
    clock.advance(1500);
    EXPECT_EQ(clock.tickCount(), 1500u);
    EXPECT_EQ(clock.utcNow(), QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1, 500), Qt::UTC));

    // Setting the date leaves the tick count alone, as a clock change does on a real machine.
    const QDateTime jump(QDate(2024, 3, 31), QTime(0, 59, 59), Qt::UTC);
    clock.setUtcNow(jump);
    EXPECT_EQ(clock.utcNow(), jump);
    EXPECT_EQ(clock.tickCount(), 1500u);
}

TEST(Clock, TickCountWrapsAt32Bits)
{
    ManualClock clock;
    // The count starts 16 ticks before the wrap, and advancing 32 lands on 0x10. Unsigned
    // subtraction still yields 32, which is how elapsed time has to be computed across the wrap.
    clock.setTickCount(0xFFFFFFF0u);
    const std::uint32_t start = clock.tickCount();
    clock.advance(0x20);
    EXPECT_EQ(clock.tickCount(), 0x10u);
    EXPECT_EQ(std::uint32_t(clock.tickCount() - start), 0x20u);
}

TEST(Clock, LocalNowFollowsTheTimeZone)
{
    testsupport::ScopedTimeZone zone("Europe/Rome");
    ManualClock clock;
    clock.setUtcNow(QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC));
    const QDateTime local = clock.localNow();
    EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.time(), QTime(12, 0)); // summer time: UTC+2
    // Converting back gives the same instant, so localNow changes only how the time is shown, not
    // which moment it is.
    EXPECT_EQ(local.toUTC(), clock.utcNow());
}

TEST(Clock, ScopedClockReplacesTheProcessClock)
{
    ManualClock outer;
    ManualClock inner;
    inner.setTickCount(42);
    {
        platform::ScopedClock a(outer);
        EXPECT_EQ(&platform::currentClock(), &outer);
        {
            // Scopes nest: b replaces a, and leaving b restores outer rather than the system
            // clock.
            platform::ScopedClock b(inner);
            EXPECT_EQ(platform::tickCount(), 42u);
            EXPECT_EQ(platform::utcNow(), inner.utcNow());
        }
        EXPECT_EQ(&platform::currentClock(), &outer);
    }
    // Once every ScopedClock has ended, the current clock is a SystemClock again.
    EXPECT_NE(dynamic_cast<platform::SystemClock*>(&platform::currentClock()), nullptr);
}
