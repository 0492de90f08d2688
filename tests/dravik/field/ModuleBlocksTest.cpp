/*
 * Each case builds a module with AddModule, which puts a TableUnit with the module's id code on
 * the simulated bus and the module into a set at its group. It then drives block reads, variable
 * writes or the write slot through the fixture's TCommThread, whose client SetUp opens on the bus
 * device. Checks fall on three sides: the request PDUs the bus recorded (clearRequests empties
 * them before the steps that count), the values the bus holds per unit and area, and each
 * variable's value, validity, states and last status. Faults added to the bus make the chosen unit
 * answer with a Modbus exception.
 */
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/TableUnit.h"

#include <atomic>
#include <chrono>
#include <thread>

// Block reads and variable writes of modules against the simulated module bus.
using namespace dravik;
using peers::BusArea;
using peers::BusFault;
using peers::BusFaultKind;

namespace {

constexpr uint64_t MeterId = 0x0035000000000012;
constexpr uint64_t InputsId = 0x0022000000000007;

class ModuleBlocksTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        // A failed request makes the next one wait out the reply time-out; a shorter one keeps the cases quick.
        m_thread.Client->Timeout = 200;
        m_thread.Client->SetPort(m_bus.devicePath());
        ASSERT_TRUE(m_thread.Client->Open());
    }
    void TearDown() override { m_thread.Client->Close(); }

    // A module of the type in a set at the group, with its unit on the bus.
    TModule* AddModule(int32_t type, uint8_t group, uint64_t id, TableOptional optional = TableOptional::Present)
    {
        // The unit goes on the bus before the module exists, so the module's first request already
        // has a unit to answer it; Absent makes that unit answer the optional blocks with
        // exception 2.
        m_bus.addUnit(TableUnit(type, group, id, optional));
        // A second module of the same group joins the set already at that address; otherwise a set
        // named after the group is made, e.g. group 12 gives "G12".
        TModuleSet* set = ModuleSets.FindSetByAddress(group);
        if (!set)
            set = AddSet(QStringLiteral("G%1").arg(group), group);
        TModule* module = NewModule(type, false, id);
        set->AddModule(module);
        return module;
    }

    // Reads the block that starts at variable index first, as many variables as that variable's
    // BlockCount; a non-zero Format picks the register read and zero the bit read, and the read's
    // status is returned, mbOk on success.
    uint32_t ReadBlock(TModule* m, uint32_t first)
    {
        const TVariable* v = m->Variables[first].get();
        const uint32_t count = uint32_t(v->Spec->BlockCount);
        return v->Spec->Format != 0 ? TModule::ReadRegisterBlock(m, &m_thread, first, count)
                                    : TModule::ReadBitBlock(m, &m_thread, first, count);
    }

    // Maps a name to its position in Variables by comparing pointers, because the block reads take
    // an index; a name with no match fails the case and gives 0, so the case goes on with the
    // first variable.
    uint32_t IndexOf(const TModule* m, const char* name)
    {
        const TVariable* v = m->FindVariable(QString::fromLatin1(name));
        for (uint32_t i = 0; i < m->Variables.size(); ++i)
            if (m->Variables[i].get() == v)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }

    QList<peers::BusRequest> Requests() const { return m_bus.requests(); }

    peers::ModuleBusSim m_bus;
    // Its Client carries all bus traffic of the cases; the callback it is built with returns true
    // every time.
    TCommThread m_thread{[](TCommThread*, void*) { return true; }, nullptr};
};

// Big-endian 16-bit word at byte offset at; at offset 1 of a function 16 request it is the start
// address, e.g. bytes 10 10 03 give 0x1003.
uint16_t Word(const QByteArray& pdu, int at) { return uint16_t(uint8_t(pdu[at]) << 8 | uint8_t(pdu[at + 1])); }

} // namespace

