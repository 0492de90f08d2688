#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"

#include "tests/pelorn/field/LogCapture.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace pelorn;
using std::chrono::milliseconds;
using testsupport::waitFor;

constexpr uint16_t kParvik = 0x7000;    // three-phase Parvik
constexpr uint16_t kLumaro = 0x7112;    // Lumaro standard

TModel* CatalogueModel(uint16_t code)
{
    static const bool loaded = [] {
        Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n700D;P100;Parvik 1ph\n7112;L200;Lumaro\n"
                                           "7114;L220;Lumaro two-part\n"));
        return true;
    }();
    (void)loaded;
    return Models.Find(code);
}

TDevice* NewDevice(uint16_t model, uint8_t modbus, uint8_t primary = 0, const QString& name = QString())
{
    return TDevice::Create(name, CatalogueModel(model), modbus, primary, 0, 0);
}

// A request as the peers log it: unit, function, address, quantity.
using Req = std::tuple<int, int, int, int>;

template <typename List>
std::vector<Req> Reqs(const List& requests, bool sorted = false)
{
    std::vector<Req> out;
    for (const auto& r : requests)
        out.emplace_back(r.unitId, r.function, r.address, r.count);
    if (sorted)
        std::sort(out.begin(), out.end());
    return out;
}

std::vector<Req> Sorted(std::vector<Req> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

peers::Meter ParvikMeter(int unit)
{
    peers::Meter m;
    m.unitId = unit;
    m.objectCode = kParvik;
    m.image.holding[0x5000] = 0x3105;  // Connection 3-1E
    m.image.holding[0x50D8] = 1250;    // Run hours Thrsh 12.50
    return m;
}

peers::Meter LumaroMeter(int unit)
{
    peers::Meter m;
    m.unitId = unit;
    m.objectCode = kLumaro;
    m.image.discreteInputs[0x1000] = true;
    return m;
}

TModbusClientParams RtuChannel(const QString& port)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::ModbusRtu;
    p.ComPort = port;
    p.BaudRate = 9600;
    p.Parity = 0;
    p.RtuTimeout = 1000;
    return p;
}

TModbusClientParams TcpChannel(uint16_t port)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::ModbusTcp;
    p.IpAddress = QStringLiteral("127.0.0.1");
    p.TcpPort = port;
    p.TcpTimeout = 2000;
    return p;
}

QByteArray Pdu(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b.append(char(v));
    return b;
}

// Time stands still unless a test moves it: intervals are stepped exactly.
class LoopTest : public ::testing::Test {
protected:
    ScopedSerialReplyWait replyWait;  // first, so that it ends after the loop
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    LogCapture log;
    TDevices devices;

    void TearDown() override { devices.SetVariablesLoop(false, false, false); }
};

class RtuLoopTest : public LoopTest {
protected:
    void SetUp() override
    {
        sim.addMeter(ParvikMeter(1));
        sim.addMeter(LumaroMeter(2));
        devices.Channel = RtuChannel(sim.devicePath());
        devices.AddDevice(NewDevice(kParvik, 1), true);
        devices.AddDevice(NewDevice(kLumaro, 2), true);
    }

    std::vector<Req> Modbus()
    {
        std::vector<Req> out;
        for (const auto requests = sim.line().requests(); const auto& r : requests)
            if (!r.mbus)
                out.emplace_back(r.unitId, r.function, r.address, r.count);
        return out;
    }
    // The requests from the index on, once there are at least n of them.
    std::vector<Req> Next(size_t from, size_t n, bool sorted = true)
    {
        EXPECT_TRUE(sim.line().waitForRequests(int(from + n)));
        std::vector<Req> all = Modbus();
        std::vector<Req> part(all.begin() + std::min(from, all.size()), all.end());
        return sorted ? Sorted(part) : part;
    }

    // Waits until every block of the Parvik meter's poll group was read at the clock's tick. A request seen on
    // the line is not yet a read: moving the clock before its reply is taken would stamp it with the next tick.
    void Settled()
    {
        ASSERT_TRUE(waitFor([&] {
            for (const auto& v : Parvik()->Variables) {
                if (v->Spec->BlockCount <= 0 || (v->Spec->PollGroups & 0x100) == 0 || v->Spec->FocusInterval == 0)
                    continue;
                const TVariableState s = v->GetState();
                if (s.ReadStatus == 0 || s.LastReadTime != clock.tickCount())
                    return false;
            }
            return true;
        }));
    }

