#include "platform/DebugPrint.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The switch is read once per process, so the test only checks it agrees with the environment.
TEST(DebugPrint, FollowsEnvironment)
{
    EXPECT_EQ(platform::debugOutputEnabled(), std::getenv("DEBUGPRINT") != nullptr);
    platform::debugOutput(QStringLiteral("trace line")); // must not crash either way
}