TEST_F(ModuleBlocksTest, OneRequestPerBlock)
{
    // One module type per pass; group is type % 200 + 1, so 35, 22 and 1011 sit at groups 36, 23
    // and 12, each with its own id code.
    for (int32_t type : {35, 22, 1011}) {
        SCOPED_TRACE(type);
        const uint8_t group = uint8_t(type % 200 + 1);
        TModule* m = AddModule(type, group, 0x1000 + uint64_t(type));
        m_bus.line().clearRequests();
        QList<QByteArray> expected;
        for (uint32_t i = 0; i < m->Variables.size(); ++i) {
            const TBlockRequest block = GetBlockRequest(m->Variables[i]->Spec);
            // Variables whose block request has count 0 are skipped: no read and no expected
            // request.
            if (block.Count == 0)
                continue;
            // Modbus read function codes: 1 coils, 2 discrete inputs, 3 holding registers, 4 input
            // registers.
            const uint8_t fc = block.Area == raCoils ? 1 : block.Area == raDiscreteInputs ? 2
                               : block.Area == raHoldingRegisters ? 3 : 4;
            // Expected PDU: the function byte, then address and count as big-endian words; e.g.
            // function 3, address 0x5007, count 2 gives hex 03 5007 0002.
            expected << QByteArray::fromHex(
                QByteArray::number(fc, 16).rightJustified(2, '0')
                + QByteArray::number(block.Address, 16).rightJustified(4, '0')
                + QByteArray::number(block.Count, 16).rightJustified(4, '0'));
            EXPECT_EQ(ReadBlock(m, i), mbOk) << m->Variables[i]->GetName().toStdString();
            // ReadState is 1 after a successful read and 2 after a failed one, as
            // AttemptsOnFailures also checks.
            EXPECT_EQ(m->Variables[i]->ReadState, 1);
        }
        QList<QByteArray> seen;
        for (const peers::BusRequest& r : Requests()) {
            EXPECT_EQ(r.slave, group);
            seen << r.pdu;
        }
        // The same PDUs in the same order prove one request per block, with no retry and none for
        // the skipped variables.
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(ModuleBlocksTest, DecodesWhatTheModuleHolds)
{
    TModule* meter = AddModule(35, 12, MeterId);
    m_bus.setValues(MeterId, BusArea::Holding, 0x5007, {10, 100});                  // V factor, I factor
    m_bus.setValues(MeterId, BusArea::Input, 0x5000, {1234, 0x8000, 5, 7});          // I1, I2 not available, ...
    m_bus.setValues(MeterId, BusArea::Holding, 0x500D, {3, 0x8000, 0x0003});         // Measure Ev1, Threshold Ev1
    m_bus.setValues(MeterId, BusArea::DiscreteInputs, 0x5000, {1, 0, 1});
    // Each name is the first variable of a block; the four block reads fill every variable checked
    // below.
    for (const char* first : {"V factor", "I1", "Measure Ev1", "Event 1"})
        ASSERT_EQ(ReadBlock(meter, IndexOf(meter, first)), mbOk) << first;
    // Text of a variable's value, with "n/a" passed as the text for a value the module reports as
    // not available.
    const auto text = [&](const char* name) {
        return meter->FindVariable(QString::fromLatin1(name))->FormatValue(QString(), QStringLiteral("n/a"));
    };
    EXPECT_EQ(text("I factor"), QStringLiteral("100"));
    EXPECT_EQ(text("I1"), QStringLiteral("12.340"));
    // Raw 0x8000 is the not-available mark.
    EXPECT_EQ(text("I2"), QStringLiteral("n/a"));
    // IN reads the last input word, 7: 7 / 100 = 0.070.
    EXPECT_EQ(text("IN"), QStringLiteral("0.070"));
    EXPECT_EQ(text("Measure Ev1"), QStringLiteral("3"));
    // The words 0x8000, 0x0003 read as -3: the high bit of the first word carries the sign and the
    // second word the magnitude.
    EXPECT_EQ(text("Threshold Ev1"), QStringLiteral("-3"));
    // Events 1 to 3 take the discrete inputs 1, 0, 1 in order.
    EXPECT_EQ(text("Event 1"), QStringLiteral("1"));
    EXPECT_EQ(text("Event 2"), QStringLiteral("0"));
    EXPECT_EQ(text("Event 3"), QStringLiteral("1"));
}

TEST_F(ModuleBlocksTest, OptionalBlockTheModuleLacks)
{
    TModule* meter = AddModule(35, 12, MeterId, TableOptional::Absent);
    for (const char* first : {"V factor", "Event 1"}) {
        SCOPED_TRACE(first);
        const uint32_t index = IndexOf(meter, first);
        const uint32_t count = uint32_t(meter->Variables[index]->Spec->BlockCount);
        // Every variable of the block gets value 1 first, so their not being valid afterwards
        // shows the read cleared them.
        for (uint32_t i = 0; i < count; ++i)
            meter->Variables[index + i]->Store(1);
        m_bus.line().clearRequests();
        EXPECT_EQ(ReadBlock(meter, index), mbOk);
        EXPECT_EQ(Requests().size(), 1);  // exception 2 is an answer, not a failure to try again
        for (uint32_t i = 0; i < count; ++i) {
            const TVariable* v = meter->Variables[index + i].get();
            EXPECT_FALSE(v->Valid) << v->GetName().toStdString();
            EXPECT_EQ(v->ReadState, 1);
            // LastReadStatus 0 rather than an error, since the absence counts as an answer.
            EXPECT_EQ(v->LastReadStatus, 0u);
        }
    }
}

TEST_F(ModuleBlocksTest, AttemptsOnFailures)
{
    TModule* meter = AddModule(35, 12, MeterId);
    struct Case {
        const char* what;
        const char* first;
        int exception;     // 0: the port is closed
        uint32_t status;
        int attempts;
    };
    // Three attempts for each exception except exception 1 on an optional block, which reads as
    // mbOk after one; a closed port fails at once with mbNotOpen.
    const Case cases[] = {
        {"exception on a plain block", "I1", 4, mbFunction + 4, 3},
        {"exception 2 on a plain block", "I1", 2, mbFunction + 2, 3},
        {"exception 4 on an optional block", "V factor", 4, mbFunction + 4, 3},
        {"exception 1 on an optional block", "V factor", 1, mbOk, 1},
        {"closed port", "I1", 0, mbNotOpen, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t index = IndexOf(meter, c.first);
        TVariable* v = meter->Variables[index].get();
        // 42 shows afterwards whether a failed read kept the old value.
        v->Store(42);
        // Drops the previous case's fault, which repeats without end.
        m_bus.clearFaults();
        // repeat(-1) makes the fault hit every attempt, so the attempts counted are all the client
        // makes.
        if (c.exception)
            m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(MeterId).with(c.exception).repeat(-1));
        else
            m_thread.Client->Close();
        // Each attempt logs one "- Read " line; the count before is taken so only this case's
        // lines are counted.
        const qsizetype before = logLines().filter(QStringLiteral("- Read ")).size();
        ASSERT_TRUE(OpenCommLog());

        EXPECT_EQ(ReadBlock(meter, index), c.status);
        EXPECT_EQ(logLines().filter(QStringLiteral("- Read ")).size() - before, c.attempts);
        ASSERT_TRUE(OpenCommLog());
        EXPECT_EQ(v->ReadState, c.status == mbOk ? 1 : 2);
        EXPECT_EQ(v->LastReadStatus, c.status);
        // A failure keeps the value and its validity; an absent optional block makes it not valid.
        EXPECT_EQ(v->Valid.load(), c.status != mbOk);
        EXPECT_EQ(v->GetInt(), 42);
        // Only the closed-port case reopens the client, for the cases after it.
        if (!c.exception) {
            m_thread.Client->SetPort(m_bus.devicePath());
            ASSERT_TRUE(m_thread.Client->Open());
        }
    }
}

TEST_F(ModuleBlocksTest, RegisterWrites)
{
    TModule* meter = AddModule(35, 12, MeterId);
    TVariable* options = meter->FindVariable(QStringLiteral("Options"));
    TVariable* threshold = meter->FindVariable(QStringLiteral("Threshold Ev1"));
    // Start value 0x1234, so the masked write below can be traced.
    options->Store(0x1234);
    m_bus.line().clearRequests();

    // Mask 0x00F0 replaces only bits 4 to 7, taking those of 5, which are 0: 0x1234 becomes
    // 0x1204.
    EXPECT_TRUE(options->WriteInt(5, 0x00F0, &m_thread));
    EXPECT_EQ(m_bus.values(MeterId, BusArea::Holding, 0x5000, 1), QList<uint16_t>{0x1204});
    EXPECT_EQ(options->GetUInt(), 0x1204u);
    EXPECT_EQ(options->WriteState, 1);
    const struct {
        double value;
        QList<uint16_t> words;
    } thresholds[] = {{0, {0x8000, 0x0000}}, {-3, {0x8000, 0x0003}}, {70000, {0x0001, 0x1170}}};
    for (const auto& t : thresholds) {
        EXPECT_TRUE(threshold->WriteData(DoubleBits(t.value), &m_thread));
        EXPECT_EQ(m_bus.values(MeterId, BusArea::Holding, 0x500E, 2), t.words) << t.value;
        EXPECT_EQ(threshold->GetFloat(), t.value);
    }
    // Function 16 also for one register.
    const QList<peers::BusRequest> requests = Requests();
    // One options write and three threshold writes.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].slave, 12);
    // Function 0x10, address 0x5000, one register, 2 data bytes, value 0x1204.
    EXPECT_EQ(requests[0].pdu.toHex(), QByteArray("10500000010212" "04"));

    // 70000 does not fit a 16-bit register: refused, nothing sent, nothing changed.
    m_bus.line().clearRequests();
    // 70000 exceeds 0xFFFF, so the write is refused before anything is sent, and neither the value
    // nor PendingValue changes.
    EXPECT_FALSE(options->WriteUInt(70000, 0xFFFFFFFF, &m_thread));
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_EQ(options->GetUInt(), 0x1204u);
    EXPECT_EQ(options->PendingValue.load(), 0x1204u);

    // A refused write is tried three times and leaves the value.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(MeterId).with(4).repeat(-1));
    EXPECT_FALSE(options->WriteUInt(9, 0xFFFFFFFF, &m_thread));
    // The one write is sent three times, then ends with WriteState 2 and the exception's status.
    EXPECT_EQ(Requests().size(), 3);
    EXPECT_EQ(options->WriteState, 2);
    EXPECT_EQ(options->LastWriteStatus, mbFunction + 4);
    EXPECT_EQ(options->GetUInt(), 0x1204u);
}

TEST_F(ModuleBlocksTest, WriteWaitsItsDelay)
{
    TModule* meter = AddModule(35, 12, MeterId);
    // A copy of the Options spec with WriteDelay 30; the new variable points at this copy and so
    // writes the same register as Options.
    TVariableSpec slow = *meter->FindVariable(QStringLiteral("Options"))->Spec;
    slow.WriteDelay = 30;
    meter->Variables.push_back(std::make_unique<TVariable>(&slow, meter));
    TVariable* v = meter->Variables.back().get();
    v->PendingValue = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TModule::WriteRegisters(meter, &m_thread, v), mbOk);
    // The elapsed time must reach 30 ms, the spec's WriteDelay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(m_bus.values(MeterId, BusArea::Holding, 0x5000, 1), QList<uint16_t>{7});
}

TEST_F(ModuleBlocksTest, CoilWrites)
{
    // Module of type 30 at group 20 with id 0x30; its outputs are coils from 0x1100.
    TModule* outputs = AddModule(30, 20, 0x30);
    TVariable* output2 = outputs->FindVariable(QStringLiteral("Output 2"));
    m_bus.line().clearRequests();
    EXPECT_TRUE(output2->WriteInt(1, 0xFFFFFFFF, &m_thread));
    // Output 2 is the coil at 0x1101; the coil before it stays 0.
    EXPECT_EQ(m_bus.values(0x30, BusArea::Coils, 0x1100, 2), (QList<uint16_t>{0, 1}));
    EXPECT_TRUE(output2->GetBool());
    EXPECT_TRUE(output2->WriteInt(0, 0xFFFFFFFF, &m_thread));
    EXPECT_EQ(m_bus.values(0x30, BusArea::Coils, 0x1101, 1), QList<uint16_t>{0});
    const QList<peers::BusRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 2);
    // Function 5 writes a single coil: FF00 for on, 0000 for off, both at address 0x1101.
    EXPECT_EQ(requests[0].pdu.toHex(), QByteArray("051101ff00"));
    EXPECT_EQ(requests[1].pdu.toHex(), QByteArray("0511010000"));
}

