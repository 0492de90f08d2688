/*
 * Exercises TSensor against ModbusGatewaySim, a simulated Modbus gateway that records every
 * request it receives. The tests cover: how due rows are grouped into block requests; which rows
 * the focus mask and support checks leave out; how device exceptions, time-outs and absent
 * optional blocks set statuses; how a channel shifts its registers; how a write posted from
 * another thread goes out on the next Poll; and when identification and configuration are
 * concluded. The last three tests need no peer. They check recording lists, the energy-quality
 * sample and group ids.
 */
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace tolvane;

namespace {

using peers::ModbusGatewaySim;
using Fault = ModbusGatewaySim::Fault;
using Kind = ModbusGatewaySim::FaultKind;

constexpr uint8_t kUnit = 5;

// name, type, decimals, scale, read fn, write fn, register, format, block, interval, focus, focus interval, eq
// interval, lists, CSV unit, CSV multiplier, variants
const TVariableDef kPolledTable[] = {
    {u"A1", vtUInt, 0, 1.0, 3, 6, 100, rfUInt16, 2, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
    {u"A2", vtUInt, 0, 1.0, 3, 0, 101, rfUInt16, 0, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
    {u"B", vtUInt, 0, 1.0, 4, 0, 200, rfUInt32, 1, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
    {u"Coil", vtBool, 0, 1.0, 1, 5, 10, rfBit, 1, 180, 0x100, 1, 0, 0, u"", 1.0, 0},
    {u"Harmonic", vtUInt, 0, 1.0, 3, 0, 400, rfUInt16, 1, 0, 0x10, 1, 0, 0, u"", 1.0, 0},
    {u"Opt1", vtUInt, 0, 1.0, 3 | kOptionalRead, 0, 300, rfUInt16, 2, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
    {u"Opt2", vtUInt, 0, 1.0, 3 | kOptionalRead, 0, 301, rfUInt16, 0, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
};

// A family without identification that counts the rows reaching its read hook.
class PolledSensor : public TSensor {
public:
    // A1's block of 2 covers A2 at register 101, and Opt1's block of 2 covers Opt2. B is one
    // rfUInt32 block of two input registers. Harmonic has interval 0 and focus 0x10, so it is read
    // only when the focus mask includes that bit.
    PolledSensor(int32_t channel = 0, uint16_t stride = 0)
        : TSensor(QStringLiteral("polled"), kUnit, 1, channel, -1, 1)
    {
        configState = 1;
        channelStride = stride;
        AddVariables(kPolledTable, std::size(kPolledTable));
    }
    void OnVariableRead(TVariable* v) override
    {
        // Counts each row delivered to the hook, then keeps the base behaviour.
        ++hookCalls;
        TSensor::OnVariableRead(v);
    }
    int hookCalls = 0;
};

// Builds the leading bytes that a simulator fault matches: the function code, then the big-endian
// start address. For example, {3, 0x01, 0x2C} is function 3 at register 300.
QByteArray Prefix(std::initializer_list<uint8_t> bytes)
{
    QByteArray b;
    for (uint8_t x : bytes)
        b.append(static_cast<char>(x));
    return b;
}

// Counts recorded requests with the given function and start address; each match adds a bool worth
// 1.
int RequestsAt(const ModbusGatewaySim& sim, int function, int address)
{
    int n = 0;
    for (const auto& r : sim.requests())
        n += r.function == function && r.address == address;
    return n;
}

// A gateway on the simulator whose thread exists but is driven by the test: the test calls TSensor::Poll itself,
// so every exchange happens in a known order.
class SensorPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gateway = std::make_unique<TGateway>(QStringLiteral("gw"), QString(),
                                             QStringLiteral("127.0.0.1:%1").arg(sim.port()), 1);
        gateway->thread = std::make_unique<TCommThread>(true, gateway.get());
        ASSERT_TRUE(client().Connect(QStringLiteral("127.0.0.1"), sim.port()));
        // Holding registers 100-101 get 0x11 and 7, input registers 200-201 get 1 and 2, and coil
        // 10 is switched on.
        sim.setHoldingRegisters(kUnit, 100, {0x0011, 7});
        sim.setInputRegisters(kUnit, 200, {0x0001, 0x0002});
        sim.setCoil(kUnit, 10, true);
    }

    // Devices are added to the gateway, which frees them.
    template <class T> T* Add(std::unique_ptr<T> device)
    {
        // The gateway frees the device. The returned raw pointer is valid only as long as the
        // fixture's gateway lives.
        T* d = device.release();
        gateway->AddSensor(d);
        return d;
    }

    TModbusClient& client() { return *gateway->thread->client; }
    TCommThread* thread() { return gateway->thread.get(); }

    // Moves the row's last read an hour of ticks into the past, further back than any interval in
    // these tables, so the next Poll treats it as due.
    static void MakeDue(TVariable* v) { v->readTick = platform::tickCount() - 3600u * 1000u; }

    ModbusGatewaySim sim;
    std::unique_ptr<TGateway> gateway;
};

TEST_F(SensorPollTest, ReadsEachDueBlockWithOneRequest)
{
    auto* d = Add(std::make_unique<PolledSensor>());
    d->Poll(thread());

    const auto requests = sim.requests();
    // There is one request each for A1-A2 (function 3, count 2), B (function 4, count 2), the coil
    // (function 1) and the optional block at 300. Harmonic is skipped.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].function, 3);
    EXPECT_EQ(requests[0].address, 100);
    EXPECT_EQ(requests[0].count, 2);
    EXPECT_EQ(requests[1].function, 4);
    EXPECT_EQ(requests[1].count, 2);
    EXPECT_EQ(requests[2].function, 1);
    EXPECT_EQ(requests[2].count, 1);
    EXPECT_EQ(requests[3].address, 300);
    EXPECT_EQ(d->GetVariable(QStringLiteral("A1"))->GetUInt(), 0x11u);
    EXPECT_EQ(d->GetVariable(QStringLiteral("A2"))->GetUInt(), 7u);
    // The first register is the high word: 0x0001 * 65536 + 0x0002 = 65538.
    EXPECT_EQ(d->GetVariable(QStringLiteral("B"))->GetUInt(), 65538u);
    EXPECT_TRUE(d->GetVariable(QStringLiteral("Coil"))->GetBool());
    EXPECT_FALSE(d->GetVariable(QStringLiteral("Harmonic"))->seen.load()) << "read only while focused";
    // Six rows reached the hook: A1, A2, B, Coil, Opt1 and Opt2.
    EXPECT_EQ(d->hookCalls, 6);
    EXPECT_EQ(d->commState.load(), 1);
    EXPECT_EQ(d->pollPosition, 0u);

    // Nothing is due any more: the next turn costs no request.
    d->Poll(thread());
    EXPECT_EQ(sim.requestCount(), 4);

    // Focus bit 0x10 makes Harmonic eligible, which costs one function-3 request at address 400.
    d->pollFocusMask = 0x10;
    d->Poll(thread());
    EXPECT_EQ(sim.requestCount(), 5);
    EXPECT_EQ(RequestsAt(sim, 3, 400), 1);
}

TEST_F(SensorPollTest, UnsupportedVariablesAreNeverRead)
{
    struct WithoutB : PolledSensor {
        bool IsVariableSupported(const TVariable* v) const override { return v->Name() != QStringLiteral("B"); }
    };
    auto* d = Add(std::make_unique<WithoutB>());
    d->Poll(thread());
    // With B unsupported, its input-register block is never requested, which leaves three
    // requests.
    EXPECT_EQ(RequestsAt(sim, 4, 200), 0);
    EXPECT_EQ(sim.requestCount(), 3);
    EXPECT_EQ(d->GetVariable(QStringLiteral("B")), nullptr);
    EXPECT_FALSE(d->GetVariable(QStringLiteral("B"), true)->seen.load());
}

TEST_F(SensorPollTest, RetriesDeviceExceptionsButNotTimeouts)
{
    auto* d = Add(std::make_unique<PolledSensor>());
    d->Poll(thread());
    TVariable* a1 = d->GetVariable(QStringLiteral("A1"));
    TVariable* b = d->GetVariable(QStringLiteral("B"));
    sim.clearRequests();

    // Every function-3 request at address 100 gets exception 4, and every function-4 request at
    // address 200 gets no answer. repeat(-1) keeps each fault active for all matching requests.
    sim.addFault(Fault(Kind::Exception).prefix(Prefix({3, 0, 100})).repeat(-1).code(4));
    sim.addFault(Fault(Kind::Silence).prefix(Prefix({4, 0, 200})).repeat(-1));
    MakeDue(a1);
    MakeDue(b);
    client().SetResponseTimeout(500);  // the silent block costs one time-out
    const int hooksBefore = d->hookCalls;
    d->Poll(thread());

    // The device exception is retried, for three requests in all, while the silent block is tried
    // only once.
    EXPECT_EQ(RequestsAt(sim, 3, 100), 3);
    EXPECT_EQ(RequestsAt(sim, 4, 200), 1);
    // A device exception is stored as 768 plus its code, here 772, on every row of the failed
    // block.
    EXPECT_EQ(a1->status.load(), 768 + 4);
    EXPECT_EQ(d->GetVariable(QStringLiteral("A2"))->status.load(), 768 + 4);
    EXPECT_EQ(b->status.load(), 259);
    EXPECT_EQ(a1->ReadState(), 2);
    EXPECT_TRUE(a1->valid.load()) << "a failed read keeps the last value";
    EXPECT_EQ(a1->GetUInt(), 0x11u);
    EXPECT_EQ(d->commState.load(), 2);
    EXPECT_EQ(d->hookCalls, hooksBefore) << "rows of a failed request do not reach the hook";

    // The failure advanced the rows' tick: they are not asked for again in the next turn.
    sim.clearRequests();
    d->Poll(thread());
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_F(SensorPollTest, AbsentOptionalBlockIsNotValidWhileTheDeviceAnswers)
{
    // Registers 300-301 exist at first, so Opt1 and Opt2 become valid in the first turn.
    sim.setHoldingRegisters(kUnit, 300, {1, 2});
    auto* d = Add(std::make_unique<PolledSensor>());
    d->Poll(thread());
    TVariable* opt1 = d->GetVariable(QStringLiteral("Opt1"));
    ASSERT_TRUE(opt1->valid.load());

    // From now on the optional block at 300 (0x012C) is answered with exception 2.
    sim.addFault(Fault(Kind::Exception).prefix(Prefix({3, 0x01, 0x2C})).repeat(-1).code(2));
    sim.clearRequests();
    MakeDue(opt1);
    d->Poll(thread());

    // An absent optional block is not retried and does not count as a communication fault. Its
    // rows only become invalid, and the device's commState keeps its good value.
    EXPECT_EQ(RequestsAt(sim, 3, 300), 1);
    for (const char* name : {"Opt1", "Opt2"}) {
        TVariable* v = d->GetVariable(QString::fromLatin1(name));
        EXPECT_FALSE(v->valid.load()) << name;
        EXPECT_EQ(v->status.load(), 0) << name;
        EXPECT_EQ(v->ReadState(), 1) << name;
    }
    EXPECT_EQ(d->commState.load(), 1);
}

TEST_F(SensorPollTest, ChannelReadsAtItsRegisterOffset)
{
    static const TVariableDef pulses[] = {
        {u"*Pulses", vtUInt, 0, 1.0, 3, 0, 36866, rfUInt32, 1, 180, 0x2, 1, 0, 0, u"", 1.0, 0}};
    struct Channel : TSensor {
        Channel() : TSensor(QStringLiteral("ch3"), kUnit, 1, 3, -1, 2)
        {
            // With channel 3 and stride 14, each register is shifted by (3 - 1) * 14 = 28, so
            // *Pulses at 36866 is read from 36894.
            channelStride = 14;
            AddVariables(pulses, 1);
        }
    };
    // Read as rfUInt32, the pair {0, 1234} gives 1234.
    sim.setHoldingRegisters(kUnit, 36894, {0, 1234});
    auto* d = Add(std::make_unique<Channel>());
    d->Poll(thread());
    ASSERT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(sim.requests()[0].address, 36894);
    EXPECT_EQ(d->GetVariable(QStringLiteral("*Pulses"))->GetUInt(), 1234u);
}

TEST_F(SensorPollTest, PendingWriteGoesOutBeforeTheNextRead)
{
    auto* d = Add(std::make_unique<PolledSensor>());
    d->Poll(thread());
    TVariable* a1 = d->GetVariable(QStringLiteral("A1"));
    MakeDue(a1);
    MakeDue(d->GetVariable(QStringLiteral("B")));
    sim.clearRequests();

    // The page's side runs on its own thread and waits; the communication turn then serves it.
    auto page = std::async(std::launch::async, [a1] { return a1->WriteUInt(0x0004, 0x0004); });
    // WriteUInt blocks until a Poll serves it, so it runs on its own thread. Waiting until
    // pendingWrite names a1 makes sure the write is queued before Poll runs; otherwise Poll could
    // find nothing to send.
    ASSERT_TRUE(testsupport::waitFor([&] { return gateway->pendingWrite.load() == a1; }));
    d->Poll(thread());
    ASSERT_TRUE(page.get());

    const auto requests = sim.requests();
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].function, 6);
    EXPECT_EQ(requests[0].address, 100);
    EXPECT_EQ(requests[1].function, 3);
    // Only the masked bit 0x4 changed: 0x11 | 0x4 = 0x15. It went out as function 6 before the
    // function-3 read of the due rows.
    EXPECT_EQ(sim.holdingRegister(kUnit, 100), 0x0015);
    EXPECT_EQ(a1->GetUInt(), 0x15u);
    EXPECT_EQ(gateway->pendingWrite.load(), nullptr);
    EXPECT_FALSE(a1->writePending.load());

    // A coil goes out as 0xFF00.
    TVariable* coil = d->GetVariable(QStringLiteral("Coil"));
    sim.setCoil(kUnit, 10, false);
    sim.clearRequests();
    auto coilPage = std::async(std::launch::async, [coil] { return coil->WriteBool(true); });
    ASSERT_TRUE(testsupport::waitFor([&] { return gateway->pendingWrite.load() == coil; }));
    d->Poll(thread());
    ASSERT_TRUE(coilPage.get());
    ASSERT_GE(sim.requestCount(), 1);
    const QByteArray raw = sim.requests()[0].raw;
    // mid(7) skips the 7-byte Modbus TCP header, leaving function 5, address 10 and 0xFF00.
    EXPECT_EQ(raw.mid(7), Prefix({5, 0, 10, 0xFF, 0x00}));
    EXPECT_TRUE(sim.coil(kUnit, 10));
}

TEST_F(SensorPollTest, RejectedWriteKeepsTheValue)
{
    auto* d = Add(std::make_unique<PolledSensor>());
    d->Poll(thread());
    TVariable* a1 = d->GetVariable(QStringLiteral("A1"));
    // Every function-6 request fails with exception 3. The write is retried to three requests,
    // like a read, and the stored value is left untouched.
    sim.addFault(Fault(Kind::Exception).prefix(Prefix({6})).repeat(-1).code(3));
    auto page = std::async(std::launch::async, [a1] { return a1->WriteUInt(0x99, 0xFFFF); });
    ASSERT_TRUE(testsupport::waitFor([&] { return gateway->pendingWrite.load() == a1; }));
    d->Poll(thread());
    EXPECT_FALSE(page.get());
    EXPECT_EQ(a1->writeResult.load(), 768 + 3);
    EXPECT_EQ(a1->GetUInt(), 0x11u);
    EXPECT_EQ(RequestsAt(sim, 6, 100), 3);
}

TEST_F(SensorPollTest, WritesThatCannotBeServedAreRefused)
{
    auto* d = Add(std::make_unique<PolledSensor>());
    TVariable* a1 = d->GetVariable(QStringLiteral("A1"));
    TVariable* a2 = d->GetVariable(QStringLiteral("A2"));

    EXPECT_FALSE(a1->WriteUInt(0x4, 0x4)) << "unknown bits outside the mask";
    EXPECT_FALSE(a2->WriteUInt(1, 0xFFFF)) << "read-only";
    d->sampled = false;
    EXPECT_FALSE(a1->WriteUInt(1, 0xFFFF)) << "device not sampled";
    d->sampled = true;
    d->deleted = true;
    EXPECT_FALSE(a1->WriteUInt(1, 0xFFFF)) << "device marked deleted: its thread may free it any time";
    d->deleted = false;
    EXPECT_EQ(sim.requestCount(), 0);

    // The gateway stops while the page waits: the write is taken back and never sent.
    auto page = std::async(std::launch::async, [a1] { return a1->WriteUInt(1, 0xFFFF); });
    ASSERT_TRUE(testsupport::waitFor([&] { return gateway->pendingWrite.load() == a1; }));
    gateway->stopMark = true;
    EXPECT_FALSE(page.get());
    EXPECT_EQ(gateway->pendingWrite.load(), nullptr);
    EXPECT_FALSE(a1->writePending.load());

    gateway->stopMark = false;
    gateway->thread.reset();
    EXPECT_FALSE(a1->WriteUInt(1, 0xFFFF)) << "no communication thread";
    EXPECT_EQ(sim.requestCount(), 0);
}

// name, type, decimals, scale, read fn, write fn, register, format, block, interval, focus, focus interval, ...
const TVariableDef kIdentTable[] = {
    {u"#A", vtUInt, 0, 1.0, 3, 0, 10, rfUInt16, 1, 0, 0x8000, 10, 0, 0, u"", 1.0, 0},
    {u"#B", vtUInt, 0, 1.0, 3, 0, 20, rfUInt16, 1, 0, 0x8000, 30, 0, 0, u"", 1.0, 0},
    {u"V", vtUInt, 0, 1.0, 3, 0, 30, rfUInt16, 1, 180, 0x1, 1, 0, 0, u"", 1.0, 0},
};

// A family that must be identified and judges its configuration from "#B".
class IdentifiedSensor : public TSensor {
public:
    // The remaining constructor arguments keep their defaults. required decides whether
    // identification must succeed before the ordinary row V is polled.
    explicit IdentifiedSensor(bool required) : TSensor(QStringLiteral("ident"), kUnit, 1, 3)
    {
        identRequired = required;
        AddVariables(kIdentTable, std::size(kIdentTable));
    }
    // Returns 1 when #B is valid and equals 7, otherwise 2; that value ends up in configState.
    int32_t CheckConfiguration() override
    {
        ++checks;
        const TVariable* b = GetVariable(QStringLiteral("#B"));
        return b->valid.load() && b->GetUInt() == 7 ? 1 : 2;
    }
    int checks = 0;
};

TEST_F(SensorPollTest, IdentifiesOnlyFromRowsItRead)
{
    // The manual clock drives the identification rows' focus intervals, 10 for #A and 30 for #B.
    // The clock is advanced in milliseconds below.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    sim.setHoldingRegister(kUnit, 10, 1);
    sim.setHoldingRegister(kUnit, 20, 7);
    auto* d = Add(std::make_unique<IdentifiedSensor>(true));

    // Gateway unreachable: nothing is read and nothing is concluded from the rows.
    client().Disconnect();
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 2);
    EXPECT_EQ(d->commState.load(), 2);
    EXPECT_EQ(d->checks, 0);
    EXPECT_EQ(sim.requestCount(), 0);

    // The gateway answers but "#B" fails: still not identified, the device itself is not polled.
    ASSERT_TRUE(client().Connect(QStringLiteral("127.0.0.1"), sim.port()));
    sim.addFault(Fault(Kind::Exception).prefix(Prefix({3, 0, 20})).repeat(-1).code(4));
    // At 30 s both identification rows are due; #A answers and #B gets exception 4.
    clock.advance(30000);
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 2);
    EXPECT_EQ(d->checks, 0);
    EXPECT_EQ(RequestsAt(sim, 3, 30), 0);

    // Only "#A" is due again: its answer alone proves nothing about "#B".
    sim.clearFaults();
    // At 40 s only #A is due. #B's failed read also moved its tick, so #B is not due again until
    // 60 s.
    clock.advance(10000);
    d->Poll(thread());
    EXPECT_EQ(RequestsAt(sim, 3, 10), 2);
    EXPECT_EQ(d->identState.load(), 2);
    EXPECT_EQ(d->checks, 0);
    EXPECT_EQ(RequestsAt(sim, 3, 30), 0);

    // Both answered: identified from what was read, and polled in the same turn.
    clock.advance(20000);
    // At 60 s both rows are due and both answer. CheckConfiguration runs once, and V is read in
    // the same turn.
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 1);
    EXPECT_EQ(d->configState.load(), 1);
    EXPECT_EQ(d->commState.load(), 1);
    EXPECT_EQ(d->checks, 1);
    EXPECT_EQ(RequestsAt(sim, 3, 30), 1);
}

