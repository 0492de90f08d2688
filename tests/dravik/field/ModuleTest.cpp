/*
 * Tests TModule and its model catalogue through ModuleFixture. It covers the text form of id
 * codes, item names from built-in and translated texts, rebuilding variables when a model is set,
 * default values, variables in use under given option values, measure limits, trigger and action
 * pairs, copying, and a module with no model. Modules are made by catalogue type with the
 * fixture's NewModule, and variables are reached by name through FindVariable. The one test that
 * installs a text source clears it again once its translated checks are done.
 */
#include "tests/dravik/field/ModuleFixture.h"

#include "shared/UiText.h"
#include "shared/UiTextHandler.h"

#include <memory>
#include <string>
#include <vector>

using namespace dravik;

namespace {

// Helpers for writing a variable, and for asking whether it is in use, by name.
class ModuleTest : public ModuleFixture {
protected:
    // Stores a value into the named variable. ASSERT_TRUE leaves only this helper, so a missing
    // name is reported, with the name, and the calling test goes on.
    static void Set(TModule& m, const char* name, double value)
    {
        TVariable* v = m.FindVariable(QString::fromLatin1(name));
        ASSERT_TRUE(v) << name;
        v->Store(value);
    }
    // Passes whatever FindVariable returns to IsVariableInUse, so an unknown name passes null.
    static bool InUse(const TModule& m, const char* name)
    {
        return m.IsVariableInUse(m.FindVariable(QString::fromLatin1(name)));
    }
};

} // namespace

// IdCodeToText prints the 64-bit code as sixteen upper-case hex digits in four dash-separated
// groups, keeping leading zeros.
TEST(DravikIdCode, Text)
{
    EXPECT_EQ(IdCodeToText(0x0011223344556677ull), QStringLiteral("0011-2233-4455-6677"));
    EXPECT_EQ(IdCodeToText(0), QStringLiteral("0000-0000-0000-0000"));
    EXPECT_EQ(IdCodeToText(0xFEDCBA9876543210ull), QStringLiteral("FEDC-BA98-7654-3210"));
}

// The English file names every nameable item of every model as the built-in texts do: the input module's alarms
// ("Alarm on Input 1") and the meters' ("Alarm 1") each have a text of their own in it.
TEST_F(ModuleTest, TheEnglishFileNamesEveryItemAsTheBuiltInTexts)
{
    // "type/setting: name" of every item of every model.
    const auto itemNames = [] {
        // Builds a fresh module of every catalogue model and records each setting as type, key and
        // value. The list therefore reflects whichever texts are in force when it runs.
        std::vector<std::string> names;
        for (int32_t i = 0; i < ModuleModels.Count(); ++i) {
            const TModuleModel* model = ModuleModels.GetModel(i);
            std::unique_ptr<TModule> m(NewModule(model->ModelType));
            for (const auto& [key, value] : m->Settings)
                names.push_back(QStringLiteral("%1/%2: %3").arg(model->ModelType).arg(key, value).toStdString());
        }
        return names;
    };
    // The first pass uses the built-in texts.
    const auto builtIn = itemNames();
    ASSERT_FALSE(builtIn.empty());
    // After the language file is loaded and selected, a second pass must give exactly the same
    // list.
    TUiTextHandler english(qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/languages"),
                           QStringLiteral("Dravik"), {.decodeLinesAtLoad = true});
    ASSERT_EQ(english.SelectLanguage(0x0409, false), 0);
    EXPECT_EQ(itemNames(), builtIn);
}

