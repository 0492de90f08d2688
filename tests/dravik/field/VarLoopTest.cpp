#include "platform/Clock.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

// The variables loop against the simulated module bus, its intervals on a clock driven by hand.
using namespace dravik;
using peers::BusArea;
using peers::BusUnit;

namespace {

using std::chrono::milliseconds;

constexpr uint64_t InputsId = 0x10, OutputsId = 0x11, MeterId = 0x12, BreakerId = 0x13;

class VarLoopTest : public ModuleFixture {
protected:
    VarLoopTest() : m_scoped(m_clock)
    {
        // Far from 0, so variables never read are due at once.
        m_clock.setTickCount(1000000);
        ModuleSets.InterfaceAddress = 248;
    }
    ~VarLoopTest() override
    {
        ModuleSets.VariablesLoop(false, 0, 0, QString());
        m_bus.line().releaseHeld();
    }

    QString Port() const { return m_bus.devicePath(); }

    // A set at the address with one module of the type, answering on the bus with the id.
    TModule* AddModule(uint8_t address, int32_t type, uint64_t id)
    {
        m_bus.addUnit(TableUnit(type, address, id));
        TModuleSet* set = ModuleSets.FindSetByAddress(address);
        if (!set)
            set = AddSet(QStringLiteral("Set %1").arg(address), address);
        TModule* module = NewModule(type, false, id);
        set->AddModule(module);
        return module;
    }

    // Requests to the slave reading the area at the address.
    int Reads(int slave, int function, int address)
    {
        int n = 0;
        const QList<peers::ModbusRtuLine::Request> seen = m_bus.line().requests();
        for (const peers::ModbusRtuLine::Request& r : seen)
            n += r.unitId == slave && r.function == function && r.address == address ? 1 : 0;
        return n;
    }

    // Waits (bounded) until the condition holds on the requests seen so far.
    bool WaitUntil(const std::function<bool()>& condition)
    {
        for (int seen = m_bus.line().requestCount();; ++seen) {
            if (condition())
                return true;
            if (!m_bus.line().waitForRequests(seen + 1, std::chrono::seconds(10)))
                return condition();
        }
    }

    // LED requests that reached a unit, in order, as on (1) and off (0).
    QList<int> LedRequests(uint64_t id) const
    {
        QList<int> out;
        const uint16_t object = m_bus.unit(id)->objectCode;
        const QList<peers::BusRequest> seen = m_bus.requests();
        for (const peers::BusRequest& r : seen)
            if (r.tunnel && r.objectCode == object && r.inner.size() == 3 && r.inner.startsWith(Bytes({0x68, 0x15})))
                out.append(r.inner[2]);
        return out;
    }

    // Proof that the loop finished a turn of the module after this call: an LED request queued now, and the one
    // after it, both on the bus.
    void PassOver(TModule* module)
    {
        const qsizetype before = LedRequests(module->IdCode).size();
        module->Requests.Push(ecLedOff);
        module->Requests.Push(ecLedOff);
        ASSERT_TRUE(WaitUntil([&] { return LedRequests(module->IdCode).size() >= before + 2; }));
    }

    static uint16_t FirstBlock(const TModule* module, uint32_t mask)
    {
        for (const auto& v : module->Variables)
            if (v->Spec->BlockCount > 0 && v->Spec->PollMask == mask)
                return uint16_t(RegisterAddressOf(v->Spec->Register));
        return 0;
    }

    platform::ManualClock m_clock;
    platform::ScopedClock m_scoped;
    peers::ModuleBusSim m_bus;
};

} // namespace

TEST_F(VarLoopTest, ReadOnceBlocksAreReadOnce)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    EXPECT_EQ(inputs->PollMask.load(), uint32_t(pmConfiguration));
    const auto configReads = [&] { return Reads(5, 3, 0x1000); };
    const TVariable* options = inputs->FindVariable(QStringLiteral("Options 1"));

    ModuleSets.VariablesLoop(true, 1, 0, Port());
    // Taken in, not only asked for, before time moves: the reply stamps the read with the clock.
    ASSERT_TRUE(testsupport::waitFor([&] { return options->ReadOnce.load(); }));
    m_clock.advance(5000);
    PassOver(inputs);
    EXPECT_EQ(configReads(), 1);
    EXPECT_TRUE(options->ReadOnce.load());
    ModuleSets.VariablesLoop(false, 0, 0, QString());

    ModuleSets.VariablesLoop(true, 1, 0, Port());
    PassOver(inputs);
    EXPECT_EQ(configReads(), 1);   // read once by the earlier loop
    ModuleSets.VariablesLoop(false, 0, 0, QString());

    ModuleSets.VariablesLoop(true, 1, 1, Port());
    ASSERT_TRUE(WaitUntil([&] { return configReads() == 2; }));
    PassOver(inputs);
    EXPECT_EQ(configReads(), 2);   // once more, in the first pass only
    ModuleSets.VariablesLoop(false, 0, 0, QString());

    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("BEGIN VARIABLES LOOP (COM port: ") + Port() + u')'));
    EXPECT_TRUE(log.contains(QStringLiteral("END VARIABLES LOOP")));
}

