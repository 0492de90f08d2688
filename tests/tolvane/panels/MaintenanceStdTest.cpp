/*
 * Tests the standard maintenance panel (TMaintenanceStdForm) against simulated devices of each
 * model family. StdPanel builds the shell, the database, the forms and the models, then looks up
 * gateway "G". Its helpers create Tevra module sets, which are identified from a Modbus
 * configuration served by the gateway simulator, and pulse-concentrator counters. Other helpers
 * write variable values and read back label texts, tab-tree levels and the active leaf. Tests show
 * a device, either by message or through ShowDevice, then select leaves and check what the panel
 * shows, the device's poll focus mask and the panel's refresh. StdPanelTexts writes a language
 * file before the context exists, and StdPanelOnTheWire runs the gateway's communication thread
 * and inspects the simulator's request log.
 */
#include "tests/tolvane/shell/ShellFixture.h"
#include "tests/support/RefreshUntil.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/ModbusSlaveImage.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/field/Variable.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/panels/Mnt_Std.h"
#include "tolvane/shell/Messages.h"

#include <QLabel>

#include <map>

using namespace tolvane;

namespace {

// Writes a QString to the stream as quoted UTF-8 text, so failed QString expectations print
// readable values.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Module codes of a set: breaker state, position, contactor state with its command, breaker commands, generic
// outputs, generic inputs, pulse counters.
constexpr uint16_t kBreakerState = 0x4202, kPosition = 0x4203, kContactor = 0x420F, kBreakerCommand = 0x420B,
                   kOutputs = 0x420A, kInputs = 0x4201, kPulses = 0x5001;
// Unit address of the interface module. It is the first record of every served configuration, with
// module code 0x4000, and Tevra sets it as option 1 of every set.
constexpr uint8_t kInterface = 1;

// The maintenance page with the standard panel over devices of the real families.
class StdPanel : public ShellFixture {
protected:
    // Model ids, each equal to the first field of a model line in LoadModels. The harmonics test
    // passes the literal 3, which is kKelm40.
    static constexpr int32_t kTevra = 50, kHarvu3 = 30, kTovik = 32, kSulv3 = 31, kKelm40 = 3, kConcentrator = 20;
    // Counter models, passed to CreateSensor as the meter model of a pulse-concentrator channel;
    // they match the 901 and 902 model lines.
    static constexpr int32_t kGasCounter = 901, kWaterCounter = 902;

    // The database and forms must exist before the page and panel are created on the main form.
    // The models are loaded after the forms because they are linked to them, and the gateway every
    // helper uses is looked up before the window is shown.
    void SetUp() override
    {
        ShellFixture::SetUp();
        OpenDatabase();
        CreateForms();
        page = CreateForm<TMaintenanceForm>(*mainForm);
        panel = CreateForm<TMaintenanceStdForm>(*mainForm);
        LoadModels();
        gateway = Plant().Gateway(QStringLiteral("G"));
        ShowMainWindow();
    }
    // Each line is one semicolon-separated model record, and its first field is the model id that
    // Plant().Device and CreateSensor take.
    static void LoadModels()
    {
        TPlant::LoadModelsLinkedToForms(QStringLiteral("50;50;Tevra module set;Tevra;Std;;0;0;0;1;2\n"
                                                       "32;32;Tovik;Tovik;Std;;0;0;0;1;1\n"
                                                       "30;30;Harvu 3;Harvu3;Std;;0;0;0;1;1\n"
                                                       "31;31;Sulv 3;Sulv3;Std;;0;0;0;1;1\n"
                                                       "3;2;Kelm 40;Kelm40;Std;;0;0;0;1;0\n"
                                                       "20;20;Pulse concentrator;QuentaMivo2;;;0;0;1;8;0\n"
                                                       "901;0;Gas meter;GasMeter;Std;;1\n"
                                                       "902;0;Water meter;WaterMeter;Std;;2\n"));
    }
    // Stops every gateway, including any whose communication a test started, before the base
    // fixture tears the shell down.
    void TearDown() override
    {
        app->Gateways.StopAll();
        ShellFixture::TearDown();
    }

    // A module set identified with the modules of codes; the interface's configuration that the simulator serves
    // holds the modules of every set made so far.
    TSensorTevra* Tevra(const char* name, uint8_t unit, std::initializer_list<uint16_t> codes)
    {
        // Builds one 8-byte configuration record: two fixed bytes, the unit address, 1, the module
        // code high then low, and two zero bytes. For example, unit 5 with code 0x4202 gives 10 20
        // 05 01 42 02 00 00.
        const auto record = [](int address, uint16_t code) {
            const char r[] = {0x10, 0x20, char(address), 1, char(code >> 8), char(code & 0xFF), 0, 0};
            return QByteArray(r, sizeof r);
        };
        // The interface record is written only once, and each call appends its records. The
        // configuration served after the second set therefore holds the interface and both sets'
        // modules.
        if (m_configuration.isEmpty())
            m_configuration = record(kInterface, 0x4000);
        for (uint16_t code : codes)
            m_configuration += record(unit, code);
        auto* set = dynamic_cast<TSensorTevra*>(Plant().Device(gateway, QString::fromLatin1(name), kTevra, unit));
        EXPECT_NE(set, nullptr);
        // Option 1 ties the set to the interface unit, whose configuration the simulator serves.
        set->SetOption(1, kInterface);
        // The same bytes go to the simulator and to CheckSet, so the served configuration and the
        // identification agree. addUnit makes the simulator answer requests for this unit.
        const QByteArray data = m_configuration;
        Plant().Modbus(gateway).setConfiguration(kInterface, data);
        Plant().Modbus(gateway).addUnit(unit);
        // CheckSet is given the whole configuration, including other sets' records, and must
        // return 1 for this set.
        EXPECT_EQ(set->CheckSet(reinterpret_cast<const uint8_t*>(data.constData()), int(data.size())), 1);
        return set;
    }