// SetModel on a module that already has that model rebuilds its variables and drops their stored
// values. It also renames item settings from the current texts, while settings that are not item
// names stay.
TEST_F(ModuleTest, SetModelTwiceRebuildsVariablesAndItemNames)
{
    SetUiTextSource([](const QString& section, const QString& key, const QString& defaultText) {
        return section == QLatin1String("Modules") && key == QLatin1String("Input2") ? QStringLiteral("Eingang 2")
                                                                                      : defaultText;
    });
    std::unique_ptr<TModule> m(NewModule(22));
    uint32_t count = 0;
    // GetVariableTable reports the row count for type 22 through its count argument, and the
    // module must hold one variable per row.
    GetVariableTable(22, count);
    ASSERT_EQ(m->Variables.size(), count);
    // A user tag and an unrelated setting, to see which of them survives SetModel.
    m->Settings[QStringLiteral("Input 1 Tag")] = QStringLiteral("Door");
    m->Settings[QStringLiteral("Note")] = QStringLiteral("kept");
    m->FindVariable(QStringLiteral("Options 1"))->Store(3);

    m->SetModel(ModuleModels.FindByType(22), false);
    EXPECT_EQ(m->Variables.size(), count);
    EXPECT_EQ(m->VariableMap.size(), count);
    // Each rebuilt variable points back to the module and can be found again through the name map.
    for (const auto& v : m->Variables) {
        EXPECT_EQ(v->Owner, m.get());
        EXPECT_EQ(m->FindVariable(v->GetName()), v.get());
    }
    EXPECT_FALSE(m->FindVariable(QStringLiteral("Options 1"))->Valid);  // values lost
    // The user tag returns to its default text, and Input 2's tag comes from the installed source.
    EXPECT_EQ(m->GetSetting(QStringLiteral("Input 1 Tag")), QStringLiteral("Input 1"));
    EXPECT_EQ(m->GetSetting(QStringLiteral("Input 2 Tag")), QStringLiteral("Eingang 2"));
    EXPECT_EQ(m->GetSetting(QStringLiteral("Event 3 Tag")), QStringLiteral("Alarm on Input 3"));
    EXPECT_EQ(m->GetSetting(QStringLiteral("Note")), QStringLiteral("kept"));
    // A setting that was never present reads as an empty string.
    EXPECT_EQ(m->GetSetting(QStringLiteral("Absent")), QString());
    SetUiTextSource({});

    // Another model: its own variables, divisors resolved; a gap name holds the last gap row.
    m->SetModel(ModuleModels.FindByType(35), false);
    EXPECT_EQ(m->FindVariable(QStringLiteral("Options 1")), nullptr);
    EXPECT_EQ(m->FindVariable(QStringLiteral("P"))->Divisor, m->FindVariable(QStringLiteral("3P factor")));
    EXPECT_EQ(m->FindVariable(QStringLiteral("Options"))->Divisor, nullptr);
    // Scanning in table order leaves lastGap at the final row named "-".
    TVariable* lastGap = nullptr;
    for (const auto& v : m->Variables)
        if (v->GetName() == QLatin1String("-"))
            lastGap = v.get();
    EXPECT_EQ(m->FindVariable(QStringLiteral("-")), lastGap);
}

// NewModule with true loads the model's defaults, so each listed variable is valid and holds the
// given value.
TEST_F(ModuleTest, DefaultValues)
{
    struct Case {
        int32_t type;
        const char* name;
        double value;
    };
    const Case cases[] = {
        {22, "Options 2", 0},     {22, "Alarm time 3", 1.0},    {30, "Map position 2", 0}, {30, "Time 1", 1.0},
        {30, "Delay 2", 0},       {31, "Options Close", 0},     {31, "Time Open", 1.0},    {32, "Time", 1.0},
        {33, "Contacts", 1},      {33, "Options 4", 0},         {37, "Contacts", 1},       {34, "Unit 3", 1},
        {34, "Weight 2", 1.0},    {35, "Options", 0x1100},      {49, "Options", 0x1100},   {36, "Options", 0x3300},
        {54, "Options", 0x3300},  {35, "Threshold Ev1", 1.0},   {50, "Hysteresis Ev1", 5.0}, {51, "Delay Ev1", 1},
        {52, "Options Ev1", 2},   {53, "Measure Ev1", 0},       {44, "CT Ratio", 50},      {44, "Options", 0x3300},
        {44, "Options Ev1", 2},   {1011, "Threshold Ev1", 1.0}, {1011, "Options Ev1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.name);
        std::unique_ptr<TModule> m(NewModule(c.type, true));
        const TVariable* v = m->FindVariable(QString::fromLatin1(c.name));
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->Valid);
        EXPECT_DOUBLE_EQ(v->GetFloat(), c.value);
    }
    // Types without defaults, and variables outside the table, stay not valid.
    for (int32_t type : {23, 46, 1000, 1010}) {
        std::unique_ptr<TModule> m(NewModule(type, true));
        for (const auto& v : m->Variables)
            EXPECT_FALSE(v->Valid) << type << " " << v->GetName().toStdString();
    }
    // Even with defaults loaded, a variable the table gives no default, such as the meter's I1,
    // stays not valid.
    std::unique_ptr<TModule> meter(NewModule(35, true));
    EXPECT_FALSE(meter->FindVariable(QStringLiteral("I1"))->Valid);
    // With false, no defaults are loaded at all.
    std::unique_ptr<TModule> plain(NewModule(35, false));
    EXPECT_FALSE(plain->FindVariable(QStringLiteral("Options"))->Valid);
}