TEST_F(VarLoopTest, PeriodicReadsFollowIntervalsAndMasks)
{
    TModule* meter = AddModule(12, 35, MeterId);
    TModule* breaker = AddModule(13, 1000, BreakerId);
    ModuleSets.SetPolling(meter->Owner, pmMeasures);
    EXPECT_EQ(breaker->PollMask.load(), 0u);
    const uint16_t measures = FirstBlock(meter, pmMeasures);
    const uint16_t energies = FirstBlock(meter, pmEnergies);
    const uint16_t states = FirstBlock(breaker, pmLiveStates);
    ASSERT_NE(measures, 0);
    ASSERT_NE(energies, 0);
    ASSERT_NE(states, 0);

    ModuleSets.VariablesLoop(true, 0, 1, Port());
    ASSERT_TRUE(WaitUntil([&] { return Reads(13, 2, states) == 1 && Reads(12, 4, measures) == 1; }));
    for (int second = 2; second <= 3; ++second) {
        PassOver(breaker);
        EXPECT_EQ(Reads(12, 4, measures), second - 1);   // not before the second has passed
        m_clock.advance(1000);
        ASSERT_TRUE(WaitUntil([&] { return Reads(13, 2, states) == second && Reads(12, 4, measures) == second; }));
    }
    EXPECT_EQ(Reads(12, 4, energies), 0);
    EXPECT_EQ(meter->CommState.load(), 1);
}

TEST_F(VarLoopTest, LedRequestsOnePerTurn)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    ModuleSets.VariablesLoop(true, 1, 0, Port());
    inputs->Owner->QueueRequest(ecLedToggle, true);
    inputs->Owner->QueueRequest(ecLedToggle, true);
    inputs->Owner->QueueRequest(ecLedToggle, true);
    ASSERT_TRUE(WaitUntil([&] { return LedRequests(InputsId).size() == 3; }));
    EXPECT_EQ(LedRequests(InputsId), (QList<int>{1, 0, 1}));
    PassOver(inputs);
    EXPECT_FALSE(m_bus.led(InputsId));   // the probe switched it off
    EXPECT_EQ(inputs->CommState.load(), 1);
}

TEST_F(VarLoopTest, SetNamesThroughTheLoop)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    TModuleSet* set = inputs->Owner;
    set->Name = QStringLiteral("Boiler room");
    EXPECT_FALSE(set->WriteName());   // no loop

    ModuleSets.InterfaceModel = ModuleModels.FindByType(47);
    ASSERT_TRUE(ModuleSets.FindDisplay());
    ModuleSets.VariablesLoop(true, 1, 0, Port());
    EXPECT_TRUE(set->WriteName());
    EXPECT_EQ(m_bus.groupName(m_bus.interfaceId(), 5), QStringLiteral("Boiler room"));

    // One set request per pass: between two name writes the module's turn (its LED request) comes.
    m_bus.line().clearRequests();
    set->QueueRequest(ecWriteSetName, false);
    set->QueueRequest(ecWriteSetName, false);
    inputs->Requests.Push(ecLedOn);
    inputs->Requests.Push(ecLedOn);
    inputs->Requests.Push(ecLedOn);
    ASSERT_TRUE(WaitUntil([&] { return LedRequests(InputsId).size() == 3; }));
    QString order;
    const QList<peers::BusRequest> seen = m_bus.requests();
    for (const peers::BusRequest& r : seen) {
        if (!r.tunnel && r.pdu.startsWith(Bytes({0x67, 0x07})))
            order += u'N';
        if (r.tunnel && r.inner.startsWith(Bytes({0x68, 0x15})))
            order += u'L';
    }
    EXPECT_EQ(order.count(u'N'), 2);
    EXPECT_FALSE(order.contains(QStringLiteral("NN"))) << order.toStdString();

    m_bus.addFault(peers::BusFault(peers::BusFaultKind::InnerException).prefix(Bytes({0x67, 0x07})).with(4).repeat(3));
    EXPECT_FALSE(set->WriteName());
    EXPECT_EQ(set->RequestResult.load(), 2u);
}