TEST_F(ModuleBlocksTest, SavedVariablesInUseAreWritten)
{
    TModule* inputs = AddModule(22, 7, InputsId);
    // Defaults first, then two values of its own, so the written words can be told apart.
    inputs->SetDefaultValues();
    inputs->FindVariable(QStringLiteral("Options 2"))->Store(2);
    inputs->FindVariable(QStringLiteral("Map position 2"))->Store(0x5000);
    m_bus.line().clearRequests();
    EXPECT_TRUE(inputs->WriteSavedVariables(&m_thread));
    QList<uint16_t> addresses;
    for (const peers::BusRequest& r : Requests()) {
        EXPECT_EQ(uint8_t(r.pdu[0]), 16);
        addresses << Word(r.pdu, 1);
    }
    // Alarm times 1 and 3 are not in use; the inputs are not saved.
    EXPECT_EQ(addresses, (QList<uint16_t>{0x1000, 0x1001, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007}));
    // The two values stored above and a third word of 10 land in the three registers from 0x1003.
    EXPECT_EQ(m_bus.values(InputsId, BusArea::Holding, 0x1003, 3), (QList<uint16_t>{0x5000, 2, 10}));

    // Refuses every function 16 request to address 0x1004.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(InputsId).prefix(QByteArray::fromHex("101004")).repeat(-1));
    m_bus.line().clearRequests();
    EXPECT_FALSE(inputs->WriteSavedVariables(&m_thread));
    // Seven writes, one of them sent three times: 6 + 3 = 9, and the call returns false.
    EXPECT_EQ(Requests().size(), 9);  // one refused three times; the others still go out
}