TEST_F(SensorPollTest, PageTestOnADeviceWithoutRequiredIdentification)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // #B holds 9 rather than 7, so the configuration check will give state 2.
    sim.setHoldingRegister(kUnit, 20, 9);
    auto* d = Add(std::make_unique<IdentifiedSensor>(false));
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 0) << "identified only when a page asks";
    EXPECT_EQ(RequestsAt(sim, 3, 10), 0);
    EXPECT_EQ(RequestsAt(sim, 3, 30), 1);

    // State 3 asks for identification on demand. The turn reads #A and #B, then sets identState to
    // 1.
    d->identState = 3;
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 1);
    EXPECT_EQ(d->configState.load(), 2);

    // Asked again before any identification row is due: nothing is read and nothing changes.
    d->identState = 3;
    sim.clearRequests();
    // The manual clock has not moved, so no identification row and not V are due, and no request
    // is made.
    d->Poll(thread());
    EXPECT_EQ(d->identState.load(), 3);
    EXPECT_EQ(d->checks, 1);
    EXPECT_EQ(sim.requestCount(), 0);
}

// Only the lists column matters here: bit 1 puts a row in csvList, 2 in statList, 4 in thdList and
// 8 in harmonicList.
const TVariableDef kRecordedTable[] = {
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 1, u"kWh", 1.0, 0},
    {u"THD U12", vtDouble, 1, 0.1, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 4 | 2, u"0.1 %", 10.0, 0},
    {u"H U23 r5", vtDouble, 1, 0.1, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 8, u"0.1 %", 10.0, 0},
    {u"H U12 r4", vtDouble, 1, 0.1, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 8, u"0.1 %", 10.0, 0},
    {u"H U31 r27", vtDouble, 1, 0.1, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 8, u"0.1 %", 10.0, 0},
    {u"Hidden", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 2, u"", 1.0, 0},
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, 0, u"kWh", 1.0, 0},
};

