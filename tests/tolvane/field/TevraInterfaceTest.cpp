#include "tests/tolvane/field/BreakerPeerFixture.h"
#include "tolvane/field/TevraInterface.h"

#include <gtest/gtest.h>

#include <QList>

#include <array>
#include <vector>

using namespace tolvane;

using namespace Qt::StringLiterals;
using Sim = peers::ModbusGatewaySim;

namespace {

constexpr int kInterface = 1;
constexpr int kSet = 5;

// One configuration record: two unused bytes, the address, the model code words and two unused word lists.
QByteArray record(int address, const QList<uint16_t>& code, const QList<uint16_t>& extra1 = {},
                  const QList<uint16_t>& extra2 = {})
{
    QByteArray r;
    r.append(char(0x10)).append(char(0x20)).append(char(address));
    for (const QList<uint16_t>* words : {&code, &extra1, &extra2}) {
        r.append(char(words->size()));
        for (uint16_t w : *words)
            r.append(char(w >> 8)).append(char(w & 0xFF));
    }
    return r;
}

const QByteArray kInterfaceRecord = record(kInterface, {0x4000}, {0x1111, 0x2222}, {0x3333});
// The set at address 5 holds a breaker state module and a measuring module; a command module sits at address 7.
const QByteArray kExampleSet =
    kInterfaceRecord + record(kSet, {0x4202}) + record(7, {0x420B}) + record(kSet, {0x5003}, {1, 2, 3});

using Presence = std::array<uint32_t, 4>;

Presence presenceOf(const TSensorTevra& d)
{
    return {d.presence[0].load(), d.presence[1].load(), d.presence[2].load(), d.presence[3].load()};
}

void setPresence(TSensorTevra& d, const Presence& p)
{
    for (size_t k = 0; k < 4; ++k)
        d.presence[k] = p[k];
}

} // namespace

