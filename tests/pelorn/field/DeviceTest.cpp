/*
 * Tests `TDevice` directly, with no loop and no line. It covers address texts and sorting, default
 * names taken from the UI text source, how `Create` picks the family class, table and settings
 * from a model's object code, and exact name lookup. It also covers the family rules that
 * `VariableRead` applies after a variable decodes its bytes. Models come from `FindModelSpec`, and
 * each device keeps a pointer to its model, so the model must outlive the device. `Read` repeats
 * one step of the variables loop: decode, then rules, then result.
 */
#include "pelorn/field/Device.h"
#include "pelorn/field/DeviceFamilies.h"
#include "pelorn/field/DeviceTables.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"

#include "shared/UiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace pelorn;

namespace {

// The name is the object code in hex, 4 wide, so 0x7000 gives "Model 7000". `Spec` is null for a
// code the specs lack, such as 0x7F00.
TModel ModelOf(uint16_t objectCode)
{
    TModel m;
    m.Name = QStringLiteral("Model %1").arg(objectCode, 4, 16);
    m.ObjectCode = objectCode;
    m.Spec = FindModelSpec(objectCode);
    return m;
}

// Creates a device with no M-Bus primary or secondary address and part 0. The `unique_ptr` owns
// it; the model does not.
std::unique_ptr<TDevice> Make(TModel& model, uint8_t modbus = 1, const QString& name = QStringLiteral("d"))
{
    return std::unique_ptr<TDevice>(TDevice::Create(name, &model, modbus, 0, 0, 0));
}

// One read of a variable as the variables loop does it: decode, the family's rules, the result.
void Read(TDevice& device, const char16_t* name, const std::vector<uint8_t>& bytes)
{
    // A failed assertion here only leaves this helper; the calling test goes on.
    TVariable* v = device.GetVariable(QString::fromUtf16(name));
    ASSERT_NE(v, nullptr) << QString::fromUtf16(name).toStdString();
    // Kept alive across decode, rules and result, for this one variable.
    TVariable::TUpdate update(*v);
    ASSERT_TRUE(v->Decode(bytes.data(), int(bytes.size())));
    // The rules may change variables other than the one read. For example, reading "*KTA" sets
    // "KTA".
    device.VariableRead(v);
    v->SetReadResult(0);
}

// The array ends at -1, which is not copied.
std::vector<int32_t> Times(const TDevice& d)
{
    std::vector<int32_t> out;
    for (const int32_t* t = d.GetPowerIntegrationTimes(); *t != -1; ++t)
        out.push_back(*t);
    return out;
}

// Replaces the UI text source for its lifetime. Only Configuration / DefaultDeviceName answers
// with `text`; every other key gets its default. The destructor clears the source.
class UiTextOverride {
public:
    explicit UiTextOverride(const QString& text)
    {
        SetUiTextSource([text](const QString& section, const QString& key, const QString& def) {
            return section == u"Configuration" && key == u"DefaultDeviceName" ? text : def;
        });
    }
    ~UiTextOverride() { SetUiTextSource({}); }
};

} // namespace

