// The refresh loop of the page tests: what the page shows once the wait ends.
#include "tests/support/RefreshUntil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A value the communication thread stores between a refresh and the look at the model, and a page that copies it
// on each refresh.
struct Field {
    std::atomic<int> stored{0};
    int shown = 0;
    int looks = 0;
    int steps = 0;

    void Refresh() { shown = stored; }
    bool Arrived(int atLook)
    {
        if (++looks == atLook)
            stored = 42;
        return stored == 42;
    }
};

TEST(RefreshUntil, ThePageShowsTheValueThatEndedTheWait)
{
    for (int atLook : {1, 3}) {
        SCOPED_TRACE(atLook);
        Field field;
        EXPECT_TRUE(RefreshUntil([&] { field.Refresh(); }, [&] { return field.Arrived(atLook); }));
        EXPECT_EQ(field.shown, 42);
    }
}

TEST(RefreshUntil, TheStepBetweenTriesDoesNotRunAfterTheLastOne)
{
    Field field;
    EXPECT_TRUE(RefreshUntil([&] { field.Refresh(); }, [&] { return field.Arrived(3); }, [&] { ++field.steps; }));
    EXPECT_EQ(field.shown, 42);
    EXPECT_EQ(field.steps, 2);
}

} // namespace
