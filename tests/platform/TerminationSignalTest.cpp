#include "platform/TerminationSignal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <csignal>

namespace {

// The handler runs on the event loop, not in the signal handler, and only once however many signals come.
TEST(TerminationSignal, EndsTheProgramThroughItsEventLoopOnce)
{
    QObject owner;
    int runs = 0;
    ASSERT_TRUE(platform::handleTerminationSignals(&owner, [&runs] { ++runs; }));
    EXPECT_FALSE(platform::handleTerminationSignals(&owner, [] {})) << "one owner per process";
    EXPECT_FALSE(platform::terminationRequested());

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return runs > 0; }));
    EXPECT_TRUE(platform::terminationRequested());
    // Both bytes were written before raise() returned: a notifier still listening would fire here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

} // namespace
