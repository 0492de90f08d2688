/*
 * Tests the field operations of ModuleSets against the ModuleBusSim simulator: reading, checking
 * and importing the field structure, assigning addresses and dip switches, reading versions and
 * group names, exporting saved variables and setting the interface clock. Each test arranges units
 * on the fixture's bus or on a local one, then calls one ModuleSets operation with that bus's
 * device path. It then checks the returned error code, the TFieldModule entries, the simulator's
 * state, the requests the simulator recorded, and the operation's section of the communication
 * log. Checks that need no bus build the structure by hand with Item, and Results collects their
 * verdicts.
 */
#include "dravik/field/FieldStruct.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/TableUnit.h"

#include <QDateTime>

// Reading, checking and importing the field, and the operations that address, configure and describe it, against
// the simulated module bus.
using namespace dravik;
using peers::BusArea;
using peers::BusFault;
using peers::BusFaultKind;
using peers::BusUnit;

namespace {

// The fixture catalogue's object code of a model type.
constexpr uint16_t Code(int type) { return uint16_t(0x1000 + type); }

class FieldOpsTest : public ModuleFixture {
protected:
    // Both the constructor and the destructor reset global::Secrets to a default TSecrets, so
    // access codes set by one test cannot reach the next.
    FieldOpsTest() { global::Secrets = global::TSecrets(); }
    ~FieldOpsTest() override { global::Secrets = global::TSecrets(); }

    QString Port() const { return m_bus.devicePath(); }

    // The requests the bus saw since the last call.
    QList<peers::BusRequest> Take()
    {
        // Clearing after copying means each Take sees only the requests sent since the previous
        // Take. Tests call it once after setup to drop the reading traffic before they count
        // anything.
        const QList<peers::BusRequest> r = m_bus.requests();
        m_bus.line().clearRequests();
        return r;
    }

    // Requests (inner ones through the tunnel) starting with the bytes.
    int CountRequests(const QList<peers::BusRequest>& requests, const QByteArray& prefix)
    {
        // A tunnelled request is matched on its inner PDU and any other request on its outer one,
        // so one prefix counts a command whether it went to the interface directly or through it.
        int n = 0;
        for (const peers::BusRequest& r : requests)
            n += (r.tunnel ? r.inner : r.pdu).startsWith(prefix) ? 1 : 0;
        return n;
    }

    // LogOf searches for this exact line, so it has to match the header the operation writes, port
    // name included.
    QString Header(const char* name) const { return QString::fromLatin1(name) + QStringLiteral(" (COM port: ") + Port() + u')'; }

    // The log's lines from the last header of the operation on (a log reopened in the same minute appends).
    QStringList LogOf(const char* name) const
    {
        const QStringList lines = logLines();
        // lastIndexOf takes the most recent run of the operation. Without a header the result is
        // empty, so contains() checks fail instead of matching an older operation's lines.
        const qsizetype at = lines.lastIndexOf(Header(name));
        return at < 0 ? QStringList() : lines.mid(at);
    }

    // A unit of the structure as the checks see it.
    static TFieldModule Item(int type, uint8_t rotary, uint8_t group, bool withModel = true)
    {
        // The current and New fields get the same address, code and model, so a check sees no
        // pending change unless a test edits the New fields afterwards. For example, Item(23, 5,
        // 5) gives rotary 5, group 5 and object code 0x1017.
        TFieldModule m;
        m.StaticAddress = rotary;
        m.GroupAddress = m.NewGroupAddress = group;
        m.ObjectCode = m.NewObjectCode = Code(type);
        m.Model = m.NewModel = withModel ? ModuleModels.FindByType(type) : nullptr;
        return m;
    }

    // The simulated bus of most tests; Port() passes its device path to the operations. Tests that
    // need a bus arranged per case create a local ModuleBusSim instead.
    peers::ModuleBusSim m_bus;
};

// Collects every module's Result in structure order, so a whole check's outcome compares as one
// vector.
std::vector<int32_t> Results(const TModuleFieldStructure& s)
{
    std::vector<int32_t> out;
    for (const TFieldModule& m : s.Modules)
        out.push_back(m.Result);
    return out;
}

} // namespace

// ---- reading

