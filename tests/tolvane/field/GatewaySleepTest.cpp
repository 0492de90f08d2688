// A communication thread sleeps until its next read is due. These tests run on a manual clock, so a thread whose
// wake-up went missing would sleep for minutes of real time and the bounded waits below would fail; the clock's
// sleeper count shows when the thread has gone to sleep.

#include "GatewayFixtures.h"

#include "platform/Clock.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <vector>

using namespace tolvane;

using namespace gatewaytest;
using namespace std::chrono_literals;
using testsupport::waitFor;
using Request = peers::ModbusGatewaySim::Request;

namespace {

// Register 100 every three minutes (every second in focus of the instantaneous measures); coil 10 only while
// the states are in focus.
const TVariableDef kSlowTable[] = {
    {u"P", vtUInt, 0, 1.0, 3, 6, kRegister, rfUInt16, 1, 180, fgInstant, 1, 0, 0, u"", 1.0, 0},
    {u"Out", vtBool, 0, 1.0, 1, 5, kCoil, rfBit, 1, 0, fgStates, 1, 0, 0, u"", 1.0, 0},
};

class SlowDevice : public TSensor {
public:
    SlowDevice(uint8_t unitId, const TVariableDef* table = kSlowTable, size_t rows = std::size(kSlowTable))
        : TSensor(QStringLiteral("s%1").arg(unitId), unitId, 0, unitId)
    {
        AddVariables(table, rows);
    }
    ~SlowDevice() override { freed.fetch_add(1); }

    static inline std::atomic<int> freed{0};
};

// Public: the table of changes below reaches into it.
class GatewaySleep : public ::testing::Test {
public:
    // A started gateway on the simulator with the given devices; returns once their first reads are done and
    // the thread sleeps.
    TGateway& Start(std::vector<TSensor*> devices, int firstReads)
    {
        auto g = std::make_unique<TGateway>(QStringLiteral("g"), QString(), LoopbackAddress(sim.port()), 1);
        for (TSensor* d : devices) {
            sim.addUnit(d->unitId);
            g->AddSensor(d);
        }
        TGateway& ref = *g;
        gateways.Add(std::move(g));
        ref.StartCommunication(false);
        EXPECT_TRUE(Asleep(firstReads));
        return ref;
    }

    // The thread has sent exactly `requests` requests so far and sleeps until a tick.
    bool Asleep(int requests)
    {
        return waitFor([&] { return sim.requestCount() == requests && clock.sleeperCount() == 1; })
               && sim.requestCount() == requests;
    }

