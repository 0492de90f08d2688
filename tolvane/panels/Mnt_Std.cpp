/*
 * Builds and drives the standard maintenance panel of a device: a three-level tab tree
 * (Electricity, Gas, Water; their State, Measure and Protection groups; then the leaves), whose
 * leaves are shown or hidden per device by kLeafRules. ShowDevice, reached through the show-device
 * message, sets the device and recomputes leaf, group and top visibility. It keeps the active tabs
 * where it can and starts a one-second timer. Each tick and each tab change refresh the shown tabs
 * from the device's variables: the shared state, protection and measure panels do their part, and
 * this form adds the breaker, contactor and generic commands and the energy, pulse, gas and water
 * counters. Command clicks write the device's variables, and the controls follow at the next
 * refresh.
 */
#include "tolvane/panels/Mnt_Std.h"

#include "tolvane/panels/MeasurePanels.h"

#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Messages.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace tolvane {

// Pulse counter units, indexed by the device's "Unit n" value; RefreshPulseCounters treats an
// index of 20 or more as not available.
const char16_t* const PulseUnits[20] = {
    u"Wh",  u"kWh", u"MWh", u"varh", u"kvarh", u"Mvarh", u"VAh", u"kVAh", u"MVAh", u"m\u00B3",
    u"km\u00B3", u"Mm\u00B3", u"Nm\u00B3", u"kNm\u00B3", u"MNm\u00B3", u"J", u"kJ", u"MJ", u"cal", u"kcal",
};