    // A gas or water meter on the first channel of a pulse concentrator.
    TSensor* Counter(const char* name, int32_t counterModel, uint8_t unit)
    {
        // Creates a sensor of the concentrator model on channel 1, carrying the gas or water
        // counter model.
        std::unique_ptr<TSensor> device(CreateSensor(QString::fromLatin1(name), unit, kConcentrator, -1, 1,
                                                     counterModel));
        EXPECT_NE(device, nullptr);
        // The raw pointer is taken before InsertSensor receives the owning pointer. An empty error
        // string from the insert means the sensor was added.
        TSensor* kept = device.get();
        EXPECT_EQ(gateway->InsertSensor(device, app->SystemDb, app->Gateways), QString());
        return kept;
    }

    // Double variables get the value as a float. The rest get it truncated to uint32, so
    // 4294967295.0 is stored as the largest uint32 and 0.01 would become 0.
    static void Set(const TSensor* device, const char* name, double value)
    {
        TVariable* variable = device->GetVariable(QString::fromLatin1(name), true);
        // On a missing variable this ASSERT returns from Set only, and the test goes on.
        ASSERT_NE(variable, nullptr) << name;
        if (variable->def->valueType == vtDouble)
            variable->SetFloat(value);
        else
            variable->SetUInt(uint32_t(value));
    }

    QString Text(const char* label) const
    {
        // Looks up the label by object name anywhere under the panel's main layout. When the label
        // is missing, the expectation fails and an empty string is returned.
        auto* widget = panel->MainLayout->findChild<QLabel*>(QString::fromLatin1(label));
        EXPECT_NE(widget, nullptr) << label;
        return widget ? widget->text() : QString();
    }

    // The shown items of one level of the tree: 1 the hidden outer level, 2 the branches, 3 the leaves.
    QStringList Shown(int level) const
    {
        QStringList names;
        for (ui::TabItem* top : panel->TabControl->findChildren<ui::TabItem*>()) {
            int depth = 1;
            for (ui::TabItem* up = ui::ParentTabItem(top); up; up = ui::ParentTabItem(up))
                ++depth;
            if (depth == level && top->IsItemVisible())
                names << top->objectName();
        }
        names.sort();
        return names;
    }

    QString Leaf() const
    {
        // Gives an empty name when the tab control has no active leaf.
        ui::TabItem* leaf = ui::ActiveLeafTab(panel->TabControl);
        return leaf ? leaf->objectName() : QString();
    }

    ui::TabItem* Item(const QString& name) const { return panel->MainLayout->findChild<ui::TabItem*>(name); }

    // Shows the maintenance page's scene; the page embeds the panel only after a device is
    // selected in its list.
    void Open() { mainForm->ShowPage(page->vgScene); }
    void Select(const TSensor* device)
    {
        // Scans every list item and selects the one tagged with the device. The ASSERT then checks
        // that the page's selected sensor followed the list.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TSensor>(page->ListBox->ItemAt(i)) == device)
                page->ListBox->SetItemIndex(i);
        ASSERT_EQ(page->SelectedSensor(), device);
    }

    // The panel's one-second refresh, run until done holds.
    bool RefreshUntil(const std::function<bool()>& done)
    {
        // Uses the panel's timer handler as the refresh step, so the test drives refreshes without
        // waiting for the real timer.
        return ::RefreshUntil([this] { panel->UpdateTimerTimer(); }, done);
    }

