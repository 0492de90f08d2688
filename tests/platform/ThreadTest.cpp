#include "platform/Clock.h"
#include "platform/Thread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a given body; terminates and waits in its own destructor as the contract asks of derived classes.
class LambdaThread : public platform::Thread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : m_body(std::move(body)) {}
    ~LambdaThread() override
    {
        terminate();
        waitFor();
    }
    using Thread::sleepUnlessTerminated;
    using Thread::sleepUntilTick;
    using Thread::sleepUntilWoken;

protected:
    void execute() override { m_body(*this); }

private:
    std::function<void(LambdaThread&)> m_body;
};

// Its body waits on a gate that the terminate flag cannot open; its onTerminate opens it.
class GatedThread final : public platform::Thread {
public:
    ~GatedThread() override
    {
        terminate();
        waitFor();
    }
    std::atomic<bool> flagSetBeforeHook{false};
    std::thread::id hookThread;

protected:
    void execute() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void onTerminate() override
    {
        flagSetBeforeHook = terminated();
        std::lock_guard lock(m_mutex);
        hookThread = std::this_thread::get_id();
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

TEST(Thread, ConstructedSuspendedRunsOnlyAfterStart)
{
    std::atomic<int> runs{0};
    LambdaThread t([&](LambdaThread&) { ++runs; });
    EXPECT_FALSE(t.started());
    EXPECT_TRUE(t.waitFor(0ms)); // never started: nothing to wait for
    EXPECT_EQ(runs, 0);

    EXPECT_TRUE(t.start());
    EXPECT_FALSE(t.start());
    ASSERT_TRUE(t.waitFor(10s));
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(t.fatalError().isEmpty());
}

TEST(Thread, TerminateWakesASleepingBody)
{
    std::promise<void> looping;
    LambdaThread t([&](LambdaThread& self) {
        looping.set_value();
        while (!self.terminated())
            self.sleepUnlessTerminated(1h);
    });
    t.start();
    ASSERT_EQ(looping.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(t.waitFor(1ms)); // still running: the body sleeps until told
    EXPECT_FALSE(t.terminated());
    t.terminate();
    EXPECT_TRUE(t.terminated());
    EXPECT_TRUE(t.waitFor(10s));
}

// terminate() runs the thread's own hook on the caller's thread, once the flag is set, so it can break off a wait
// the flag cannot reach; a watcher sees the word before the wait that follows it.
TEST(Thread, TerminateRunsTheHookOnTheCallerAndTheWatcherSeesItBeforeTheWait)
{
    GatedThread gate;
    std::mutex seenMutex;
    std::vector<platform::Thread::Event> seen;
    platform::Thread::setWatcher([&](const platform::Thread& thread, platform::Thread::Event event) {
        std::lock_guard lock(seenMutex);
        if (&thread == &gate)
            seen.push_back(event);
    });
    gate.start();
    gate.terminate();
    EXPECT_TRUE(gate.flagSetBeforeHook);
    EXPECT_TRUE(gate.waitFor(10s)) << "the hook opened the gate";
    platform::Thread::setWatcher({});
    EXPECT_EQ(gate.hookThread, std::this_thread::get_id());
    EXPECT_EQ(seen, (std::vector{platform::Thread::Event::Terminate, platform::Thread::Event::Wait}));
}

TEST(Thread, SleepUnlessTerminatedTimesOut)
{
    std::atomic<bool> result{true};
    LambdaThread t([&](LambdaThread& self) { result = self.sleepUnlessTerminated(1ms); });
    t.start();
    ASSERT_TRUE(t.waitFor(10s));
    EXPECT_FALSE(result);
}

// A sleep of an hour that only wake() or the clock can end: each way, and a wake given while the thread is
// awake ends its next sleep, so a change made meanwhile is never slept through.
TEST(Thread, WakeEndsTheSleepEvenWhenGivenBeforeIt)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::promise<void> awake;
    std::promise<void> proceed;
    std::atomic<int> sleeps{0};
    LambdaThread t([&](LambdaThread& self) {
        // Woken before it sleeps: the wake is kept for the sleep.
        awake.set_value();
        proceed.get_future().wait();
        self.sleepUntilWoken();
        ++sleeps;
        // Woken while it sleeps, by wake() and then by a move of the clock.
        self.sleepUntilWoken();
        ++sleeps;
        self.sleepUntilTick(clock.tickCount() + 3600 * 1000);
        ++sleeps;
        // A wake from the thread itself leaves the next sleep alone: only terminate() ends this one.
        self.wake();
        self.sleepUntilWoken();
        ++sleeps;
    });
    t.start();
    ASSERT_EQ(awake.get_future().wait_for(10s), std::future_status::ready);
    t.wake();
    proceed.set_value();
    ASSERT_TRUE(testsupport::waitFor([&] { return sleeps.load() == 1; }));

    t.wake();
    ASSERT_TRUE(testsupport::waitFor([&] { return sleeps.load() == 2 && clock.sleeperCount() == 1; }));
    // Any move ends the sleep, long before the tick: the sleeper looks whether its tick has come.
    clock.advance(1000);
    ASSERT_TRUE(testsupport::waitFor([&] { return sleeps.load() == 3; }));

    EXPECT_FALSE(t.waitFor(20ms));
    EXPECT_EQ(sleeps.load(), 3);
    t.terminate();
    EXPECT_TRUE(t.waitFor(10s));
    EXPECT_EQ(sleeps.load(), 4);
}

TEST(Thread, SleepUntilAPassedTickReturnsAtOnce)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    clock.setTickCount(0xFFFFFF00u);
    std::atomic<bool> done{false};
    // The tick lies just behind the counter's wrap.
    LambdaThread t([&](LambdaThread& self) {
        self.sleepUntilTick(0xFFFFFE00u);
        done = true;
    });
    t.start();
    EXPECT_TRUE(t.waitFor(10s));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(Thread, WaitForBlocksUntilTheBodyReturns)
{
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    LambdaThread t([opened](LambdaThread&) { opened.wait(); });
    t.start();
    EXPECT_FALSE(t.waitFor(5ms));
    EXPECT_FALSE(t.finished());
    gate.set_value();
    t.waitFor();
    EXPECT_TRUE(t.finished());
}

TEST(Thread, FreeOnTerminateDeletesItselfAfterTheBody)
{
    struct SelfFreeing final : platform::Thread {
        std::promise<void>* deleted = nullptr;
        ~SelfFreeing() override { deleted->set_value(); }
        void execute() override {}
    };
    std::promise<void> deleted;
    auto* t = new SelfFreeing;
    t->deleted = &deleted;
    t->setFreeOnTerminate(true);
    EXPECT_TRUE(t->freeOnTerminate());
    t->start(); // t must not be touched from here on
    EXPECT_EQ(deleted.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Thread, FreeOnTerminateIsFixedAtStart)
{
    LambdaThread t([](LambdaThread&) {});
    t.start();
    t.setFreeOnTerminate(true);
    EXPECT_FALSE(t.freeOnTerminate());
    EXPECT_TRUE(t.waitFor(10s));
}

TEST(Thread, EscapingExceptionIsKept)
{
    LambdaThread t([](LambdaThread&) { throw std::runtime_error("disk full"); });
    t.start();
    ASSERT_TRUE(t.waitFor(10s));
    EXPECT_EQ(t.fatalError(), QStringLiteral("disk full"));
}

TEST(Thread, DestructorStopsARunningThread)
{
    std::promise<void> looping;
    auto t = std::make_unique<LambdaThread>([&](LambdaThread& self) {
        looping.set_value();
        while (!self.sleepUnlessTerminated(1h)) {
        }
    });
    t->start();
    ASSERT_EQ(looping.get_future().wait_for(10s), std::future_status::ready);
    t.reset(); // returns only once the body has ended
}

TEST(Thread, NamesTheCurrentThread)
{
    struct Case {
        QString name;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("Recorder"), "Recorder"},
        {QStringLiteral("CommThread 123456"), "CommThread 1234"},
        // 2-byte characters: cut before the character that would pass 15 bytes
        {QStringLiteral("\u00e0\u00e0\u00e0\u00e0\u00e0\u00e0\u00e0\u00e0"), "\xc3\xa0\xc3\xa0\xc3\xa0\xc3\xa0\xc3\xa0\xc3\xa0\xc3\xa0"},
    };
    for (const Case& c : cases) {
        std::string seen;
        LambdaThread t([&](LambdaThread&) {
            platform::Thread::setCurrentThreadName(c.name);
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            seen = buf;
        });
        t.start();
        ASSERT_TRUE(t.waitFor(10s));
        EXPECT_EQ(seen, c.expected) << c.name.toStdString();
    }
}

// A worker's synchronous call runs on the main thread while the worker waits; on the main thread it runs at once.
TEST(Thread, SynchronizeRunsOnTheMainThreadAndWaits)
{
    const auto mainId = std::this_thread::get_id();
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returnedAfter{false};
    LambdaThread worker([&](LambdaThread&) {
        bool done = false;
        platform::Thread::synchronize([&] {
            ranOnMain = std::this_thread::get_id() == mainId;
            done = true;
        });
        returnedAfter = done;
    });
    worker.start();
    ASSERT_TRUE(testsupport::waitFor([&] { return worker.finished(); }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(returnedAfter);

    bool direct = false;
    platform::Thread::synchronize([&] { direct = true; });
    EXPECT_TRUE(direct);
}