namespace {

// The section under which this form's texts are looked up; the shared panels and the measure
// panels get it too.
const QString kSection = QStringLiteral("Maintenance");
// The row height of the counter tables; kTableWidth leaves a 2 px border around 220 px of cells.
constexpr int kRow = 27;
constexpr int kTableWidth = 224;

// Wraps a UTF-16 literal from the tables below as a QString.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// A variable counts only when it exists and its valid flag, read with acquire, is set.
bool HasValue(const TVariable* variable) { return variable && variable->valid.load(std::memory_order_acquire); }

// When a leaf of the tree is shown for a device: a module set by its state, command or pulse bits; any other
// device by its measure type (when the row names one) and by having one of the variables.
struct TLeafRule {
    // The object name of the leaf tab item the rule governs.
    const char16_t* item;
    // True for rules that look only at the function words of a TSensorTevra.
    bool moduleSet;
    // Masks for function words 0, 1 and 2; any nonzero overlap shows a module leaf.
    uint32_t stateBits;
    uint32_t commandBits;
    uint32_t pulseBits;
    int32_t measureType; // -1: any
    // Up to two variable names, and any one of them present shows the leaf; empty entries are null
    // and are skipped.
    const char16_t* names[2];
};
// The order matters: m_leaves is filled in this order, so index i refers to the same leaf in both.
// Example: a device with "V1" but no "I1" still gets MeasureVifTabItem, while GasMainTabItem needs
// measure type 1 and "Ea+".
constexpr TLeafRule kLeafRules[] = {
    {u"StateBreakerTabItem", true, 0x1, 0x1, 0, -1, {}},
    {u"StatePositionTabItem", true, 0x6, 0, 0, -1, {}},
    {u"StateContactorTabItem", true, 0x8, 0x2, 0, -1, {}},
    {u"StateGenericTabItem", true, 0x10, 0x4, 0, -1, {}},
    {u"MeasureEnergyTabItem", false, 0, 0, 0, 0, {u"Ea+"}},
    {u"MeasurePowerTabItem", false, 0, 0, 0, -1, {u"P"}},
    {u"MeasureVifTabItem", false, 0, 0, 0, -1, {u"V1", u"I1"}},
    {u"MeasureThdTabItem", false, 0, 0, 0, -1, {u"THD V1"}},
    {u"MeasureHarmonicsTabItem", false, 0, 0, 0, -1, {u"H I1 r3"}},
    {u"MeasurePulseEnergyTabItem", true, 0, 0, 0x1, -1, {}},
    {u"ProtectionStateTabItem", false, 0, 0, 0, -1, {u"Trip Type"}},
    {u"ProtectionRegulationTabItem", false, 0, 0, 0, -1, {u"Trip Type"}},
    {u"ProtectionAlarmTabItem", false, 0, 0, 0, -1, {u"Trip Type"}},
    {u"ProtectionTripsTabItem", false, 0, 0, 0, -1, {u"Trip Type"}},
    {u"GasMainTabItem", false, 0, 0, 0, 1, {u"Ea+"}},
    {u"WaterMainTabItem", false, 0, 0, 0, 2, {u"Ea+"}},
};

// A module rule fails for any device that is not a TSensorTevra before any function word is read.
bool IsLeafShown(const TLeafRule& rule, const TSensor& device)
{
    if (rule.moduleSet)
        return dynamic_cast<const TSensorTevra*>(&device)
               && ((FunctionWord(device, 0) & rule.stateBits) || (FunctionWord(device, 1) & rule.commandBits)
                   || (FunctionWord(device, 2) & rule.pulseBits));
    // A required measure type is checked before the names; -1 skips this check.
    if (rule.measureType >= 0 && device.MeasureType() != rule.measureType)
        return false;
    // Null names are skipped, so a non-module rule without names never shows its leaf.
    return std::any_of(std::begin(rule.names), std::end(rule.names),
                       [&device](const char16_t* name) { return name && device.GetVariable(S(name)); });
}

// The captions of LoadTexts besides the state, measure and protection titles that the shared panels set.
constexpr TCaptionRow kTexts[] = {
    {"Maintenance", "StateTab", "State", {u"ElectricityStateTabItem"}},
    {"Maintenance", "MeasureTab", "Measure", {u"ElectricityMeasureTabItem", u"GasMeasureTabItem", u"WaterMeasureTabItem"}},
    {"Maintenance", "ProtectionTab", "Protection", {u"ElectricityProtectionTabItem"}},
    {"Maintenance", "StateBreakerTab", "Breaker", {u"StateBreakerTabItem"}},
    {"Maintenance", "StatePositionTab", "Position", {u"StatePositionTabItem"}},
    {"Maintenance", "StateContactorTab", "Contactor", {u"StateContactorTabItem"}},
    {"Maintenance", "StateGenericTab", "Generic", {u"StateGenericTabItem"}},
    {"Maintenance", "MeasureEnergyTab", "Energy", {u"MeasureEnergyTabItem"}},
    {"Maintenance", "MeasurePowerTab", "Power", {u"MeasurePowerTabItem"}},
    {"Maintenance", "MeasureVIFTab", "V / A / Hz", {u"MeasureVifTabItem"}},
    {"Maintenance", "MeasureThdTab", "THD", {u"MeasureThdTabItem"}},
    {"Maintenance", "MeasureHarmonicsTab", "Harmonics", {u"MeasureHarmonicsTabItem"}},
    {"Maintenance", "MeasurePulseEnergyTab", "Energy", {u"MeasurePulseEnergyTabItem"}},
    {"Maintenance", "ProtectionStateTab", "State", {u"ProtectionStateTabItem"}},
    {"Maintenance", "ProtectionRegulationTab", "Regulation", {u"ProtectionRegulationTabItem"}},
    {"Maintenance", "ProtectionAlarmTab", "Alarm", {u"ProtectionAlarmTabItem"}},
    {"Maintenance", "ProtectionTripsTab", "Trips", {u"ProtectionTripsTabItem"}},
    {"Maintenance", "BreakerCommandOpenTag", "Click to open (O - OFF)", {u"BreakerCommandOpenLabel"}},
    {"Maintenance", "BreakerCommandOpen", "Open", {u"BreakerCommandOpenButton"}},
    {"Maintenance", "BreakerCommandCloseTag", "Click to close (I - ON)", {u"BreakerCommandCloseLabel"}},
    {"Maintenance", "BreakerCommandClose", "Close", {u"BreakerCommandCloseButton"}},
    {"Maintenance", "ContactorCommand", "Command", {u"ContactorCommandTableTitleLabel"}},
    {"Maintenance", "GenericCommand", "Command", {u"GenericCommandTableTitleLabel"}},
    {"Maintenance", "ActiveEnergyTable", "Active energy [kWh]", {u"ActiveEnergyTitleLabel"}},
    {"Maintenance", "PositiveEnergy", "Positive", {u"EaPositiveLabel", u"ErPositiveLabel"}},
    {"Maintenance", "NegativeEnergy", "Negative", {u"EaNegativeLabel", u"ErNegativeLabel"}},
    {"Maintenance", "ReactiveEnergyTable", "Reactive energy [kvarh]", {u"ReactiveEnergyTitleLabel"}},
    {"Maintenance", "ApparentEnergyTable", "Apparent energy [kVAh]", {u"ApparentEnergyTitleLabel"}},
    {"Maintenance", "PulseEnergy", "Energy", {u"PulseEnergyTableTitleLabel"}},
    {"Maintenance", "GasTab", "Gas", {u"GasTabItem"}},
    {"Maintenance", "GasTable", "Gas", {u"GasTitleLabel"}},
    {"Maintenance", "WaterTab", "Water", {u"WaterTabItem"}},
    {"Maintenance", "WaterTable", "Water", {u"WaterTitleLabel"}},
};

// The energy counters in table order; the unit stands in the titles.
constexpr TValueRow kEnergyRows[] = {
    {u"Ea+", u"EapLabel", u""},   {u"Ea-", u"EamLabel", u""},   {u"Ea1+", u"Ea1pLabel", u""},
    {u"Ea1-", u"Ea1mLabel", u""}, {u"Ea2+", u"Ea2pLabel", u""}, {u"Ea2-", u"Ea2mLabel", u""},
    {u"Ea3+", u"Ea3pLabel", u""}, {u"Ea3-", u"Ea3mLabel", u""}, {u"Er+", u"ErpLabel", u""},
    {u"Er-", u"ErmLabel", u""},   {u"Er1+", u"Er1pLabel", u""}, {u"Er1-", u"Er1mLabel", u""},
    {u"Er2+", u"Er2pLabel", u""}, {u"Er2-", u"Er2mLabel", u""}, {u"Er3+", u"Er3pLabel", u""},
    {u"Er3-", u"Er3mLabel", u""}, {u"Es", u"EsLabel", u""},     {u"Es1", u"Es1Label", u""},
    {u"Es2", u"Es2Label", u""},   {u"Es3", u"Es3Label", u""},
};
// Gas and water meters count cubic metres in "Ea+".
constexpr TValueRow kGasRows[] = {{u"Ea+", u"Gas1Label", u"m\u00B3"}};
constexpr TValueRow kWaterRows[] = {{u"Ea+", u"WaterLabel", u"m\u00B3"}};

// The style names shared by every table built here: the panel, its title, the column and row
// heads, and the value cells.
const QString kTableStyle = QStringLiteral("PanelTableStyle");
const QString kTitleStyle = QStringLiteral("LabelTableTitle1Style");
const QString kHeadStyle = QStringLiteral("LabelTableTitle2Style");
const QString kCellStyle = QStringLiteral("LabelTableCellStyle");

// Makes a table panel carrying the given tag, with its title label filling the top 26 px inside a
// 2 px border; callers add the rows from y 28. Example: a width of 224 gives a title 220 px wide.
ui::Panel* Table(QWidget* parent, const QString& name, const QRect& place, intptr_t tag, const QString& title,
                 const QString& text)
{
    auto* panel = MakeControl<ui::Panel>(parent, name, kTableStyle, place);
    ui::SetTag(panel, tag);
    TableLabel(panel, title, kTitleStyle, {2, 2, place.width() - 4, 26}, text, true);
    return panel;
}

ui::CommandCheckBox* CommandBox(QWidget* cell, const QString& name)
{
    // The box is centred in its cell: a 220 px cell puts the 50 px box at x 85, and a 76 px cell
    // puts it at x 13.
    auto* box = MakeControl<ui::CommandCheckBox>(cell, name, QStringLiteral("CheckBoxCommandStyle"),
                                                 {(cell->width() - 50) / 2, 0, 50, 28});
    // The box stays disabled until ShowCommandState sees a read value.
    box->setEnabled(false);
    return box;
}

// The box follows the device's value: usable and marked by it once it has been read.
void ShowCommandState(ui::CommandCheckBox* box, const TSensor& device, const QString& name)
{
    // A missing or unread variable disables the box and clears its mark.
    const TVariable* variable = device.GetVariable(name);
    const bool known = HasValue(variable);
    box->setEnabled(known);
    box->setChecked(known && variable->GetBool());
}

} // namespace