    TDevice* Parvik() const { return devices.List()[0].get(); }
    TDevice* Lumaro() const { return devices.List()[1].get(); }

    peers::MeterLineSim sim;
};

// Flags 0 read only the Modbus table (Parvik) and the tariff rows (Lumaro), every 5 s; 0x100 adds the
// configuration blocks every second. Time moves only between the phases, so each phase's requests are exact.
TEST_F(RtuLoopTest, PollFlagsChooseWhatIsReadAndHowOften)
{
    const Req table{1, 3, 0x0000, 1}, tariffs{2, 2, 0x1000, 2};
    const std::vector<Req> config = {{1, 3, 0x1001, 1}, {1, 3, 0x5000, 7}, {1, 3, 0x50D8, 1}, {1, 3, 0x7400, 4}};

    devices.SetVariablesLoop(true, false, false);
    EXPECT_EQ(Next(0, 2, false), (std::vector<Req>{table, tariffs}));
    ASSERT_TRUE(waitFor([&] { return !devices.FirstPass(); }));

    clock.advance(1000);  // nothing due yet with flags 0
    devices.SetPollFlags(Parvik(), 0x100);
    EXPECT_EQ(Next(2, 4), Sorted(config));
    Settled();
    clock.advance(1000);
    EXPECT_EQ(Next(6, 4), Sorted(config));
    Settled();
    clock.advance(3000);  // 5 s since the first pass
    std::vector<Req> due = config;
    due.push_back(table);
    due.push_back(tariffs);
    EXPECT_EQ(Next(10, 6), Sorted(due));

    devices.SetVariablesLoop(false, false, false);
    EXPECT_EQ(Modbus().size(), 16u);  // nothing read twice within its interval
    EXPECT_EQ(Parvik()->CommStatus.load(), 1);
    EXPECT_EQ(Parvik()->GetVariable(QStringLiteral("Run hours Thrsh"))->FormatValue({}, {}), QStringLiteral("12.50"));
    EXPECT_EQ(Lumaro()->GetVariable(QStringLiteral("Active tariff 1/2"))->GetUInt(), 1u);
}

// All once with reset: each due block once in the first pass; one that failed three times is read again in the
// next pass; then nothing more while time stands still.
TEST_F(RtuLoopTest, AllOnceReadsEachDueBlockOnceAndRetriesAFailedOne)
{
    sim.line().addFault(peers::ModbusRtuLine::Fault().code(4).unit(1).prefix(Pdu({3, 0x50, 0x00})).repeat(3));
    devices.SetPollFlags(Parvik(), 0xFFFF);
    devices.SetVariablesLoop(true, true, true);
    ASSERT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
    const Req connection{1, 3, 0x5000, 7};
    ASSERT_TRUE(waitFor([&] {
        const auto all = Modbus();
        return std::count(all.begin(), all.end(), connection) == 4;
    }));
    devices.SetVariablesLoop(false, false, false);

    const std::vector<Req> all = Modbus();
    std::vector<Req> distinct = Sorted(all);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(all.size(), distinct.size() + 3);  // only the failed block again: 3 attempts, then 1
    int blocks = 0;
    for (const auto& tableOwner : {Parvik(), Lumaro()})
        for (const auto& v : tableOwner->Variables)
            if (v->Spec->BlockCount > 0 &&
                ((v->Spec->PollGroups & tableOwner->PollFlags) ? v->Spec->FocusInterval : v->Spec->Interval) > 0)
                ++blocks;
    EXPECT_EQ(int(distinct.size()), blocks);
    EXPECT_EQ(Parvik()->GetVariable(QStringLiteral("Connection"))->GetUInt(), 0x3105u);
}

// The first pass ends only when every device was polled once: a held reply of the second device keeps it.
TEST_F(RtuLoopTest, FirstPassEndsAfterEveryDeviceWasPolled)
{
    sim.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(2));
    devices.SetVariablesLoop(true, false, false);
    ASSERT_TRUE(waitFor([&] { return sim.line().pendingReplies() == 1; }));
    EXPECT_TRUE(devices.FirstPass());
    EXPECT_EQ(Parvik()->CommStatus.load(), 1);
    sim.line().releaseHeld();
    EXPECT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
}