class RecordedSensor : public TSensor {
public:
    RecordedSensor() : TSensor(QStringLiteral("rec"), 1, 1, 4) { AddVariables(kRecordedTable, 7); }
    bool IsVariableSupported(const TVariable* v) const override { return v->Name() != QStringLiteral("Hidden"); }
};

TEST(Sensor, BuildsRecordingListsAndStatementPieces)
{
    RecordedSensor d;
    // The lists hold indices into variables. The second "Ea+" has lists 0 and appears in none of
    // them.
    EXPECT_EQ(d.csvList, (std::vector<size_t>{0}));
    // Hidden is in statList even though it is unsupported, so the support check does not filter
    // the lists.
    EXPECT_EQ(d.statList, (std::vector<size_t>{1, 5}));
    EXPECT_EQ(d.thdList, (std::vector<size_t>{1}));
    EXPECT_EQ(d.harmonicList, (std::vector<size_t>{2, 3, 4}));
    EXPECT_EQ(d.statColumns, QStringLiteral(",'THD U12','Hidden'"));
    // Parameters are numbered from ?4, one per list entry: two statistics rows give ?4,?5, and
    // three harmonic rows give ?4,?5,?6.
    EXPECT_EQ(d.statParams, QStringLiteral(",?4,?5"));
    EXPECT_EQ(d.harmonicParams, QStringLiteral(",?4,?5,?6"));
    EXPECT_EQ(d.GetVariable(QStringLiteral("Ea+")), d.variables[6]) << "a repeated name finds the later row";
    EXPECT_EQ(d.GetVariable(QStringLiteral("Hidden")), nullptr);
    EXPECT_EQ(d.GetVariable(QStringLiteral("Hidden"), true), d.variables[5]);
    EXPECT_EQ(d.GetVariable(QStringLiteral("ea+")), nullptr);
}