// The form is 462 × 562 px, and every tab control is cut to that width.
TMaintenanceStdForm::TMaintenanceStdForm(TMainForm& mainForm)
    : TPanelForm(mainForm, QStringLiteral("MaintenanceStdForm"), QStringLiteral("RootViewStyle"), {462, 562}),
      Panels(MainLayout, kSection, TIrTextPlacement::EndingAtMark), m_energyRows(kEnergyRows, std::size(kEnergyRows)),
      m_gasRows(kGasRows, std::size(kGasRows)), m_waterRows(kWaterRows, std::size(kWaterRows))
{
    // The top-level items use the hidden-item style and start disabled.
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    TabControl = MakeControl<ui::TabControl>(MainLayout, QStringLiteral("TabControl"), QString(), {0, 0, 462, 562});
    const auto top = [&](const char16_t* item, const char* text, const char16_t* layout) {
        ui::TabItem* tab = TabControl->AddTab(S(item), QString::fromLatin1(text), S(layout), hidden);
        tab->setEnabled(false);
        return tab;
    };
    // The Electricity item gets no caption here.
    ElectricityTabItem = top(u"ElectricityTabItem", "", u"ElectricityLayout");
    GasTabItem = top(u"GasTabItem", "Gas", u"GasLayout");
    WaterTabItem = top(u"WaterTabItem", "Water", u"WaterLayout");

    // Each inner tab control is the first child of its item's layout.
    const auto sub = [](ui::TabItem* item, const char16_t* name, int y) {
        // A control at y 0 fills its parent control's height; one placed y px down loses 28 + y
        // px. Example: ElectricityTabControl under the 562 px root is 562 px tall, and
        // ElectricityStateTabControl at y 8 is 562 − 36 = 526 px.
        return MakeControl<ui::TabControl>(item->ItemLayout(), S(name), QString(),
                                           {0, y, 462, item->Control()->height() - (y ? 28 + y : 0)});
    };
    const auto tab = [](ui::TabControl* control, const char16_t* item, const char* text, const char16_t* layout) {
        return control->AddTab(S(item), QString::fromLatin1(text), S(layout));
    };
    ElectricityTabControl = sub(ElectricityTabItem, u"ElectricityTabControl", 0);
    GasTabControl = sub(GasTabItem, u"GasTabControl", 0);
    WaterTabControl = sub(WaterTabItem, u"WaterTabControl", 0);
    ElectricityStateTabItem = tab(ElectricityTabControl, u"ElectricityStateTabItem", "State", u"ElectricityStateLayout");
    ElectricityMeasureTabItem =
        tab(ElectricityTabControl, u"ElectricityMeasureTabItem", "Measure", u"ElectricityMeasureLayout");
    ElectricityProtectionTabItem =
        tab(ElectricityTabControl, u"ElectricityProtectionTabItem", "Protection", u"ElectricityProtectionLayout");
    GasMeasureTabItem = tab(GasTabControl, u"GasMeasureTabItem", "Measure", u"GasMeasureLayout");
    WaterMeasureTabItem = tab(WaterTabControl, u"WaterMeasureTabItem", "Measure", u"WaterMeasureLayout");

    constexpr int kGap = 8;
    ElectricityStateTabControl = sub(ElectricityStateTabItem, u"ElectricityStateTabControl", kGap);
    StateBreakerTabItem = tab(ElectricityStateTabControl, u"StateBreakerTabItem", "Breaker", u"StateBreakerLayout");
    StatePositionTabItem =
        tab(ElectricityStateTabControl, u"StatePositionTabItem", "Position", u"StatePositionLayout");
    StateContactorTabItem =
        tab(ElectricityStateTabControl, u"StateContactorTabItem", "Contactor", u"StateContactorLayout");
    StateGenericTabItem = tab(ElectricityStateTabControl, u"StateGenericTabItem", "Generic", u"StateGenericLayout");
    ElectricityMeasureTabControl = sub(ElectricityMeasureTabItem, u"ElectricityMeasureTabControl", kGap);
    MeasureEnergyTabItem = tab(ElectricityMeasureTabControl, u"MeasureEnergyTabItem", "Energy", u"MeasureEnergyLayout");
    MeasurePowerTabItem = tab(ElectricityMeasureTabControl, u"MeasurePowerTabItem", "Power", u"MeasurePowerLayout");
    MeasureVifTabItem = tab(ElectricityMeasureTabControl, u"MeasureVifTabItem", "V / A / Hz", u"MeasureVifLayout");
    MeasureThdTabItem = tab(ElectricityMeasureTabControl, u"MeasureThdTabItem", "THD", u"MeasureThdLayout");
    MeasureHarmonicsTabItem =
        tab(ElectricityMeasureTabControl, u"MeasureHarmonicsTabItem", "Harmonics", u"MeasureHarmonicsLayout");
    MeasurePulseEnergyTabItem =
        tab(ElectricityMeasureTabControl, u"MeasurePulseEnergyTabItem", "Energy", u"MeasurePulseEnergyLayout");
    ElectricityProtectionTabControl = sub(ElectricityProtectionTabItem, u"ElectricityProtectionTabControl", kGap);
    ProtectionStateTabItem =
        tab(ElectricityProtectionTabControl, u"ProtectionStateTabItem", "State", u"ProtectionStateLayout");
    ProtectionRegulationTabItem = tab(ElectricityProtectionTabControl, u"ProtectionRegulationTabItem", "Regulation",
                                      u"ProtectionRegulationLayout");
    ProtectionAlarmTabItem =
        tab(ElectricityProtectionTabControl, u"ProtectionAlarmTabItem", "Alarm", u"ProtectionAlarmLayout");
    ProtectionTripsTabItem =
        tab(ElectricityProtectionTabControl, u"ProtectionTripsTabItem", "Trips", u"ProtectionTripsLayout");
    GasMeasureTabControl = sub(GasMeasureTabItem, u"GasMeasureTabControl", kGap);
    GasMainTabItem = tab(GasMeasureTabControl, u"GasMainTabItem", "Gas", u"GasMainLayout");
    WaterMeasureTabControl = sub(WaterMeasureTabItem, u"WaterMeasureTabControl", kGap);
    WaterMainTabItem = tab(WaterMeasureTabControl, u"WaterMainTabItem", "Water", u"WaterMainLayout");

    // The state and measure builders run first. BuildMeasure sets EqCheckLabel1 and EqCheckLabel2,
    // which SetHost below hands to the measure panels.
    BuildState();
    BuildMeasure();
    Panels.BuildProtectionPanels(ProtectionStateTabItem->ItemLayout(), ProtectionRegulationTabItem->ItemLayout(),
                                 ProtectionAlarmTabItem->ItemLayout(), ProtectionTripsTabItem->ItemLayout());
    // The shared panels are told which tab items gate their state and protection refreshes.
    Panels.SetHostTabs({ElectricityStateTabItem, StateBreakerTabItem, StatePositionTabItem, StateContactorTabItem,
                        StateGenericTabItem, ElectricityProtectionTabItem, ProtectionStateTabItem,
                        ProtectionRegulationTabItem, ProtectionTripsTabItem});
    BuildCounters();
    // Every leaf must exist by now. findChild searches all of MainLayout, so the item names of
    // kLeafRules must be unique there.
    for (const TLeafRule& rule : kLeafRules)
        m_leaves.push_back(MainLayout->findChild<ui::TabItem*>(S(rule.item)));

    // The callout lives in MainLayout, which the host page moves into its own scene.
    Callout = std::make_unique<ui::TChartCallout>(MainLayout, this, ui::TChartCallout::TFraction::AboveZero,
                                                  ui::TChartCallout::THost::EmbeddedLayout);
    // The callout's panel, label and timer become members of this form; its timer is connected
    // below.
    ChartCalloutPanel = Callout->Panel;
    ChartCalloutLabel = Callout->Label;
    ChartCalloutTimer = Callout->Timer;
    // The callout must exist before SetHost, because CreateHarmonicsBars reads it from the host.
    // The three General-tab callbacks stay empty, so only visible groups and an active Harmonics
    // sub-tab are refreshed.
    Measures = std::make_unique<TMeasurePanels>(MainLayout, kSection);
    Measures->SetHost({ElectricityMeasureTabItem, MeasurePowerTabItem, MeasureVifTabItem, MeasureThdTabItem,
                       MeasureHarmonicsTabItem, EqCheckLabel1, EqCheckLabel2, {}, {}, {}, Callout.get()});

    // A one-second refresh, started and stopped by ShowDevice.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer->setInterval(1000);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
    connect(ChartCalloutTimer, &QTimer::timeout, this, [this] { ChartCalloutTimerTimer(); });
    // A switch in any of these eight inner controls re-focuses the device and refreshes at once.
    for (ui::TabControl* control : {ElectricityTabControl, GasTabControl, WaterTabControl, ElectricityStateTabControl,
                                    ElectricityMeasureTabControl, ElectricityProtectionTabControl,
                                    GasMeasureTabControl, WaterMeasureTabControl})
        connect(control, &ui::TabControl::Changed, this, [this] { TabControlsChange(); });
}