// A write handed over while the loop polls another device: that device's read finishes, the write goes out
// with only the masked bits changed, and the loop goes on.
TEST_F(RtuLoopTest, WriteHandedOverDuringAnotherDevicesPoll)
{
    sim.addMeter(ParvikMeter(3));
    devices.AddDevice(NewDevice(kParvik, 3), true);
    devices.SetPollFlags(nullptr, 0x100);
    devices.SetVariablesLoop(true, false, false);
    ASSERT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
    TVariable* connection = devices.List()[2]->GetVariable(QStringLiteral("Connection"));
    ASSERT_TRUE(connection->IsValid());

    sim.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(1));
    clock.advance(1000);
    ASSERT_TRUE(waitFor([&] { return sim.line().pendingReplies() == 1; }));
    const int before = sim.line().requestCount();
    auto writer = std::async(std::launch::async, [&] { return connection->WriteBits(0x1100, 0xFF00, nullptr); });
    ASSERT_TRUE(waitFor([&] { return devices.PendingWrite() == connection; }));
    sim.line().releaseHeld();
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(writer.get());

    EXPECT_EQ(sim.meter(3, 9600).image.holding.value(0x5000), 0x1105);
    const auto after = sim.line().requests().mid(before);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(Reqs(after.mid(0, 1)), (std::vector<Req>{{3, 16, 0x5000, 1}}));
    EXPECT_EQ(connection->GetUInt(), 0x1105u);
    EXPECT_EQ(connection->GetState().WriteStatus, 1);
    // The loop goes on with the device it was polling.
    EXPECT_TRUE(sim.line().waitForRequests(before + 4));
}

// Without a loop, and while the loop stops, a write comes back false at once and never reaches the line.
TEST_F(RtuLoopTest, WritesWithoutARunningLoopAreRefused)
{
    TVariable* thrsh = Parvik()->GetVariable(QStringLiteral("Run hours Thrsh"));
    EXPECT_FALSE(thrsh->WriteFloat(20.0, nullptr));
    EXPECT_EQ(thrsh->GetState().WriteStatus, 2);

    sim.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(1));
    devices.SetVariablesLoop(true, false, false);
    ASSERT_TRUE(waitFor([&] { return sim.line().pendingReplies() == 1; }));
    // A field of a settings register never read would carry unknown bits beside it: refused before handing over.
    TVariable* connection = Parvik()->GetVariable(QStringLiteral("Connection"));
    EXPECT_FALSE(connection->WriteBits(0x1100, 0xFF00, nullptr));
    EXPECT_EQ(connection->GetState().WriteStatus, 0);
    auto writer = std::async(std::launch::async, [&] { return thrsh->WriteFloat(30.0, nullptr); });
    ASSERT_TRUE(waitFor([&] { return devices.PendingWrite() == thrsh; }));
    auto stopper = std::async(std::launch::async, [&] { devices.SetVariablesLoop(false, false, false); });
    // The writer gives up as soon as the stop begins, while the loop still waits for its reply.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(writer.get());
    sim.line().releaseHeld();
    stopper.get();
    EXPECT_EQ(devices.PendingWrite(), nullptr);
    for (const auto requests = sim.line().requests(); const auto& r : requests)
        EXPECT_NE(r.function, 16);
    EXPECT_EQ(thrsh->GetState().WriteStatus, 2);
}