TEST_F(FieldOpsTest, ReadingSortsPairsAndNumbersTheUnits)
{
    m_bus.setInterface(BusUnit(0xFFFFFFFFFFFFFFFF).object(Code(47)).group(248).rotary(1).versions({0x01010203, 0, 0}));
    m_bus.addUnit(BusUnit(0x0000000000000002).object(Code(23)).group(5).rotary(5).text("ABCD12"));
    m_bus.addUnit(BusUnit(0x0001000000000001).object(Code(23)).group(6).text("0123456789ABCDEF"));
    m_bus.addUnit(BusUnit(0x0000000000000000).object(Code(1000)).group(7));   // adapted, lands behind the interface
    m_bus.addUnit(BusUnit(0x0000000000000101).object(Code(1000)).group(7));
    m_bus.addUnit(BusUnit(0x0000000000000100).object(Code(55)).group(7));
    for (uint64_t id : {0x200, 0x201, 0x202, 0x300, 0x302, 0x310, 0x311, 0x312})
        m_bus.addUnit(BusUnit(id).object(Code(49)).group(8));

    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);

    struct Expected {
        uint64_t id;
        int32_t unitIndex, next, previous;
    };
    // The interface comes first. Units 0x100 and 0x101 are linked as a pair by index: entry 3's
    // next is 4 and entry 4's previous is 3. The run 0x200–0x202 is numbered 1 to 3. 0x300 and
    // 0x302 get 0 because the run has a gap. 0x310–0x312 are numbered 1 to 3 again.
    const Expected expected[] = {
        {0xFFFFFFFFFFFFFFFF, 0, -1, -1},
        {0x0001000000000001, 0, -1, -1}, {0x0000000000000002, 0, -1, -1},
        {0x100, 0, 4, -1}, {0x101, 0, -1, 3},
        {0x200, 1, -1, -1}, {0x201, 2, -1, -1}, {0x202, 3, -1, -1},
        {0x300, 0, -1, -1}, {0x302, 0, -1, -1},   // 0x301 is missing
        {0x310, 1, -1, -1}, {0x311, 2, -1, -1}, {0x312, 3, -1, -1},
    };
    ASSERT_EQ(s.Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.Modules[i].IdCode, expected[i].id);
        EXPECT_EQ(s.Modules[i].UnitIndex, expected[i].unitIndex);
        EXPECT_EQ(s.Modules[i].NextUnit, expected[i].next);
        EXPECT_EQ(s.Modules[i].PreviousUnit, expected[i].previous);
        EXPECT_TRUE(s.Modules[i].Reachable);
    }
    // Entry 2 is unit 0x2, the first unit added, so HandleRow is 1 even though it sorts to
    // position 2. Its text "ABCD12" comes back as "12-ABCD", while entry 1's 16-character text
    // gives no code text at all.
    const TFieldModule& first = s.Modules[2];
    EXPECT_EQ(first.CodeText, QStringLiteral("12-ABCD"));
    EXPECT_EQ(first.HandleRow, 1);   // the order read
    EXPECT_EQ(first.StaticAddress, 5);
    EXPECT_EQ(first.GroupAddress, 5);
    EXPECT_EQ(first.NewGroupAddress, 5);
    EXPECT_EQ(first.Model, ModuleModels.FindByType(23));
    EXPECT_EQ(first.NewModel, first.Model);
    EXPECT_EQ(s.Modules[1].CodeText, QString());   // 8 words
    EXPECT_EQ(s.Modules[0].Model, ModuleModels.FindByType(47));

    const QStringList log = LogOf("GET FIELD STRUCTURE");
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("- Read configuration")));
    ASSERT_GE(log.size(), 2);
    // The operation closes its log section with the result line followed by an empty line.
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("RESULT: 0x00-0000"));
    EXPECT_EQ(log.last(), QString());
}