TMaintenanceStdForm::~TMaintenanceStdForm() = default;

void TMaintenanceStdForm::BuildState()
{
    // The shared panels fill the four state leaves before the command layouts are added to them.
    Panels.BuildStatePanels(StateBreakerTabItem->ItemLayout(), StatePositionTabItem->ItemLayout(),
                            StateContactorTabItem->ItemLayout(), StateGenericTabItem->ItemLayout());

    // Close stands above Open; each is a caption over its button.
    const auto breakerCommand = [this](const char16_t* layout, const char16_t* label, const char16_t* button,
                                       const char* caption, const char* text, int y, ui::Layout*& layoutOut,
                                       QLabel*& labelOut, ui::PathButton*& buttonOut) {
        // Each command is a 462 × 68 layout tagged 256, holding a centred 14 pt caption and a 105
        // px button at x 178.
        layoutOut = MakeControl<ui::Layout>(StateBreakerTabItem->ItemLayout(), S(layout), QString(), {0, y, 462, 68});
        ui::SetTag(layoutOut, 256);
        labelOut = MakeLabel(layoutOut, S(label), QStringLiteral("LabelStyle"), {0, 4, 462, 24}, Qt::AlignCenter);
        ui::SetFont(labelOut, QStringLiteral("Arial"), 14);
        labelOut->setText(QString::fromLatin1(caption));
        buttonOut = MakeControl<ui::PathButton>(layoutOut, S(button), QStringLiteral("ButtonStyle"),
                                                {178, 32, 105, 28});
        buttonOut->setText(QString::fromLatin1(text));
        // The button is captured so that one handler can tell Open from Close.
        connect(buttonOut, &QPushButton::clicked, this, [this, b = buttonOut] { BreakerCommandButtonsClick(b); });
    };
    // Close is placed at y 160. Open's y of 236 is replaced at each refresh by UpdateStateTab.
    breakerCommand(u"BreakerCommandCloseLayout", u"BreakerCommandCloseLabel", u"BreakerCommandCloseButton",
                   "Click to close (I - ON)", "Close", 160, BreakerCommandCloseLayout, BreakerCommandCloseLabel,
                   BreakerCommandCloseButton);
    breakerCommand(u"BreakerCommandOpenLayout", u"BreakerCommandOpenLabel", u"BreakerCommandOpenButton",
                   "Click to open (O - OFF)", "Open", 236, BreakerCommandOpenLayout, BreakerCommandOpenLabel,
                   BreakerCommandOpenButton);

    // Each box sends its click to CommandCheckBoxesClick, with the box as sender.
    const auto connectBox = [this](ui::CommandCheckBox* box) {
        connect(box, &ui::CommandCheckBox::Clicked, this, [this, box] { CommandCheckBoxesClick(box); });
        return box;
    };
    // The contactor's single command sits in a 224 px table at x 119, which centres it in 462 px.
    ContactorCommandLayout = MakeControl<ui::Layout>(StateContactorTabItem->ItemLayout(),
                                                     QStringLiteral("ContactorCommandLayout"), QString(),
                                                     {0, 205, 462, 60});
    ContactorCommandTablePanel = Table(ContactorCommandLayout, QStringLiteral("ContactorCommandTablePanel"),
                                       {119, 0, kTableWidth, 60}, 256, QStringLiteral("ContactorCommandTableTitleLabel"),
                                       QStringLiteral("Command"));
    ContactorCommandBgLabel = TableLabel(ContactorCommandTablePanel, QStringLiteral("ContactorCommandBgLabel"),
                                         kCellStyle, {2, 29, 220, 28});
    ContactorCommandCheckBox = connectBox(CommandBox(ContactorCommandBgLabel, QStringLiteral("ContactorCommandCheckBox")));

    GenericCommandLayout = MakeControl<ui::Layout>(StateGenericTabItem->ItemLayout(),
                                                   QStringLiteral("GenericCommandLayout"), QString(),
                                                   {0, 180, 462, 88});
    GenericCommandTablePanel = Table(GenericCommandLayout, QStringLiteral("GenericCommandTablePanel"),
                                     {119, 0, kTableWidth, 88}, 256, QStringLiteral("GenericCommandTableTitleLabel"),
                                     QStringLiteral("Command"));
    // Two rows of 28 px from y 29, each with a 144 px number cell and a 76 px cell that holds the
    // box.
    QLabel* cells[2] = {};
    for (int n = 1; n <= 2; ++n) {
        const int y = 29 + 28 * (n - 1);
        TableLabel(GenericCommandTablePanel, QStringLiteral("GenericCommand%1TagLabel").arg(n), kCellStyle,
                   {2, y, 144, 28}, QString::number(n));
        cells[n - 1] = TableLabel(GenericCommandTablePanel, QStringLiteral("GenericCommand%1BgLabel").arg(n),
                                  kCellStyle, {146, y, 76, 28});
    }
    GenericCommand1BgLabel = cells[0];
    GenericCommand2BgLabel = cells[1];
    GenericCommand1CheckBox = connectBox(CommandBox(GenericCommand1BgLabel, QStringLiteral("GenericCommand1CheckBox")));
    GenericCommand2CheckBox = connectBox(CommandBox(GenericCommand2BgLabel, QStringLiteral("GenericCommand2CheckBox")));
}

