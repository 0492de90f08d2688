#include "platform/TerminationSignal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <csignal>

namespace {

// The handler runs on the event loop, not in the signal handler, and once for every signal: a second signal is
// not lost, also when it comes after the first one was handled.
TEST(TerminationSignal, RunsTheHandlerOnTheEventLoopForEverySignal)
{
    QObject owner;
    int runs = 0;
    ASSERT_TRUE(platform::handleTerminationSignals(&owner, [&runs] { ++runs; }));
    EXPECT_FALSE(platform::handleTerminationSignals(&owner, [] {})) << "one owner per process";
    EXPECT_FALSE(platform::terminationRequested());

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return runs == 1; }));
    EXPECT_TRUE(platform::terminationRequested());

    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return runs == 2; }));
    // Two signals before the loop looks: each runs the handler.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return runs == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 4);
}

} // namespace
