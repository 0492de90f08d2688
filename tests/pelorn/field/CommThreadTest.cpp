/*
 * Tests TCommThread against a simulated Modbus TCP gateway holding one meter. The cases check
 * which thread runs the step, how often it runs, and whether the end function sees the client
 * already closed. They also check how many connections one task opens, what a step sees when the
 * channel cannot open, a thread that frees itself, and a channel with no client. Each test passes
 * a Record through the user pointer and reads it only after the thread has finished or been
 * stopped.
 */
#include "pelorn/field/Communic.h"

#include "tests/peers/Meter.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>

namespace {

using namespace pelorn;

TModbusClientParams TcpChannel(uint16_t port)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::ModbusTcp;
    p.IpAddress = QStringLiteral("127.0.0.1");
    p.TcpPort = port;
    // A loopback channel with a 3000 timeout; the port is whatever the simulator picked.
    p.TcpTimeout = 3000;
    return p;
}

QString CurrentThreadName()
{
    // Thread names are limited to 16 bytes including the terminator, so this buffer fits any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromUtf8(name);
}

struct Record {
    // These are atomic because the step and end functions write them on the comm thread while the
    // test thread reads them.
    std::atomic<int> steps{0};
    std::atomic<int> ends{0};
    std::atomic<int> firstResult{-1};
    std::atomic<bool> openAtEnd{true};
    QString stepThread;   // written by the first step only, read after the end
    uint16_t value = 0;
};

class CommThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers::Meter m;
        m.unitId = 7;
        // The meter answers as unit 7, and holding register 10 holds 0xCAFE, which every read
        // below asks for.
        m.image.holding[10] = 0xCAFE;
        sim.addMeter(m);
    }

    peers::ModbusGatewaySim sim;
};

// A task that ends on its first step runs it once, on the thread named CommThread, with the channel open; the end
// function follows after the client was closed.
TEST_F(CommThreadTest, OneShotStepRunsOnceAndTheEndFollowsTheClose)
{
    Record r;
    auto step = [](TCommThread& t, void* user) {
        auto* rec = static_cast<Record*>(user);
        // The post-increment means only the call that sees 0 records the thread name.
        if (rec->steps++ == 0)
            rec->stepThread = CurrentThreadName();
        rec->firstResult = t.Client()->ReadRegisters(7, 3, 10, 1, &rec->value);
        // Returning true ends the task after this single step.
        return true;
    };
    auto end = [](TCommThread& t, void* user) {
        auto* rec = static_cast<Record*>(user);
        // Records whether the client is still open; the test expects it to be closed by the time
        // the end function runs.
        rec->openAtEnd = t.Client()->IsOpen();
        ++rec->ends;
    };
    // There is no start call: the thread runs as soon as it is built, and waitFor blocks until the
    // step and the end function are done.
    TCommThread thread(TcpChannel(sim.port()), false, false, end, &r, step);
    thread.waitFor();
    EXPECT_EQ(r.steps, 1);
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.firstResult, mbOk);
    EXPECT_EQ(r.value, 0xCAFE);
    EXPECT_EQ(r.stepThread, QStringLiteral("CommThread"));
    EXPECT_FALSE(r.openAtEnd);
    EXPECT_EQ(sim.acceptedCount(), 1);
}

// The channel is opened once for the task, however many steps it takes.
TEST_F(CommThreadTest, LoopRunsUntilTerminatedOnOneConnection)
{
    Record r;
    auto step = [](TCommThread& t, void* user) {
        auto* rec = static_cast<Record*>(user);
        rec->firstResult = t.Client()->ReadRegisters(7, 3, 10, 1, &rec->value);
        ++rec->steps;
        // Returning false asks for another step, so this loop only stops when terminate is called.
        return false;
    };
    TCommThread thread(TcpChannel(sim.port()), false, false, {}, &r, step);
    // At least five steps run before terminate, yet acceptedCount stays at 1, so the task used a
    // single connection.
    ASSERT_TRUE(testsupport::waitFor([&] { return r.steps >= 5; }));
    thread.terminate();
    thread.waitFor();
    EXPECT_EQ(r.firstResult, mbOk);
    EXPECT_EQ(sim.acceptedCount(), 1);
    EXPECT_TRUE(testsupport::waitFor([&] { return sim.connectionCount() == 0; }));
}

TEST_F(CommThreadTest, ChannelThatCannotOpenGivesTheSteps257)
{
    uint16_t port;
    {
        // The simulator is destroyed at the end of this block, leaving a port where nothing
        // listens.
        peers::ModbusGatewaySim gone;
        port = gone.port();
    }
    Record r;
    auto step = [](TCommThread& t, void* user) {
        auto* rec = static_cast<Record*>(user);
        rec->firstResult = t.Client()->ReadRegisters(7, 3, 10, 1, &rec->value);
        ++rec->steps;
        return true;
    };
    TCommThread thread(TcpChannel(port), false, false, {}, &r, step);
    thread.waitFor();
    EXPECT_EQ(r.steps, 1);
    // The step still runs once, and its read returns mbNotOpen.
    EXPECT_EQ(r.firstResult, mbNotOpen);
}

// A search thread frees itself after its end function; its owner never waits for it.
TEST_F(CommThreadTest, FreeOnTerminateThreadEndsOnItsOwn)
{
    std::promise<void> ended;
    auto end = [&ended](TCommThread&, void*) { ended.set_value(); };
    // The true argument is the free-on-terminate flag. The test keeps no pointer and only waits,
    // up to ten seconds, for the promise that the end function fulfils.
    new TCommThread(TcpChannel(sim.port()), true, false, end, nullptr, [](TCommThread&, void*) { return true; });
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(testsupport::waitFor([&] { return sim.connectionCount() == 0; }));
}

TEST_F(CommThreadTest, ThreadOfAChannelWithoutClientStillRunsItsTask)
{
    TModbusClientParams p;
    // A thread built with protocol 7 gets no client: Client() is null in the step, yet the end
    // function still runs once.
    p.Protocol = 7;
    Record r;
    TCommThread thread(p, false, false, [](TCommThread&, void* u) { ++static_cast<Record*>(u)->ends; }, &r,
                       [](TCommThread& t, void* u) {
                           static_cast<Record*>(u)->openAtEnd = t.Client() != nullptr;
                           return true;
                       });
    thread.waitFor();
    EXPECT_EQ(r.ends, 1);
    EXPECT_FALSE(r.openAtEnd);
}

} // namespace