// With no primary address the Modbus address is shown and the part never is. A primary of 253
// shows the secondary address as 8 hex digits, with any part after a dash. Otherwise the primary
// is shown: 9, 7, part 2 gives "7-2", and padding fills it to three digits as "007-2".
TEST(PelornDeviceAddress, TextsByAddressKindPartAndPadding)
{
    struct Case {
        uint8_t modbus, primary;
        uint32_t secondary;
        int32_t part;
        const char* plain;
        const char* padded;
    };
    const Case cases[] = {
        {5, 0, 0, 0, "5", "005"},
        {5, 0, 0, 2, "5", "005"},  // Modbus addresses never show the part
        {247, 0, 0, 0, "247", "247"},
        {9, 7, 0, 0, "7", "007"},
        {9, 7, 0, 2, "7-2", "007-2"},
        {253, 253, 0x1234, 0, "00001234", "00001234"},
        {254, 253, 0x1234, 1, "00001234-1", "00001234-1"},
        {253, 253, 0xFFFFFFFFu, 0, "FFFFFFFF", "FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padded);
        EXPECT_EQ(FormatDeviceAddress(c.modbus, c.primary, c.secondary, c.part, false), QString::fromLatin1(c.plain));
        EXPECT_EQ(FormatDeviceAddress(c.modbus, c.primary, c.secondary, c.part, true), QString::fromLatin1(c.padded));
    }
    TModel model = ModelOf(0x7114);
    const std::unique_ptr<TDevice> d(TDevice::Create(QStringLiteral("x"), &model, 9, 7, 0, 2));
    EXPECT_EQ(d->GetAddressText(true), QStringLiteral("007-2"));
    // The unit id stays the Modbus address, 9, even though the text shows primary 7.
    EXPECT_EQ(d->GetUnitId(), 9);
}

// Padded texts sort as "002" < "007-1" < "007-2" < "010" < "100". Sorting them as text therefore
// also puts them in numeric order.
TEST(PelornDeviceAddress, DevicesSortByPaddedAddress)
{
    TModel parvik = ModelOf(0x7000);
    TModel lumaro = ModelOf(0x7114);
    std::vector<std::unique_ptr<TDevice>> owned;
    const auto add = [&](TModel& m, uint8_t modbus, uint8_t primary, int32_t part) {
        owned.emplace_back(TDevice::Create(QString(), &m, modbus, primary, 0, part));
        return owned.back().get();
    };
    TDevice* d100 = add(parvik, 100, 0, 0);
    TDevice* d2 = add(parvik, 2, 0, 0);
    TDevice* d10 = add(parvik, 10, 0, 0);
    TDevice* m7p2 = add(lumaro, 9, 7, 2);
    TDevice* m7p1 = add(lumaro, 8, 7, 1);
    std::vector<TDevice*> list = {d100, m7p2, d2, m7p1, d10};
    // `CompareDevicesByAddress` returns -1, 0 or 1, so `< 0` gives the strict ordering `std::sort`
    // needs.
    std::sort(list.begin(), list.end(),
              [](const TDevice* a, const TDevice* b) { return CompareDevicesByAddress(a, b) < 0; });
    EXPECT_EQ(list, (std::vector<TDevice*>{d2, m7p1, m7p2, d10, d100}));
    EXPECT_EQ(CompareDevicesByAddress(d2, d2), 0);
    EXPECT_EQ(CompareDevicesByAddress(d100, d10), 1);
    EXPECT_EQ(CompareDevicesByAddress(d10, d100), -1);
}

// An empty name takes the default with the Modbus address: "Device #17". The text in force at
// creation is used, so "Zähler %s" gives "Zähler 17", and the name stays after the override ends.
TEST(PelornDeviceName, DefaultNameInTheLanguageOfCreation)
{
    TModel model = ModelOf(0x7000);
    EXPECT_EQ(Make(model, 17, QString())->Name, QStringLiteral("Device #17"));
    EXPECT_EQ(Make(model, 7, QString())->Name, QStringLiteral("Device #7"));
    EXPECT_EQ(Make(model, 17, QStringLiteral("Feeder 2"))->Name, QStringLiteral("Feeder 2"));

    std::unique_ptr<TDevice> translated;
    {
        UiTextOverride text(QStringLiteral("Zähler %s"));
        translated = Make(model, 17, QString());
    }
    EXPECT_EQ(translated->Name, QStringLiteral("Zähler 17"));  // kept after the language changes
    // A translation that does not fit the address text falls back to the English default.
    UiTextOverride bad(QStringLiteral("Meter %d"));
    EXPECT_EQ(Make(model, 17, QString())->Name, QStringLiteral("Device #17"));
}

TEST(PelornDeviceName, ModelNameAndIdCode)
{
    TModel model = ModelOf(0x7100);
    const std::unique_ptr<TDevice> d = Make(model);
    // With no product name, the model's catalogue name is returned; once `ProductName` is set,
    // that is returned instead.
    EXPECT_EQ(d->GetModelName(), model.Name);
    d->ProductName = QStringLiteral("AB-1234");
    EXPECT_EQ(d->GetModelName(), QStringLiteral("AB-1234"));
    // The 32-bit code is printed as two 4-digit hex halves with a dash.
    EXPECT_EQ(FormatIdCode(0x0001ABCD), QStringLiteral("0001-ABCD"));
    EXPECT_EQ(FormatIdCode(0xFFFF0000), QStringLiteral("FFFF-0000"));
}

// For each of the four family models, `Create` must build that family's class and one variable per
// table row, in table order, pointing at its spec. Of these, only the standard Lumaro keeps the
// part, 2; the others store 0. It also adds a 3-minute integration time and a 99.99 MW threshold
// limit.
TEST(PelornDeviceCreate, FamilyClassTableAndSettingsByModel)
{
    struct Case {
        uint16_t objectCode;
        bool (*isFamily)(const TDevice*);
        const TVariableSpec* table;
        int rows;
        int32_t storedPart;  // of part 2
        std::vector<int32_t> times;
        float thresholdMax;
        const char* thresholdUnit;
    };
    const std::vector<int32_t> common = {5, 8, 10, 15, 20, 30, 60};
    const Case cases[] = {
        {0x7000, [](const TDevice* d) { return dynamic_cast<const TDeviceParvik3ph*>(d) != nullptr; },
         Parvik3phTable, 100, 0, common, 50.0f, "%"},
        {0x700D, [](const TDevice* d) { return dynamic_cast<const TDeviceParvik1ph*>(d) != nullptr; },
         Parvik1phTable, 52, 0, common, 50.0f, "%"},
        {0x7100, [](const TDevice* d) { return dynamic_cast<const TDeviceLumaroBasic*>(d) != nullptr; },
         LumaroBasicTable, 74, 0, common, 50.0f, "%"},
        {0x7114, [](const TDevice* d) { return dynamic_cast<const TDeviceLumaroStandard*>(d) != nullptr; },
         LumaroStandardTable, 161, 2, {3, 5, 8, 10, 15, 20, 30, 60}, 99.99f, "MW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectCode);
        TModel model = ModelOf(c.objectCode);
        ASSERT_NE(model.Spec, nullptr);
        const std::unique_ptr<TDevice> d(TDevice::Create(QStringLiteral("n"), &model, 3, 4, 5, 2));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(c.isFamily(d.get()));
        EXPECT_EQ(d->Model, &model);
        EXPECT_EQ(d->Part, c.storedPart);
        EXPECT_EQ(d->ModbusAddress, 3);
        EXPECT_EQ(d->MBusPrimaryAddress, 4);
        EXPECT_EQ(d->MBusSecondaryAddress, 5u);
        EXPECT_EQ(d->PollFlags.load(), 0u);
        EXPECT_EQ(d->CommStatus.load(), 0);
        EXPECT_EQ(d->OpenFlag.load(), 0);
        EXPECT_EQ(d->IdCode, 0u);
        EXPECT_TRUE(d->ProductName.isEmpty());
        // Checked before the loop below indexes `Variables`.
        ASSERT_EQ(int(d->Variables.size()), c.rows);
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(d->Variables[i]->Spec, &c.table[i]) << i;
            EXPECT_EQ(d->Variables[i]->Device, d.get()) << i;
        }
        EXPECT_EQ(Times(*d), c.times);
        EXPECT_EQ(d->GetRunHoursThresholdMax(), c.thresholdMax);
        EXPECT_EQ(d->GetRunHoursThresholdUnit(), QString::fromLatin1(c.thresholdUnit));
    }
}

// Creation fails when there is no model, when the model has no spec, or when the spec's family is
// -1 or 4.
TEST(PelornDeviceCreate, NoDeviceWithoutAUsableSpec)
{
    EXPECT_EQ(TDevice::Create(QStringLiteral("n"), nullptr, 1, 0, 0, 0), nullptr);
    TModel withoutSpec = ModelOf(0x7F00);
    ASSERT_EQ(withoutSpec.Spec, nullptr);
    EXPECT_EQ(TDevice::Create(QStringLiteral("n"), &withoutSpec, 1, 0, 0, 0), nullptr);
    for (int32_t family : {-1, 4}) {
        // A copy of the spec, so the catalogue's own entry stays unchanged. The model points at
        // this local, which lives until the end of the iteration.
        TModelSpec spec = *FindModelSpec(0x7000);
        spec.Family = family;
        TModel model = ModelOf(0x7000);
        model.Spec = &spec;
        EXPECT_EQ(TDevice::Create(QStringLiteral("n"), &model, 1, 0, 0, 0), nullptr) << family;
    }
}

// Lookup is exact: case and trailing spaces count, and a name missing from this family's table
// gives null. Of the repeated "-" rows, the map holds the last one.
TEST(PelornDeviceVariables, NameMapIsExactAndKeepsTheLaterPlaceholder)
{
    TModel model = ModelOf(0x7000);
    const std::unique_ptr<TDevice> d = Make(model);
    const auto last = std::find_if(d->Variables.rbegin(), d->Variables.rend(),
                                   [](const auto& v) { return v->Name() == u"-"; });
    ASSERT_NE(last, d->Variables.rend());
    EXPECT_EQ(d->GetVariable(QStringLiteral("-")), last->get());
    ASSERT_NE(d->GetVariable(QStringLiteral("Connection")), nullptr);
    EXPECT_EQ(d->GetVariable(QStringLiteral("Connection"))->Spec->Register, 0x5000);
    EXPECT_EQ(d->GetVariable(QStringLiteral("connection")), nullptr);
    EXPECT_EQ(d->GetVariable(QStringLiteral("Connection ")), nullptr);
    EXPECT_EQ(d->GetVariable(QStringLiteral("Es")), nullptr);  // only the standard Lumaro has it
    EXPECT_NE(d->GetVariable(QStringLiteral("PF±")), nullptr);
}

TEST(PelornDeviceRules, SinglePhaseMeterReportsItsConnection)
{
    struct Case {
        std::vector<uint8_t> registers;
        bool valid;
        uint32_t value;
    };
    // Every high byte below is replaced by 0x11 when zero and kept otherwise, as 0x0005 → 0x1105
    // and 0x3105 → 0x3105 show. 0x8000 reads as not available, so the variable stays invalid at 0.
    const Case cases[] = {
        {{0x00, 0x05}, true, 0x1105},
        {{0x00, 0x00}, true, 0x1100},
        {{0x31, 0x05}, true, 0x3105},
        {{0x80, 0x00}, false, 0},  // not available: left alone
    };
    for (const Case& c : cases) {
        TModel model = ModelOf(0x700D);
        const std::unique_ptr<TDevice> d = Make(model);
        Read(*d, u"Connection", c.registers);
        const TVariable* v = d->GetVariable(QStringLiteral("Connection"));
        EXPECT_EQ(v->IsValid(), c.valid) << c.value;
        EXPECT_EQ(v->GetUInt(), c.value);
    }
}

// Each case starts a fresh three-phase device. A connection of 0x31xx, 0x32xx or 0x33xx makes
// per-phase P, Q, S and V not valid, while line voltages and totals stay valid. 0x1100 makes the
// line voltages not valid instead. An external input with bit 0x40 set makes the tariff energies
// "T1" and "T2" not valid, but not "Part", "(sec)" or the totals.
TEST(PelornDeviceRules, ThreePhaseAvailabilityByConnectionAndExternalInput)
{
    struct Case {
        std::optional<uint16_t> connection;  // none: never read
        std::optional<uint16_t> extInput;
        const char16_t* name;
        bool valid;
    };
    const Case cases[] = {
        {0x3105, {}, u"P1", false}, {0x3105, {}, u"Q3", false}, {0x3105, {}, u"S2", false},
        {0x3105, {}, u"V1", false}, {0x3105, {}, u"U12", true}, {0x3105, {}, u"P", true},
        {0x3205, {}, u"Q2", false}, {0x3305, {}, u"V3", false},
        {0x1100, {}, u"U23", false}, {0x1100, {}, u"V2", true}, {0x1100, {}, u"P3", true},
        {0x4100, {}, u"S1", true}, {0x4100, {}, u"U31", true}, {0x4300, {}, u"V1", true},
        {0x8000, {}, u"P1", true},  // a connection not available decides nothing
        {{}, {}, u"P1", true},
        {{}, 0x0040, u"Ea+ T1", false}, {{}, 0x0040, u"Er- T2", false}, {{}, 0x00C1, u"Ea- T2", false},
        {{}, 0x0040, u"Ea+ Part", true}, {{}, 0x0040, u"Ea+ T1 (sec)", true}, {{}, 0x0040, u"Ea+", true},
        {{}, 0x0001, u"Ea+ T1", true}, {{}, 0x8000, u"Ea+ T1", true}, {{}, {}, u"Er+ T1", true},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(::testing::Message() << name.toStdString() << " connection " << c.connection.value_or(0)
                                          << " ext " << c.extInput.value_or(0));
        TModel model = ModelOf(0x7006);
        const std::unique_ptr<TDevice> d = Make(model);
        if (c.connection)
            Read(*d, u"Connection", {uint8_t(*c.connection >> 8), uint8_t(*c.connection)});
        if (c.extInput)
            Read(*d, u"Ext input Cfg", {uint8_t(*c.extInput >> 8), uint8_t(*c.extInput)});
        const TVariable* v = d->GetVariable(name);
        ASSERT_NE(v, nullptr);
        // A 4-byte variable reads 0x00003039 and a 2-byte one 0x3039, both 12345, so a kept value
        // is never 0.
        if (v->GetByteSize() == 4)
            Read(*d, c.name, {0x00, 0x00, 0x30, 0x39});
        else
            Read(*d, c.name, {0x30, 0x39});
        EXPECT_EQ(v->IsValid(), c.valid);
        EXPECT_NE(v->GetFloat(), 0.0) << "the value just read stays";
        EXPECT_EQ(v->GetState().ReadStatus, 1);
    }
}

TEST(PelornDeviceRules, RatiosFollowTheCurrentInputKind)
{
    struct Case {
        uint16_t objectCode;  // kind: 0x7000 0, 0x7006 1, 0x7100 2, 0x7102 3
        uint32_t kta;
        double ktv;
    };
    const Case cases[] = {{0x7000, 1, 1.0}, {0x7006, 5, 2.5}, {0x7100, 1, 1.0}, {0x7102, 5, 1.0},
                          {0x700D, 1, 1.0}, {0x7114, 5, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectCode);
        TModel model = ModelOf(c.objectCode);
        const std::unique_ptr<TDevice> d = Make(model);
        TVariable* kta = d->GetVariable(QStringLiteral("KTA"));
        TVariable* ktv = d->GetVariable(QStringLiteral("KTV"));
        ASSERT_TRUE(kta && ktv);
        EXPECT_FALSE(kta->IsValid());
        Read(*d, u"*KTA", {0x00, 0x05});
        Read(*d, u"*KTV", {0x00, 0xFA});  // 2.50
        EXPECT_TRUE(kta->IsValid());
        EXPECT_EQ(kta->GetUInt(), c.kta);
        EXPECT_TRUE(ktv->IsValid());
        EXPECT_DOUBLE_EQ(ktv->GetFloat(), c.ktv);
        // A ratio the meter does not report makes the derived one not available.
        Read(*d, u"*KTA", {0x80, 0x00});
        EXPECT_FALSE(kta->IsValid());
        EXPECT_TRUE(ktv->IsValid());
        Read(*d, u"*KTV", {0x80, 0x00});
        EXPECT_FALSE(ktv->IsValid());
    }
}

// Reading other rows of the same device, even one marked not available (0x80000000), leaves "KTA"
// at 5 and valid. "KTV" stays not valid because "*KTV" was never read.
TEST(PelornDeviceRules, OtherVariablesLeaveTheRatiosAlone)
{
    TModel model = ModelOf(0x7006);
    const std::unique_ptr<TDevice> d = Make(model);
    Read(*d, u"*KTA", {0x00, 0x05});
    Read(*d, u"I1", {0x80, 0x00, 0x00, 0x00});
    Read(*d, u"MD calc settings", {0x00, 0x00, 0x00, 0x0F});
    EXPECT_EQ(d->GetVariable(QStringLiteral("KTA"))->GetUInt(), 5u);
    EXPECT_TRUE(d->GetVariable(QStringLiteral("KTA"))->IsValid());
    EXPECT_FALSE(d->GetVariable(QStringLiteral("KTV"))->IsValid());
}