void TMaintenanceStdForm::BuildMeasure()
{
    std::tie(EqCheckLabel1, EqCheckLabel2) =
        TMeasurePanels::BuildFrames(MeasurePowerTabItem->ItemLayout(), MeasureVifTabItem->ItemLayout(),
                                    MeasureThdTabItem->ItemLayout(), MeasureHarmonicsTabItem->ItemLayout());
}

void TMaintenanceStdForm::BuildCounters()
{
    // Energy counters: the total and three phases, positive and negative where the register has both.
    const auto energy = [](QWidget* layout, const char16_t* panel, const char16_t* title, const char* text,
                           const char16_t* prefix, const char16_t* heads, QRect place) {
        ui::Panel* table = Table(layout, S(panel), place, 2, S(title), QString::fromLatin1(text));
        // With heads, a Positive / Negative header row comes first and each row has p and m cells;
        // without heads, each row has one wide value cell.
        const bool twoColumns = heads != nullptr;
        int y = 28;
        if (twoColumns) {
            TableLabel(table, S(heads) + QStringLiteral("PositiveLabel"), kHeadStyle, {52, y, 85, kRow},
                       QStringLiteral("Positive"), true);
            TableLabel(table, S(heads) + QStringLiteral("NegativeLabel"), kHeadStyle, {137, y, 85, kRow},
                       QStringLiteral("Negative"), true);
            y += kRow;
        }
        // Four rows: the total, then phases 1 to 3, named prefix, prefix1, prefix2 and prefix3.
        // The label names match kEnergyRows, for example "Ea1pLabel" and "Es2Label".
        for (int r = 0; r < 4; ++r, y += kRow) {
            const QString row = S(prefix) + (r ? QString::number(r) : QString());
            TableLabel(table, row + QStringLiteral("TagLabel"), kHeadStyle, {2, y, twoColumns ? 50 : 80, kRow}, row,
                       true);
            if (twoColumns) {
                TableLabel(table, row + QStringLiteral("pLabel"), kCellStyle, {52, y, 85, kRow});
                TableLabel(table, row + QStringLiteral("mLabel"), kCellStyle, {137, y, 85, kRow});
            } else {
                TableLabel(table, row + QStringLiteral("Label"), kCellStyle, {82, y, 140, kRow});
            }
        }
        return table;
    };
    QWidget* energyLayout = MeasureEnergyTabItem->ItemLayout();
    // The heights follow the rows: 28 + 5 × 27 + 2 = 165 px for the two-column tables, and 28 + 4
    // × 27 + 2 = 138 px for the apparent table, which has no header row.
    ActiveEnergyPanel = energy(energyLayout, u"ActiveEnergyPanel", u"ActiveEnergyTitleLabel", "Active energy [kWh]",
                               u"Ea", u"Ea", {0, 45, kTableWidth, 165});
    ReactiveEnergyPanel = energy(energyLayout, u"ReactiveEnergyPanel", u"ReactiveEnergyTitleLabel",
                                 "Reactive energy [kvarh]", u"Er", u"Er", {238, 45, kTableWidth, 165});
    ApparentEnergyPanel = energy(energyLayout, u"ApparentEnergyPanel", u"ApparentEnergyTitleLabel",
                                 "Apparent energy [kVAh]", u"Es", nullptr, {0, 245, kTableWidth, 138});

    // Three pulse counters make 28 + 3 × 27 + 2 = 111 px. RefreshPulseCounters finds the En1..En3
    // labels by name.
    PulseEnergyTablePanel = Table(MeasurePulseEnergyTabItem->ItemLayout(), QStringLiteral("PulseEnergyTablePanel"),
                                  {119, 45, kTableWidth, 28 + 3 * kRow + 2}, 2,
                                  QStringLiteral("PulseEnergyTableTitleLabel"), QStringLiteral("Energy"));
    for (int n = 1; n <= 3; ++n) {
        const int y = 28 + kRow * (n - 1);
        TableLabel(PulseEnergyTablePanel, QStringLiteral("En%1TagLabel").arg(n), kHeadStyle, {2, y, 50, kRow},
                   QString::number(n), true);
        TableLabel(PulseEnergyTablePanel, QStringLiteral("En%1Label").arg(n), kCellStyle, {52, y, 170, kRow},
                   QStringLiteral("0 kWh"));
    }

    // Gas has two rows: the volume, refreshed through kGasRows, and its energy equivalent, written
    // by UpdateGasWaterTab.
    GasPanel = Table(GasMainTabItem->ItemLayout(), QStringLiteral("GasPanel"), {119, 45, kTableWidth, 84}, 2,
                     QStringLiteral("GasTitleLabel"), QStringLiteral("Gas"));
    TableLabel(GasPanel, QStringLiteral("Gas1Label"), kCellStyle, {2, 28, 220, kRow});
    TableLabel(GasPanel, QStringLiteral("Gas2Label"), kCellStyle, {2, 55, 220, kRow});
    WaterPanel = Table(WaterMainTabItem->ItemLayout(), QStringLiteral("WaterPanel"), {119, 45, kTableWidth, 57}, 2,
                       QStringLiteral("WaterTitleLabel"), QStringLiteral("Water"));
    TableLabel(WaterPanel, QStringLiteral("WaterLabel"), kCellStyle, {2, 28, 220, kRow});
}

