/*
 * Covers reading the link table, turning field links into project links, decoding the link
 * settings stored in an action module's variables, the link programming commands, the link test,
 * the diagnostic LED and the alarm table, all against a simulated module bus with the interface at
 * 248. Inner gives each request's PDU, or the inner PDU for a tunnelled one, and clears the bus's
 * request log, so each check sees only the requests sent since the previous call. AddressOf gives
 * a variable's register address, which serves as the trigger code stored in an action's map
 * positions.
 */
#include "dravik/field/FieldSteps.h"
#include "dravik/field/FieldStruct.h"
#include "dravik/field/ModelTables.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/TableUnit.h"

#include <chrono>

// The link table, the link commands, the link test, the diagnostic LED and the alarm table against the simulated
// module bus.
using namespace dravik;
using peers::BusArea;
using peers::BusFault;
using peers::BusFaultKind;
using peers::BusUnit;

namespace {

// All 64 bits set; as a link's second id it makes the entry read as Empty.
constexpr uint64_t AllOnes = ~uint64_t(0);
constexpr uint16_t Code(int type) { return uint16_t(0x1000 + type); }

class FieldLinksTest : public ModuleFixture {
protected:
    FieldLinksTest() { ModuleSets.InterfaceAddress = 248; }

    QString Port() const { return m_bus.devicePath(); }

    QList<QByteArray> Inner()
    {
        QList<QByteArray> out;
        // A tunnelled request is shown by its inner PDU, so module-level commands compare alike
        // whether or not they went through the interface.
        for (const peers::BusRequest& r : m_bus.requests())
            out.append(r.tunnel ? r.inner : r.pdu);
        m_bus.line().clearRequests();
        return out;
    }

    static uint16_t AddressOf(const TModule* module, const char* name)
    {
        return uint16_t(RegisterAddressOf(module->FindVariable(QString::fromLatin1(name))->Spec->Register));
    }

    peers::ModuleBusSim m_bus;
};

} // namespace

TEST_F(FieldLinksTest, ReadingTheLinkTable)
{
    // An empty table is answered with exception 1: read at once, without links.
    TFieldLinks links;
    // A stale entry is placed first, so Count 0 shows the read replaced the record.
    links.Links.resize(1);
    EXPECT_EQ(ModuleSets.GetFieldLinks(links, Port()), 0u);
    EXPECT_TRUE(ModuleSets.FieldLinksRead);
    EXPECT_EQ(links.Count(), 0u);
    int reads = 0;
    for (const QByteArray& pdu : Inner())
        reads += pdu.startsWith(Bytes({0x68, 0x30})) ? 1 : 0;
    EXPECT_EQ(reads, 1);

    m_bus.addLink(0x0102030405060708, 0x1112131415161718);
    m_bus.addLink(0x21, AllOnes);
    // The trailing half entry is not taken as a link, so two links are read.
    m_bus.setLinkTableTail(Bytes({0, 0, 0, 0, 0, 0, 0, 1}));   // half an entry
    EXPECT_EQ(ModuleSets.GetFieldLinks(links, Port()), 0u);
    EXPECT_TRUE(ModuleSets.FieldLinksRead);
    ASSERT_EQ(links.Count(), 2u);
    EXPECT_EQ(links.Links[0].FirstIdCode, 0x0102030405060708u);
    EXPECT_EQ(links.Links[0].SecondIdCode, 0x1112131415161718u);
    EXPECT_FALSE(links.Links[0].Empty);
    EXPECT_EQ(links.Links[1].FirstIdCode, 0x21u);
    EXPECT_TRUE(links.Links[1].Empty);

    // Any other failure still fails, and the record stays as it was.
    m_bus.addFault(BusFault(BusFaultKind::PageStatus).with(0).repeat(-1));
    EXPECT_EQ(ModuleSets.GetFieldLinks(links, Port()), ErrorWord(3, mbPageStatus));
    EXPECT_FALSE(ModuleSets.FieldLinksRead);
    EXPECT_EQ(links.Count(), 2u);
}