// Whether a variable counts as in use depends on option values. With Options 2 at 2, Alarm time 2
// is in use, and at 0 it is not. With Options 1 at 0 or 0xFFFD, Alarm time 1 stays unused, while
// the option word itself stays in use.
TEST_F(ModuleTest, VariablesInUse)
{
    std::unique_ptr<TModule> inputs(NewModule(22));
    Set(*inputs, "Options 2", 2);
    Set(*inputs, "Options 1", 0);
    EXPECT_TRUE(InUse(*inputs, "Alarm time 2"));
    EXPECT_FALSE(InUse(*inputs, "Alarm time 1"));
    Set(*inputs, "Options 2", 0);
    EXPECT_FALSE(InUse(*inputs, "Alarm time 2"));
    Set(*inputs, "Options 1", 0xFFFD);
    EXPECT_FALSE(InUse(*inputs, "Alarm time 1"));
    EXPECT_TRUE(InUse(*inputs, "Options 1"));

    // With Options 1 at 0x4, Time 1 is unused, and with Options 2 at 0x9, Time 2 is in use.
    std::unique_ptr<TModule> outputs(NewModule(30));
    Set(*outputs, "Options 1", 0x4);
    Set(*outputs, "Options 2", 0x9);
    EXPECT_FALSE(InUse(*outputs, "Time 1"));
    EXPECT_TRUE(InUse(*outputs, "Time 2"));
    // For the breaker, Options Open at 0x2 leaves Time Open unused but Time Close in use.
    std::unique_ptr<TModule> breaker(NewModule(31));
    Set(*breaker, "Options Open", 0x2);
    EXPECT_FALSE(InUse(*breaker, "Time Open"));
    EXPECT_TRUE(InUse(*breaker, "Time Close"));

    // With Contacts at 2, Options 1 and 2 are in use and Options 3 and 4 are not.
    std::unique_ptr<TModule> contacts(NewModule(33));
    Set(*contacts, "Contacts", 2);
    EXPECT_TRUE(InUse(*contacts, "Options 1"));
    EXPECT_TRUE(InUse(*contacts, "Options 2"));
    EXPECT_FALSE(InUse(*contacts, "Options 3"));
    EXPECT_FALSE(InUse(*contacts, "Options 4"));

    // For each of these meter types, Measure Ev1 at 0x8000 makes the event's threshold and options
    // unused. At 3, its hysteresis and delay are in use. The Options word stays in use either way.
    for (int32_t type : {35, 44, 54}) {
        std::unique_ptr<TModule> meter(NewModule(type));
        Set(*meter, "Measure Ev1", 0x8000);
        EXPECT_FALSE(InUse(*meter, "Threshold Ev1"));
        EXPECT_FALSE(InUse(*meter, "Options Ev1"));
        EXPECT_TRUE(InUse(*meter, "Options"));
        Set(*meter, "Measure Ev1", 3);
        EXPECT_TRUE(InUse(*meter, "Hysteresis Ev1"));
        EXPECT_TRUE(InUse(*meter, "Delay Ev1"));
    }
}

// GetMeasureLimits writes minimum and maximum only for a measure the model knows, and returns
// whether it did. Names are case-sensitive, so "i1" is unknown.
TEST_F(ModuleTest, MeasureLimits)
{
    struct Case {
        int32_t type;
        const char* measure;
        bool known;
        double minimum, maximum;
    };
    const Case cases[] = {
        {50, "I2", true, 0, 150},   {50, "I", true, 0, 450},     {50, "P", true, -132, 132}, {50, "P3", true, -44, 44},
        {50, "S1", true, 0, 44},    {50, "V1", true, 0, 289},    {50, "U12", true, 0, 500},  {50, "f", true, 45, 65},
        {50, "PF", true, -1, 1},    {50, "IN", false, 0, 0},     {50, "I12", false, 0, 0},   {50, "i1", false, 0, 0},
        {44, "I1", true, 0, 7500},  {35, "S", true, 0, 66},      {22, "I1", false, 0, 0},    {22, "V2", true, 0, 289},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.measure);
        std::unique_ptr<TModule> m(NewModule(c.type));
        // Sentinels that show whether the outputs were written: an unknown measure must leave -99
        // and 99 untouched.
        double minimum = -99, maximum = 99;
        EXPECT_EQ(m->GetMeasureLimits(QString::fromLatin1(c.measure), minimum, maximum), c.known);
        EXPECT_EQ(minimum, c.known ? c.minimum : -99);
        EXPECT_EQ(maximum, c.known ? c.maximum : 99);
    }
}