TEST_F(FieldOpsTest, ReadingThatFailsLeavesTheStructure)
{
    // Each case breaks the read at a different point and expects its own error code. In every case
    // the structure must keep its single prepared entry, and the service session must have been
    // left.
    const struct {
        const char* name;
        std::function<void(peers::ModuleBusSim&)> arrange;
        uint32_t error;
    } cases[] = {
        {"record past the end", [](peers::ModuleBusSim& bus) { bus.setConfigurationTail(Bytes({1, 0, 5, 3, 0x10, 0x17})); },
         0x00030405},
        {"table past 8192 bytes",
         [](peers::ModuleBusSim& bus) {
             bus.setPageWords(123);
             // 520 units at 16 bytes each make 8320 bytes, past the 8192-byte limit the case is
             // named for.
             for (uint64_t id = 1; id <= 520; ++id)   // 16 bytes each
                 bus.addUnit(BusUnit(id).object(Code(23)).group(5));
         },
         0x00030204},
        {"no diagnostic session", [](peers::ModuleBusSim& bus) {
             bus.addFault(BusFault(BusFaultKind::InnerException).prefix(Bytes({104, 0})).with(4).repeat(3));
         },
         0x00020304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::ModuleBusSim bus;
        bus.addUnit(BusUnit(0x10).object(Code(23)).group(5));
        c.arrange(bus);
        TModuleFieldStructure s;
        // The entry is prefilled with a recognisable IdCode, so the test can tell whether a failed
        // read touched the structure.
        s.Modules.resize(1);
        s.Modules[0].IdCode = 0x1234;
        EXPECT_EQ(ModuleSets.GetFieldStructure(s, bus.devicePath()), c.error);
        ASSERT_EQ(s.Count(), 1u);
        EXPECT_EQ(s.Modules[0].IdCode, 0x1234u);
        EXPECT_FALSE(bus.inSession(bus.interfaceId(), 100));   // the service session was left
    }
}

TEST_F(FieldOpsTest, InterfaceInfoDescribesTheInterfaceAlone)
{
    // Going by the assertions below, the first word's top byte becomes the firmware Id (0x02) and
    // its low 24 bits become VersionA (0x010203). The second and third words give the application
    // and boot versions.
    m_bus.setInterface(BusUnit(0xF8).object(Code(21)).group(248).versions({0x02010203, 0x00040506, 0x00070809}));
    // The field cannot be listed, so the structure holds only the single entry read from the
    // interface itself.
    m_bus.setFieldListable(false);
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetInterfaceInfo(s, Port()), 0u);
    ASSERT_EQ(s.Count(), 1u);
    const TFieldModule& i = s.Modules[0];
    EXPECT_EQ(i.GroupAddress, 248);
    EXPECT_EQ(i.ObjectCode, Code(21));
    EXPECT_EQ(i.Model, ModuleModels.FindByType(21));
    ASSERT_EQ(i.FirmwareCount, 1u);
    EXPECT_EQ(i.Firmware[0].Id, 2);
    EXPECT_EQ(i.Firmware[0].VersionA, 0x010203u);
    EXPECT_EQ(i.Firmware[0].ApplicationVersion, 0x040506u);
    EXPECT_EQ(i.Firmware[0].BootVersion, 0x070809u);
    EXPECT_TRUE(LogOf("GET INTERFACE INFO").contains(QStringLiteral("RESULT: 0x00-0000")));
}

// ---- checks

TEST_F(FieldOpsTest, BasicCheckFindsMissingSwitchesModelsAndDuplicates)
{
    TModuleFieldStructure s;
    s.Modules = {Item(47, 1, 248), Item(23, 5, 5), Item(23, 5, 5), Item(29, 6, 6), Item(23, 6, 6),
                 Item(24, 0, 7), Item(25, 8, 8, false)};
    EXPECT_TRUE(ModuleSets.CheckFieldStructure(s));
    // The two type-23 units that share rotary 5 both get 6 and become unreachable. The type-24
    // unit with rotary 0 gets 3, and the type-25 unit without a model gets 4. The two units that
    // share group 6 under different models get 5 and stay reachable.
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 6, 6, 5, 5, 3, 4}));
    const bool reachable[] = {true, false, false, true, true, false, false};
    for (size_t i = 0; i < std::size(reachable); ++i)
        EXPECT_EQ(s.Modules[i].Reachable, reachable[i]) << i;

    // This arrangement, two different models on one rotary switch, turns the return to false. The
    // first one returned true despite its findings.
    s.Modules = {Item(47, 1, 248), Item(23, 5, 5), Item(24, 5, 5)};
    EXPECT_FALSE(ModuleSets.CheckFieldStructure(s));
}