// Only Parvik meters have the Modbus table; each gets 0 under the full mask.
TEST_F(RtuLoopTest, ModbusTableTaskWritesOnlyToParvikMeters)
{
    sim.addMeter(ParvikMeter(3));
    devices.AddDevice(NewDevice(kParvik, 3), true);
    for (int unit : {1, 3})
        sim.line().addFault(peers::ModbusRtuLine::Fault().code(4).unit(unit).prefix(Pdu({16})).repeat(1));
    devices.SetModbusTable(devices.Channel);
    EXPECT_EQ(Modbus(), (std::vector<Req>{{1, 16, 0, 1}, {1, 16, 0, 1}, {3, 16, 0, 1}, {3, 16, 0, 1}}));
    EXPECT_EQ(sim.meter(1, 9600).image.holding.value(0), 0);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("SET MODBUS TABLE (channel=Modbus RTU: ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("END OF SET MODBUS TABLE")));
}

class TcpLoopTest : public LoopTest {
protected:
    void SetUp() override
    {
        sim.addMeter(ParvikMeter(1));
        devices.Channel = TcpChannel(sim.port());
        devices.AddDevice(NewDevice(kParvik, 1), true);
        devices.SetPollFlags(nullptr, 0x100);
    }

    int Count(const Req& r) const
    {
        const auto all = Reqs(sim.requests());
        return int(std::count(all.begin(), all.end(), r));
    }

    peers::ModbusGatewaySim sim;
};

// Attempts per block: 3 on an exception, 1 on a port failure; an optional block the meter lacks is read as not
// valid and keeps the device good.
TEST_F(TcpLoopTest, AttemptsAndOptionalBlocks)
{
    using Kind = peers::ModbusGatewaySim::FaultKind;
    const Req connection{1, 3, 0x5000, 7}, ext{1, 3, 0x1001, 1};
    const struct {
        const char* name;
        peers::ModbusGatewaySim::Fault fault;
        Req block;
        int requests;
        int readStatus;
    } cases[] = {
        {"exception", peers::ModbusGatewaySim::Fault().code(4).prefix(Pdu({3, 0x50, 0x00})).repeat(-1), connection, 3,
         2},
        {"connection lost", peers::ModbusGatewaySim::Fault(Kind::Close).prefix(Pdu({3, 0x50, 0x00})).repeat(1),
         connection, 1, 2},
        {"optional block lacking", peers::ModbusGatewaySim::Fault().code(2).prefix(Pdu({3, 0x10, 0x01})).repeat(-1),
         ext, 1, 1},
        {"plain block lacking", peers::ModbusGatewaySim::Fault().code(2).prefix(Pdu({3, 0x50, 0x00})).repeat(-1),
         connection, 3, 2},
    };
    TDevice* device = devices.List()[0].get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.addFault(c.fault);
        sim.clearRequests();
        clock.advance(1000);
        devices.SetVariablesLoop(true, false, false);
        ASSERT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
        devices.SetVariablesLoop(false, false, false);
        EXPECT_EQ(Count(c.block), c.requests);
        TVariable* head = nullptr;
        for (const auto& v : device->Variables)
            if (v->Spec->Register == std::get<2>(c.block) && v->ReadFunction == 3 && !head)
                head = v.get();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->GetState().ReadStatus, c.readStatus);
        if (c.readStatus == 1) {
            EXPECT_FALSE(head->IsValid());
            EXPECT_EQ(device->CommStatus.load(), 1);
        }
    }
}