void TMaintenanceStdForm::FormCreate()
{
    // Every tab control, the root included, restarts on its first item.
    for (ui::TabControl* control : {TabControl, ElectricityTabControl, GasTabControl, WaterTabControl,
                                    ElectricityStateTabControl, ElectricityMeasureTabControl,
                                    ElectricityProtectionTabControl, GasMeasureTabControl, WaterMeasureTabControl})
        control->SetItemIndex(0);
    // The charts are built only once, so a repeated FormCreate does not add a second set.
    if (Measures->Charts().empty())
        Measures->CreateHarmonicsBars([this](QObject* bar) { ChartBarsMouseEnter(bar); },
                                      [this](QObject*) { ChartBarsMouseLeave(); });
}

void TMaintenanceStdForm::LoadTexts()
{
    // This form's own captions come first, then the shared panels' texts and the measure panels'
    // texts.
    LoadCaptions(MainLayout, kTexts, std::size(kTexts));
    Panels.LoadTexts();
    Measures->LoadTexts();
}

void TMaintenanceStdForm::HandleMessage(TAppMessage& message)
{
    // The message's wParam carries the device pointer, and its result is ShowDevice's answer.
    if (message.type() == kShowDeviceMessage)
        message.result = ShowDevice(reinterpret_cast<TSensor*>(message.wParam));
}