TEST_F(FieldOpsTest, ComparisonWithTheProject)
{
    TModuleFieldStructure s;
    s.Modules = {Item(47, 1, 248), Item(23, 5, 5), Item(22, 6, 6)};
    // A universal unit still at NewConfiguration 255 is flagged with 1 by the comparison, while
    // the interface and the type-23 unit get 0.
    s.Modules[2].Universal = true;
    s.Modules[2].NewConfiguration = 255;
    ModuleSets.CheckFieldStructure(s);
    EXPECT_EQ(ModuleSets.CompareFieldWithProject(s, nullptr), 2);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(s.ValidCount, 2u);
    EXPECT_EQ(s.GroupCount, 1u);

    s.Modules.push_back(Item(24, 7, 7));
    // With two firmware entries where the second has Flags 0, the unit gets Result 7 and the
    // comparison's return drops to 1.
    s.Modules.back().FirmwareCount = 2;
    s.Modules.back().Firmware[0].Flags = 0x01;
    s.Modules.back().Firmware[1].Flags = 0x00;   // not read
    ModuleSets.CheckFieldStructure(s);
    EXPECT_EQ(ModuleSets.CompareFieldWithProject(s, nullptr), 1);
    EXPECT_EQ(s.Modules[3].Result, 7);

    // With the project: group 5 holds the unit's model and one the field lacks; group 6 has no set.
    TModuleSet* five = AddSet(QStringLiteral("Five"), 5, {23, 30});
    s.Modules.pop_back();
    ModuleSets.CheckFieldStructure(s);
    std::vector<TModule*> missing;
    EXPECT_EQ(ModuleSets.CompareFieldWithProject(s, &missing), 1);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 0, 1}));   // the universal finding comes first
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], five->Modules[1]);

    // Once it is no longer universal, the unit in group 6, which has no set in the project, gets
    // 9.
    s.Modules[2].Universal = false;
    ModuleSets.CheckFieldStructure(s);
    missing.clear();
    EXPECT_EQ(ModuleSets.CompareFieldWithProject(s, &missing), 1);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 0, 9}));
}

TEST_F(FieldOpsTest, AddressingChecks)
{
    TModuleFieldStructure s;
    s.Modules = {Item(47, 0, 248), Item(23, 5, 5), Item(24, 0, 5, false), Item(25, 0, 5)};
    EXPECT_TRUE(ModuleSets.CheckAddressing(s));
    // With these addresses, the interface at rotary 0 passes, the type-23 unit with rotary 5 gets
    // 11, the unit without a model gets 4, and the type-25 unit at rotary 0 passes.
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 11, 4, 0}));
    EXPECT_EQ(s.ValidCount, 2u);
    EXPECT_EQ(s.GroupCount, 1u);

    // Software addressing on the wanted addresses: the interface's address is taken, and it shows alone.
    s.Modules = {Item(47, 0, 248), Item(23, 0, 1), Item(23, 0, 1), Item(25, 0, 1)};
    // Asking for address 9 for the interface and for units 1 and 2 gives both units 12, while the
    // interface keeps 0.
    s.Modules[0].NewGroupAddress = 9;
    s.Modules[1].NewGroupAddress = 9;
    s.Modules[2].NewGroupAddress = 9;
    EXPECT_EQ(ModuleSets.CheckAdvancedStructure(s, nullptr), 1);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 12, 12, 0}));
    // Two units of one model at address 3 are duplicates and get 6 each.
    s.Modules[1].NewGroupAddress = 3;
    s.Modules[2].NewGroupAddress = 3;
    EXPECT_EQ(ModuleSets.CheckAdvancedStructure(s, nullptr), 1);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 6, 6, 0}));
    EXPECT_EQ(s.GroupCount, 1u);

    // A unit the free addresses ran out for keeps 254 (none): no set could hold it.
    s.Modules[2].NewGroupAddress = 254;
    EXPECT_EQ(ModuleSets.CheckAdvancedStructure(s, nullptr), 1);
    EXPECT_EQ(Results(s), (std::vector<int32_t>{0, 0, 3, 0}));
}