TEST(TevraSetCheck, ParsesRecordsAndChecksTheSet)
{
    const Presence before = {0x08, 0x02, 0, 0};
    const struct {
        const char* label;
        QByteArray data;
        int32_t result;
        Presence presence;
    } cases[] = {
        {"example set", kExampleSet, 1, {0x01, 0, 0, 0x1F}},
        {"same model twice at the address", kExampleSet + record(kSet, {0x4202}), 2, before},
        {"same model at another address", kExampleSet + record(9, {0x4202}), 1, {0x01, 0, 0, 0x1F}},
        {"first record is never a module", record(kSet, {0x4202}) + record(7, {0x420B}), 2, before},
        {"no module at the address", kInterfaceRecord + record(7, {0x420B}), 2, before},
        {"model not accepted", kExampleSet + record(kSet, {0x4300}), 2, before},
        {"two code words", kInterfaceRecord + record(kSet, {0x0001, 0x4202}), 2, before},
        {"only the last two code words count", kInterfaceRecord + record(kSet, {0x9999, 0x0000, 0x420F}), 1,
         {0x08, 0x02, 0, 0}},
        {"command and pulse modules", kInterfaceRecord + record(kSet, {0x420A}) + record(kSet, {0x5001}), 1,
         {0, 0x04, 0x01, 0}},
        {"no data", QByteArray(), 2, before},
        {"record cut in its code words", kExampleSet + record(kSet, {0x4201}).left(5), 2, before},
        {"record cut in its unused words", kExampleSet + record(kSet, {0x4201}, {7, 8}).chopped(1), 2, before},
        {"record cut in its header", kExampleSet + QByteArray(3, '\0'), 2, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TSensorTevra d(u"m"_s, kSet, 50, 1);
        setPresence(d, before);
        // An exactly sized copy, so a read past the received bytes is a read past the allocation.
        const std::vector<uint8_t> data(c.data.begin(), c.data.end());
        EXPECT_EQ(d.CheckSet(data.data(), int(data.size())), c.result);
        EXPECT_EQ(presenceOf(d), c.presence);
    }
}

TEST(TevraOptions, InterfaceUnitIdIsOptionOneInTheLowByte)
{
    TSensorTevra d(u"m"_s, kSet, 50, 1);
    EXPECT_EQ(d.configState.load(), 0);
    EXPECT_TRUE(d.identRequired);
    d.SetOptions(0x1207);
    EXPECT_EQ(d.GetOption(1), 7);
    EXPECT_EQ(d.GetOption(0), 0);
    d.SetOption(1, 0x21);
    EXPECT_EQ(d.options, 0x1221);
    EXPECT_EQ(d.GetOption(1), 0x21);
    EXPECT_TRUE(d.SupportsEqCheck());
    EXPECT_EQ(d.GeneralLayout(), 0);
    // Nothing exists before an identification.
    EXPECT_EQ(d.GetVariable(u"Opened"_s), nullptr);
    EXPECT_NE(d.GetVariable(u"Opened"_s, true), nullptr);
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_FALSE(d.HasFunction(kind));
}

class TevraTest : public BreakerPeerFixture {
protected:
    void SetUp() override
    {
        BreakerPeerFixture::SetUp();
        device.SetOption(1, kInterface);
        sim.addUnit(kSet);
    }

    // PDUs sent to the interface, in order.
    QList<QByteArray> interfaceTraffic() const
    {
        QList<QByteArray> out;
        for (const auto& r : sim.requests())
            if (r.unitId == kInterface)
                out << pdu(r);
        return out;
    }

    bool setRead(int fn, int address) const
    {
        for (const auto& r : sim.requests())
            if (r.unitId == kSet && r.function == fn && r.address == address)
                return true;
        return false;
    }

    static Sim::Fault fault(Sim::FaultKind kind, QByteArray prefix, int times = -1, uint8_t code = 1)
    {
        Sim::Fault f;
        f.kind = kind;
        f.unitId = kInterface;
        f.requestPrefix = prefix;
        f.times = times;
        f.exceptionCode = code;
        return f;
    }

    TSensorTevra device{u"m"_s, kSet, 50, 1};
};

// Sessions in order, every page of the configuration, then the exit; the set is then polled by presence.
TEST_F(TevraTest, IdentificationSessionsAndSupportByPresence)
{
    QByteArray data = kExampleSet;
    for (int i = 0; i < 40; ++i)  // other sets' modules, enough for three pages
        data += record(20 + i % 4, {0x4201}, {1, 2});
    sim.setConfiguration(kInterface, data);
    sim.addFault(fault(Sim::FaultKind::Exception, bytes({100, 0}), 1, 16));  // already in the service session

    poll(device);

    EXPECT_EQ(interfaceTraffic(), (QList<QByteArray>{bytes({100, 0}), bytes({104, 0}), bytes({104, 41, 0, 1}),
                                                      bytes({104, 41, 0, 2}), bytes({104, 41, 0, 3}),
                                                      bytes({100, 1})}));
    EXPECT_EQ(device.identState.load(), 1);
    EXPECT_EQ(device.commState.load(), 1);
    EXPECT_EQ(device.configState.load(), 1);
    EXPECT_EQ(presenceOf(device), (Presence{0x01, 0, 0, 0x1F}));
    EXPECT_TRUE(device.HasFunction(0));
    EXPECT_FALSE(device.HasFunction(1));
    EXPECT_FALSE(device.HasFunction(2));
    EXPECT_TRUE(device.HasFunction(3));
    EXPECT_EQ(device.GetVariable(u"Open"_s), nullptr);
    EXPECT_EQ(device.GetVariable(u"Unit 1"_s), nullptr);
    EXPECT_EQ(device.GetVariable(u"-0"_s), nullptr);
    EXPECT_NE(device.GetVariable(u"Tripped"_s), nullptr);

    EXPECT_TRUE(setRead(2, 16384));    // breaker state
    EXPECT_TRUE(setRead(4, 20532));    // energies
    EXPECT_FALSE(setRead(1, 18432));   // no command module
    EXPECT_FALSE(setRead(3, 29696));   // no pulse module
    EXPECT_FALSE(setRead(2, 16640));   // no auxiliary contacts
}

// A failing step is tried three times unless the link failed; the exit goes out in every case.
TEST_F(TevraTest, FailedStepStillLeavesTheSession)
{
    const struct {
        const char* label;
        Sim::Fault fault;
        QList<QByteArray> traffic;
    } cases[] = {
        {"diagnostic session refused", fault(Sim::FaultKind::Exception, bytes({104, 0})),
         {bytes({100, 0}), bytes({104, 0}), bytes({104, 0}), bytes({104, 0}), bytes({100, 1})}},
        {"diagnostic session unanswered", fault(Sim::FaultKind::Silence, bytes({104, 0})),
         {bytes({100, 0}), bytes({104, 0}), bytes({100, 1})}},
        {"configuration page refused", fault(Sim::FaultKind::Exception, bytes({104, 41})),
         {bytes({100, 0}), bytes({104, 0}), bytes({104, 41, 0, 1}), bytes({104, 41, 0, 1}), bytes({104, 41, 0, 1}),
          bytes({100, 1})}},
    };
    thread->client->SetResponseTimeout(100);
    sim.setConfiguration(kInterface, kExampleSet);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim.clearFaults();
        sim.clearRequests();
        sim.addFault(c.fault);
        device.identState = 0;
        poll(device);
        EXPECT_EQ(interfaceTraffic(), c.traffic);
        EXPECT_EQ(device.identState.load(), 2);
        EXPECT_EQ(device.commState.load(), 2);
        EXPECT_EQ(device.configState.load(), 0);
        EXPECT_EQ(presenceOf(device), Presence{});
        EXPECT_EQ(sim.requestCount(), c.traffic.size());  // nothing polled at the set's address
    }
}