TEST(Sensor, BaseHookKeepsFirstEnergyAndFeedsTheEnergyQualityCheck)
{
    RecordedSensor d;
    TVariable* energy = d.variables[0];
    // The hook keeps the first energy reading, so 1000 stays after 1012 is read.
    energy->SetUInt(1000);
    d.OnVariableRead(energy);
    energy->SetUInt(1012);
    d.OnVariableRead(energy);
    EXPECT_EQ(d.lastEnergy.load(), 1000.0);

    // Before SetEqSensor(true), THD and harmonic reads are not accumulated.
    for (size_t i = 1; i <= 4; ++i) {
        d.variables[i]->SetFloat(4.0);
        d.OnVariableRead(d.variables[i]);
    }
    EXPECT_EQ(d.thdCount, 0) << "only the energy-quality device accumulates";

    d.SetEqSensor(true);
    for (size_t i = 1; i <= 4; ++i)
        d.OnVariableRead(d.variables[i]);
    // An invalid reading is skipped, so order 5 keeps its single sample of 4.0.
    d.variables[2]->SetInvalid();
    d.OnVariableRead(d.variables[2]);
    const TEqCheckSample s = d.TakeEqCheckSample();
    // Of the four rows, only THD U12 and H U23 r5 count: r4 is an even order and r27 lies above
    // 25.
    EXPECT_EQ(s.thdCount, 1);
    EXPECT_DOUBLE_EQ(s.thdSum, 4.0);
    EXPECT_EQ(s.harmonicCounts[1], 1) << "order 5";
    EXPECT_DOUBLE_EQ(s.harmonicSums[1], 4.0);
    EXPECT_EQ(s.harmonicCounts[0] + s.harmonicCounts[11], 0) << "even orders and orders above 25 are ignored";
    EXPECT_EQ(d.TakeEqCheckSample().thdCount, 0) << "taking resets";

    // Turning the energy-quality role off after a read clears the THD count.
    d.OnVariableRead(d.variables[1]);
    d.SetEqSensor(false);
    EXPECT_EQ(d.thdCount, 0);
}

TEST(Sensor, GroupsNeverHoldAnIdTwice)
{
    TSensor d(QStringLiteral("g"), 1, 1, 1);
    // A repeated id is replaced by 0 in its later slot, while zeros stay: {7, 7, 0, 9, 9} becomes
    // {7, 0, 0, 9, 0}.
    d.SetGroups({7, 7, 0, 9, 9});
    EXPECT_EQ(d.groupIds, (std::array<int32_t, 5>{7, 0, 0, 9, 0}));
    // Slot 3 already holds 9, so setting slot 2 to 9 leaves slot 2 at 0.
    d.SetGroup(2, 9);
    EXPECT_EQ(d.groupIds[2], 0);
    // Slot 3 takes 4 in place of 9, so 9 is no longer a member.
    d.SetGroup(3, 4);
    EXPECT_TRUE(d.IsInGroup(4));
    EXPECT_FALSE(d.IsInGroup(9));
}

} // namespace