TEST_F(FieldOpsTest, ImportReplacesTheProject)
{
    TModuleSet* old = AddSet(QStringLiteral("Old"), 3, {23});
    // The link and ProjectLoaded show that the import clears existing links and resets the flag.
    auto* link = new TModulesLink;
    link->Trigger = old->Modules[0];
    ModuleSets.AddLink(link);
    ModuleSets.ProjectLoaded = true;

    TModuleFieldStructure s;
    s.Modules = {Item(47, 1, 248), Item(22, 5, 5), Item(23, 0, 5), Item(24, 6, 6)};
    // The unit with Result 1 is still imported; the one with Result 3 is left out.
    s.Modules[1].Result = 1;
    s.Modules[2].Result = 3;
    s.Modules[3].IdCode = 0xABCD;
    s.Modules[3].Configuration = 4;
    ModuleSets.ImportFieldStructure(s, true);

    EXPECT_TRUE(ModuleSets.Links.empty());
    EXPECT_EQ(ModuleSets.InterfaceAddress, 248);
    EXPECT_EQ(ModuleSets.InterfaceModel, ModuleModels.FindByType(47));
    EXPECT_TRUE(ModuleSets.Modified);
    EXPECT_FALSE(ModuleSets.ProjectLoaded);
    ASSERT_EQ(ModuleSets.Sets.size(), 2u);
    // The imported sets are ordered by address, named "Group N", and replace the old set entirely.
    const TModuleSet* five = ModuleSets.Sets[0];
    EXPECT_EQ(five->Address, 5);
    EXPECT_EQ(five->Name, QStringLiteral("Group 5"));
    ASSERT_EQ(five->Modules.size(), 1u);   // the unit with code 3 stayed out
    EXPECT_EQ(five->Modules[0]->ModelType(), 22);
    const TModule* six = ModuleSets.Sets[1]->Modules.at(0);
    EXPECT_EQ(six->IdCode, 0xABCDu);
    EXPECT_EQ(six->Configuration, 4);
    EXPECT_EQ(six->StaticAddress, 6);
}

// ---- addressing and configuration

TEST_F(FieldOpsTest, AssignAddresses)
{
    // After reading, entry 0 is the interface, entry 1 is unit 0x10 and entry 2 is unit 0x11. Take
    // and the log reset clear the read's traffic.
    m_bus.addUnit(BusUnit(0x10).object(Code(23)).group(1));
    m_bus.addUnit(BusUnit(0x11).object(Code(24)).group(2));
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    Take();
    CommLogState().reset();

    // Nothing to change: no request at all.
    EXPECT_EQ(ModuleSets.AssignAddresses(s, Port()), 0u);
    EXPECT_TRUE(Take().isEmpty());
    const QStringList quiet = LogOf("ASSIGN ADDRESSES");
    EXPECT_TRUE(quiet.contains(QStringLiteral("RESULT: 0x00-0000")));
    EXPECT_FALSE(quiet.contains(QStringLiteral("- Enter service session")));

    // The interface moves to 240 and unit 0x11 to 7. Both the structure's GroupAddress and the
    // simulator take the new values, while unit 0x10 is left alone.
    s.Modules[0].NewGroupAddress = 240;
    s.Modules[2].NewGroupAddress = 7;
    EXPECT_EQ(ModuleSets.AssignAddresses(s, Port()), 0u);
    EXPECT_EQ(s.Modules[0].GroupAddress, 240);
    EXPECT_EQ(s.Modules[2].GroupAddress, 7);
    EXPECT_EQ(s.Modules[1].GroupAddress, 1);
    EXPECT_EQ(m_bus.unit(0x11)->groupAddress, 7);
    EXPECT_EQ(m_bus.unit(m_bus.interfaceId())->groupAddress, 240);
    const QList<peers::BusRequest> sent = Take();
    EXPECT_EQ(CountRequests(sent, Bytes({0x67, 0x24})), 1);
    EXPECT_EQ(CountRequests(sent, Bytes({106, 0})), 1);
}

TEST_F(FieldOpsTest, RefusedCustomerSessionSendsNoAddress)
{
    m_bus.addUnit(BusUnit(0x10).object(Code(23)).group(1));
    // With the fixture's default secrets these access codes make the customer session fail.
    m_bus.setAccessCodes("C7E2", "0000");
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    Take();
    s.Modules[0].NewGroupAddress = 240;
    s.Modules[1].NewGroupAddress = 7;
    EXPECT_EQ(ModuleSets.AssignAddresses(s, Port()), 0x00020303u);
    const QList<peers::BusRequest> sent = Take();
    // Three session attempts and no address write. The local interface address stays at 248 and
    // the session is left.
    EXPECT_EQ(CountRequests(sent, Bytes({106, 0})), 3);
    EXPECT_EQ(CountRequests(sent, Bytes({0x6A, 0x10})), 0);
    EXPECT_EQ(CountRequests(sent, Bytes({0x67, 0x24})), 0);
    EXPECT_EQ(s.Modules[0].GroupAddress, 248);
    EXPECT_FALSE(m_bus.inSession(m_bus.interfaceId(), 100));
}