TEST_F(TevraTest, ExitIsRetriedUntilAccepted)
{
    sim.setConfiguration(kInterface, kExampleSet);
    sim.addFault(fault(Sim::FaultKind::Exception, bytes({100, 1}), 2, 4));
    poll(device);
    EXPECT_EQ(interfaceTraffic().count(bytes({100, 1})), 3);
    EXPECT_EQ(device.identState.load(), 1);
}

// A record cut short makes the configuration unsupported; the modules found before stay as they were.
TEST_F(TevraTest, TruncatedRecordIsUnsupported)
{
    sim.setConfiguration(kInterface, kExampleSet);
    poll(device);
    ASSERT_EQ(device.configState.load(), 1);

    // Cut inside its unused words, on a whole word so the interface pads nothing.
    const QByteArray cut = record(kSet, {0x4201}, {7, 8}).chopped(2);
    sim.setConfiguration(kInterface, kInterfaceRecord + record(kSet, {0x420B}) + cut);
    sim.clearRequests();
    device.identState = 3;
    poll(device);
    EXPECT_EQ(device.identState.load(), 1);
    EXPECT_EQ(device.configState.load(), 2);
    EXPECT_EQ(presenceOf(device), (Presence{0x01, 0, 0, 0x1F}));
    EXPECT_FALSE(setRead(2, 16384));  // an unsupported set is not polled
}

// Raw values arrive as integers with one scale factor per group; the hook divides it out.
TEST_F(TevraTest, FactorDivisionAndState)
{
    sim.setConfiguration(kInterface, kExampleSet);
    sim.setHoldingRegisters(kSet, 20487, {0, 10, 100, 1, 10, 1});  // V, I, 3P, P, 3En, En factors
    sim.setInputRegister(kSet, 20480, 125);                        // *I1
    sim.setInputRegister(kSet, 20494, 2300);                       // *V1
    sim.setInputRegister(kSet, 20522, 0x8000 | 250);               // *P -250
    sim.setInputRegisters(kSet, 20532, {0, 125});                  // *Ea+
    sim.setDiscreteInput(kSet, 16385, true);                       // Closed
    device.pollFocusMask = fgInstant;
    poll(device);

    const auto value = [&](const char16_t* name) {
        const TVariable* v = device.GetVariable(QString::fromUtf16(name));
        EXPECT_TRUE(v && v->valid.load()) << QString::fromUtf16(name).toStdString();
        return v ? v->GetFloat() : -1.0;
    };
    EXPECT_EQ(value(u"I1"), 12.5);
    EXPECT_EQ(value(u"Ea+"), 12);  // unsigned division truncates
    EXPECT_EQ(value(u"P"), -2.5);
    EXPECT_FALSE(device.GetVariable(u"V1"_s)->valid.load());  // factor 0
    EXPECT_EQ(value(u"State"), 1);
    EXPECT_EQ(device.lastEnergy.load(), 12);

    sim.setDiscreteInput(kSet, 16385, false);  // no contact reports anything
    makeDue(device);
    poll(device);
    EXPECT_FALSE(device.GetVariable(u"State"_s)->valid.load());
}

// A device that stops before the first request sends only one exit attempt and keeps its states.
TEST_F(TevraTest, StoppedIdentificationChangesNothing)
{
    sim.setConfiguration(kInterface, kExampleSet);
    sim.addFault(fault(Sim::FaultKind::Exception, bytes({100, 1}), -1, 4));
    device.sampled = false;
    device.identState = 3;
    EXPECT_EQ(device.Identify(thread.get()), 3);
    EXPECT_EQ(interfaceTraffic(), QList<QByteArray>{bytes({100, 1})});
    EXPECT_EQ(device.identState.load(), 3);
    EXPECT_EQ(device.commState.load(), 0);
    EXPECT_EQ(device.configState.load(), 0);
}