    int RequestsAt(int function, int address) const
    {
        int n = 0;
        for (const Request& r : sim.requests())
            n += r.function == function && r.address == address;
        return n;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    peers::ModbusGatewaySim sim;
    peers::ModbusGatewaySim other;
    TGateways gateways;
    int freedBefore = 0;
};

TEST_F(GatewaySleep, WriteIsServedWhileNothingIsDue)
{
    auto* d = new SlowDevice(1);
    Start({d}, 1);

    EXPECT_TRUE(d->GetVariable(QStringLiteral("P"))->WriteUInt(0x1234, 0xFFFF));
    EXPECT_EQ(sim.holdingRegister(1, kRegister), 0x1234);
    EXPECT_TRUE(Asleep(2)) << "the write alone, and asleep again";
    EXPECT_TRUE(d->GetVariable(QStringLiteral("Out"))->WriteBool(true));
    EXPECT_TRUE(sim.coil(1, kCoil));
}

TEST_F(GatewaySleep, FocusStartsTheFocusedBlocksAtOnce)
{
    auto* d = new SlowDevice(1);
    Start({d}, 1);

    // Never read before, the coil is due the moment the states come into focus.
    gateways.SetFocusedSensor(d, fgInstant | fgStates);
    EXPECT_TRUE(Asleep(2));
    EXPECT_EQ(RequestsAt(1, kCoil), 1);

    // From then on both blocks at the focus interval of one second.
    for (int second = 1; second <= 3; ++second) {
        clock.advance(1000);
        ASSERT_TRUE(Asleep(2 + 2 * second)) << second;
    }
    EXPECT_EQ(RequestsAt(3, kRegister), 4);
    EXPECT_EQ(RequestsAt(1, kCoil), 4);

    // Out of focus: the register waits for its three minutes again, the coil is not read at all.
    gateways.SetFocusedSensor(nullptr, 0);
    clock.advance(1000);
    EXPECT_TRUE(Asleep(8));
    clock.advance(180 * 1000);
    EXPECT_TRUE(Asleep(9));
    EXPECT_EQ(RequestsAt(1, kCoil), 4);
}

// Each change that gives the thread work wakes it, however long its sleep would last.
TEST_F(GatewaySleep, ChangesWakeTheSleepingThread)
{
    struct Case {
        const char* what;
        std::function<void(GatewaySleep&, TGateway&, TSensor&)> change;
        std::function<bool(GatewaySleep&, TGateway&)> done;
    };
    const Case cases[] = {
        {"device deleted", [](GatewaySleep&, TGateway&, TSensor& d) { d.deleted = true; },
         [](GatewaySleep& t, TGateway&) { return SlowDevice::freed.load() == t.freedBefore + 1; }},
        {"device added",
         [](GatewaySleep& t, TGateway& g, TSensor&) {
             t.sim.addUnit(2);
             g.AddSensor(new SlowDevice(2));
         },
         [](GatewaySleep& t, TGateway&) { return t.sim.requestCount() == 2 && t.sim.requests().last().unitId == 2; }},
        {"connection test", [](GatewaySleep&, TGateway& g, TSensor&) { g.testState = 3; },
         [](GatewaySleep&, TGateway& g) { return g.testState.load() == 1; }},
        {"address changed",
         [](GatewaySleep& t, TGateway& g, TSensor&) { g.SetHostname(LoopbackAddress(t.other.port())); },
         [](GatewaySleep& t, TGateway&) { return t.other.connectionCount() == 1 && t.sim.connectionCount() == 0; }},
        {"gateway no longer sampled", [](GatewaySleep&, TGateway& g, TSensor&) { g.sampled = false; },
         [](GatewaySleep& t, TGateway& g) { return g.commState.load() == 0 && t.sim.connectionCount() == 0; }},
        {"gateway deleted", [](GatewaySleep&, TGateway& g, TSensor&) { g.MarkDeleted(true); },
         [](GatewaySleep&, TGateway& g) { return g.thread->finished(); }},
        {"stopped, then deleted",
         [](GatewaySleep& t, TGateway& g, TSensor&) {
             t.gateways.StopAll();
             g.MarkDeleted(true);
         },
         [](GatewaySleep&, TGateway& g) { return g.thread->finished(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* d = new SlowDevice(1);
        TGateway& g = Start({d}, 1);
        freedBefore = SlowDevice::freed.load();
        c.change(*this, g, *d);
        EXPECT_TRUE(waitFor([&] { return c.done(*this, g); }));
        gateways.Remove(&g);
        sim.clearRequests();
    }
}

TEST_F(GatewaySleep, SampledAgainAfterASleepWithNothingToDo)
{
    auto* d = new SlowDevice(1);
    TGateway& g = Start({d}, 1);
    g.sampled = false;
    ASSERT_TRUE(waitFor([&] { return g.commState.load() == 0 && clock.sleeperCount() == 0; }));
    g.sampled = true;
    EXPECT_TRUE(waitFor([&] { return g.commState.load() == 1 && clock.sleeperCount() == 1; }));
}

TEST_F(GatewaySleep, DestroyingASleepingGatewayEndsItsThread)
{
    auto* d = new SlowDevice(1);
    TGateway& g = Start({d}, 1);
    auto removed = std::async(std::launch::async, [&] { gateways.Remove(&g); });
    EXPECT_EQ(removed.wait_for(10s), std::future_status::ready);
}

// Devices read every one, two and three seconds, the first with two blocks: at each second the due blocks, each
// device's in table order and the devices in their turn order, and nothing else.
TEST_F(GatewaySleep, DueBlocksKeepTheirOrderAndRates)
{
    static const TVariableDef kEverySecond[] = {
        {u"A1", vtUInt, 0, 1.0, 3, 0, 10, rfUInt16, 1, 1, 0, 0, 0, 0, u"", 1.0, 0},
        {u"A2", vtUInt, 0, 1.0, 3, 0, 20, rfUInt16, 1, 1, 0, 0, 0, 0, u"", 1.0, 0},
    };
    static const TVariableDef kEveryTwo[] = {
        {u"B", vtUInt, 0, 1.0, 4, 0, 30, rfUInt16, 1, 2, 0, 0, 0, 0, u"", 1.0, 0},
    };
    static const TVariableDef kEveryThree[] = {
        {u"C", vtBool, 0, 1.0, 2, 0, 40, rfBit, 1, 3, 0, 0, 0, 0, u"", 1.0, 0},
    };
    struct Block {
        int unit;
        int address;
        int interval;
    };
    const Block blocks[] = {{1, 10, 1}, {1, 20, 1}, {2, 30, 2}, {3, 40, 3}};
    Start({new SlowDevice(1, kEverySecond, std::size(kEverySecond)),
           new SlowDevice(2, kEveryTwo, std::size(kEveryTwo)),
           new SlowDevice(3, kEveryThree, std::size(kEveryThree))},
          4);
    const auto at = [](const Request& r) { return std::pair(r.unitId, r.address); };
    std::vector<std::pair<int, int>> log;
    for (const Request& r : sim.requests())
        log.push_back(at(r));
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{1, 10}, {1, 20}, {2, 30}, {3, 40}}));

    for (int second = 1; second <= 6; ++second) {
        SCOPED_TRACE(second);
        std::vector<std::pair<int, int>> due;
        for (const Block& b : blocks) {
            if (second % b.interval == 0)
                due.push_back({b.unit, b.address});
        }
        const int before = sim.requestCount();
        clock.advance(1000);
        ASSERT_TRUE(Asleep(before + static_cast<int>(due.size())));

        const QList<Request> all = sim.requests();
        std::vector<std::pair<int, int>> step;
        for (qsizetype i = before; i < all.size(); ++i)
            step.push_back(at(all[i]));
        // The turns go round the devices from wherever the last one ended: the step is the due list rotated
        // to one of its devices.
        bool rotation = false;
        for (size_t start = 0; start < due.size() && !rotation; ++start) {
            if (start > 0 && due[start].first == due[start - 1].first)
                continue;
            std::vector<std::pair<int, int>> rotated(due.begin() + start, due.end());
            rotated.insert(rotated.end(), due.begin(), due.begin() + start);
            rotation = step == rotated;
        }
        EXPECT_TRUE(rotation) << "step of " << step.size() << " requests against " << due.size() << " due";
    }
}

} // namespace