TEST_F(FieldOpsTest, DipSwitchAssignmentChangesTheModel)
{
    // The unit starts at configuration 255, and the simulator turns configuration 5 into object
    // code 0x1018.
    m_bus.addUnit(BusUnit(0x10).object(Code(23)).group(1).config(255));
    m_bus.mapConfiguration(5, Code(24));
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    TFieldModule& unit = s.Modules[1];
    // All three New fields are set together, so after the assignment the current fields must equal
    // them.
    unit.NewConfiguration = 5;
    unit.NewObjectCode = Code(24);
    unit.NewModel = ModuleModels.FindByType(24);
    EXPECT_EQ(ModuleSets.AssignDipSwitches(s, Port()), 0u);
    EXPECT_EQ(unit.Configuration, 5);
    EXPECT_EQ(unit.ObjectCode, Code(24));
    EXPECT_EQ(unit.Model, ModuleModels.FindByType(24));
    EXPECT_EQ(m_bus.unit(0x10)->objectCode, Code(24));
    EXPECT_TRUE(LogOf("ASSIGN DIP-SWITCHES").contains(QStringLiteral("RESULT: 0x00-0000")));
}

// ---- versions and dip switches

TEST_F(FieldOpsTest, VersionsFromGroupsOfThreeValues)
{
    m_bus.setInterface(BusUnit(0xF8).object(Code(47)).group(248).versions(
        {0x01010203, 0x00010200, 0x00010000, 0x02000001, 0x00000002, 0x00000003}));
    // Each value is v<<24|v, so value 7 is 0x07000007. The third group of three (values 7 to 9)
    // gives Id 7, VersionA 7 and BootVersion 9. Twelve values offer four groups, but FirmwareCount
    // is 3.
    QList<uint32_t> twelve;
    for (uint32_t v = 1; v <= 12; ++v)
        twelve.append(v << 24 | v);
    m_bus.addUnit(BusUnit(0x10).object(Code(23)).group(1).versions(twelve));
    m_bus.addUnit(BusUnit(0x11).object(Code(24)).group(2).versions({0x05000001, 2, 3}));
    m_bus.addUnit(BusUnit(0x12).object(Code(25)).group(3).versions({0x05000001, 2, 3}));
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    // Entry 3 is unit 0x12. Marked unreachable, it must get no tunnelled request to its group 3.
    s.Modules[3].Reachable = false;
    // Unit 0x11 answers requests with this prefix with an exception. The operation still returns 0
    // and leaves that unit with no firmware.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(0x11).prefix(Bytes({0x68, 0x05})).with(4).repeat(3));
    Take();

    EXPECT_EQ(ModuleSets.GetFieldVersions(s, Port()), 0u);   // a unit that does not answer fails nothing
    EXPECT_EQ(s.Modules[0].FirmwareCount, 2u);
    EXPECT_EQ(s.Modules[0].Firmware[1].Id, 2);
    ASSERT_EQ(s.Modules[1].FirmwareCount, 3u);
    EXPECT_EQ(s.Modules[1].Firmware[2].Id, 7);
    EXPECT_EQ(s.Modules[1].Firmware[2].VersionA, 7u);
    EXPECT_EQ(s.Modules[1].Firmware[2].BootVersion, 9u);
    EXPECT_EQ(s.Modules[2].FirmwareCount, 0u);
    EXPECT_EQ(s.Modules[3].FirmwareCount, 0u);
    const QList<peers::BusRequest> sent = Take();
    int toUnreachable = 0;
    for (const peers::BusRequest& r : sent)
        toUnreachable += r.tunnel && r.group == 3 ? 1 : 0;
    EXPECT_EQ(toUnreachable, 0);
}

