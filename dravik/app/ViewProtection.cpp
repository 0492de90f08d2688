// The live view's Protection tab: breaker state, temperature and the currents gauge, the protection settings
// derived from the module's raw ones, the alarms, the last trip and the trip counters.

#include "dravik/app/View.h"

#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Format.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/CurrentsGauge.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/Tabs.h"

#include <QLabel>

#include <algorithm>
#include <iterator>
#include <optional>

namespace dravik {

namespace {

// Wraps a UTF-16 literal in a QString, because the tables here hold char16_t pointers.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Poll focus groups of the Protection frames: protection, and protection with the measured currents.
constexpr intptr_t kProtectionFocus = 32;
// Joins the protection bit 32 with the power bit 2 used on the Measure tab, so the gauge frame
// belongs to both groups.
constexpr intptr_t kGaugeFocus = 32 | 2;
constexpr int kTableWidth = 224;
// Height of one table row. Rows start 28 pixels down, under the title of each frame.
constexpr int kRow = 27;
// The colour bar of a gauge starts and ends this far inside it.
constexpr int kGaugeMargin = 2;

// Style names for plain value cells and for alarm cells that carry LED parts.
const QString kCellStyle = QStringLiteral("LabelTableCellStyle");
const QString kLedCellStyle = QStringLiteral("LabelTableCellLedStyle");

// The orders of kStateRows, kRegulationRows and kTripRows must match the leaves[] array in
// UpdateProtectionTab, because m_protectionTables is indexed the same way.
constexpr ui::TValueRow kStateRows[] = {
    {u"Temp", u"TemperatureLabel", u"\u00B0C"},
};
// Rows 2t and 2t+1 fill setting table t of kSettingTables, so the pairs must follow that order.
// For example, t = 2 takes the two neutral thresholds. These are the display variables that
// ComputeProtectionSettings writes, not the module's raw ones.
constexpr ui::TValueRow kRegulationRows[] = {
    {u"OvLoad Th", u"OverloadThresholdLabel", u"A"},
    {u"OvLoad T", u"OverloadTimeLabel", u"ms"},
    {u"DShCi Th", u"DShortCircuitThresholdLabel", u"A"},
    {u"DShCi T", u"DShortCircuitTimeLabel", u"ms"},
    {u"NePrOvLoad Th", u"NeutralProtectionOLThresholdLabel", u"A"},
    {u"NePrDShCi Th", u"NeutralProtectionSCThresholdLabel", u"A"},
    {u"EaFlt Th", u"EarthFaultThresholdLabel", u"A"},
    {u"EaFlt T", u"EarthFaultTimeLabel", u"ms"},
    {u"EaLk Th", u"EarthLeakageThresholdLabel", u"mA"},
    {u"EaLk T", u"EarthLeakageTimeLabel", u"ms"},
    {u"IShCi Th", u"IShortCircuitThresholdLabel", u"A"},
    {u"IShCi T", u"IShortCircuitTimeLabel", u"ms"},
};
constexpr ui::TValueRow kTripRows[] = {
    {u"Trips OvLoad", u"OverloadTripsLabel", u""},   {u"Trips DShCi", u"DShortCircuitTripsLabel", u""},
    {u"Trips IShCi", u"IShortCircuitTripsLabel", u""}, {u"Trips DevPr", u"DeviceProtectionTripsLabel", u""},
    {u"Trips EaFlt", u"EarthFaultTripsLabel", u""},   {u"Trips EaLk", u"EarthLeakageTripsLabel", u""},
    {u"Trips OvTemp", u"OvertemperatureTripsLabel", u""},
};

// The caption labels of kTripRows, in its order.
constexpr const char16_t* kTripCounterCaptions[] = {
    u"TripCounterOverloadLabel",    u"TripCounterDShortCircuitLabel", u"TripCounterIShortCircuitLabel",
    u"TripCounterDeviceProtLabel",  u"TripCounterEarthFaultLabel",    u"TripCounterEarthLeakageLabel",
    u"TripCounterOvertempLabel",
};
// Keeps the two parallel arrays the same length, because BuildProtectionTab indexes both with the
// same i.
static_assert(std::size(kTripCounterCaptions) == std::size(kTripRows));

// A setting table: panel, title key (its label is key + "Label"), place, the captions of its two rows (their
// values are two consecutive rows of kRegulationRows).
struct TSettingTable {
    const char16_t* panel;
    const char16_t* titleKey;
    // Position and size in pixels within the Regulation leaf tab.
    QRect place;
    const char16_t* captions[2];
};
// The tables sit in two columns at x 0 and 238, on three rows at y 45, 150 and 255.
const TSettingTable kSettingTables[] = {
    {u"OverloadPanel", u"OverloadTable", {0, 45, kTableWidth, 84}, {u"Ir", u"tr"}},
    {u"DShortCircuitPanel", u"DShortCircuitTable", {238, 45, kTableWidth, 84}, {u"Isd", u"tsd"}},
    {u"NeutralProtectionPanel", u"NeutralProtectionTable", {0, 150, kTableWidth, 84}, {u"IrN", u"IsdN"}},
    {u"EarthFaultPanel", u"EarthFaultTable", {238, 150, kTableWidth, 84}, {u"Ig", u"tg"}},
    {u"EarthLeakagePanel", u"EarthLeakageTable", {0, 255, kTableWidth, 84}, {u"I\u0394n", u"\u0394t"}},
    {u"IShortCircuitPanel", u"IShortCircuitTable", {238, 255, kTableWidth, 84}, {u"Ii", u"ti"}},
};

// The settings the page derives: raw threshold, raw time, option word, display threshold, display time.
struct TProtectionFunction {
    const char16_t* rawThreshold;
    const char16_t* rawTime;
    // Bit kFunctionOff of this word switches the function off. Bit kAbsoluteThreshold makes the
    // raw threshold an absolute value rather than a percentage.
    const char16_t* option;
    const char16_t* threshold;
    const char16_t* time;
};
// The order matters: entry 1 reads the "OvLoad Th" value that entry 0 stores earlier in the same
// pass of ComputeProtectionSettings.
constexpr TProtectionFunction kFunctions[] = {
    {u"*OvLoad Th", u"*OvLoad T", u"OvLoad Opt", u"OvLoad Th", u"OvLoad T"},
    {u"*DShCi Th", u"*DShCi T", u"DShCi Opt", u"DShCi Th", u"DShCi T"},
    {u"*IShCi Th", u"*IShCi T", u"IShCi Opt", u"IShCi Th", u"IShCi T"},
    {u"*DevPr Th", u"*DevPr T", u"DevPr Opt", u"DevPr Th", u"DevPr T"},
    {u"*EaFlt Th", u"*EaFlt T", u"EaFlt Opt", u"EaFlt Th", u"EaFlt T"},
};
constexpr uint32_t kFunctionOff = 1;
constexpr uint32_t kAbsoluteThreshold = 2;

// The trip types 1 to 6 by the bits of the last trip that give them; the first match wins.
constexpr uint32_t kTripTypeMasks[] = {0x1E1, 0x1FE02, 0x1E0004, 0x8, 0x10, 0x10000000};
// Trip type 5 is the one whose info value UpdateLastTrip shows in °C instead of mA. It matches the
// "Overtemperature" entry at index 5 of kTripTypeTexts.
constexpr int kOvertemperatureTrip = 5;

// A translation key with the English text that ViewText falls back to.
struct TKeyText {
    const char16_t* key;
    const char16_t* english;
};
// Indexed directly by the trip type that TripTypeOf produces, with 0 meaning no match. Its size of
// 7 is what bounds the type check in UpdateLastTrip.
constexpr TKeyText kTripTypeTexts[] = {
    {u"NoLastTripType", u"-"},
    {u"LastTripTypeOverload", u"Overload"},
    {u"LastTripTypeShortCircuit", u"Short circuit"},
    {u"LastTripTypeDeviceProt", u"Device protection"},
    {u"LastTripTypeEarthFault", u"Earth fault"},
    {u"LastTripTypeOvertemp", u"Overtemperature"},
    {u"LastTripTypeEarthLeakage", u"Earth leakage"},
};

// The name builds both variable names that are read, "Alarm " + name and "pAlarm " + name.
struct TAlarm {
    const char16_t* name;
    const char16_t* label;
    TKeyText levels[3]; // level 3 shows no text
};
// The order must match m_alarmLabels and m_alarmTexts, because both are indexed by the alarm's
// position here.
constexpr TAlarm kAlarms[] = {
    {u"OvTemp", u"OvertemperatureAlarmLabel",
     {{u"NoTemperatureAlarm", u"-"}, {u"TemperaturePrealarm", u"Temperature prealarm"},
      {u"TemperatureAlarm", u"Temperature alarm"}}},
    {u"OvLoad", u"OverloadAlarmLabel",
     {{u"NoOverloadAlarm", u"-"}, {u"OverloadPrealarm", u"Overload prealarm"},
      {u"OverloadAlarm", u"Overload alarm"}}},
    {u"EaLk", u"EarthLeakageAlarmLabel",
     {{u"NoEarthLeakageAlarm", u"-"}, {u"EarthLeakagePrealarm", u"Earth leakage prealarm"},
      {u"EarthLeakageAlarm", u"Earth leakage alarm"}}},
};

// Each row gives the text section, key, English fallback and the labels that show it.
constexpr ui::TCaptionRow kProtectionCaptions[] = {
    {"View", "StateTable", "State", {u"StateTableLabel"}},
    {"View", "TemperatureTable", "Temperature", {u"TemperatureTableLabel"}},
    {"View", "OverloadTable", "Overload", {u"OverloadTableLabel"}},
    {"View", "DShortCircuitTable", "Delayable short circuit", {u"DShortCircuitTableLabel"}},
    {"View", "NeutralProtectionTable", "Neutral protection", {u"NeutralProtectionTableLabel"}},
    {"View", "EarthFaultTable", "Earth fault", {u"EarthFaultTableLabel"}},
    {"View", "EarthLeakageTable", "Earth leakage", {u"EarthLeakageTableLabel"}},
    {"View", "IShortCircuitTable", "Instantaneous short circuit", {u"IShortCircuitTableLabel"}},
    {"View", "AlarmTable", "Alarm", {u"AlarmTableLabel"}},
    {"View", "LastTripTable", "Last trip value", {u"LastTripTableLabel"}},
    {"View", "TripCountersTable", "Trip counters", {u"TripCountersTableLabel"}},
    {"View", "TripCounterOverload", "Overload", {u"TripCounterOverloadLabel"}},
    {"View", "TripCounterDShortCircuit", "Delayable short circuit", {u"TripCounterDShortCircuitLabel"}},
    {"View", "TripCounterIShortCircuit", "Instantaneous short circuit", {u"TripCounterIShortCircuitLabel"}},
    {"View", "TripCounterDeviceProt", "Device protection", {u"TripCounterDeviceProtLabel"}},
    {"View", "TripCounterEarthFault", "Earth fault", {u"TripCounterEarthFaultLabel"}},
    {"View", "TripCounterEarthLeakage", "Earth leakage", {u"TripCounterEarthLeakageLabel"}},
    {"View", "TripCounterOvertemp", "Overtemperature", {u"TripCounterOvertempLabel"}},
};

// Creates a frame in the protection focus group with a full-width title label 26 pixels high. The
// title's text comes later from kProtectionCaptions, through the name titleKey + "Label".
ui::Panel* ProtectionFrame(QWidget* leaf, const QString& name, const QRect& place, const QString& titleKey)
{
    auto* panel = MakeControl<ui::Panel>(leaf, name, QStringLiteral("PanelTableStyle"), place);
    ui::SetTag(panel, kProtectionFocus);
    ui::TableLabel(panel, titleKey + QStringLiteral("Label"), QStringLiteral("LabelTableTitle1Style"),
                   {2, 2, kTableWidth - 4, 26}, QString(), true);
    return panel;
}

// Row r starts at y = 28 + 27r. For example, row 2 starts at y 82. Frame heights of the form 28 +
// rows × 27 + 2 follow from this.
QRect RowPlace(int row, int x = 2, int width = kTableWidth - 4) { return {x, 28 + kRow * row, width, kRow}; }

// A null variable becomes an empty optional, so the gauge code can tell a missing value apart from
// zero.
std::optional<double> ValueOf(const TVariable* variable)
{
    return variable ? std::optional(variable->GetFloat()) : std::nullopt;
}

// Marks a derived variable as not valid, using release ordering on its atomic flag. A null
// variable is skipped, since a set may lack any of the display variables.
void Invalidate(TVariable* variable)
{
    if (variable)
        variable->Valid.store(false, std::memory_order_release);
}

// The first mask in table order that shares a bit with the input wins, so each set of bits maps to
// one type. For example, 0x18 matches 0x8 before 0x10 and gives 4. No match gives 0.
int TripTypeOf(uint32_t bits)
{
    for (size_t i = 0; i < std::size(kTripTypeMasks); ++i)
        if ((bits & kTripTypeMasks[i]) != 0)
            return int(i) + 1;
    return 0;
}

} // namespace

// Builds all five Protection leaf tabs. It then fills m_protectionTables in the order state,
// regulation, trips, which must match leaves[] in UpdateProtectionTab. The alarm leaf has no table
// because UpdateAlarms fills it.
void TViewForm::BuildProtectionTab()
{
    QWidget* state = ProtectionStateTabItem->ItemLayout();
    StatePanel = ProtectionFrame(state, QStringLiteral("StatePanel"), {0, 45, kTableWidth, 57}, QStringLiteral("StateTable"));
    m_stateLabel = ui::TableLabel(StatePanel, QStringLiteral("StateLabel"), kCellStyle, RowPlace(0));
    TemperaturePanel = ProtectionFrame(state, QStringLiteral("TemperaturePanel"), {238, 45, kTableWidth, 57},
                                       QStringLiteral("TemperatureTable"));
    ui::TableLabel(TemperaturePanel, QStringLiteral("TemperatureLabel"), kCellStyle, RowPlace(0));

    CurrentsGaugePanel = MakeControl<ui::StyledPanel>(state, QStringLiteral("CurrentsGaugePanel"),
                                                      QStringLiteral("PanelCurrentGaugesContainerStyle"),
                                                      {31, 140, 400, 155});
    // The gauge frame is tagged with both the protection and power focus groups.
    ui::SetTag(CurrentsGaugePanel, kGaugeFocus);
    CurrentsGaugePanel->ApplyStyle();
    // Nothing is read yet.
    ui::SetPartVisible(CurrentsGaugePanel, QStringLiteral("inomtext"), false);
    ui::StyledPanel** const gauges[] = {&I1GaugePanel, &I2GaugePanel, &I3GaugePanel, &INGaugePanel};
    const char16_t* const phases[] = {u"I1", u"I2", u"I3", u"IN"};
    // The four gauges are stacked 30 pixels apart. Each has a 26-pixel caption on the left and a
    // 320-pixel gauge starting at x 28.
    for (int i = 0; i < 4; ++i) {
        const QString phase = S(phases[i]);
        QLabel* caption = MakeLabel(CurrentsGaugePanel, phase + QStringLiteral("GaugeTagLabel"), QString(),
                                    {0, 30 * i, 26, 25}, Qt::AlignCenter);
        ui::SetFont(caption, QStringLiteral("Arial"), 12, true);
        caption->setText(phase);
        *gauges[i] = MakeControl<ui::StyledPanel>(CurrentsGaugePanel, phase + QStringLiteral("GaugePanel"),
                                                  QStringLiteral("PanelCurrentGaugeStyle"), {28, 30 * i, 320, 25});
        (*gauges[i])->ApplyStyle();
        // The gauge's current text stays hidden until UpdateCurrentsGauge finds a value to show.
        ui::SetPartVisible(*gauges[i], QStringLiteral("text"), false);
    }
    // The mark of Ir crosses the gauges.
    CurrentsGaugePanel->FindStylePart(QStringLiteral("irline"))->raise();

    QWidget* regulation = ProtectionRegulationTabItem->ItemLayout();
    ui::Panel** const settings[] = {&OverloadPanel,   &DShortCircuitPanel, &NeutralProtectionPanel,
                                    &EarthFaultPanel, &EarthLeakagePanel,  &IShortCircuitPanel};
    for (size_t t = 0; t < std::size(kSettingTables); ++t) {
        const TSettingTable& table = kSettingTables[t];
        *settings[t] = ProtectionFrame(regulation, S(table.panel), table.place, S(table.titleKey));
        for (int r = 0; r < 2; ++r) {
            // Builds the caption label's name from the value label's name by turning "Label" into
            // "TagLabel". For example, OverloadThresholdLabel becomes OverloadThresholdTagLabel.
            // The name is copied first because replace changes the string in place.
            const QString value = S(kRegulationRows[2 * t + size_t(r)].label);
            ui::TableLabel(*settings[t], QString(value).replace(QStringLiteral("Label"), QStringLiteral("TagLabel")),
                           kCellStyle, RowPlace(r, 2, 83), S(table.captions[r]), true);
            // Value cell to the right of the 83-pixel caption cell.
            ui::TableLabel(*settings[t], value, kCellStyle, RowPlace(r, 85, 137));
        }
    }

    // Three alarm rows give a height of 28 + 3 × 27 + 2 = 111.
    AlarmPanel = ProtectionFrame(ProtectionAlarmTabItem->ItemLayout(), QStringLiteral("AlarmPanel"),
                                 {119, 45, kTableWidth, 28 + 3 * kRow + 2}, QStringLiteral("AlarmTable"));
    for (int i = 0; i < 3; ++i) {
        // Keeps the alarm cells for UpdateAlarms, and hides both LED parts until the first update
        // sets a level.
        QLabel* cell = m_alarmLabels[i] = ui::TableLabel(AlarmPanel, S(kAlarms[i].label), kLedCellStyle, RowPlace(i));
        ui::ApplyStyleParts(cell, kLedCellStyle);
        ui::SetPartVisible(cell, QStringLiteral("ledon"), false);
        ui::SetPartVisible(cell, QStringLiteral("ledoff"), false);
    }

    QWidget* trips = ProtectionTripsTabItem->ItemLayout();
    LastTripPanel = ProtectionFrame(trips, QStringLiteral("LastTripPanel"), {0, 45, kTableWidth, 84},
                                    QStringLiteral("LastTripTable"));
    m_lastTripTypeLabel = ui::TableLabel(LastTripPanel, QStringLiteral("LastTripTypeLabel"), kCellStyle, RowPlace(0));
    m_lastTripInfoLabel = ui::TableLabel(LastTripPanel, QStringLiteral("LastTripInfoLabel"), kCellStyle, RowPlace(1));
    // Seven counter rows give 28 + 27 × 7 + 2 = 219.
    const int countersHeight = 28 + kRow * int(std::size(kTripRows)) + 2;
    TripCountersPanel = ProtectionFrame(trips, QStringLiteral("TripCountersPanel"), {238, 45, kTableWidth, countersHeight},
                                        QStringLiteral("TripCountersTable"));
    for (size_t i = 0; i < std::size(kTripRows); ++i) {
        // Each counter row has a 157-pixel caption cell and a 63-pixel value cell at x 159.
        ui::TableLabel(TripCountersPanel, S(kTripCounterCaptions[i]), kCellStyle, RowPlace(int(i), 2, 157), QString(),
                       true);
        ui::TableLabel(TripCountersPanel, S(kTripRows[i].label), kCellStyle, RowPlace(int(i), 159, 63));
    }

    m_protectionTables.emplace_back(kStateRows, std::size(kStateRows));
    m_protectionTables.emplace_back(kRegulationRows, std::size(kRegulationRows));
    m_protectionTables.emplace_back(kTripRows, std::size(kTripRows));
}

void TViewForm::LoadProtectionTexts() { ui::LoadCaptions(this, kProtectionCaptions, std::size(kProtectionCaptions)); }

// Runs only while the Protection tab is active. It derives the settings first, so the regulation
// table, the gauge's Ir mark and the last trip type all read values computed during this same
// refresh.
void TViewForm::UpdateProtectionTab(TModuleSet* set)
{
    if (TabControl->ActiveItem() != ProtectionTabItem)
        return;
    ComputeProtectionSettings(set);

    const ui::TabItem* const leaves[] = {ProtectionStateTabItem, ProtectionRegulationTabItem, ProtectionTripsTabItem};
    for (size_t i = 0; i < std::size(leaves); ++i)
        if (leaves[i]->IsItemVisible())
            m_protectionTables[i].Refresh(this, [this, set](const ui::TValueRow& row) { return RowText(set, row); });

    // Tripped takes precedence over Closed, and Closed over Opened. If none of the three is
    // available and true, the cell shows "not available".
    if (ProtectionStateTabItem->IsItemVisible()) {
        QString state = m_notAvailable;
        const auto isTrue = [set](const QString& name) {
            const TVariable* variable = AvailableVariable(set, name);
            return variable && variable->GetBool();
        };
        if (isTrue(QStringLiteral("Tripped")))
            state = ViewText(u"StateTripped", u"Tripped");
        else if (isTrue(QStringLiteral("Closed")))
            state = ViewText(u"StateClosed", u"Closed");
        else if (isTrue(QStringLiteral("Opened")))
            state = ViewText(u"StateOpen", u"Open");
        m_stateLabel->setText(state);
        UpdateCurrentsGauge(set);
    }
    if (ProtectionAlarmTabItem->IsItemVisible())
        UpdateAlarms(set);
    if (ProtectionTripsTabItem->IsItemVisible())
        UpdateLastTrip(set);
}

// For each function that is switched on, the display threshold is the raw value when the option
// asks for an absolute threshold. Otherwise it is reference × raw / 100. For example, Inom 630 and
// a raw 80 give 504 A. If the function is off or any input is missing, both display variables are
// invalidated.
void TViewForm::ComputeProtectionSettings(TModuleSet* set)
{
    const auto available = [set](const char16_t* name) { return AvailableVariable(set, S(name)); };
    for (const TProtectionFunction& function : kFunctions) {
        // The delayable short circuit refers to the overload threshold computed just before it.
        const TVariable* reference = nullptr;
        // Identifies entry 1 by its address. It uses the overload threshold stored in this same
        // pass, and falls back to Inom when that threshold is not available.
        if (&function == &kFunctions[1])
            reference = available(u"OvLoad Th");
        if (!reference)
            reference = available(u"Inom");
        const TVariable* raw = available(function.rawThreshold);
        const TVariable* rawTime = available(function.rawTime);
        const TVariable* option = available(function.option);
        TVariable* threshold = set->FindVariable(S(function.threshold));
        TVariable* time = set->FindVariable(S(function.time));
        if (reference && raw && rawTime && option && (option->GetUInt() & kFunctionOff) == 0) {
            const double value = (option->GetUInt() & kAbsoluteThreshold) != 0
                                     ? raw->GetFloat()
                                     : reference->GetFloat() * raw->GetFloat() * 0.01;
            if (threshold)
                threshold->Store(value);
            if (time)
                time->Assign(*rawTime);
        } else {
            Invalidate(threshold);
            Invalidate(time);
        }
    }

    // Both neutral thresholds use the same percentage, taken of Ir and Isd, each falling back to
    // Inom. For example, 50 % of Ir 504 gives 252 A. Neither is computed if the function is off or
    // the percentage is missing.
    const TVariable* inom = available(u"Inom");
    const TVariable* ir = available(u"OvLoad Th");
    const TVariable* isd = available(u"DShCi Th");
    const TVariable* option = available(u"NePr Opt");
    const TVariable* percent = available(u"*NePr Th");
    const bool neutralOn = option && (option->GetUInt() & kFunctionOff) == 0 && percent;
    const std::pair<const char16_t*, const TVariable*> neutral[] = {{u"NePrOvLoad Th", ir ? ir : inom},
                                                                    {u"NePrDShCi Th", isd ? isd : inom}};
    for (const auto& [name, base] : neutral) {
        TVariable* target = set->FindVariable(S(name));
        if (!target)
            continue;
        if (neutralOn && base)
            target->Store(percent->GetFloat() * base->GetFloat() * 0.01);
        else
            Invalidate(target);
    }

    // Derives the last trip type from the raw trip bits, so UpdateLastTrip only has to read "Trip
    // Type".
    if (TVariable* tripType = set->FindVariable(QStringLiteral("Trip Type"))) {
        if (const TVariable* bits = available(u"*Trip D1"))
            tripType->Store(TripTypeOf(bits->GetUInt()));
        else
            Invalidate(tripType);
    }
}

// Shows In and the Ir mark above the gauges, then one bar per phase and neutral.
void TViewForm::UpdateCurrentsGauge(TModuleSet* set)
{
    const std::optional<double> in = ValueOf(AvailableVariable(set, QStringLiteral("Inom")));
    const std::optional<double> ir = ValueOf(AvailableVariable(set, QStringLiteral("OvLoad Th")));

    CurrentsGaugePanel->ApplyStyle();
    ui::SetPartVisible(CurrentsGaugePanel, QStringLiteral("inomtext"), in.has_value());
    // The In text is written whenever the variable exists. Whether it is visible was decided on
    // the line before.
    if (const TVariable* variable = set->FindVariable(QStringLiteral("Inom")))
        ui::SetPartText(CurrentsGaugePanel, QStringLiteral("inomtext"),
                        QStringLiteral("In\n") + variable->FormatValue(QStringLiteral("A"), m_notAvailable));

    // Without a position from GaugeMarkX, the Ir line and text are hidden and not moved.
    const std::optional<int> mark = ui::GaugeMarkX(ir, in, I1GaugePanel->x(), I1GaugePanel->width());
    ui::SetPartVisible(CurrentsGaugePanel, QStringLiteral("irtext"), mark.has_value());
    ui::SetPartVisible(CurrentsGaugePanel, QStringLiteral("irline"), mark.has_value());
    if (const TVariable* variable = set->FindVariable(QStringLiteral("OvLoad Th")); variable && mark) {
        QWidget* line = CurrentsGaugePanel->FindStylePart(QStringLiteral("irline"));
        QWidget* text = CurrentsGaugePanel->FindStylePart(QStringLiteral("irtext"));
        line->move(*mark, line->y());
        ui::SetPartText(CurrentsGaugePanel, QStringLiteral("irtext"),
                        QStringLiteral("Ir\n") + variable->FormatValue(QStringLiteral("A"), m_notAvailable));
        // Centred on its line while that leaves it whole and clear of the text of In, else just beside it.
        const int inLeft = CurrentsGaugePanel->FindStylePart(QStringLiteral("inomtext"))->x();
        // Example: mark 300, text width 60 and In starting at 340 give min(270, 280) = 270, which
        // is centred. A mark of 330 gives min(300, 280) = 280, just left of In. The text never
        // goes below x 0.
        text->move(std::max(0, std::min(*mark - text->width() / 2, inLeft - text->width())), text->y());
    }

    // Bars are scaled against Ir when it is known, otherwise against In.
    const std::optional<double> reference = ir ? ir : in;
    const std::pair<ui::StyledPanel*, const char16_t*> gauges[] = {
        {I1GaugePanel, u"I1"}, {I2GaugePanel, u"I2"}, {I3GaugePanel, u"I3"}, {INGaugePanel, u"IN"}};
    for (const auto& [gauge, name] : gauges) {
        gauge->ApplyStyle();
        const std::optional<double> current = ValueOf(AvailableVariable(set, S(name)));
        ui::SetPartVisible(gauge, QStringLiteral("text"), current.has_value());
        if (const TVariable* variable = set->FindVariable(S(name)))
            ui::SetPartText(gauge, QStringLiteral("text"),
                            platform::formatPrintf(QStringLiteral("%.0lf A"), variable->GetFloat()).value_or(QString()));
        // The bar's full length leaves the margin at both ends. For example, a 320-pixel gauge
        // gives a 316-pixel bar.
        ui::ShowGaugeBar(gauge, ui::GaugeBar(current, in, reference, gauge->width() - 2 * kGaugeMargin));
    }
}

// Looks up the alarm texts once and keeps them. A true alarm gives level 2. The prealarm value is
// used only when the alarm is missing or 0. For example, alarm 0 with prealarm 1 gives level 1 and
// lights the LED. Level 3 shows an empty text. A missing value or one out of range shows "not
// available" with both LEDs hidden.
void TViewForm::UpdateAlarms(TModuleSet* set)
{
    if (m_alarmTexts.empty())
        for (const TAlarm& alarm : kAlarms)
            m_alarmTexts.push_back({ViewText(alarm.levels[0].key, alarm.levels[0].english),
                                    ViewText(alarm.levels[1].key, alarm.levels[1].english),
                                    ViewText(alarm.levels[2].key, alarm.levels[2].english), QString()});
    for (size_t a = 0; a < std::size(kAlarms); ++a) {
        const QString name = S(kAlarms[a].name);
        int level = -1;
        if (const TVariable* alarm = AvailableVariable(set, QStringLiteral("Alarm ") + name))
            level = 2 * alarm->GetInt();
        if (const TVariable* prealarm = AvailableVariable(set, QStringLiteral("pAlarm ") + name); prealarm && level <= 0)
            level = prealarm->GetInt();
        QLabel* cell = m_alarmLabels[a];
        cell->setText(level >= 0 && level <= 3 ? m_alarmTexts[a][size_t(level)] : m_notAvailable);
        ui::SetPartVisible(cell, QStringLiteral("ledon"), level > 0);
        ui::SetPartVisible(cell, QStringLiteral("ledoff"), level == 0);
    }
}

// Looks up the type texts once and keeps them. A missing type counts as 0, shown as "-". The info
// value is shown only for types 1 to 6, in °C for overtemperature and mA otherwise. A type of 7 or
// more shows "not available".
void TViewForm::UpdateLastTrip(TModuleSet* set)
{
    if (m_tripTypeTexts.empty())
        for (const TKeyText& text : kTripTypeTexts)
            m_tripTypeTexts.push_back(ViewText(text.key, text.english));
    const TVariable* tripType = AvailableVariable(set, QStringLiteral("Trip Type"));
    const uint32_t type = tripType ? tripType->GetUInt() : 0;
    QString info = m_notAvailable;
    if (const TVariable* value = AvailableVariable(set, QStringLiteral("*Trip D2")); value && type >= 1 && type <= 6)
        info = value->FormatValue(type == kOvertemperatureTrip ? QStringLiteral("\u00B0C") : QStringLiteral("mA"),
                                  m_notAvailable);
    m_lastTripTypeLabel->setText(type < m_tripTypeTexts.size() ? m_tripTypeTexts[type] : m_notAvailable);
    m_lastTripInfoLabel->setText(info);
}

} // namespace dravik