TEST_F(FieldLinksTest, LinksFromTheFieldTakeTheirRoles)
{
    TModuleSet* set = AddSet(QStringLiteral("Five"), 5);
    TModule* input = NewModule(22, false, 0x10);
    TModule* output = NewModule(30, false, 0x11);
    set->AddModule(input);
    set->AddModule(output);
    // The output's map position 2 holds the address of the input's "Input 3", so the link decodes
    // to action entity 2 and trigger entity 3.
    output->FindVariable(QStringLiteral("Map position 2"))->Store(AddressOf(input, "Input 3"));
    ModuleSets.Modified = false;

    TFieldLinks links;
    // The first entry names the output first, yet the input becomes its trigger; the second
    // entry's 0x99 is in no set, which leaves a link with no action; the third entry is dropped,
    // though all three are counted in the result.
    links.Links = {{0x11, 0x10, false}, {0x10, 0x99, false}, {0x98, 0x99, false}};
    EXPECT_EQ(ModuleSets.SetLinksFromField(links), 3u);
    EXPECT_TRUE(ModuleSets.Modified);
    ASSERT_EQ(ModuleSets.Links.size(), 2u);   // neither module of the third entry is in the project
    const TModulesLink* swapped = ModuleSets.Links[0];
    EXPECT_EQ(swapped->Trigger, input);
    EXPECT_EQ(swapped->Action, output);
    EXPECT_EQ(swapped->Valid, 1);
    EXPECT_EQ(swapped->ActionEntity, 2u);
    EXPECT_EQ(swapped->TriggerEntity, 3u);
    const TModulesLink* half = ModuleSets.Links[1];
    EXPECT_EQ(half->Trigger, input);
    EXPECT_EQ(half->Action, nullptr);
    EXPECT_EQ(input->Links.size(), 2u);
}

TEST_F(FieldLinksTest, DecodingLinkSettings)
{
    struct Case {
        const char* name;
        int actionType, triggerType;
        std::vector<std::pair<const char*, double>> actionValues;   // a code of -n: the trigger's variable n
        const char* triggerVariable;
        int offset;
        uint32_t actionEntity, triggerEntity;
        bool decoded;
    };
    const Case cases[] = {
        {"type 22, position 2", 22, 35, {{"Map position 1", 0x8000}, {"Map position 2", -1}}, "Event 1", 2, 2, 3, true},
        {"type 31, automation close", 31, 22,
         {{"Map position Open", -1}, {"Automation Open", 1}, {"Automation Close", 0}}, "Input 1", 1, 3, 2, true},
        {"type 31, automation open", 31, 22,
         {{"Map position Close", -1}, {"Automation Open", 0}, {"Automation Close", 1}}, "Input 1", 0, 4, 1, true},
        {"type 30 with free positions", 30, 22, {{"Map position 1", 0x8000}, {"Map position 2", 0}}, "Input 1", 0, 0,
         0, false},
        {"breaker state", 30, 1000, {{"Map position 1", -1}}, "Opened", 1, 1, 21, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TModule* action = NewModule(c.actionType);
        TModule* trigger = NewModule(c.triggerType);
        // The code stored in the action is the trigger variable's address plus the offset; the
        // trigger entity follows from it, for example "Input 1" with offset 1 gives entity 2.
        const uint16_t code = uint16_t(AddressOf(trigger, c.triggerVariable) + c.offset);
        for (const auto& [name, value] : c.actionValues)
            action->FindVariable(QString::fromLatin1(name))->Store(value < 0 ? code : value);
        TModulesLink link;
        link.Trigger = trigger;
        link.Action = action;
        EXPECT_EQ(ModuleSets.DecodeLinkSettings(&link), c.decoded);
        EXPECT_EQ(link.ActionEntity, c.actionEntity);
        EXPECT_EQ(link.TriggerEntity, c.triggerEntity);
        // TriggerCode is set only when decoding succeeds.
        EXPECT_EQ(link.TriggerCode, c.decoded ? code : 0);
        delete action;
        delete trigger;
    }

    // A value not read is not taken, unless offline editing counts every value as valid.
    TModule* action = NewModule(22);
    TModule* trigger = NewModule(35);
    TVariable* position = action->FindVariable(QStringLiteral("Map position 1"));
    position->Store(AddressOf(trigger, "Event 1"));
    // The position holds a trigger code but is marked as not read.
    position->Valid = false;
    TModulesLink link;
    link.Trigger = trigger;
    link.Action = action;
    EXPECT_FALSE(ModuleSets.DecodeLinkSettings(&link));
    EXPECT_EQ(link.TriggerCode, 0);
    OfflineEditing = true;
    EXPECT_TRUE(ModuleSets.DecodeLinkSettings(&link));
    EXPECT_EQ(link.TriggerEntity, 1u);
    delete action;
    delete trigger;
}

TEST_F(FieldLinksTest, LinkCommands)
{
    m_bus.addUnit(TableUnit(22, 5, 0x10));
    m_bus.addUnit(TableUnit(30, 6, 0x11));
    TModule* trigger = NewModule(22, false, 0x10);
    TModule* action = NewModule(30, false, 0x11);
    // The trigger gets a static address of 7 besides its group 5.
    trigger->StaticAddress = 7;
    AddSet(QStringLiteral("Five"), 5)->AddModule(trigger);
    AddSet(QStringLiteral("Six"), 6)->AddModule(action);

    // Stop programming: only the exit, after a second.
    const auto start = std::chrono::steady_clock::now();
    // Command 3 with no modules sends only the exit and waits at least a second before it.
    EXPECT_EQ(ModuleSets.LinkModules(nullptr, nullptr, 3, Port()), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(Inner(), (QList<QByteArray>{Bytes({100, 1})}));

    EXPECT_EQ(ModuleSets.LinkModules(trigger, action, 0, Port()), 0u);
    const QList<QByteArray> sent = Inner();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0], Bytes({100, 0}));
    EXPECT_EQ(sent[1], Bytes({103, 0}));
    EXPECT_EQ(sent[2], Bytes({0x67, 0x30}));
    // The trigger's part carries its static address 7 in place of its group 5, and the action's
    // part its group 6; each is followed by its object code (0x1016 and 0x101E) and its id.
    EXPECT_EQ(sent[3], Bytes({0x67, 0x34, 0x10, 7, 0x10, 0x16, 0, 0, 0, 0, 0, 0, 0, 0x10,
                              6, 0x10, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0x11}));
    EXPECT_EQ(sent[4], Bytes({100, 1}));
    // The bus now holds a link from 0x10 to 0x11.
    EXPECT_EQ(m_bus.links(), (QList<std::pair<uint64_t, uint64_t>>{{0x10, 0x11}}));

    // Start programming leaves the modules in it; a missing module is nobody.
    EXPECT_EQ(ModuleSets.LinkModules(trigger, nullptr, 2, Port()), 0u);
    EXPECT_TRUE(m_bus.programming(0x10));
    EXPECT_EQ(Inner().size(), 3);
}