TEST_F(FieldOpsTest, DipSwitchesMarkUniversalModules)
{
    // Dip switches at 0 mark the unit as universal; 3 does not. The type-35 unit has no dip
    // switches, so only two requests go out.
    m_bus.addUnit(BusUnit(0x10).object(Code(23)).group(1).dipSwitches(0));
    m_bus.addUnit(BusUnit(0x11).object(Code(23)).group(2).dipSwitches(3));
    m_bus.addUnit(BusUnit(0x12).object(Code(35)).group(3));
    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    Take();
    EXPECT_EQ(ModuleSets.GetFieldDipSwitches(s, Port()), 0u);
    EXPECT_TRUE(s.Modules[1].Universal);
    EXPECT_FALSE(s.Modules[2].Universal);
    EXPECT_EQ(CountRequests(Take(), Bytes({0x6B, 0x22})), 2);

    // Without a unit that has dip switches: no thread, no request, no log line.
    s.Modules.erase(s.Modules.begin() + 1, s.Modules.begin() + 3);
    CommLogState().reset();
    EXPECT_EQ(ModuleSets.GetFieldDipSwitches(s, Port()), 0u);
    EXPECT_TRUE(Take().isEmpty());
    // An empty file name shows that the operation did not even open the log.
    EXPECT_TRUE(CommLogState().fileName().isEmpty());
}

// ---- group names, export and the clock