TEST_F(VarLoopTest, PageWritesGoThroughTheLoop)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    TModule* outputs = AddModule(6, 30, OutputsId);
    TVariable* options = outputs->FindVariable(QStringLiteral("Options 2"));
    EXPECT_FALSE(options->WriteUInt(3, 0xFFFFFFFF, nullptr));   // no loop: false at once

    ModuleSets.SetPolling(inputs->Owner, pmConfiguration);
    ModuleSets.VariablesLoop(true, 0, 1, Port());
    ASSERT_TRUE(options->WriteUInt(3, 0xFFFFFFFF, nullptr));
    EXPECT_EQ(options->GetUInt(), 3u);
    const uint16_t address = uint16_t(RegisterAddressOf(options->Spec->Register));
    EXPECT_EQ(m_bus.values(OutputsId, BusArea::Holding, address, 1), (QList<uint16_t>{3}));
    int writes = 0;
    const QList<peers::ModbusRtuLine::Request> seen = m_bus.line().requests();
    for (const peers::ModbusRtuLine::Request& r : seen)
        writes += r.function == 16 && r.address == address ? (r.unitId == 6 ? 1 : 100) : 0;
    EXPECT_EQ(writes, 1);   // to the group of the variable's own set
}

TEST_F(VarLoopTest, StoppingTheLoopFailsAWaitingWrite)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    // The loop's first read gets no reply until the test lets it go: the loop is busy inside it.
    m_bus.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(5).repeat(3));
    ModuleSets.VariablesLoop(true, 1, 0, Port());
    ASSERT_TRUE(WaitUntil([&] { return m_bus.line().pendingReplies() > 0; }));

    TVariable* options = inputs->FindVariable(QStringLiteral("Options 1"));
    auto page = std::async(std::launch::async, [&] { return options->WriteUInt(1, 0xFFFFFFFF, nullptr); });
    while (!ModuleSets.PendingWrite.load())
        std::this_thread::yield();
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    EXPECT_FALSE(page.get());
    EXPECT_EQ(ModuleSets.PendingWrite.load(), nullptr);
    EXPECT_EQ(ModuleSets.CommThread.load(), nullptr);
}

// A write the loop has not taken when the page's bound passes is withdrawn: the page is told it failed, and the
// loop, once free again, never sends it.
TEST_F(VarLoopTest, AWriteUntakenAtTheBoundIsWithdrawn)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    ModuleSets.SetPolling(nullptr, pmConfiguration);
    // Every try of the loop's first read waits for its time-out: the loop is busy for well over the bound.
    m_bus.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(5).repeat(3));
    ModuleSets.VariablesLoop(true, 1, 0, Port());
    ASSERT_TRUE(WaitUntil([&] { return m_bus.line().pendingReplies() > 0; }));

    ModuleSets.WriteTakeBound = milliseconds(20);
    TVariable* options = inputs->FindVariable(QStringLiteral("Options 1"));
    EXPECT_FALSE(options->WriteUInt(1, 0xFFFFFFFF, nullptr));
    EXPECT_EQ(ModuleSets.PendingWrite.load(), nullptr);

    m_bus.line().releaseHeld();
    PassOver(inputs);
    EXPECT_EQ(Reads(5, 16, RegisterAddressOf(options->Spec->Register)), 0);
    EXPECT_EQ(options->WriteState.load(), 0);
}

// Once the loop has taken a write, the page waits for its end however long the bound.
TEST_F(VarLoopTest, ATakenWriteIsAwaitedPastTheBound)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    ModuleSets.VariablesLoop(true, 0, 1, Port());
    // The write's reply comes later than the bound, yet within the client's time-out.
    m_bus.line().addFault(
        peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).unit(5).prefix(QByteArray(1, 16)).delay(500));
    ModuleSets.WriteTakeBound = milliseconds(300);
    TVariable* options = inputs->FindVariable(QStringLiteral("Options 1"));
    EXPECT_TRUE(options->WriteUInt(9, 0xFFFFFFFF, nullptr));
    const uint16_t address = uint16_t(RegisterAddressOf(options->Spec->Register));
    EXPECT_EQ(m_bus.values(InputsId, BusArea::Holding, address, 1), (QList<uint16_t>{9}));
}

// The page thread reads values, queues requests and writes while the loop runs; then the loop stops under it.
TEST_F(VarLoopTest, PageAndLoopTogether)
{
    TModule* inputs = AddModule(5, 22, InputsId);
    TModule* outputs = AddModule(6, 30, OutputsId);
    ModuleSets.SetPolling(nullptr, pmConfiguration | pmLiveStates);
    ModuleSets.VariablesLoop(true, 0, 1, Port());
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    auto page = std::async(std::launch::async, [&] {
        TVariable* options = outputs->FindVariable(QStringLiteral("Options 1"));
        for (uint32_t i = 0; i < 20 && !stop; ++i) {
            for (const auto& v : inputs->Variables)
                (void)v->FormatValue(QString(), QStringLiteral("-"));
            inputs->Requests.Push(ecLedToggle);
            if (options->WriteUInt(i % 4, 0xFFFFFFFF, nullptr))
                ++writes;
            (void)inputs->CommState.load();
        }
    });
    for (int i = 0; i < 5; ++i)
        m_clock.advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return writes.load() >= 3; }));
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    stop = true;
    page.get();
    EXPECT_GE(writes.load(), 3);
}