TEST_F(FieldLinksTest, LinkTestAndDiagnosticLed)
{
    m_bus.addUnit(TableUnit(22, 5, 0x10));
    m_bus.addUnit(TableUnit(30, 6, 0x11));
    TModule* trigger = NewModule(22, false, 0x10);
    TModule* action = NewModule(30, false, 0x11);
    AddSet(QStringLiteral("Five"), 5)->AddModule(trigger);
    AddSet(QStringLiteral("Six"), 6)->AddModule(action);

    // The test code goes to the trigger, the action is prepared for the test first, and the
    // trigger is left outside its session.
    EXPECT_EQ(ModuleSets.TestLink(trigger, action, 0x1001, Port()), 0u);
    EXPECT_EQ(m_bus.linkTests(0x10), (QList<uint16_t>{0x1001}));
    EXPECT_TRUE(m_bus.preparedForLinkTest(0x11));
    EXPECT_FALSE(m_bus.inSession(0x10, 100));

    // Three inner exceptions from the action on its requests that start with 102, 0 make the test
    // fail with that error word, and no second link test reaches the trigger.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(0x11).prefix(Bytes({102, 0})).with(4).repeat(3));
    EXPECT_EQ(ModuleSets.TestLink(trigger, action, 0x1001, Port()), 0x00050504u);
    EXPECT_EQ(m_bus.linkTests(0x10).size(), 1);

    EXPECT_EQ(ModuleSets.LightDiagnosticLed(5, Code(22), true, Port()), 0u);
    EXPECT_TRUE(m_bus.led(0x10));
    // The module does not answer: the interface reports exception 11.
    m_bus.addFault(BusFault(BusFaultKind::Silent).unit(0x10).prefix(Bytes({0x68, 0x15})).repeat(3));
    // The error word reports exception 11 from the interface, yet the LED of the first call stays
    // on.
    EXPECT_EQ(ModuleSets.LightDiagnosticLed(5, Code(22), false, Port()), 0x0003030Bu);
    EXPECT_TRUE(m_bus.led(0x10));
    EXPECT_FALSE(m_bus.inSession(0x10, 100));   // the exit went through
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("LIGHT DIAGNOSTIC LED (COM port: ") + Port() + u')'));
    EXPECT_TRUE(log.contains(QStringLiteral("RESULT: 0x03-030B")));
}

TEST_F(FieldLinksTest, FieldAlarms)
{
    // Puts three values in the interface's input area at 0x2500, the start of the alarm table.
    m_bus.setValues(m_bus.interfaceId(), BusArea::Input, 0x2500, {1, 2, 3});
    uint16_t values[100] = {};
    EXPECT_EQ(ModuleSets.GetFieldAlarms(values, Port()), 0u);
    EXPECT_EQ(values[2], 3);

    // A single bad CRC on the next reply makes the read fail.
    m_bus.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::BadCrc));
    EXPECT_EQ(ModuleSets.GetFieldAlarms(values, Port()), 0x00010202u);
    // The count includes the request of the earlier call, so the failed read is not retried.
    EXPECT_EQ(m_bus.line().requestCount(), 2);   // one try
}