    // Set by SetUp; StdPanelTexts leaves it null because it creates no maintenance page.
    TMaintenanceForm* page = nullptr;
    TMaintenanceStdForm* panel = nullptr;
    TGateway* gateway = nullptr;

private:
    // The configuration accumulated by Tevra across calls within one test, starting with the
    // interface record.
    QByteArray m_configuration;
};

// Sorted in the same way as Shown, so expected and shown lists compare regardless of order.
QStringList L(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromLatin1(name);
    list.sort();
    return list;
}

// Each case lists the leaves a device must show, the focus mask each leaf sets, and the branch and
// top names expected above them.
TEST_F(StdPanel, EachDeviceShowsItsLeavesWithTheirFocus)
{
    TSensor* modules = Tevra("modules", 5, {kBreakerState, kPosition, kContactor, kOutputs, kInputs, kPulses});
    TSensor* commands = Tevra("commands", 6, {kBreakerCommand});
    TSensor* breaker = Plant().Device(gateway, QStringLiteral("breaker"), kTovik, 7);
    TSensor* meter = Plant().Device(gateway, QStringLiteral("meter"), kKelm40, 8);
    TSensor* gas = Counter("gas", kGasCounter, 9);
    TSensor* water = Counter("water", kWaterCounter, 10);
    const struct {
        TSensor* device;
        std::map<const char*, uint32_t> leaves; // leaf and its focus mask
        QStringList branches;
        QStringList tops;
    } cases[] = {
        {modules,
         {{"StateBreakerTabItem", 0x100}, {"StatePositionTabItem", 0x100}, {"StateContactorTabItem", 0x100},
          {"StateGenericTabItem", 0x100}, {"MeasurePulseEnergyTabItem", 0x2}},
         L({"ElectricityStateTabItem", "ElectricityMeasureTabItem"}),
         L({"ElectricityTabItem"})},
        {commands, {{"StateBreakerTabItem", 0x100}}, L({"ElectricityStateTabItem"}), L({"ElectricityTabItem"})},
        {breaker,
         {{"MeasureEnergyTabItem", 0x2}, {"MeasurePowerTabItem", 0x5}, {"MeasureVifTabItem", 0x5},
          {"MeasureThdTabItem", 0xC}, {"ProtectionStateTabItem", 0x81}, {"ProtectionRegulationTabItem", 0x80},
          {"ProtectionAlarmTabItem", 0x80}, {"ProtectionTripsTabItem", 0x80}},
         L({"ElectricityMeasureTabItem", "ElectricityProtectionTabItem"}),
         L({"ElectricityTabItem"})},
        {meter,
         {{"MeasureEnergyTabItem", 0x2}, {"MeasurePowerTabItem", 0x5}, {"MeasureVifTabItem", 0x5},
          {"MeasureThdTabItem", 0xC}, {"MeasureHarmonicsTabItem", 0x70}},
         L({"ElectricityMeasureTabItem"}),
         L({"ElectricityTabItem"})},
        // Gas and water meters show their own branch only.
        {gas, {{"GasMainTabItem", 0x2}}, L({"GasMeasureTabItem"}), L({"GasTabItem"})},
        {water, {{"WaterMainTabItem", 0x2}}, L({"WaterMeasureTabItem"}), L({"WaterTabItem"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device->name.toStdString());
        // The message carries the device pointer as an integer, and the reply 1 means the panel
        // accepted the device.
        EXPECT_EQ(SendToForm(panel, kShowDeviceMessage, reinterpret_cast<intptr_t>(c.device)), 1);
        QStringList leaves;
        for (const auto& [leaf, mask] : c.leaves)
            leaves << QString::fromLatin1(leaf);
        leaves.sort();
        EXPECT_EQ(Shown(3), leaves);
        EXPECT_EQ(Shown(2), c.branches);
        EXPECT_EQ(Shown(1), c.tops);
        // Selecting a leaf sets the shown device's pollFocusMask. For the breaker, for example,
        // ProtectionStateTabItem gives 0x81 and ProtectionAlarmTabItem gives 0x80.
        for (const auto& [leaf, mask] : c.leaves) {
            ui::SelectLeafTab(Item(QString::fromLatin1(leaf)));
            EXPECT_EQ(c.device->pollFocusMask.load(), mask) << leaf;
        }
    }

    // A device with none of the leaves is refused, and still refreshed until the host lets go.
    TSensor* empty = Plant().Device(gateway, QStringLiteral("unidentified set"), kTevra, 11);
    // A Tevra set that never went through CheckSet has no modules, so ShowDevice returns 0 and no
    // top item stays visible. The update timer keeps running.
    EXPECT_EQ(panel->ShowDevice(empty), 0);
    EXPECT_EQ(Shown(1), QStringList());
    EXPECT_TRUE(panel->UpdateTimer->isActive());

    // Release stops the refresh and leaves the focus to the host.
    panel->ShowDevice(meter);
    ui::SelectLeafTab(panel->MeasureVifTabItem);
    ASSERT_EQ(meter->pollFocusMask.load(), 0x5u);
    // A zero pointer releases the device: the reply is 0, Device is cleared and the timer stops,
    // while the meter keeps the 0x5 mask of its last leaf.
    EXPECT_EQ(SendToForm(panel, kShowDeviceMessage, 0), 0);
    EXPECT_EQ(panel->Device, nullptr);
    EXPECT_FALSE(panel->UpdateTimer->isActive());
    EXPECT_EQ(meter->pollFocusMask.load(), 0x5u);
}

TEST_F(StdPanel, TabsAreKeptForALikeDeviceAndFallBackLevelByLevel)
{
    TSensor* meter1 = Plant().Device(gateway, QStringLiteral("meter 1"), kKelm40, 1);
    TSensor* meter2 = Plant().Device(gateway, QStringLiteral("meter 2"), kKelm40, 2);
    TSensor* breaker = Plant().Device(gateway, QStringLiteral("breaker"), kTovik, 3);
    TSensor* gas = Counter("gas", kGasCounter, 4);

    // Both meters share a model, so the harmonics leaf chosen for meter 1 stays active for meter
    // 2.
    panel->ShowDevice(meter1);
    ui::SelectLeafTab(panel->MeasureHarmonicsTabItem);
    panel->ShowDevice(meter2);
    EXPECT_EQ(Leaf(), QStringLiteral("MeasureHarmonicsTabItem"));
    // No harmonics: the first leaf of the same branch.
    panel->ShowDevice(breaker);
    // The Tovik breaker has the measure branch but no harmonics leaf, so the panel falls back to
    // that branch's first leaf, energy.
    EXPECT_EQ(Leaf(), QStringLiteral("MeasureEnergyTabItem"));
    // No protection: the first branch and its first leaf.
    ui::SelectLeafTab(panel->ProtectionTripsTabItem);
    panel->ShowDevice(meter1);
    // Kelm 40 lacks the protection branch, so the selection falls back to the first branch under
    // Electricity and then its first leaf.
    EXPECT_EQ(Leaf(), QStringLiteral("MeasureEnergyTabItem"));
    // Another branch of the first level.
    panel->ShowDevice(gas);
    // The gas counter has no Electricity top, so the Gas top item becomes active with its only
    // leaf.
    EXPECT_EQ(Leaf(), QStringLiteral("GasMainTabItem"));
    EXPECT_EQ(panel->TabControl->ActiveItem(), panel->GasTabItem);
    // The selection survives a release.
    panel->ShowDevice(nullptr);
    // After the release the last selection is still GasMainTabItem. The breaker has no Gas top, so
    // it falls back to its first branch and leaf, energy, and ShowDevice returns 1.
    EXPECT_EQ(panel->ShowDevice(breaker), 1);
    EXPECT_EQ(Leaf(), QStringLiteral("MeasureEnergyTabItem"));
}

// The maintenance page embeds the panel for a breaker and gives it up for a device it has nothing to show for.
TEST_F(StdPanel, TheMaintenancePageEmbedsThePanel)
{
    // The breaker gives the page something to embed; the Tevra set without modules gives it
    // nothing.
    TSensor* breaker = Plant().Device(gateway, QStringLiteral("1 breaker"), kTovik, 1);
    TSensor* empty = Plant().Device(gateway, QStringLiteral("2 unidentified set"), kTevra, 2);
    Open();
    Select(breaker);
    EXPECT_EQ(page->EmbeddedPanel(), panel);
    // Embedding re-parents the panel's main layout into the page's right-hand layout.
    EXPECT_EQ(panel->MainLayout->parentWidget(), page->RightLayout);
    EXPECT_EQ(panel->Device, breaker);
    Select(empty);
    // The page drops the panel and the panel drops its device. The unshown set's focus mask stays
    // 0 because no leaf was ever selected for it.
    EXPECT_EQ(page->EmbeddedPanel(), nullptr);
    EXPECT_EQ(panel->Device, nullptr);
    EXPECT_EQ(empty->pollFocusMask.load(), 0u);
}

TEST_F(StdPanel, CountersShowTheirValuesOrADash)
{
    TSensor* meter = Plant().Device(gateway, QStringLiteral("meter"), kKelm40, 1);
    TSensor* phases = Plant().Device(gateway, QStringLiteral("phases"), kSulv3, 2);
    TSensor* pulses = Tevra("pulses", 3, {kPulses});
    TSensor* gas = Counter("gas", kGasCounter, 4);
    TSensor* water = Counter("water", kWaterCounter, 5);

    // Missing phases show "-", the totals their values with their own decimals; the counters follow while their
    // leaf is shown, also under another selected leaf.
    Set(meter, "Ea+", 12345);
    Set(meter, "Es", 3);
    panel->ShowDevice(meter);
    ui::SelectLeafTab(panel->MeasureVifTabItem);
    EXPECT_EQ(Text("EapLabel"), QStringLiteral("12345"));
    EXPECT_EQ(Text("EsLabel"), QStringLiteral("3"));
    EXPECT_EQ(Text("Ea1pLabel"), QStringLiteral("-"));
    EXPECT_EQ(Text("Es3Label"), QStringLiteral("-"));
    // The Sulv 3 device has phase counters, so its first phase value fills the cell that showed
    // "-" for the meter.
    Set(phases, "Ea1+", 41);
    panel->ShowDevice(phases);
    EXPECT_EQ(Text("Ea1pLabel"), QStringLiteral("41"));

    // Per channel: unit code, weight, raw count and the expected text. Channel 1 gives 500 × 0.01
    // = 5.00 shown as kWh, unit 20 is expected to give a dash, and channel 3's count is the
    // largest uint32 at weight 1, shown in m³.
    const struct {
        double unit, weight, count;
        const char* shown;
    } channels[] = {
        {1, 0.01, 500, "5.00 kWh"},
        {20, 0.01, 500, "-"},
        {9, 1, 4294967295.0, "4294967295.00 m\u00B3"},
    };
    for (int n = 1; n <= 3; ++n) {
        const auto& c = channels[n - 1];
        // Variable names are built per channel, such as "Unit 1", "Weight 1" and "Counter 1".
        Set(pulses, QStringLiteral("Unit %1").arg(n).toLatin1().constData(), c.unit);
        Set(pulses, QStringLiteral("Weight %1").arg(n).toLatin1().constData(), c.weight);
        Set(pulses, QStringLiteral("Counter %1").arg(n).toLatin1().constData(), c.count);
    }
    panel->ShowDevice(pulses);
    // A set with only the pulse module has a single leaf, so it must be the active one.
    ASSERT_EQ(Leaf(), QStringLiteral("MeasurePulseEnergyTabItem"));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Text(QStringLiteral("En%1Label").arg(n).toLatin1().constData()),
                  QString::fromUtf8(channels[n - 1].shown))
            << n;

    // Gas: not read yet, then 20 m³ at 10.5 kWh/m³, then without a factor.
    app->Settings.gasKWhPerM3 = 10.5;
    // Gas values have not been read yet, so both cells show "-".
    panel->ShowDevice(gas);
    EXPECT_EQ(Text("Gas1Label"), QStringLiteral("-"));
    EXPECT_EQ(Text("Gas2Label"), QStringLiteral("-"));
    Set(gas, "Ea+", 20);
    // The refresh converts 20 m³ with the 10.5 kWh/m³ setting into 20 × 10.5 = 210 kWh.
    panel->UpdateTimerTimer();
    EXPECT_EQ(Text("Gas1Label"), QString::fromUtf8("20 m\u00B3"));
    EXPECT_EQ(Text("Gas2Label"), QStringLiteral("210 kWh"));
    // A zero factor gives no energy, and the second gas cell falls back to "-".
    app->Settings.gasKWhPerM3 = 0;
    panel->UpdateTimerTimer();
    EXPECT_EQ(Text("Gas2Label"), QStringLiteral("-"));

    // A water meter fills its cell; the gas cells stand on a hidden branch and are left as they were.
    Set(water, "Ea+", 7);
    panel->ShowDevice(water);
    EXPECT_EQ(Text("WaterLabel"), QString::fromUtf8("7 m\u00B3"));
    // The gas branch is hidden for the water meter, so its cell keeps the 20 m³ from the last gas
    // refresh.
    EXPECT_EQ(Text("Gas1Label"), QString::fromUtf8("20 m\u00B3"));
}

// The threshold text ends at the threshold mark, its text against the mark.
TEST_F(StdPanel, TheThresholdTextEndsAtTheMark)
{
    // With Inom 100 and an overload threshold of 80, the mark sits at 80% of the gauge.
    TSensor* breaker = Plant().Device(gateway, QStringLiteral("breaker"), kHarvu3, 1);
    Set(breaker, "Inom", 100);
    Set(breaker, "Overl Th", 80);
    panel->ShowDevice(breaker);
    ui::SelectLeafTab(panel->ProtectionStateTabItem);
    QWidget* line = panel->Panels.CurrentsGaugePanel->FindStylePart(QStringLiteral("irline"));
    auto* text = qobject_cast<QLabel*>(panel->Panels.CurrentsGaugePanel->FindStylePart(QStringLiteral("irtext")));
    ASSERT_TRUE(line && text);
    // The mark's x is 20 + 164 × 80 / 100 in integer arithmetic: 13120 / 100 = 131, which gives
    // 151.
    EXPECT_EQ(line->x(), 20 + 164 * 80 / 100);
    // The right-aligned text ends exactly at the mark, so its right edge equals the mark's x.
    EXPECT_EQ(text->x() + text->width(), line->x());
    EXPECT_TRUE(text->alignment() & Qt::AlignRight);
    EXPECT_EQ(text->text(), QStringLiteral("Ir\n80 A"));
}

TEST_F(StdPanel, ContactorAndGenericTablesFollowTheirStateModules)
{
    // "outputs" has only the generic output module; "both" adds the contactor and generic input
    // modules.
    TSensor* commandsOnly = Tevra("outputs", 1, {kOutputs});
    TSensor* both = Tevra("both", 2, {kContactor, kInputs, kOutputs});
    Set(both, "Input 2", 1);
    panel->ShowDevice(commandsOnly);
    ui::SelectLeafTab(panel->StateGenericTabItem);
    // Without an input module the generic state table is hidden, while the command table and the
    // generic leaf remain.
    EXPECT_FALSE(panel->MainLayout->findChild<QWidget*>(QStringLiteral("GenericStateLayout"))->isVisibleTo(panel->MainLayout));
    EXPECT_TRUE(panel->GenericCommandLayout->isVisibleTo(panel->MainLayout));
    EXPECT_EQ(Shown(3), L({"StateGenericTabItem"}));
    panel->ShowDevice(both);
    EXPECT_TRUE(panel->MainLayout->findChild<QWidget*>(QStringLiteral("GenericStateLayout"))->isVisibleTo(panel->MainLayout));
    // Input 2 set to 1 is expected to read "ON" in the second state row.
    EXPECT_EQ(Text("GenericState2ValueLabel"), QStringLiteral("ON"));
    ui::SelectLeafTab(panel->StateContactorTabItem);
    EXPECT_TRUE(panel->ContactorCommandLayout->isVisibleTo(panel->MainLayout));
}

// The language file must exist before the text handler reads the folder.
class StdPanelTexts : public StdPanel {
protected:
    // Every caption of the panel: its key and the controls that show it.
    static inline const std::vector<std::pair<const char*, std::vector<const char*>>> kCaptions = {
        {"StateTab", {"ElectricityStateTabItem"}},
        {"MeasureTab", {"ElectricityMeasureTabItem", "GasMeasureTabItem", "WaterMeasureTabItem"}},
        {"ProtectionTab", {"ElectricityProtectionTabItem"}},
        {"StateBreakerTab", {"StateBreakerTabItem"}},
        {"StatePositionTab", {"StatePositionTabItem"}},
        {"StateContactorTab", {"StateContactorTabItem"}},
        {"StateGenericTab", {"StateGenericTabItem"}},
        {"MeasureEnergyTab", {"MeasureEnergyTabItem"}},
        {"MeasurePowerTab", {"MeasurePowerTabItem"}},
        {"MeasureVIFTab", {"MeasureVifTabItem"}},
        {"MeasureThdTab", {"MeasureThdTabItem"}},
        {"MeasureHarmonicsTab", {"MeasureHarmonicsTabItem"}},
        {"MeasurePulseEnergyTab", {"MeasurePulseEnergyTabItem"}},
        {"ProtectionStateTab", {"ProtectionStateTabItem"}},
        {"ProtectionRegulationTab", {"ProtectionRegulationTabItem"}},
        {"ProtectionAlarmTab", {"ProtectionAlarmTabItem"}},
        {"ProtectionTripsTab", {"ProtectionTripsTabItem"}},
        {"BreakerCommandOpenTag", {"BreakerCommandOpenLabel"}},
        {"BreakerCommandOpen", {"BreakerCommandOpenButton"}},
        {"BreakerCommandCloseTag", {"BreakerCommandCloseLabel"}},
        {"BreakerCommandClose", {"BreakerCommandCloseButton"}},
        {"PositionBreaker", {"PositionBreakerTableTitleLabel"}},
        {"PositionSpringState", {"PositionSpringStateTableTitleLabel"}},
        {"ContactorState", {"ContactorStateTableTitleLabel"}},
        {"ContactorCommand", {"ContactorCommandTableTitleLabel"}},
        {"GenericState", {"GenericStateTableTitleLabel"}},
        {"GenericCommand", {"GenericCommandTableTitleLabel"}},
        {"ActiveEnergyTable", {"ActiveEnergyTitleLabel"}},
        {"PositiveEnergy", {"EaPositiveLabel", "ErPositiveLabel"}},
        {"NegativeEnergy", {"EaNegativeLabel", "ErNegativeLabel"}},
        {"ReactiveEnergyTable", {"ReactiveEnergyTitleLabel"}},
        {"ApparentEnergyTable", {"ApparentEnergyTitleLabel"}},
        {"ActivePowerTable", {"ActivePowerTitleLabel"}},
        {"ReactivePowerTable", {"ReactivePowerTitleLabel"}},
        {"ApparentPowerTable", {"ApparentPowerTitleLabel"}},
        {"PowerFactorTable", {"PowerFactorTitleLabel"}},
        {"P2PVoltageTable", {"P2pVoltageTitleLabel"}},
        {"VoltageTable", {"VoltageTitleLabel"}},
        {"CurrentTable", {"CurrentTitleLabel"}},
        {"FrequencyTable", {"FrequencyTitleLabel"}},
        {"ResidualCurrentTable", {"ResidualCurrentTitleLabel"}},
        {"ThdP2PVoltageTable", {"ThdP2pVoltageTitleLabel"}},
        {"ThdVoltageTable", {"ThdVoltageTitleLabel"}},
        {"ThdCurrentTable", {"ThdCurrentTitleLabel"}},
        {"DataNotAvailable", {"UChartNaLabel", "VChartNaLabel", "IChartNaLabel"}},
        {"PulseEnergy", {"PulseEnergyTableTitleLabel"}},
        {"StateTable", {"StateTitleLabel"}},
        {"TemperatureTable", {"TemperatureTitleLabel"}},
        {"OverloadTable", {"OverloadTitleLabel"}},
        {"ShortCircuitTable", {"ShortCircuitTitleLabel"}},
        {"NeutralTable", {"NeutralTitleLabel"}},
        {"GroundFaultTable", {"GroundFaultTitleLabel"}},
        {"ResidualTable", {"ResidualTitleLabel"}},
        {"AlarmTable", {"AlarmTitleLabel"}},
        {"LastTripTable", {"LastTripTitleLabel"}},
        {"TripCountersTable", {"TripCountersTitleLabel"}},
        {"TripCounterOverload", {"OverloadTripsTagLabel"}},
        {"TripCounterShortCircuit", {"ShortCircuitTripsTagLabel"}},
        {"TripCounterGroundFault", {"GroundFaultTripsTagLabel"}},
        {"TripCounterResidual", {"ResidualTripsTagLabel"}},
        {"TripCounterOvertemp", {"OvertemperatureTripsTagLabel"}},
        {"GasTab", {"GasTabItem"}},
        {"GasTable", {"GasTitleLabel"}},
        {"WaterTab", {"WaterTabItem"}},
        {"WaterTable", {"WaterTitleLabel"}},
    };

    // Does not call StdPanel::SetUp. The language file has to be written after the profile exists
    // and before CreateContext reads the language folder, and this fixture creates only the panel,
    // with no maintenance page and no shown window.
    void SetUp() override
    {
        SetUpProfile();
        QByteArray maintenance, common;
        // Each key becomes a line such as "StateTab=<StateTab>". DataNotAvailable goes to
        // [Common], and every other key goes to [Maintenance].
        for (const auto& [key, controls] : kCaptions)
            (QByteArray(key) == "DataNotAvailable" ? common : maintenance) += QByteArray(key) + "=<" + key + ">\n";
        // Refresh texts of the state and protection panels, marked in this panel's section only.
        maintenance += "BreakerClosed=<closed>\nStateTripped=<tripped>\n";
        // [Details] holds different values for the same two refresh keys, so a text read from the
        // wrong section shows up as a mismatch.
        const QByteArray file = "[Identification]\nLanguageName=Marked\nLanguageId=1033\n[Common]\n" + common
                                + "[Details]\nBreakerClosed=<details closed>\nStateTripped=<details tripped>\n"
                                + "[Maintenance]\n" + maintenance;
        // LanguageId 1033 in the file is the id the tests pass to SelectLanguage.
        QFile out(path("lang") + QStringLiteral("/tolvane.ENU.lng"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        CreateContext();
        OpenDatabase();
        CreateForms();
        panel = CreateForm<TMaintenanceStdForm>(*mainForm);
        LoadModels();
        gateway = Plant().Gateway(QStringLiteral("G"));
    }
};

TEST_F(StdPanelTexts, EveryCaptionComesFromTheLanguageFileWhileNoDeviceIsShown)
{
    ASSERT_EQ(panel->Device, nullptr);
    // Switching to language 1033 applies the written file to every caption while no device is
    // shown.
    uiTexts->SelectLanguage(1033, true);
    for (const auto& [key, controls] : kCaptions) {
        for (const char* control : controls) {
            auto* widget = panel->MainLayout->findChild<QWidget*>(QString::fromLatin1(control));
            ASSERT_NE(widget, nullptr) << control;
            // Controls that are not labels are read as buttons.
            const QString text = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                               : qobject_cast<QAbstractButton*>(widget)->text();
            EXPECT_EQ(text, QStringLiteral("<%1>").arg(QLatin1String(key))) << control;
        }
    }
    // The gas and water main tabs have no key in the file, so they keep their built-in texts.
    EXPECT_EQ(panel->GasMainTabItem->text(), QStringLiteral("Gas"));
    EXPECT_EQ(panel->WaterMainTabItem->text(), QStringLiteral("Water"));
}

TEST_F(StdPanelTexts, RefreshTextsComeFromThisPanelsSection)
{
    uiTexts->SelectLanguage(1033, true);
    TSensor* set = Tevra("set", 2, {kBreakerState});
    // Closed set to 1 on the state module gives the <closed> text from [Maintenance], not
    // [Details].
    Set(set, "Closed", 1);
    TSensor* breaker = Plant().Device(gateway, QStringLiteral("breaker"), kTovik, 3);
    // A Tovik State of 2 is expected to show the tripped text from the panel's own section.
    Set(breaker, "State", 2);
    panel->ShowDevice(set);
    EXPECT_EQ(Text("BreakerStateValueLabel"), QStringLiteral("Circuit state: <closed>"));
    panel->ShowDevice(breaker);
    ui::SelectLeafTab(panel->ProtectionStateTabItem);
    EXPECT_EQ(Text("StateLabel"), QStringLiteral("<tripped>"));

    // The EN50160 line follows the device shown, on both leaves, also for a device that has no result.
    TSensor* checked = Plant().Device(gateway, QStringLiteral("checked meter"), kKelm40, 4);
    // An eqResult of 2 is expected to read "KO (H)" on both EN50160 lines.
    checked->eqResult.store(2);
    panel->ShowDevice(checked);
    ui::SelectLeafTab(panel->MeasureThdTabItem);
    EXPECT_EQ(Text("EqCheckLabel1"), QStringLiteral("Last week EN50160 check: KO (H)"));
    EXPECT_EQ(Text("EqCheckLabel2"), QStringLiteral("Last week EN50160 check: KO (H)"));
    // The breaker has no EN50160 result (-1), so both lines show "-", and the first line stays
    // visible on the THD leaf.
    ASSERT_EQ(breaker->eqResult.load(), -1);
    panel->ShowDevice(breaker);
    EXPECT_EQ(Text("EqCheckLabel1"), QStringLiteral("Last week EN50160 check: -"));
    EXPECT_EQ(Text("EqCheckLabel2"), QStringLiteral("Last week EN50160 check: -"));
    EXPECT_TRUE(panel->EqCheckLabel1->isVisibleTo(panel->MainLayout));
}

// The hint callout of a harmonic bar, with the panel embedded in the maintenance page.
TEST_F(StdPanel, ABarsCalloutStandsAboveTheBarInThePage)
{
    // Model 3 is the Kelm 40 meter; not every series exists for it, so GetVariable may return
    // null.
    TSensor* meter = Plant().Device(gateway, QStringLiteral("meter"), 3, 1);
    for (int order = 3; order <= 25; order += 2)
        for (const char* series : {"U12", "U23", "U31", "V1", "V2", "V3", "I1", "I2", "I3", "IN"})
            if (TVariable* v = meter->GetVariable(QStringLiteral("H %1 r%2").arg(QLatin1String(series)).arg(order))) {
                // Odd orders 3 to 25 get 12 / order and are marked seen, so every existing bar has
                // a positive value.
                v->SetFloat(12.0 / order);
                v->seen.store(true);
            }
    Open();
    Select(meter);
    ASSERT_EQ(page->EmbeddedPanel(), panel);
    ui::SelectLeafTab(panel->MeasureHarmonicsTabItem);
    auto* chart = panel->MainLayout->findChild<QWidget*>(QStringLiteral("VChartPanel"));
    const auto bars = chart->findChildren<ui::ProgressBar*>();
    ASSERT_FALSE(bars.isEmpty());
    ui::ProgressBar* bar = bars.front();
    ASSERT_GT(bar->Value(), 0.0);
    // Entering a bar and firing the callout timer by hand shows the callout without waiting for
    // the real delay.
    panel->ChartBarsMouseEnter(bar);
    panel->ChartCalloutTimerTimer();
    ASSERT_TRUE(panel->ChartCalloutPanel->isVisibleTo(page));
    // The fill's top in bar pixels is (Max − Value) / Max × height. For example, Max 100, Value 4
    // and height 200 give 0.96 × 200 = 192.
    const int fillTop = int((bar->Max() - bar->Value()) / bar->Max() * bar->height());
    const QPoint anchor = bar->mapTo(page, QPoint(bar->width() / 2, fillTop));
    const QRect callout(panel->ChartCalloutPanel->mapTo(page, QPoint(0, 0)), panel->ChartCalloutPanel->size());
    // The callout must end within a pixel above the fill's top, measured in page coordinates.
    EXPECT_NEAR(callout.bottom() + 1, anchor.y(), 1);
    // The callout's pointer is expected 10 pixels plus half the callout width from its left edge,
    // centred over the bar.
    EXPECT_NEAR(callout.left() + 10 + panel->ChartCalloutPanel->CalloutWidth() / 2, anchor.x(), 1);
    panel->ChartBarsMouseLeave();
    EXPECT_FALSE(panel->ChartCalloutPanel->isVisibleTo(page));
}

// Commands on the wire, with the gateway's communication thread and the simulator's request log.
class StdPanelOnTheWire : public StdPanel {
protected:
    // The simulator that serves this gateway's Modbus units.
    peers::ModbusGatewaySim& Sim() { return Plant().Modbus(gateway); }
    static uint16_t Address(const TSensor* device, const char* name)
    {
        // Looks up the variable with the single-argument GetVariable and returns its register
        // address.
        return device->GetVariable(QString::fromLatin1(name))->RegisterAddress();
    }
    // The single-coil writes of a device at the address of a variable, as the values written.
    QList<bool> Writes(const TSensor* device, const char* name)
    {
        // Keeps only single-coil writes (function 5) to this unit and address, in log order. Byte
        // 10 of the logged frame is the coil value's high byte, which is 0xFF for ON.
        QList<bool> values;
        for (const auto& request : Sim().requests())
            if (request.unitId == device->unitId && request.function == 5 && request.address == Address(device, name))
                values << (uint8_t(request.raw.at(10)) == 0xFF);
        return values;
    }
    // A breaker whose "Opened" and "Closed" follow the last of its "Open" and "Close" coils written to 1.
    void FollowCoils(const TSensor* set)
    {
        const uint16_t open = Address(set, "Open"), close = Address(set, "Close");
        const uint16_t opened = Address(set, "Opened"), closed = Address(set, "Closed");
        // After each write to the set's unit, a single-coil write of 1 to Open or Close sets
        // Opened or Close's partner so that exactly one of them is 1. Writes of 0 and other
        // requests leave the inputs unchanged.
        Sim().onWrite(set->unitId, [=](peers::ModbusSlaveImage& image, int function, int address, int) {
            if (function != 5 || (address != open && address != close) || !image.coils.value(uint16_t(address)))
                return;
            image.discreteInputs[opened] = address == open;
            image.discreteInputs[closed] = address == close;
        });
    }
    QString StateLine() { return Text("BreakerStateValueLabel"); }
    bool Offered(QWidget* layout) { return layout->isVisibleTo(panel->MainLayout); }
};

TEST_F(StdPanelOnTheWire, BreakerWithAStateModuleGetsOneCommandAtATime)
{
    TSensor* set = Tevra("Q1", 5, {kBreakerState, kBreakerCommand});
    FollowCoils(set);
    // The breaker starts closed in the simulator, but the panel has not read it yet.
    Sim().setDiscreteInput(set->unitId, Address(set, "Closed"), true);
    Open();
    Select(set);
    ASSERT_EQ(Leaf(), QStringLiteral("StateBreakerTabItem"));
    // Nothing read yet: no valid state, both commands.
    EXPECT_TRUE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandCloseLayout));
    gateway->StartCommunication(false);
    // Once communication reads Closed, only Open is offered.
    ASSERT_TRUE(RefreshUntil([&] { return StateLine() == QStringLiteral("Circuit state: CLOSED (I - ON)"); }));
    EXPECT_TRUE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_FALSE(Offered(panel->BreakerCommandCloseLayout));

    panel->BreakerCommandOpenButton->click();
    // The click logs one write of 1 to Open, and FollowCoils then turns Opened on and Closed off.
    EXPECT_EQ(Writes(set, "Open"), QList<bool>{true});
    ASSERT_TRUE(RefreshUntil([&] { return StateLine() == QStringLiteral("Circuit state: OPEN (O - OFF)"); }));
    EXPECT_FALSE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandCloseLayout));
    // The interface reports the state: Open is written as 1 also when it reads 1.
    panel->BreakerCommandOpenButton->click();
    // A second click writes 1 again rather than toggling, because the interface's state is known.
    EXPECT_EQ(Writes(set, "Open"), (QList<bool>{true, true}));