TEST_F(ModuleTest, TriggerAndActionPairs)
{
    struct Case {
        int32_t trigger;  // 0: no module
        int32_t action;   // 0: no module
        bool canTrigger, canBeTriggered;
    };
    const Case cases[] = {
        {35, 0, true, false},   // the flag words decide without a partner
        {0, 35, false, false},  // (CanBeTriggeredBy of the type-35 module)
        {0, 31, false, true},
        {22, 31, true, true},   {22, 35, false, false}, {22, 33, true, true},  {33, 30, true, true},
        {33, 22, false, false},  {35, 22, true, true},   {1011, 22, true, true}, {23, 22, true, false},
        {23, 33, true, true},   {46, 33, true, true},   {34, 33, false, false},  {35, 30, true, true},
        {26, 30, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trigger << " -> " << c.action);
        // A zero type means no module, so the call on the other side gets a null partner.
        std::unique_ptr<TModule> trigger(c.trigger ? NewModule(c.trigger) : nullptr);
        std::unique_ptr<TModule> action(c.action ? NewModule(c.action) : nullptr);
        if (trigger) {
            EXPECT_EQ(trigger->CanTrigger(action.get(), false), c.canTrigger);
        }
        if (action) {
            EXPECT_EQ(action->CanBeTriggeredBy(trigger.get(), false), c.canBeTriggered);
        }
    }

    // Two contact modules: free map positions allow the pair, a known one only with force or offline.
    std::unique_ptr<TModule> a(NewModule(33));
    std::unique_ptr<TModule> b(NewModule(33));
    // Between two contact modules with free map positions, a may trigger b, but b accepts being
    // triggered by a only with force.
    EXPECT_TRUE(a->CanTrigger(b.get(), false));
    EXPECT_FALSE(b->CanBeTriggeredBy(a.get(), false));
    EXPECT_TRUE(b->CanBeTriggeredBy(a.get(), true));
    // After 0x8000 is stored in a's close map position and b's open one, a may trigger b only with
    // force, while b accepts a without it.
    a->FindVariable(QStringLiteral("Map position Close"))->Store(0x8000);
    b->FindVariable(QStringLiteral("Map position Open"))->Store(0x8000);
    EXPECT_FALSE(a->CanTrigger(b.get(), false));
    EXPECT_TRUE(a->CanTrigger(b.get(), true));
    EXPECT_TRUE(b->CanBeTriggeredBy(a.get(), false));
    std::unique_ptr<TModule> c(NewModule(33));
    // OfflineEditing is a global switch. With it on, a fresh module c is refused as a trigger of b
    // but accepted as triggered by b.
    OfflineEditing = true;
    EXPECT_FALSE(c->CanTrigger(b.get(), false));
    EXPECT_TRUE(c->CanBeTriggeredBy(b.get(), false));
}