// Writes, flag changes and loop starts and stops from three threads at once: every write ends, none hangs.
TEST_F(TcpLoopTest, StressOfWritesFlagsAndLoopStartStop)
{
    TDevice* device = devices.List()[0].get();
    TVariable* thrsh = device->GetVariable(QStringLiteral("Run hours Thrsh"));
    std::atomic<bool> done{false};
    std::atomic<int> served{0};
    auto writer = std::async(std::launch::async, [&] {
        for (int i = 0; !done; ++i)
            if (thrsh->WriteFloat(10.0 + i % 10, nullptr))
                ++served;
    });
    auto flagger = std::async(std::launch::async, [&] {
        for (uint32_t i = 0; !done; ++i) {
            devices.SetPollFlags(i % 2 ? device : nullptr, i % 3 ? 0x100u : 0u);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round) {
        devices.SetVariablesLoop(true, round % 2 == 0, round % 3 == 0);
        clock.advance(1000);
        const int before = served;
        waitFor([&] { return served > before; }, milliseconds(500));
        devices.SetVariablesLoop(false, false, false);
    }
    done = true;
    writer.get();
    flagger.get();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(devices.PendingWrite(), nullptr);
}

// Between passes the loop sleeps until a block is due. With all once, nothing is due after the first pass until
// something changes it: a write handed over and new poll flags wake the loop at once, and the stop ends its sleep.
TEST_F(TcpLoopTest, SleepingLoopWakesForAWritePollFlagsAndTheStop)
{
    TDevice* device = devices.List()[0].get();
    devices.SetPollFlags(nullptr, 0);
    devices.SetVariablesLoop(true, true, true);
    ASSERT_TRUE(devices.WaitForFirstPass());
    const int firstPass = sim.requestCount();
    EXPECT_EQ(Count({1, 3, 0x0000, 1}), 1);

    TVariable* thrsh = device->GetVariable(QStringLiteral("Run hours Thrsh"));
    EXPECT_TRUE(thrsh->WriteFloat(20.0, nullptr));
    EXPECT_EQ(sim.meter(1).image.holding.value(0x50D8), 2000);
    EXPECT_EQ(Count({1, 16, 0x50D8, 1}), 1);

    devices.SetPollFlags(device, 0x100);
    for (const Req& block : {Req{1, 3, 0x1001, 1}, Req{1, 3, 0x5000, 7}, Req{1, 3, 0x50D8, 1}, Req{1, 3, 0x7400, 4}})
        EXPECT_TRUE(waitFor([&] { return Count(block) == 1; })) << std::get<2>(block);
    EXPECT_EQ(sim.requestCount(), firstPass + 5);

    auto stopper = std::async(std::launch::async, [&] { devices.SetVariablesLoop(false, false, false); });
    EXPECT_EQ(stopper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Over a few seconds of stepped time, each device's blocks are read in list order at the interval its poll flags
// give them, and nothing else: the requests follow the due rule step by step, with the loop asleep in between.
TEST_F(TcpLoopTest, RequestsFollowTheIntervalsStepByStep)
{
    sim.addMeter(LumaroMeter(2));
    sim.addMeter(ParvikMeter(3));
    devices.AddDevice(NewDevice(kLumaro, 2), true);
    devices.AddDevice(NewDevice(kParvik, 3), true);
    devices.SetPollFlags(devices.List()[0].get(), 0x100);
    devices.List()[2]->PollFlags = 0xFFFF;

    // The due rule, apart from the loop: a block is read when its interval in force has passed since its last read.
    struct Block {
        Req request;
        uint32_t intervalMs;
        int64_t lastRead = INT64_MIN / 2;
    };
    std::vector<Block> blocks;
    for (const auto& d : devices.List())
        for (const auto& v : d->Variables) {
            const bool focused = (v->Spec->PollGroups & d->PollFlags) != 0;
            const uint32_t interval = focused ? v->Spec->FocusInterval : v->Spec->Interval;
            if (v->Spec->BlockCount > 0 && interval > 0)
                blocks.push_back({{d->ModbusAddress, v->ReadFunction, int(v->Spec->Register), 0}, interval * 1000});
        }
    std::vector<Req> expected;
    const auto address = [](const Req& r) { return Req{std::get<0>(r), std::get<1>(r), std::get<2>(r), 0}; };

    int sleeps = clock.sleepsBegun();
    devices.SetVariablesLoop(true, false, false);
    for (int64_t t = 0; t <= 6000; t += 500) {
        SCOPED_TRACE(t);
        if (t > 0) {
            sleeps = clock.sleepsBegun();
            clock.advance(500);
        }
        for (Block& b : blocks)
            if (t - b.lastRead >= b.intervalMs) {
                expected.push_back(b.request);
                b.lastRead = t;
            }
        ASSERT_TRUE(waitFor([&] { return sim.requestCount() >= int(expected.size()); }));
        // Its requests made, the loop goes back to sleep until the next block is due.
        // A new sleep, not the one the move woke: only then is the next move outside this step's pass.
        ASSERT_TRUE(waitFor([&] { return clock.sleepsBegun() > sleeps && clock.sleeperCount() == 1; }));
    }
    std::vector<Req> seen;
    for (const Req& r : Reqs(sim.requests()))
        seen.push_back(address(r));
    EXPECT_EQ(seen, expected);
}

// Over M-Bus a meter is selected and switched once per pass for all its blocks, and switched back at its end.
TEST_F(LoopTest, MBusMeterOpenedOncePerPass)
{
    SetMBusFirstOpenPause(milliseconds(0));
    peers::MeterLineSim sim;
    sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
    for (int primary : {5, 6}) {
        peers::Meter m = ParvikMeter(primary);
        m.mbus.on = true;
        m.mbus.primaryAddress = uint8_t(primary);
        m.mbus.identification = 0x10000000u + uint32_t(primary);
        m.baudRate = 38400;
        sim.addMeter(m);
    }
    devices.Channel.Protocol = TModbusClientParams::MBus;
    devices.Channel.ComPort = sim.devicePath();
    devices.Channel.BaudRate = 38400;
    devices.Channel.Parity = 0;
    devices.AddDevice(NewDevice(kParvik, 5, 5), true);
    devices.AddDevice(NewDevice(kParvik, 6, 6), true);
    devices.SetPollFlags(devices.List()[0].get(), 0x100);

    // One pass: 5 is opened for its 5 due blocks (Modbus table and 4 configuration blocks), 6 for its table.
    devices.SetVariablesLoop(true, false, false);
    ASSERT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
    ASSERT_TRUE(waitFor([&] { return sim.modbusUnit(0x10000006) == -1 && sim.line().requestCount() >= 12; }));
    devices.SetVariablesLoop(false, false, false);

    QStringList frames;
    for (const auto requests = sim.line().requests(); const auto& r : requests) {
        if (!r.mbus)
            frames << (r.address == 0xFFFF ? QStringLiteral("back %1").arg(r.unitId)
                                            : QStringLiteral("read %1").arg(r.unitId));
        else if (r.address == 0x51)
            frames << QStringLiteral("switch %1").arg(r.unitId);
        else if (r.address == -1 && r.function == 0x40)
            frames << QStringLiteral("init %1").arg(r.unitId);
        else
            frames << QStringLiteral("other");
    }
    EXPECT_EQ(frames.join(u','), QStringLiteral("init 5,switch 5,read 5,read 5,read 5,read 5,read 5,back 5,"
                                                "init 6,switch 6,read 6,back 6"));
    SetMBusFirstOpenPause(milliseconds(2000));
}

TEST_F(LoopTest, SetBookkeeping)
{
    // Stopping without a loop does nothing and logs nothing.
    devices.SetVariablesLoop(false, false, false);
    EXPECT_TRUE(log.lines().isEmpty());

    // Clearing an empty list still marks the project changed.
    devices.Modified = false;
    devices.ClearDevices(true);
    EXPECT_TRUE(devices.Modified);

    // An empty list ends its first pass after an empty pass.
    devices.SetVariablesLoop(true, false, false);
    EXPECT_TRUE(waitFor([&] { return !devices.FirstPass(); }));
    devices.SetVariablesLoop(false, false, false);
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 2);  // the port's failed opening between them
    EXPECT_EQ(lines.first(), QStringLiteral("BEGIN VARIABLES LOOP (channel=Modbus RTU: ,0,n,8,1,0)"));
    EXPECT_EQ(lines.last(), QStringLiteral("END VARIABLES LOOP"));

    TDevice* a = NewDevice(kParvik, 1, 0, QStringLiteral("Feeder"));
    TDevice* b = NewDevice(kLumaro, 2, 0, QStringLiteral("feeder"));
    TDevice* c = NewDevice(kParvik, 3, 0, QStringLiteral("Feeder"));
    for (TDevice* d : {a, b, c})
        devices.AddDevice(d, true);
    EXPECT_EQ(devices.FindByName(QStringLiteral("Feeder"), true), a);
    EXPECT_EQ(devices.FindByName(QStringLiteral("feeder"), true), b);
    EXPECT_EQ(devices.FindByName(QStringLiteral("FEEDER"), false), a);
    EXPECT_EQ(devices.FindByName(QStringLiteral("FEEDER"), true), nullptr);

    devices.SetPollFlags(nullptr, 0xFFFF);
    devices.SetPollFlags(b, 0x100);
    EXPECT_EQ((std::vector<uint32_t>{a->PollFlags, b->PollFlags, c->PollFlags}), (std::vector<uint32_t>{0, 0x100, 0}));
    devices.SetPollFlags(nullptr, 0x7);
    EXPECT_EQ((std::vector<uint32_t>{a->PollFlags, b->PollFlags, c->PollFlags}), (std::vector<uint32_t>{7, 7, 7}));
}

} // namespace