    // Tripped offers Close only.
    Sim().setDiscreteInput(set->unitId, Address(set, "Opened"), false);
    Sim().setDiscreteInput(set->unitId, Address(set, "Tripped"), true);
    ASSERT_TRUE(RefreshUntil([&] { return StateLine() == QStringLiteral("Circuit state: TRIPPED"); }));
    EXPECT_FALSE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandCloseLayout));
    panel->BreakerCommandCloseButton->click();
    EXPECT_EQ(Writes(set, "Close"), QList<bool>{true});
}

TEST_F(StdPanelOnTheWire, BreakerWithACommandModuleAloneTogglesEachCommand)
{
    // A set with only the command module has no state to read, so the state line is hidden and
    // both commands stay offered.
    TSensor* set = Tevra("Q2", 6, {kBreakerCommand});
    Open();
    Select(set);
    gateway->StartCommunication(false);
    EXPECT_FALSE(panel->Panels.BreakerStateLayout->isVisibleTo(panel->MainLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandCloseLayout));
    panel->BreakerCommandOpenButton->click();
    panel->BreakerCommandOpenButton->click();
    panel->BreakerCommandCloseButton->click();
    // Without a state, each click flips the coil the panel wrote last: Open goes 1 then 0, and
    // Close gets 1.
    EXPECT_EQ(Writes(set, "Open"), (QList<bool>{true, false}));
    EXPECT_EQ(Writes(set, "Close"), QList<bool>{true});
    panel->UpdateTimerTimer();
    EXPECT_TRUE(Offered(panel->BreakerCommandOpenLayout));
    EXPECT_TRUE(Offered(panel->BreakerCommandCloseLayout));
}