TEST_F(FieldOpsTest, GroupNamesReachTheDisplay)
{
    const struct {
        const char* name;
        bool onInterface;
    } cases[] = {{"display module at group 5", false}, {"display on the interface", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        LoadCatalogue();
        peers::ModuleBusSim bus;
        // The display is either the interface itself or a separate unit 0x20 at group 5.
        const uint64_t displayId = c.onInterface ? 0xF8 : 0x20;
        bus.setInterface(BusUnit(0xF8).object(Code(c.onInterface ? 47 : 21)).group(248));
        if (!c.onInterface)
            bus.addUnit(BusUnit(displayId).object(Code(48)).group(5).display());
        // Set Five holds a type-48 module only when the display is a separate unit. Set 6 has a
        // 20-character name, used to check truncation.
        AddSet(QStringLiteral("Five"), 5, c.onInterface ? std::initializer_list<int32_t>{} : std::initializer_list<int32_t>{48});
        AddSet(QStringLiteral("Twenty characters!!!"), 6);

        TModuleFieldStructure s;
        s.Modules.resize(1);
        // The export gets only the interface's object code, which is what distinguishes the two
        // cases.
        s.Modules[0].ObjectCode = Code(c.onInterface ? 47 : 21);
        ASSERT_EQ(ModuleSets.ExportToField(s, bus.devicePath()), 0u);
        EXPECT_EQ(ModuleSets.DisplayAddress, c.onInterface ? 0 : 5);
        EXPECT_EQ(bus.groupName(displayId, 5), QStringLiteral("Five"));
        // Names are cut to 16 characters: "Twenty characters!!!" is stored as "Twenty character".
        EXPECT_EQ(bus.groupName(displayId, 6), QStringLiteral("Twenty character"));
        // Two name writes, one per set, go either tunnelled to the display module of group 5 or
        // directly to the interface at slave 248, never both.
        int tunnelled = 0, direct = 0;
        for (const peers::BusRequest& r : bus.requests()) {
            if (r.tunnel && r.group == 5 && r.objectCode == Code(48) && r.inner.startsWith(Bytes({0x67, 0x07})))
                ++tunnelled;
            if (!r.tunnel && r.slave == 248 && r.pdu.startsWith(Bytes({0x67, 0x07})))
                ++direct;
        }
        EXPECT_EQ(tunnelled, c.onInterface ? 0 : 2);
        EXPECT_EQ(direct, c.onInterface ? 2 : 0);

        bus.setGroupName(displayId, 5, QStringLiteral("From the field"));
        bus.setGroupName(displayId, 6, QString());
        // ReadGroupNames takes its port from the global preferences. The port is set back to
        // "auto" right after, so later cases do not inherit this device.
        global::Preferences.comPort = bus.devicePath();
        EXPECT_EQ(ModuleSets.ReadGroupNames(), 0u);
        global::Preferences.comPort = QStringLiteral("auto");
        EXPECT_EQ(ModuleSets.Sets[0]->Name, QStringLiteral("From the field"));
        EXPECT_EQ(ModuleSets.Sets[1]->Name, QStringLiteral("Twenty characters!!!"));   // an empty name changes nothing
        EXPECT_FALSE(bus.inSession(displayId, 100));
    }
}

TEST_F(FieldOpsTest, GroupNamesNeedARunningThread)
{
    AddSet(QStringLiteral("Five"), 5);
    ModuleSets.DisplayAddress = 0;
    EXPECT_EQ(ModuleSets.WriteGroupNames(nullptr), 0x00010101u);
    ModuleSets.DisplayAddress = 255;
    EXPECT_EQ(ModuleSets.WriteGroupNames(nullptr), 0u);
    EXPECT_TRUE(Take().isEmpty());
}

TEST_F(FieldOpsTest, ExportWritesSavedVariablesInUse)
{
    constexpr uint64_t Id = 0x0A0B0C0D;
    m_bus.setInterface(BusUnit(0xF8).object(Code(21)).group(248));
    m_bus.addUnit(TableUnit(22, 5, Id));
    // The nine holding registers start at 0x7777, so any register the export skips stays visible.
    m_bus.setValues(Id, BusArea::Holding, 0x1000, QList<uint16_t>(9, 0x7777));
    TModuleSet* set = AddSet(QStringLiteral("Five"), 5, {22});
    TModule* module = set->Modules[0];
    const struct {
        const char* name;
        double value;
    } values[] = {{"Map position 1", 0x1234}, {"Options 1", 0x2}, {"Alarm time 1", 2.5}, {"Map position 2", 0x8000},
                  {"Options 2", 0}, {"Alarm time 2", 4.0}, {"Map position 3", 0x8000}, {"Options 3", 0},
                  {"Alarm time 3", 5.0}};
    for (const auto& v : values)
        module->FindVariable(QString::fromLatin1(v.name))->Store(v.value);

    TModuleFieldStructure s;
    ASSERT_EQ(ModuleSets.GetFieldStructure(s, Port()), 0u);
    EXPECT_EQ(ModuleSets.ExportToField(s, Port()), 0u);
    // The export copies the field unit's IdCode into the matching project module.
    EXPECT_EQ(module->IdCode, Id);
    // Alarm times 2 and 3 are not in use (their options do not enable them) and stay as they were.
    EXPECT_EQ(m_bus.values(Id, BusArea::Holding, 0x1000, 9),
              (QList<uint16_t>{0x1234, 0x2, 25, 0x8000, 0, 0x7777, 0x8000, 0, 0x7777}));

    m_bus.setValues(Id, BusArea::Holding, 0x1000, QList<uint16_t>(9, 0x7777));
    // The fault hits a function-16 write whose register address starts at 0x1004; in Modbus
    // framing the function byte is followed by the address's high and low bytes.
    m_bus.addFault(BusFault(BusFaultKind::InnerException).unit(Id).prefix(Bytes({16, 0x10, 0x04})).with(4).repeat(3));
    EXPECT_EQ(ModuleSets.ExportToField(s, Port()), 0x00030304u);
    // Registers 0x1006 and 0x1007 are still written, so the export carries on past the failed
    // write while returning its error.
    EXPECT_EQ(m_bus.values(Id, BusArea::Holding, 0x1006, 2), (QList<uint16_t>{0x8000, 0}));   // written after it
}

TEST_F(FieldOpsTest, InterfaceClock)
{
    const QDateTime time(QDate(2022, 5, 17), QTime(9, 3, 12));
    EXPECT_EQ(ModuleSets.SetInterfaceRtc(time, Port()), 0u);
    // Each of the three registers packs two time fields as one byte each. For example, 0x030C
    // holds the minutes (3) and the seconds (12).
    EXPECT_EQ(m_bus.values(m_bus.interfaceId(), BusArea::Holding, 0x0090, 3),
              (QList<uint16_t>{0x1605, 0x1109, 0x030C}));
    EXPECT_TRUE(LogOf("SET INTERFACE RTC").contains(QStringLiteral("RESULT: 0x00-0000")));

    // A single exception with code 2 makes the call return 0x0302 and log "RESULT: 0x01-0302".
    m_bus.addFault(BusFault(BusFaultKind::InnerException).prefix(Bytes({16, 0x00, 0x90})).with(2));
    EXPECT_EQ(ModuleSets.SetInterfaceRtc(time, Port()), 0x0302u);
    EXPECT_TRUE(logLines().contains(QStringLiteral("RESULT: 0x01-0302")));
}