intptr_t TMaintenanceStdForm::ShowDevice(TSensor* device)
{
    // A null device leaves the tabs as they are, returns 0 and stops the timer.
    Device = device;
    intptr_t result = 0;
    if (Device) {
        // Updating holds back TabControlsChange while visibility and active items change; it runs
        // once at the end instead.
        Updating = true;
        // The active top, group and leaf of the previous device, kept where they are still shown.
        ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
        ui::TabItem* branch = ui::ParentTabItem(leaf);
        ui::TabItem* top = ui::ParentTabItem(branch);

        // m_leaves and kLeafRules share their order.
        for (size_t i = 0; i < m_leaves.size(); ++i)
            m_leaves[i]->SetItemVisible(IsLeafShown(kLeafRules[i], *Device));
        const auto anyShown = [](ui::TabControl* control) {
            for (int i = 0; i < control->Count(); ++i)
                if (control->Item(i)->IsItemVisible())
                    return true;
            return false;
        };
        // A group is shown when any of its leaves is shown, and a top item when any of its groups
        // is shown.
        for (int i = 0; i < TabControl->Count(); ++i) {
            ui::TabControl* branches = ui::SubTabControl(TabControl->Item(i));
            for (int j = 0; j < branches->Count(); ++j)
                branches->Item(j)->SetItemVisible(anyShown(ui::SubTabControl(branches->Item(j))));
            TabControl->Item(i)->SetItemVisible(anyShown(branches));
        }

        // Fall back level by level to the first shown item: a device like the one before keeps the tabs.
        if (!top || !top->IsItemVisible()) {
            top = ui::FirstVisibleTabItem(TabControl);
            if (top)
                TabControl->SetActiveItem(top);
            // Clearing branch makes the next step pick the new top's first shown group; clearing
            // leaf does the same one level down.
            branch = nullptr;
        }
        // Example: after Electricity > Measure > Power, a device that is not a TSensorTevra and
        // has only "Ea+" with measure type 1 shows only GasMainTabItem. So Gas, its Measure group
        // and its Gas leaf are selected in turn.
        if (top && (!branch || !branch->IsItemVisible())) {
            ui::TabControl* branches = ui::SubTabControl(top);
            branch = ui::FirstVisibleTabItem(branches);
            if (branch)
                branches->SetActiveItem(branch);
            leaf = nullptr;
        }
        if (branch && (!leaf || !leaf->IsItemVisible())) {
            ui::TabControl* leaves = ui::SubTabControl(branch);
            if (ui::TabItem* first = ui::FirstVisibleTabItem(leaves))
                leaves->SetActiveItem(first);
        }
        Updating = false;
        TabControlsChange();
        // The result is 1 only when an active leaf exists and is shown; with no shown top it is 0.
        ui::TabItem* shown = top ? ui::ActiveLeafTab(TabControl) : nullptr;
        result = shown && shown->IsItemVisible() ? 1 : 0;
    }
    if (Device)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
    return result;
}

void TMaintenanceStdForm::TabControlsChange()
{
    // Skipped when there is no device, and during ShowDevice's rebuild.
    if (!Device || Updating)
        return;
    ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
    // The mask stays 0 when no leaf is active; otherwise CollectFocusMask gathers it from the
    // leaf's layout.
    uint32_t mask = 0;
    if (leaf)
        ui::CollectFocusMask(leaf->ItemLayout(), mask);
    // The gateways learn which device the page now shows, and through the mask which part of it.
    // The refresh follows at once instead of waiting for the next tick.
    MainForm().App().Gateways.SetFocusedSensor(Device, mask);
    UpdateTimerTimer();
}

void TMaintenanceStdForm::UpdateTimerTimer()
{
    // Each tab's update checks its own visibility.
    if (!Device)
        return;
    UpdateStateTab();
    UpdateMeasureTab();
    UpdateProtectionTab();
    UpdateGasWaterTab();
}

void TMaintenanceStdForm::UpdateStateTab()
{
    // The shared panels refresh before the visibility test, which gates only this form's commands.
    Panels.UpdateStateTab(*Device);
    if (!ElectricityStateTabItem->IsItemVisible())
        return;
    // The command word bits are 1 for breaker, 2 for contactor and 4 for generic, the same bits as
    // the commandBits of the leaf rules.
    const uint32_t commands = FunctionWord(*Device, 1);
    if (StateBreakerTabItem->IsItemVisible()) {
        // Without a state module the breaker's state is unknown: both commands are offered.
        const int state = StateWord(*Device) & 1 ? BreakerState(*Device) : -1;
        // State 1 offers only Open, 0 or 2 only Close, and -1 both; a device without command bit 1
        // gets neither.
        BreakerCommandOpenLayout->setVisible((commands & 1) && (state == 1 || state < 0));
        // isVisibleTo below is measured against MainLayout, so it holds even while the whole form
        // is off screen. Example: with Close shown, Open goes to 160 + 68 = 228; otherwise it goes
        // to 160.
        BreakerCommandCloseLayout->setVisible((commands & 1) && (state == 0 || state == 2 || state < 0));
        // Open moves up into Close's place while Close is not offered.
        BreakerCommandOpenLayout->move(0, BreakerCommandCloseLayout->isVisibleTo(MainLayout)
                                              ? BreakerCommandCloseLayout->y() + BreakerCommandCloseLayout->height()
                                              : BreakerCommandCloseLayout->y());
    }
    if (StateContactorTabItem->IsItemVisible()) {
        // Each command layout is shown with its command bit, and the box states are read only
        // then.
        ContactorCommandLayout->setVisible(commands & 2);
        if (commands & 2)
            ShowCommandState(ContactorCommandCheckBox, *Device, QStringLiteral("Energize"));
    }
    if (StateGenericTabItem->IsItemVisible()) {
        GenericCommandLayout->setVisible(commands & 4);
        if (commands & 4) {
            ShowCommandState(GenericCommand1CheckBox, *Device, QStringLiteral("Output 1"));
            ShowCommandState(GenericCommand2CheckBox, *Device, QStringLiteral("Output 2"));
        }
    }
}