// Copying a module keeps its name, model, stored values and item-name settings. It resets the id
// code, configuration, static address, owner, comm state, poll mask, LED state, links and queued
// requests.
TEST_F(ModuleTest, CopyKeepsNameModelValuesAndItemNames)
{
    TModuleSet* set = AddSet(QStringLiteral("G"), 12, {35, 31});
    TModule* source = set->Modules[0];
    source->Name = QStringLiteral("Main meter");
    source->IdCode = 0x1234;
    source->Configuration = 5;
    source->StaticAddress = 7;
    source->CommState = 2;
    source->PollMask = 0x100;
    source->LedState = true;
    source->Settings[QStringLiteral("Event 2 Tag")] = QStringLiteral("Overload");
    // This setting is not an item name, and the copy must drop it.
    source->Settings[QStringLiteral("Not an item")] = QStringLiteral("x");
    source->FindVariable(QStringLiteral("Options"))->Store(0x3300);
    source->FindVariable(QStringLiteral("Threshold Ev1"))->Store(12.5);
    source->Requests.Push(ecLedOn);
    // An aggregate-initialised link gives the source a link that the copy must not inherit.
    auto* link = new TModulesLink{source, set->Modules[1], 1, 1, 0x500D, 1, 0};
    ModuleSets.AddLink(link);

    TModule copy(*source);
    EXPECT_EQ(copy.Name, QStringLiteral("Main meter"));
    EXPECT_EQ(copy.Model, source->Model);
    EXPECT_EQ(copy.IdCode, 0u);
    EXPECT_EQ(copy.Configuration, 0);
    EXPECT_EQ(copy.StaticAddress, 0);
    EXPECT_EQ(copy.Owner, nullptr);
    EXPECT_EQ(copy.CommState, 0);
    EXPECT_EQ(copy.PollMask, 0u);
    EXPECT_FALSE(copy.LedState);
    EXPECT_TRUE(copy.Links.empty());
    EXPECT_TRUE(copy.Requests.Empty());
    EXPECT_EQ(copy.FindVariable(QStringLiteral("Options"))->GetUInt(), 0x3300u);
    EXPECT_TRUE(copy.FindVariable(QStringLiteral("Options"))->Valid);
    EXPECT_EQ(copy.FindVariable(QStringLiteral("Threshold Ev1"))->GetFloat(), 12.5);
    // A variable that was never stored stays not valid in the copy.
    EXPECT_FALSE(copy.FindVariable(QStringLiteral("Options Ev1"))->Valid);
    // Variables are copied into new objects rather than shared with the source.
    EXPECT_NE(copy.FindVariable(QStringLiteral("Options")), source->FindVariable(QStringLiteral("Options")));
    EXPECT_EQ(copy.GetSetting(QStringLiteral("Event 2 Tag")), QStringLiteral("Overload"));
    EXPECT_EQ(copy.GetSetting(QStringLiteral("Not an item")), QString());
}

TEST_F(ModuleTest, ModuleWithoutModel)
{
    // A module with no model has no variables, type 0 and object code 0, and reports no measure
    // limits. It is refused as trigger or action even with force, and it takes its group address
    // from its owning set, or 0 without one.
    TModuleSet* set = AddSet(QStringLiteral("G"), 9);
    auto* m = new TModule;
    m->Name = QStringLiteral("Unknown unit");
    set->AddModule(m);
    TModule empty;
    double minimum = 1, maximum = 2;
    EXPECT_TRUE(m->Variables.empty());
    EXPECT_EQ(m->GetName(), QStringLiteral("Unknown unit"));
    EXPECT_EQ(empty.GetName(), QString());
    EXPECT_EQ(m->GetObjectCode(), 0);
    EXPECT_EQ(m->ModelType(), 0);
    EXPECT_EQ(m->GetGroupAddress(), 9);
    EXPECT_EQ(empty.GetGroupAddress(), 0);
    EXPECT_EQ(m->FindVariable(QStringLiteral("Options")), nullptr);
    EXPECT_FALSE(m->IsVariableInUse(nullptr));
    EXPECT_FALSE(m->GetMeasureLimits(QStringLiteral("I1"), minimum, maximum));
    EXPECT_EQ(minimum, 1);
    std::unique_ptr<TModule> meter(NewModule(35));
    EXPECT_FALSE(m->CanTrigger(nullptr, true));
    EXPECT_FALSE(m->CanBeTriggeredBy(meter.get(), true));
    EXPECT_FALSE(meter->CanBeTriggeredBy(m, false));  // a partner without a model: the flag words
    EXPECT_TRUE(meter->CanTrigger(m, false));
    // With no variables, WriteSavedVariables(nullptr) succeeds.
    EXPECT_TRUE(m->WriteSavedVariables(nullptr));
    // FindModuleByModel(nullptr) matches the module whose model is null.
    EXPECT_EQ(set->FindModuleByModel(nullptr), m);
    EXPECT_FALSE(set->HasFunction(3, 0xFFFFFFFF));

    // A model gives the display name when the user gave none.
    std::unique_ptr<TModule> named(NewModule(35));
    EXPECT_EQ(named->GetName(), QStringLiteral("Type 35"));
    EXPECT_EQ(named->GetObjectCode(), 0x1023);
}