TEST_F(ModuleBlocksTest, PageWriteThroughTheLoop)
{
    // Two modules at groups 12 and 7, so the slave of each request shows which module it was for.
    TModule* meter = AddModule(35, 12, MeterId);
    TModule* inputs = AddModule(22, 7, InputsId);
    // The loop's side: its own port, serving the slot until told to stop.
    m_thread.Client->Close();
    std::atomic<bool> stop{false};
    // The slot is opened before the loop starts; the writes below pass no thread and are handed to
    // the loop through it.
    ModuleSets.OpenWriteSlot();
    std::thread loop([&] {
        m_thread.Client->SetPort(m_bus.devicePath());
        if (!m_thread.Client->Open())
            ModuleSets.CloseWriteSlot();
        // One ServePendingWrite per turn; on a false return the loop sleeps 1 ms before trying
        // again.
        while (!stop)
            if (!ModuleSets.ServePendingWrite(&m_thread))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_thread.Client->Close();
    });
    m_bus.line().clearRequests();
    EXPECT_TRUE(meter->FindVariable(QStringLiteral("Options"))->WriteUInt(0x3300, 0xFFFFFFFF, nullptr));
    EXPECT_TRUE(inputs->FindVariable(QStringLiteral("Options 3"))->WriteBool(true));
    // From here the inputs module refuses every request with exception 4, so Options 1 fails while
    // the two earlier writes stand.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(InputsId).with(4).repeat(-1));
    EXPECT_FALSE(inputs->FindVariable(QStringLiteral("Options 1"))->WriteBool(true));
    // stop is set only after the three writes have returned, and the loop is joined before the
    // slot is closed.
    stop = true;
    loop.join();
    ModuleSets.CloseWriteSlot();

    EXPECT_EQ(m_bus.values(MeterId, BusArea::Holding, 0x5000, 1), QList<uint16_t>{0x3300});
    EXPECT_EQ(m_bus.values(InputsId, BusArea::Holding, 0x1007, 1), QList<uint16_t>{1});
    const QList<peers::BusRequest> requests = Requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0].slave, 12);
    EXPECT_EQ(requests[1].slave, 7);  // each write goes to its own module's group
    EXPECT_EQ(inputs->FindVariable(QStringLiteral("Options 1"))->WriteState, 2);
    // No write is left pending in the slot after the failed one.
    EXPECT_EQ(ModuleSets.PendingWrite.load(), nullptr);
}