TEST_F(StdPanelOnTheWire, CheckBoxesFollowTheDeviceNeverTheClick)
{
    TSensor* set = Tevra("K1", 7, {kContactor, kOutputs});
    // Output 2 starts at 1 in the simulator, so its generic check box must end up checked once it
    // is read.
    Sim().setCoil(set->unitId, Address(set, "Output 2"), true);
    Open();
    Select(set);
    ui::SelectLeafTab(panel->StateContactorTabItem);
    // The contactor check box stays disabled and unchecked until a refresh has read the device.
    EXPECT_FALSE(panel->ContactorCommandCheckBox->isEnabled());
    EXPECT_FALSE(panel->ContactorCommandCheckBox->isChecked());
    gateway->StartCommunication(false);
    ASSERT_TRUE(RefreshUntil([&] { return panel->ContactorCommandCheckBox->isEnabled(); }));
    EXPECT_FALSE(panel->ContactorCommandCheckBox->isChecked());

    // The click writes the inverse of the device's value; the mark moves at the next refresh.
    panel->ContactorCommandCheckBox->click();
    // The click writes the inverse of the read value. The box stays unchecked until the next
    // refresh reads the coil back as 1.
    EXPECT_EQ(Writes(set, "Energize"), QList<bool>{true});
    EXPECT_FALSE(panel->ContactorCommandCheckBox->isChecked());
    panel->UpdateTimerTimer();
    EXPECT_TRUE(panel->ContactorCommandCheckBox->isChecked());

    ui::SelectLeafTab(panel->StateGenericTabItem);
    ASSERT_TRUE(RefreshUntil([&] { return panel->GenericCommand2CheckBox->isChecked(); }));
    EXPECT_FALSE(panel->GenericCommand1CheckBox->isChecked());
    panel->GenericCommand2CheckBox->click();
    // The inverse of Output 2's value 1 is written as 0, and the refresh then clears the mark.
    EXPECT_EQ(Writes(set, "Output 2"), QList<bool>{false});
    panel->UpdateTimerTimer();
    EXPECT_FALSE(panel->GenericCommand2CheckBox->isChecked());

    // A write the device refuses changes nothing, and the refresh goes on.
    Sim().addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception)
                       .code(4)
                       .prefix(QByteArray(1, char(5)))
                       .repeat(-1));
    panel->GenericCommand1CheckBox->click();
    // The refused write still appears in the log, and the box stays unchecked after the refresh.
    EXPECT_FALSE(Writes(set, "Output 1").isEmpty());
    panel->UpdateTimerTimer();
    EXPECT_FALSE(panel->GenericCommand1CheckBox->isChecked());
    // Setting the coil directly in the simulator shows that refreshes still read the device after
    // the refused write.
    Sim().setCoil(set->unitId, Address(set, "Output 1"), true);
    EXPECT_TRUE(RefreshUntil([&] { return panel->GenericCommand1CheckBox->isChecked(); }));

    // A device that is not sampled sends nothing.
    Sim().clearFaults();
    Sim().clearRequests();
    // With sampled cleared, a click reaches no request, so the emptied log stays empty for Output
    // 1.
    set->sampled = false;
    panel->GenericCommand1CheckBox->click();
    EXPECT_TRUE(Writes(set, "Output 1").isEmpty());
}

} // namespace
