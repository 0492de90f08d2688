/*
 * Tests gateways and their list. Address text is split and validated by static TGateway helpers;
 * device and gateway lookups and counts skip entries marked deleted; NewSensor proposes addresses;
 * and list-wide focus, mark, clear and configuration-flag operations are covered. The GatewayComm
 * fixture builds gateways that talk to one ModbusGatewaySim. Since a gateway's thread works
 * asynchronously once StartCommunication runs, its tests wait with waitFor on commState, testState
 * or the simulator's counters. Devices are handed over as raw new pointers. Apart from one taken
 * back with RemoveSensor and deleted by the test, a test checks that they are freed exactly once
 * by the gateway side.
 */
#include "GatewayFixtures.h"

#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <thread>

using namespace tolvane;

using namespace gatewaytest;
using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

// ---- address text ----

struct SplitCase {
    const char* text;
    const char* host;
    int32_t port;
};

TEST(GatewayAddress, SplitsHostAndPort)
{
    const SplitCase cases[] = {
        {"10.0.0.5", "10.0.0.5", 502},
        {"10.0.0.5:8080", "10.0.0.5", 8080},
        {"10.0.0.5:", "10.0.0.5", 0},
        {"10.0.0.5:http", "10.0.0.5", -1},
        {"10.0.0.5:99999999999", "10.0.0.5", -1},
        {"gw:1:2", "gw", -1},
        {"", "", 502},
    };
    for (const SplitCase& c : cases) {
        QString host;
        // Starting from 7 shows that SplitHostPort writes the port on every path, including when
        // it falls back to the default.
        int32_t port = 7;
        TGateway::SplitHostPort(QString::fromUtf8(c.text), host, port, 502);
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    QString host;
    int32_t port = 7;
    // The last argument is the default port, so with 0 a bare host gets port 0.
    TGateway::SplitHostPort(QStringLiteral("gw"), host, port, 0);
    EXPECT_EQ(port, 0) << "no default port";
}

struct ValidateCase {
    const char* text;
    bool valid;
    const char* normalised;
};

TEST(GatewayAddress, ValidatesAndNormalises)
{
    const ValidateCase cases[] = {
        {"010.001.002.003", true, "10.1.2.3"},
        {"256.1.1.1", false, ""},
        {"10.0.0.5:65535", true, "10.0.0.5:65535"},
        {"10.0.0.5:65536", false, ""},
        {"10.0.0.5:-1", false, ""},
        {"10.0.0.5:x", false, ""},
        {"10.0.0.5:0", true, "10.0.0.5"},
        {"10.0.0.5:", true, "10.0.0.5"},
        {"10.0.0.5:502", true, "10.0.0.5:502"},
        {"gw-01.plant", true, "gw-01.plant"},
        {"gw-01.plant.", true, "gw-01.plant."},
        {"gw..plant", false, ""},
        {"gw_01", false, ""},
        {".gw", false, ""},
        {"gw..", false, ""},
        {"a", true, "a"},
        {"a.b.c", true, "a.b.c"},
        {"x.a", true, "x.a"},
        {"", true, ""},
        {":8080", true, ":8080"},
        {"1.2.3.4.5", true, "1.2.3.4.5"},
        {"g\u00e5teway", false, ""},
        {"\u0661.2.3.4", false, ""},
    };
    for (const ValidateCase& c : cases) {
        // The normalised text is only compared for valid cases. The preset then exposes a valid
        // path that forgets to write the output.
        QString normalised = QStringLiteral("unchanged");
        const bool valid = TGateway::ValidateHostname(QString::fromUtf8(c.text), normalised);
        EXPECT_EQ(valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(normalised, QString::fromUtf8(c.normalised)) << c.text;
        }
    }
}

TEST(GatewayAddress, HostnameLeavesOutTheDefaultPort)
{
    // GetHostname drops the port only when it is 502, unlike ValidateHostname, which keeps ":502".
    EXPECT_EQ(TGateway(QStringLiteral("g"), {}, QStringLiteral("10.0.0.5:502"), 1).GetHostname(),
              QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TGateway(QStringLiteral("g"), {}, QStringLiteral("10.0.0.5:8080"), 1).GetHostname(),
              QStringLiteral("10.0.0.5:8080"));

    TGateway g(QStringLiteral("g"), {}, QStringLiteral("10.0.0.5"), 1);
    g.SetHostname(QStringLiteral("10.0.0.5"));
    // Setting identical text leaves reconnect false. The port-only change below sets it and
    // updates Host and Port.
    EXPECT_FALSE(g.reconnect.load()) << "same text";
    g.SetHostname(QStringLiteral("10.0.0.5:503"));
    EXPECT_TRUE(g.reconnect.load()) << "only the port changed";
    EXPECT_EQ(g.Host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(g.Port(), 503);
}

// ---- device list ----

TEST(GatewayDevices, LookupsAndCountsSkipDeletedDevices)
{
    TGateway g(QStringLiteral("g"), {}, QStringLiteral("h"), 1);
    // The names and ids test the sort order. "a" (id 9) comes before "A" (id 11) and both before
    // "b", which shows a case-blind name order with ids breaking ties.
    auto* a = new TestDevice(QStringLiteral("b"), 3, 10);
    auto* b = new TestDevice(QStringLiteral("A"), 3, 11);
    auto* c = new TestDevice(QStringLiteral("a"), 4, 9);
    b->remoteId = 5;
    for (TSensor* d : {a, b, c})
        g.AddSensor(d);
    EXPECT_EQ(a->gateway, &g);

    g.SortSensors();
    EXPECT_EQ(g.GetSensor(0), c) << "equal names in id order";
    EXPECT_EQ(g.GetSensor(1), b);
    EXPECT_EQ(g.GetSensor(2), a);

    // Both a and b have unit 3, and after sorting b comes first. Once b is deleted the same lookup
    // finds a.
    EXPECT_EQ(g.FindSensorByUnitId(3, false), b);
    EXPECT_EQ(g.FindSensorByRemoteId(5), b);
    b->deleted = true;
    EXPECT_EQ(g.SensorCount(), 2);
    EXPECT_EQ(g.GetSensor(1), a);
    // With b deleted only two devices count, so index 2 yields null.
    EXPECT_EQ(g.GetSensor(2), nullptr);
    EXPECT_EQ(g.FindSensorById(11), nullptr);
    EXPECT_EQ(g.FindSensorByRemoteId(5), nullptr);
    EXPECT_EQ(g.FindSensorByUnitId(3, false), a);

    // RemoveSensor clears the device's gateway pointer and leaves it to the caller, which deletes
    // it below.
    g.RemoveSensor(a);
    EXPECT_EQ(a->gateway, nullptr);
    EXPECT_EQ(g.SensorCount(), 1);
    delete a;

    g.MarkDeleted(true);
    EXPECT_EQ(g.SensorCount(), 0) << "at once, though only freed with the gateway";
    EXPECT_TRUE(g.deleted.load());
}

TEST(GatewayDevices, EnergyQualityDeviceFollowsTheId)
{
    TGateway g(QStringLiteral("g"), {}, QStringLiteral("h"), 1);
    auto* a = new TestDevice(QStringLiteral("a"), 1, 10);
    auto* b = new TestDevice(QStringLiteral("b"), 2, 11);
    g.AddSensor(a);
    g.AddSensor(b);

    // With false the id is stored unchecked. With true the device with that id is flagged
    // isEqSensor and the previous one unflagged; an id matching no device leaves 0 and no flag.
    g.SetEqSensorId(42, false);
    EXPECT_EQ(g.eqSensorId.load(), 42) << "stored as it is while loading";
    g.SetEqSensorId(11, true);
    EXPECT_EQ(g.eqSensorId.load(), 11);
    EXPECT_FALSE(a->isEqSensor.load());
    EXPECT_TRUE(b->isEqSensor.load());
    g.SetEqSensorId(42, true);
    EXPECT_EQ(g.eqSensorId.load(), 0) << "no device matched";
    EXPECT_FALSE(b->isEqSensor.load());

    // With false rackId stays 0 in this case, and with true 3 is stored.
    g.SetRackId(3, false);
    EXPECT_EQ(g.rackId.load(), 0);
    g.SetRackId(3, true);
    EXPECT_EQ(g.rackId.load(), 3);
}

// Model codes of the table loaded below.
constexpr int32_t kMeterModel = 2;
constexpr int32_t kConcentratorModel = 3;
constexpr int32_t kCounterModel = 4;

// SensorModels is shared by all tests, so the count check keeps repeat calls from loading the
// table twice.
void LoadModels()
{
    if (SensorModels.Count() > 0)
        return;
    SensorModels.Load(QStringLiteral("1;1;Counter first;K0;Std;;0;0;0;0;0\n"
                                     "2;1;Meter;M1;Std;;0;0;0;1;0\n"
                                     "3;2;Concentrator;C4;Std;;0;0;1;4;0\n"
                                     "4;3;Counter;K1;Std;;0;0;0;0;0\n"),
                      0);
}

struct Placed {
    int unitId;
    int channel;  // 0: a plain meter
};

struct ProposalCase {
    const char* what;
    bool concentrator;
    std::vector<Placed> devices;
    int unitId;
    int channel;
};

TEST(GatewayDevices, NewSensorProposesAddressAndModels)
{
    LoadModels();
    // Plain meters continue after the highest unit (3, 7 gives 8). Once 247 is taken, the lowest
    // free unit is used (1, 2, 247 gives 3), and units used by channel devices count as taken. A
    // concentrator takes the next channel on the highest unit (5/1, 5/2 gives 5/3). With channel 4
    // taken on unit 5 it moves to unit 6, channel 1.
    const ProposalCase cases[] = {
        {"empty gateway", false, {}, 1, 0},
        {"after the highest", false, {{3, 0}, {7, 0}}, 8, 0},
        {"past 247 the lowest free", false, {{1, 0}, {2, 0}, {247, 0}}, 3, 0},
        {"channels count as used", false, {{1, 0}, {2, 1}, {247, 0}}, 3, 0},
        {"empty gateway, channel", true, {}, 1, 1},
        {"next channel", true, {{5, 1}, {5, 2}}, 5, 3},
        {"concentrator full", true, {{5, 1}, {5, 4}}, 6, 1},
        {"after a plain meter", true, {{9, 0}}, 10, 1},
        {"past 247 a free channel", true, {{1, 0}, {2, 1}, {2, 2}, {247, 0}}, 2, 3},
        {"past 247 a free unit id", true, {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {247, 0}}, 5, 1},
    };
    for (const ProposalCase& c : cases) {
        TGateway g(QStringLiteral("g"), {}, QStringLiteral("h"), 1);
        for (const Placed& p : c.devices) {
            g.AddSensor(p.channel ? new TestDevice(QStringLiteral("c"), p.unitId, -1, kConcentratorModel, p.channel,
                                                   kCounterModel)
                                  : new TestDevice(QStringLiteral("m"), p.unitId, -1, kMeterModel));
        }
        // The proposal is not added. It has no gateway, id -1 and loadId 99, and SensorCount stays
        // at the placed devices.
        const std::unique_ptr<TSensor> d = g.NewSensor(c.concentrator);
        EXPECT_EQ(d->unitId, c.unitId) << c.what;
        EXPECT_EQ(d->channel, c.channel) << c.what;
        EXPECT_EQ(d->model, c.concentrator ? kConcentratorModel : kMeterModel) << c.what;
        if (c.concentrator) {
            EXPECT_EQ(d->counterId, 1) << c.what;
        }
        EXPECT_EQ(d->loadId, 99) << c.what;
        EXPECT_EQ(d->id, -1) << c.what;
        EXPECT_EQ(d->gateway, nullptr) << c.what;
        EXPECT_EQ(g.SensorCount(), static_cast<int>(c.devices.size())) << c.what;
    }
}

// ---- communication ----

class GatewayComm : public ::testing::Test {
protected:
    // Gateways get names g1, g2, ... and ids equal to made, starting at 1. Each unit id is
    // registered in the shared simulator before its device is added. The returned reference stays
    // valid because the list owns the gateway.
    TGateway& Make(const QString& address, std::initializer_list<int> unitIds = {})
    {
        auto g = std::make_unique<TGateway>(QStringLiteral("g%1").arg(made), QString(), address, made);
        ++made;
        for (int unit : unitIds) {
            sim.addUnit(unit);
            g->AddSensor(new TestDevice(QStringLiteral("d%1").arg(unit), static_cast<uint8_t>(unit)));
        }
        TGateway& ref = *g;
        gateways.Add(std::move(g));
        return ref;
    }

    static bool StateBecomes(const TGateway& g, int32_t state)
    {
        // waitFor allows up to 10 s here.
        return waitFor([&] { return g.commState.load() == state; }, 10s);
    }

    // Members are destroyed in reverse order, so gateways is torn down before the simulator they
    // talk to.
    peers::ModbusGatewaySim sim;
    TGateways gateways;
    int made = 1;
};

TEST_F(GatewayComm, StateAndConnectionTest)
{
    ClosedPort closed;
    TGateway& up = Make(LoopbackAddress(sim.port()));
    TGateway& down = Make(LoopbackAddress(closed.port));
    TGateway& off = Make(LoopbackAddress(sim.port()));
    TGateway& empty = Make(QString());
    off.sampled = false;
    for (TGateway* g : {&up, &down, &off, &empty}) {
        // Setting testState to 3 requests a test answer. Sampled gateways overwrite it with their
        // state: 1 when connected, 2 when unreachable or without an address. The unsampled one
        // keeps 3.
        g->testState = 3;
        g->StartCommunication(false);
    }

    EXPECT_TRUE(StateBecomes(up, 1));
    EXPECT_TRUE(StateBecomes(down, 2));
    EXPECT_TRUE(StateBecomes(empty, 2)) << "nothing to connect to";
    // The test answer is stored just after the state, so it is waited for too.
    EXPECT_TRUE(waitFor([&] {
        return up.testState.load() == 1 && down.testState.load() == 2 && empty.testState.load() == 2;
    })) << "a gateway without devices answers the test too";
    EXPECT_EQ(off.commState.load(), 0);
    EXPECT_EQ(off.testState.load(), 3) << "left for the page's own time-out";
    // Only `up` reaches the simulator: `down` uses a closed port, `empty` has no address and `off`
    // is not sampled.
    EXPECT_TRUE(waitFor([&] { return sim.connectionCount() == 1; })) << "only the sampled gateway connects";

    off.sampled = true;
    EXPECT_TRUE(StateBecomes(off, 1));
    EXPECT_TRUE(waitFor([&] { return off.testState.load() == 1; }));
    // Once `off` is sampled it holds its own connection. When `up` is unsampled its state returns
    // to 0 and the count drops back to 1.
    up.sampled = false;
    EXPECT_TRUE(StateBecomes(up, 0));
    EXPECT_TRUE(waitFor([&] { return sim.connectionCount() == 1; })) << "the connection is dropped";
}

TEST_F(GatewayComm, NoSampleStartsNoThread)
{
    TGateway& g = Make(LoopbackAddress(sim.port()));
    // With true, no thread is created and the state stays 0.
    g.StartCommunication(true);
    EXPECT_EQ(g.thread, nullptr);
    EXPECT_EQ(g.commState.load(), 0);
}

TEST_F(GatewayComm, AddressChangeReconnectsToTheNewPort)
{
    peers::ModbusGatewaySim other;
    TGateway& g = Make(LoopbackAddress(sim.port()), {1});
    g.StartCommunication(false);
    ASSERT_TRUE(waitFor([&] { return sim.requestCount() > 0; }));

    g.SetHostname(LoopbackAddress(other.port()));
    // The old simulator must lose its connection while the new one receives requests.
    EXPECT_TRUE(waitFor([&] { return other.requestCount() > 0 && sim.connectionCount() == 0; }));
    EXPECT_EQ(g.GetHostname(), LoopbackAddress(other.port()));
    EXPECT_EQ(g.commState.load(), 1);
}

TEST_F(GatewayComm, DeletedDeviceDisappearsAtOnceAndIsFreedOnceByTheThread)
{
    TGateway& g = Make(LoopbackAddress(sim.port()), {1, 2, 3});
    const std::thread::id mainThread = std::this_thread::get_id();
    // Index 1 is the unit 2 device, which is why FindSensorByUnitId(2, true) is expected to fail
    // below.
    auto* doomed = static_cast<TestDevice*>(g.GetSensor(1));
    std::atomic<bool> freedElsewhere{false};
    // Records whether the destructor ran on a thread other than the test's.
    doomed->onDestroy = [&] { freedElsewhere = std::this_thread::get_id() != mainThread; };
    const int freedBefore = TestDevice::freed.load();
    g.StartCommunication(false);
    ASSERT_TRUE(waitFor([&] { return sim.requestCount() >= 3; }));

    doomed->deleted = true;
    EXPECT_EQ(g.SensorCount(), 2);
    EXPECT_EQ(g.FindSensorByUnitId(2, true), nullptr);
    ASSERT_TRUE(waitFor([&] { return TestDevice::freed.load() == freedBefore + 1; }));
    EXPECT_TRUE(freedElsewhere.load());

    gateways.Remove(&g);
    // Removing the gateway frees the two remaining devices, giving three in total.
    EXPECT_EQ(TestDevice::freed.load(), freedBefore + 3) << "each device freed exactly once";
}

TEST_F(GatewayComm, DeletedGatewayStopsItsTraffic)
{
    TGateway& g = Make(LoopbackAddress(sim.port()), {1, 2});
    g.StartCommunication(false);
    ASSERT_TRUE(waitFor([&] { return sim.requestCount() >= 2; }));

    // Marking the gateway deleted takes it out of the list's count and hides its devices at once.
    // Waiting for the thread to finish before sampling the request count makes any later request
    // attributable to Remove.
    g.MarkDeleted(true);
    EXPECT_EQ(gateways.Count(), 0);
    EXPECT_EQ(g.SensorCount(), 0);
    ASSERT_TRUE(waitFor([&] { return g.thread->finished(); }));
    const int requests = sim.requestCount();
    gateways.Remove(&g);
    EXPECT_TRUE(waitFor([&] { return sim.connectionCount() == 0; }));
    EXPECT_EQ(sim.requestCount(), requests);
}

TEST_F(GatewayComm, WriteFromTheMainThreadReachesTheDevice)
{
    sim.setHoldingRegister(1, kRegister, 7);
    TGateway& g = Make(LoopbackAddress(sim.port()), {1});
    TSensor* d = g.GetSensor(0);
    g.StartCommunication(false);
    TVariable* p = d->GetVariable(QStringLiteral("P"));
    // A valid value shows a read has completed, so the connection is up before writing.
    ASSERT_TRUE(waitFor([&] { return p->valid.load(); }));

    // The simulator is checked right after WriteUInt returns, so the write must have reached the
    // device by then.
    EXPECT_TRUE(p->WriteUInt(0x1234, 0xFFFF));
    EXPECT_EQ(sim.holdingRegister(1, kRegister), 0x1234);
    EXPECT_TRUE(d->GetVariable(QStringLiteral("Out"))->WriteBool(true));
    EXPECT_TRUE(sim.coil(1, kCoil));
    EXPECT_EQ(g.pendingWrite.load(), nullptr);
}

TEST_F(GatewayComm, WriteToAStoppedGatewayFailsAtOnce)
{
    TGateway& g = Make(LoopbackAddress(sim.port()), {1});
    g.StartCommunication(false);
    ASSERT_TRUE(StateBecomes(g, 1));
    // With the threads stopped, the write must fail before the write time-out runs out.
    gateways.StopAll();

    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(g.GetSensor(0)->GetVariable(QStringLiteral("Out"))->WriteBool(true));
    EXPECT_LT(t.elapsed(), TVariable::kWriteTimeoutMs);
    EXPECT_EQ(g.pendingWrite.load(), nullptr);
    EXPECT_FALSE(sim.coil(1, kCoil));
}

TEST_F(GatewayComm, WriteToAnUnreachableGatewayFailsWithinTheBound)
{
    ClosedPort closed;
    TGateway& g = Make(LoopbackAddress(closed.port), {1});
    g.StartCommunication(false);
    ASSERT_TRUE(StateBecomes(g, 2));

    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(g.GetSensor(0)->GetVariable(QStringLiteral("Out"))->WriteBool(true));
    // An unreachable gateway may take up to 2000 ms beyond the write time-out.
    EXPECT_LT(t.elapsed(), TVariable::kWriteTimeoutMs + 2000);
    EXPECT_EQ(g.pendingWrite.load(), nullptr);
}

TEST_F(GatewayComm, PendingWriteIntoADeletedDeviceIsFailedBeforeItIsFreed)
{
    // Not connected, so no device turn serves the write; only the removal of the device meets it.
    ClosedPort closed;
    TGateway& g = Make(LoopbackAddress(closed.port), {1, 2});
    auto* target = static_cast<TestDevice*>(g.GetSensor(0));
    TVariable* out = target->GetVariable(QStringLiteral("Out"));
    std::atomic<bool> writerDone{false};
    // Stands for the page, which is done with the device before anything frees it.
    target->onDestroy = [&] {
        // The destructor blocks until the page thread is done, so the variable outlives the write
        // in flight.
        while (!writerDone.load())
            std::this_thread::yield();
    };
    g.StartCommunication(false);
    ASSERT_TRUE(StateBecomes(g, 2));

    std::atomic<bool> written{true};
    std::atomic<int32_t> result{-1};
    std::thread page([&] {
        written = out->WriteBool(true);
        result = out->writeResult.load();
        writerDone = true;
    });
    // The device is only marked deleted once the write is parked, so the removal must meet it.
    ASSERT_TRUE(waitFor([&] { return g.pendingWrite.load() == out; }));
    target->deleted = true;
    page.join();
    EXPECT_FALSE(written.load());
    EXPECT_EQ(result.load(), mbNotConnected) << "failed by the thread, not withdrawn by the page's time-out";
    EXPECT_EQ(g.pendingWrite.load(), nullptr);
    // After the removal, only the unit 2 device remains.
    EXPECT_TRUE(waitFor([&] { return g.SensorCount() == 1 && g.GetSensor(0)->unitId == 2; }));
}

TEST_F(GatewayComm, UnreachableGatewayDoesNotSlowTheOther)
{
    FullListener hole;
    ASSERT_TRUE(hole.full);
    TGateway& slow = Make(LoopbackAddress(hole.port), {1});
    TGateway& good = Make(LoopbackAddress(sim.port()), {1});
    slow.StartCommunication(false);
    good.StartCommunication(false);
    ASSERT_TRUE(waitFor([&] { return sim.requestCount() >= 1; }));

    // The register is due every second; each connect attempt of the other gateway hangs for 3 s.
    QElapsedTimer t;
    t.start();
    const int start = sim.requestCount();
    ASSERT_TRUE(waitFor([&] { return sim.requestCount() >= start + 3; }, 15s));
    // If the good gateway's polls waited behind the slow one's 3 s connect attempts, three
    // requests could not fit within this bound.
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_NE(slow.commState.load(), 1);
}

// ---- the list ----

TEST(GatewayList, LookupsSkipDeletedGateways)
{
    TGateways list;
    list.Add(std::make_unique<TGateway>(QStringLiteral("A"), QString(), QStringLiteral("gw-a"), 1));
    list.Add(std::make_unique<TGateway>(QStringLiteral("B"), QString(), QStringLiteral("GW-B:8080"), 2));
    list.Add(std::make_unique<TGateway>(QStringLiteral("C"), QString(), QStringLiteral("gw-c:503"), 3));
    TGateway* a = list.Get(0);
    a->AddSensor(new TestDevice(QStringLiteral("Meter"), 1));
    list.Get(1)->AddSensor(new TestDevice(QStringLiteral("Other"), 1));

    // Names match regardless of case.
    EXPECT_EQ(list.FindByName(QStringLiteral("b")), list.Get(1));
    EXPECT_EQ(list.FindSensorByName(QStringLiteral("meter")), a->GetSensor(0));
    EXPECT_EQ(list.SensorCount(), 2);

    const struct {
        const char* text;
        int id;  // 0: none
    } hosts[] = {
        {"gw-a", 1}, {"GW-A:502", 1}, {"gw-a:503", 0}, {"gw-b", 0}, {"gw-b:8080", 2}, {"gw-c:503", 3}, {"gw-c", 0},
    };
    // Hosts match regardless of case and ports must match, with a bare host standing for 502. So
    // "gw-a:503" misses gw-a and "gw-b" misses gw-b on 8080.
    for (const auto& h : hosts) {
        TGateway* found = list.FindByHostname(QString::fromUtf8(h.text));
        EXPECT_EQ(found ? found->id : 0, h.id) << h.text;
    }

    // Marking a deleted hides it from Count, index lookups, name and host lookups and the device
    // count.
    a->MarkDeleted(true);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->id, 2);
    EXPECT_EQ(list.FindByName(QStringLiteral("A")), nullptr);
    EXPECT_EQ(list.FindByHostname(QStringLiteral("gw-a")), nullptr);
    EXPECT_EQ(list.FindSensorByName(QStringLiteral("Meter")), nullptr);
    EXPECT_EQ(list.SensorCount(), 1);

    // Removing a gateway already marked deleted leaves the count at 2 and raises the
    // configuration-changed flag.
    list.Remove(a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.TakeConfigurationChanged());

    // NewGateway returns a gateway outside the list, with id -1, an empty host and port 502.
    const std::unique_ptr<TGateway> fresh = TGateways::NewGateway();
    EXPECT_EQ(fresh->id, -1);
    EXPECT_EQ(fresh->Host(), QString());
    EXPECT_EQ(fresh->Port(), 502);
    EXPECT_EQ(list.Count(), 2);
}

TEST(GatewayList, AtMostOneDeviceHasAFocus)
{
    TGateways list;
    std::vector<TSensor*> devices;
    for (int g = 1; g <= 2; ++g) {
        auto gateway = std::make_unique<TGateway>(QStringLiteral("g%1").arg(g), QString(), QStringLiteral("h"), g);
        for (int u = 1; u <= 3; ++u) {
            devices.push_back(new TestDevice(QStringLiteral("d"), static_cast<uint8_t>(u)));
            gateway->AddSensor(devices.back());
        }
        list.Add(std::move(gateway));
    }
    const auto focused = [&] {
        return std::count_if(devices.begin(), devices.end(), [](TSensor* d) { return d->pollFocusMask.load() != 0; });
    };

    // devices[4] is on the second gateway, so setting a focus clears the previous one across
    // gateways.
    for (TSensor* d : {devices[1], devices[4], devices[0]}) {
        list.SetFocusedSensor(d, fgInstant | fgStates);
        EXPECT_EQ(focused(), 1);
        EXPECT_EQ(d->pollFocusMask.load(), fgInstant | fgStates);
    }
    // A null device clears the focus whatever mask is passed.
    list.SetFocusedSensor(nullptr, fgInstant);
    EXPECT_EQ(focused(), 0);
}

TEST(GatewayList, ClearAndMarkOperations)
{
    TGateways list;
    auto g1 = std::make_unique<TGateway>(QStringLiteral("g1"), QString(), QStringLiteral("h1"), 1);
    auto g2 = std::make_unique<TGateway>(QStringLiteral("g2"), QString(), QStringLiteral("h2"), 2);
    g1->SetRackId(7, true);
    auto* a = new TestDevice(QStringLiteral("a"), 1);
    auto* b = new TestDevice(QStringLiteral("b"), 2);
    auto* c = new TestDevice(QStringLiteral("c"), 1);
    a->loadId = 5;
    b->loadId = 5;
    c->loadId = 6;
    // Device a is in groups 3 and 4, and c has group 4 in its last slot.
    a->SetGroups({3, 4, 0, 0, 0});
    c->SetGroups({0, 0, 0, 0, 4});
    g1->AddSensor(a);
    g1->AddSensor(b);
    g2->AddSensor(c);
    list.Add(std::move(g1));
    list.Add(std::move(g2));
    const auto changed = [&] { return std::vector<bool>{a->changed.load(), b->changed.load(), c->changed.load()}; };
    const auto reset = [&] {
        for (TSensor* d : {static_cast<TSensor*>(a), static_cast<TSensor*>(b), static_cast<TSensor*>(c)})
            d->changed = false;
    };

    // Rack 7 belongs to g1, so all of its devices, a and b, are marked.
    list.MarkRackDevicesChanged(7);
    EXPECT_EQ(changed(), (std::vector<bool>{true, true, false}));
    reset();
    list.MarkLoadDevicesChanged(5);
    EXPECT_EQ(changed(), (std::vector<bool>{true, true, false}));
    reset();
    list.MarkGroupDevicesChanged(4);
    EXPECT_EQ(changed(), (std::vector<bool>{true, false, true}));
    reset();

    // ClearLoad resets loadId to 99, the same value NewSensor proposes, and leaves other loads
    // alone.
    list.ClearLoad(5);
    EXPECT_EQ(a->loadId, 99);
    EXPECT_EQ(b->loadId, 99);
    EXPECT_EQ(c->loadId, 6);
    // Only group 4 is removed, so a stays in group 3.
    list.ClearGroup(4);
    EXPECT_FALSE(a->IsInGroup(4));
    EXPECT_TRUE(a->IsInGroup(3));
    EXPECT_FALSE(c->IsInGroup(4));
    list.ClearRack(7);
    EXPECT_EQ(list.Get(0)->rackId.load(), 0);
}

TEST(GatewayList, ConfigurationChangedIsRaisedButNeverLowered)
{
    TGateways list;
    auto g = std::make_unique<TGateway>(QStringLiteral("g"), QString(), QStringLiteral("h"), 1);
    auto* d = new TestDevice(QStringLiteral("d"), 1);
    g->AddSensor(d);
    list.Add(std::move(g));

    // Without force, the flag is raised only when some device has changed. Taking the flag returns
    // it and lowers it.
    list.NotifyConfigurationChanged(false);
    EXPECT_FALSE(list.TakeConfigurationChanged()) << "no device changed";

    list.NotifyConfigurationChanged(true);
    list.NotifyConfigurationChanged(false);
    EXPECT_TRUE(list.TakeConfigurationChanged()) << "a call without force keeps a raised flag";
    EXPECT_FALSE(list.TakeConfigurationChanged()) << "taking lowers it";

    d->changed = true;
    list.NotifyConfigurationChanged(false);
    EXPECT_TRUE(list.TakeConfigurationChanged());
}

} // namespace