void TMaintenanceStdForm::UpdateMeasureTab()
{
    // The measure panels gate themselves on ElectricityMeasureTabItem.
    Measures->UpdateMeasureTab(*Device);
    if (!ElectricityMeasureTabItem->IsItemVisible())
        return;
    // The energy rows refresh whenever their leaf is shown; the pulse counters refresh only while
    // their leaf is the active one.
    if (MeasureEnergyTabItem->IsItemVisible())
        RefreshRows(m_energyRows, MainLayout, *Device);
    if (ElectricityMeasureTabControl->ActiveItem() == MeasurePulseEnergyTabItem)
        RefreshPulseCounters();
}

void TMaintenanceStdForm::RefreshPulseCounters()
{
    for (int n = 1; n <= 3; ++n) {
        auto* label = MainLayout->findChild<QLabel*>(QStringLiteral("En%1Label").arg(n));
        if (!label)
            continue;
        // Counter n is shown only when its unit, weight and count are all read and the unit
        // indexes PulseUnits.
        const TVariable* unit = Device->GetVariable(QStringLiteral("Unit %1").arg(n));
        const TVariable* weight = Device->GetVariable(QStringLiteral("Weight %1").arg(n));
        const TVariable* count = Device->GetVariable(QStringLiteral("Counter %1").arg(n));
        // An unread unit becomes 20, which falls outside the table. Example: count 1500, weight
        // 0.5 and unit 1 give "750.00 kWh".
        const uint32_t index = HasValue(unit) ? unit->GetUInt() : uint32_t(std::size(PulseUnits));
        if (HasValue(weight) && HasValue(count) && index < std::size(PulseUnits))
            label->setText(QString::asprintf("%.2f ", double(count->GetUInt()) * weight->GetFloat())
                           + S(PulseUnits[index]));
        else
            label->setText(NotAvailableText());
    }
}

void TMaintenanceStdForm::UpdateProtectionTab() { Panels.UpdateProtectionTab(*Device); }

void TMaintenanceStdForm::UpdateCurrentsGauge() { Panels.UpdateCurrentsGauge(*Device); }

void TMaintenanceStdForm::UpdateGasWaterTab()
{
    if (GasTabItem->IsItemVisible()) {
        RefreshRows(m_gasRows, MainLayout, *Device);
        const TVariable* volume = Device->GetVariable(QStringLiteral("Ea+"));
        // The setting's kWh per cubic metre; a value of 0 shows not available.
        const double factor = MainForm().App().Settings.gasKWhPerM3;
        // Example: 12.5 m³ at 10.5 kWh/m³ gives 131.25, shown as "131 kWh".
        if (auto* label = MainLayout->findChild<QLabel*>(QStringLiteral("Gas2Label")))
            label->setText(HasValue(volume) && factor != 0.0
                               ? QString::asprintf("%.0f kWh", volume->GetFloat() * factor)
                               : NotAvailableText());
    }
    if (WaterTabItem->IsItemVisible())
        RefreshRows(m_waterRows, MainLayout, *Device);
}

void TMaintenanceStdForm::BreakerCommandButtonsClick(QObject* sender)
{
    // Any other sender, a missing device or a device without the variable is ignored.
    const char* name = sender == BreakerCommandOpenButton    ? "Open"
                       : sender == BreakerCommandCloseButton ? "Close"
                                                             : nullptr;
    if (!name || !Device)
        return;
    TVariable* variable = Device->GetVariable(QString::fromLatin1(name));
    if (!variable)
        return;
    // With a state module the interface reports the breaker's state itself: the command is a pulse of 1.
    const bool value = StateWord(*Device) & 1 ? true : !variable->GetBool();
    // The wait cursor object spans the write.
    ui::WaitCursor wait;
    variable->WriteBool(value);
}

void TMaintenanceStdForm::CommandCheckBoxesClick(QObject* sender)
{
    // The sender picks the variable; the names match those that ShowCommandState reads.
    const char* name = sender == ContactorCommandCheckBox  ? "Energize"
                       : sender == GenericCommand1CheckBox ? "Output 1"
                       : sender == GenericCommand2CheckBox ? "Output 2"
                                                           : nullptr;
    if (!name || !Device)
        return;
    TVariable* variable = Device->GetVariable(QString::fromLatin1(name));
    if (!variable)
        return;
    // The device's value is toggled, not the box's mark; the box follows at the next refresh.
    ui::WaitCursor wait;
    variable->WriteBool(!variable->GetBool());
}

// The chart handlers and the callout timer only forward to the callout.
void TMaintenanceStdForm::ChartBarsMouseEnter(QObject* sender) { Callout->MouseEnter(sender); }

void TMaintenanceStdForm::ChartBarsMouseLeave() { Callout->MouseLeave(); }

void TMaintenanceStdForm::ChartCalloutTimerTimer() { Callout->TimerTick(); }

} // namespace tolvane
