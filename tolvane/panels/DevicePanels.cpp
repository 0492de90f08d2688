/*
 * Builds and refreshes the state and protection tables of a device's detail tabs. The constant row
 * tables below drive both halves: BuildStatePanels and BuildProtectionPanels create controls under
 * fixed names, and the Update methods later reach those controls by name through the cached Find.
 * So both Build calls must run before LoadTexts or any Update call; Find returns null for a
 * missing name, and the Update methods use the result without checking. A device value counts only
 * when its variable exists and its valid flag is set (Held). Each section is refreshed only while
 * its tab item in m_tabs is visible; on the state tab it also needs its bit in the device's state
 * word.
 */
#include "tolvane/panels/DevicePanels.h"

#include "shared/UiText.h"
#include "shared/ui/CurrentsGauge.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/field/Variable.h"
#include "tolvane/shell/Page.h"

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace tolvane {

namespace {

// Each TValueRow pairs a device variable with the label that shows it and the unit passed to
// FormatValue. RefreshRows fills the labels from these rows.
constexpr TValueRow kStateRows[] = {
    {u"Temp", u"TemperatureLabel", u"\u00B0C"},
};
// Rows come in pairs, one pair per entry of kRegulationPanels and in the same order.
// BuildProtectionPanels reads row 2p+r for panel p, so reordering either table misplaces the
// labels.
constexpr TValueRow kRegulationRows[] = {
    {u"Overl Th", u"OverloadThresholdLabel", u"A"},       {u"Overl T", u"OverloadTimeLabel", u"ms"},
    {u"ShCi Th", u"ShortCircuitThresholdLabel", u"A"},    {u"ShCi T", u"ShortCircuitTimeLabel", u"ms"},
    {u"NePrO Th", u"NeutralOThresholdLabel", u"A"},       {u"NePrSC Th", u"NeutralScThresholdLabel", u"A"},
    {u"GrFlt Th", u"GroundFaultThresholdLabel", u"A"},    {u"GrFlt T", u"GroundFaultTimeLabel", u"ms"},
    {u"Resid Th", u"ResidualThresholdLabel", u"mA"},      {u"Resid T", u"ResidualTimeLabel", u"ms"},
};
// An empty unit is passed to FormatValue for the counters.
constexpr TValueRow kTripRows[] = {
    {u"Trips O", u"OverloadTripsLabel", u""},   {u"Trips Sc", u"ShortCircuitTripsLabel", u""},
    {u"Trips Gf", u"GroundFaultTripsLabel", u""}, {u"Trips I", u"ResidualTripsLabel", u""},
    {u"Trips T", u"OvertemperatureTripsLabel", u""},
};

// The regulation panels: name, place, then per row the value label (from kRegulationRows) and its caption.
struct TRegulationPanel {
    // Object name of the regulation table panel.
    const char16_t* name;
    // Name of its title label; kCaptions supplies the text.
    const char16_t* title;
    // Place within the regulation layout: two columns at x 0 and 238, rows at y 45, 165 and 285.
    int x, y;
    // Shown captions of the first and second row.
    const char16_t* captions[2];
};
constexpr TRegulationPanel kRegulationPanels[] = {
    {u"OverloadPanel", u"OverloadTitleLabel", 0, 45, {u"Ir", u"tr"}},
    {u"ShortCircuitPanel", u"ShortCircuitTitleLabel", 238, 45, {u"Isd", u"tsd"}},
    {u"NeutralPanel", u"NeutralTitleLabel", 0, 165, {u"IrN", u"IsdN"}},
    {u"GroundFaultPanel", u"GroundFaultTitleLabel", 238, 165, {u"Ig", u"tg"}},
    {u"ResidualPanel", u"ResidualTitleLabel", 0, 285, {u"I\u0394r", u"\u0394t"}},
};

// Table titles and trip-counter captions that the host's text loading sets.
struct TCaption {
    const char16_t* control;
    const char* key;
    const char* englishDefault;
};
// LoadTexts walks this table. A control that Find cannot reach is skipped, so a listed name that
// was never built does no harm. The trip tag labels are created without text and get theirs only
// from here.
constexpr TCaption kCaptions[] = {
    {u"PositionBreakerTableTitleLabel", "PositionBreaker", "Breaker position"},
    {u"PositionSpringStateTableTitleLabel", "PositionSpringState", "Spring state"},
    {u"ContactorStateTableTitleLabel", "ContactorState", "State"},
    {u"GenericStateTableTitleLabel", "GenericState", "State"},
    {u"StateTitleLabel", "StateTable", "State"},
    {u"TemperatureTitleLabel", "TemperatureTable", "Temperature"},
    {u"OverloadTitleLabel", "OverloadTable", "Overload"},
    {u"ShortCircuitTitleLabel", "ShortCircuitTable", "Short circuit"},
    {u"NeutralTitleLabel", "NeutralTable", "Neutral"},
    {u"GroundFaultTitleLabel", "GroundFaultTable", "Ground fault"},
    {u"ResidualTitleLabel", "ResidualTable", "Residual"},
    {u"AlarmTitleLabel", "AlarmTable", "Alarm"},
    {u"LastTripTitleLabel", "LastTripTable", "Last trip value"},
    {u"TripCountersTitleLabel", "TripCountersTable", "Trip counters"},
    {u"OverloadTripsTagLabel", "TripCounterOverload", "Overload"},
    {u"ShortCircuitTripsTagLabel", "TripCounterShortCircuit", "Short circuit"},
    {u"GroundFaultTripsTagLabel", "TripCounterGroundFault", "Ground fault"},
    {u"ResidualTripsTagLabel", "TripCounterResidual", "Residual"},
    {u"OvertemperatureTripsTagLabel", "TripCounterOvertemp", "Overtemperature"},
};

const QString kTableStyle = QStringLiteral("PanelTableStyle");
const QString kTitleStyle = QStringLiteral("LabelTableTitle1Style");
const QString kCellStyle = QStringLiteral("LabelTableCellStyle");
// The bar of a gauge row starts and ends this far inside its panel.
constexpr int kGaugeMargin = 2;
// Width of every table panel. At x 119 a table is centred in the 462-wide layouts (119 + 224 + 119
// = 462); at x 0 and 238 two tables sit side by side with a 14-pixel gap.
constexpr int kTableWidth = 224;
// Height of one table row. A table is 28 (title) + rows × 27 + 2 high, e.g. one row gives 57 and
// five rows give 165.
constexpr int kRow = 27;

// Converts a null-terminated UTF-16 literal from the tables into a QString.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// The variable when the device has it and it holds a value.
const TVariable* Held(const TSensor& device, const QString& name)
{
    // The valid flag is read with acquire ordering, matching a writer that sets it with release
    // after storing the value. A variable that exists but has never been marked valid counts as
    // absent here.
    const TVariable* v = device.GetVariable(name);
    return v && v->valid.load(std::memory_order_acquire) ? v : nullptr;
}

// An absent or not yet valid variable reads as false, the same as a held false value.
bool IsTrue(const TSensor& device, const char16_t* name)
{
    const TVariable* v = Held(device, S(name));
    return v && v->GetBool();
}

ui::Panel* TablePanel(QWidget* parent, const QString& name, const QRect& place, intptr_t tag)
{
    auto* panel = MakeControl<ui::Panel>(parent, name, kTableStyle, place);
    ui::SetTag(panel, tag);
    return panel;
}

// The title spans the panel less 2 pixels on each side (224 − 4 = 220) and ends at y 28, where the
// first row starts.
QLabel* Title(QWidget* panel, const QString& name, const QString& text = QString())
{
    return TableLabel(panel, name, kTitleStyle, {2, 2, kTableWidth - 4, 26}, text, true);
}

// The style is only reassigned and the widget repolished when the style name differs. Refreshes
// that repeat run on every poll therefore skip the repolish when nothing changed.
void SetStyleIfChanged(QWidget* widget, const QString& style)
{
    if (ui::StyleLookup(widget) != style) {
        ui::SetStyleLookup(widget, style);
        ui::Repolish(widget);
    }
}

// A null tab item counts as hidden, so sections whose tab does not exist are never refreshed.
bool Visible(const ui::TabItem* item) { return item && item->IsItemVisible(); }

} // namespace

QString NotAvailableText()
{
    return UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));
}

// Unlike Held, this uses GetVariable alone: any variable the device has is formatted whether or
// not its valid flag is set. Only a variable the device lacks gives the not-available text.
QString SensorValueText(const TSensor& device, const TValueRow& row)
{
    const TVariable* v = device.GetVariable(S(row.variable));
    return v ? v->FormatValue(S(row.unit)) : NotAvailableText();
}

void RefreshRows(TValueTable& table, const QWidget* form, const TSensor& device)
{
    table.Refresh(form, [&device](const TValueRow& row) { return SensorValueText(device, row); });
}

// The three value tables are built over the constant arrays with their element counts. irText
// decides how UpdateCurrentsGauge places the Ir caption.
TDevicePanels::TDevicePanels(QWidget* form, const QString& section, TIrTextPlacement irText)
    : m_form(form), m_section(section), m_irText(irText), m_stateRows(kStateRows, std::size(kStateRows)),
      m_regulationRows(kRegulationRows, std::size(kRegulationRows)), m_tripRows(kTripRows, std::size(kTripRows))
{
}

// Looks the key up in this page's text section, with the English default used when the key has no
// text there.
QString TDevicePanels::Text(const char* key, const char* englishDefault) const
{
    return UiText(m_section, QString::fromLatin1(key), QString::fromUtf8(englishDefault));
}

// m_found is written from this const method, so it has to be mutable. It holds QPointer entries: a
// destroyed control turns null and is searched for again. A name that was never found stays null
// and is searched on every call. The qobject_cast yields null when the control exists but is not a
// T.
template <typename T>
T* TDevicePanels::Find(const QString& name) const
{
    // Controls keep their names for the form's life: each is looked up once.
    QPointer<QWidget>& found = m_found[name];
    if (!found)
        found = m_form->findChild<QWidget*>(name);
    return qobject_cast<T*>(found.data());
}

void TDevicePanels::BuildStatePanels(QWidget* breakerLayout, QWidget* positionLayout, QWidget* contactorLayout,
                                     QWidget* genericLayout)
{
    // The breaker row is a fixed 462×50 layout below the tab header. The centred text runs across
    // the top 17 pixels, and the 28×28 icon sits under it at x 216.
    BreakerStateLayout = MakeControl<ui::Layout>(breakerLayout, QStringLiteral("BreakerStateLayout"), QString(),
                                                 {0, 75, 462, 50});
    ui::SetTag(BreakerStateLayout, 256);
    QLabel* breakerText = MakeLabel(BreakerStateLayout, QStringLiteral("BreakerStateValueLabel"),
                                    QStringLiteral("LabelStyle"), {0, 0, 462, 17}, Qt::AlignCenter);
    ui::SetFont(breakerText, QStringLiteral("Arial"), 14, true);
    // The icon panel starts hidden; UpdateStateTab shows it only when the breaker state is known.
    MakeControl<ui::Panel>(BreakerStateLayout, QStringLiteral("BreakerStateValuePanel"),
                           QStringLiteral("PanelTransparentStyle"), {216, 20, 28, 28})
        ->hide();

    // One-value table: the holder layout is named prefix + "Layout", which UpdateStateTab looks up
    // to show or hide the whole block. The value label ends at 28 + 27 = 55, leaving 2 pixels of
    // the 57-pixel panel.
    const auto valueTable = [](QWidget* layout, const QString& prefix, int y, int height) {
        auto* holder = MakeControl<ui::Layout>(layout, prefix + QStringLiteral("Layout"), QString(),
                                               {0, y, 462, height});
        ui::Panel* panel = TablePanel(holder, prefix + QStringLiteral("TablePanel"), {119, 0, kTableWidth, 57}, 256);
        Title(panel, prefix + QStringLiteral("TableTitleLabel"));
        TableLabel(panel, prefix + QStringLiteral("ValueLabel"), kCellStyle, {2, 28, 220, kRow});
        return panel;
    };
    // A container here clips what stands beyond it, so each layout is at least as high as its table.
    PositionBreakerTablePanel = valueTable(positionLayout, QStringLiteral("PositionBreaker"), 45, 57);
    PositionSpringStateTablePanel = valueTable(positionLayout, QStringLiteral("PositionSpringState"), 137, 57);

    // Numbered-row table. Row n sits at y = 28 + 27(n − 1) with its number as tag text; tag and
    // value together fill 2 + 144 + 76 = 222 pixels. The holder is as high as the panel passed in.
    const auto rowTable = [](QWidget* layout, const QString& prefix, int rows, int height) {
        auto* holder = MakeControl<ui::Layout>(layout, prefix + QStringLiteral("Layout"), QString(),
                                               {0, 45, 462, height});
        ui::Panel* panel = TablePanel(holder, prefix + QStringLiteral("TablePanel"), {119, 0, kTableWidth, height},
                                      256);
        Title(panel, prefix + QStringLiteral("TableTitleLabel"));
        for (int n = 1; n <= rows; ++n) {
            const int y = 28 + kRow * (n - 1);
            TableLabel(panel, prefix + QString::number(n) + QStringLiteral("TagLabel"), kCellStyle,
                       {2, y, 144, kRow}, QString::number(n));
            TableLabel(panel, prefix + QString::number(n) + QStringLiteral("ValueLabel"), kCellStyle,
                       {146, y, 76, kRow});
        }
        return panel;
    };
    // 4 rows: the last row ends at 28 + 81 + 27 = 136, plus 2 gives 138. UpdateStateTab shrinks
    // this panel to the rows actually shown.
    ContactorStateTablePanel = rowTable(contactorLayout, QStringLiteral("ContactorState"), 4, 138);
    // 3 rows: 28 + 54 + 27 + 2 = 111.
    GenericStateTablePanel = rowTable(genericLayout, QStringLiteral("GenericState"), 3, 111);
}

void TDevicePanels::BuildProtectionPanels(QWidget* stateLayout, QWidget* regulationLayout, QWidget* alarmLayout,
                                          QWidget* tripsLayout)
{
    // Protection panels carry tag 128 where the state panels carry 256. The gauge panel gets 129.
    StatePanel = TablePanel(stateLayout, QStringLiteral("StatePanel"), {119, 45, kTableWidth, 57}, 128);
    Title(StatePanel, QStringLiteral("StateTitleLabel"));
    TableLabel(StatePanel, QStringLiteral("StateLabel"), kCellStyle, {2, 28, 220, kRow});

    // The gauge panel's style supplies the parts inomtext, irtext and irline, which
    // UpdateCurrentsGauge looks up after each ApplyStyle.
    CurrentsGaugePanel = MakeControl<ui::StyledPanel>(stateLayout, QStringLiteral("CurrentsGaugePanel"),
                                                      QStringLiteral("CurrentsGaugePanel"), {119, 145, kTableWidth, 155});
    ui::SetTag(CurrentsGaugePanel, 129);
    CurrentsGaugePanel->ApplyStyle();
    const char16_t* const phases[] = {u"I1", u"I2", u"I3", u"IN"};
    // Four 25-pixel rows, 30 pixels apart, each with a 20-pixel phase caption and a 164-pixel bar
    // at x 20. Every bar shares that x and width, so the single Ir mark computed from the I1 bar
    // lines up with all four.
    for (int i = 0; i < 4; ++i) {
        const QString phase = S(phases[i]);
        auto* row = MakeControl<ui::Layout>(CurrentsGaugePanel, phase + QStringLiteral("GaugeLayout"), QString(),
                                            {0, 30 * i, 184, 25});
        QLabel* caption = MakeLabel(row, phase + QStringLiteral("GaugeLabel"), QStringLiteral("CurrentsGaugeLabel"),
                                    {0, 0, 20, 25}, Qt::AlignCenter);
        ui::SetFont(caption, QStringLiteral("Arial"), 12, true);
        caption->setText(phase);
        auto* bar = MakeControl<ui::StyledPanel>(row, phase + QStringLiteral("GaugePanel"),
                                                 QStringLiteral("CurrentsGauge"), {20, 0, 164, 25});
        bar->ApplyStyle();
    }

    TemperaturePanel = TablePanel(stateLayout, QStringLiteral("TemperaturePanel"), {119, 345, kTableWidth, 57}, 128);
    Title(TemperaturePanel, QStringLiteral("TemperatureTitleLabel"));
    TableLabel(TemperaturePanel, QStringLiteral("TemperatureLabel"), kCellStyle, {2, 28, 220, kRow});

    for (size_t p = 0; p < std::size(kRegulationPanels); ++p) {
        const TRegulationPanel& def = kRegulationPanels[p];
        // 84 pixels holds a title and two rows: 28 + 2 × 27 + 2.
        ui::Panel* panel = TablePanel(regulationLayout, S(def.name), {def.x, def.y, kTableWidth, 84}, 128);
        Title(panel, S(def.title));
        for (int r = 0; r < 2; ++r) {
            const QString value = S(kRegulationRows[2 * p + r].label);
            const int y = 28 + kRow * r;
            // The tag label's name is the value label's name with "Label" replaced, e.g.
            // OverloadThresholdLabel gives OverloadThresholdTagLabel. Every name in
            // kRegulationRows contains "Label" just once.
            TableLabel(panel, QString(value).replace(QStringLiteral("Label"), QStringLiteral("TagLabel")), kCellStyle,
                       {2, y, 83, kRow}, S(def.captions[r]), true);
            TableLabel(panel, value, kCellStyle, {85, y, 137, kRow});
        }
    }

    AlarmPanel = TablePanel(alarmLayout, QStringLiteral("AlarmPanel"), {119, 45, kTableWidth, 111}, 128);
    Title(AlarmPanel, QStringLiteral("AlarmTitleLabel"));
    const char16_t* const alarms[] = {u"TemperatureAlarmLabel", u"OverloadAlarmLabel", u"ResidualAlarmLabel"};
    for (int i = 0; i < 3; ++i) {
        // Each alarm cell gets the LED parts ledOn and ledOff from its style. UpdateAlarm and
        // UpdateProtectionTab toggle them.
        QLabel* cell = TableLabel(AlarmPanel, S(alarms[i]), QStringLiteral("LabelValuesLedTableCell"),
                                  {2, 28 + kRow * i, 220, kRow});
        ui::ApplyStyleParts(cell, QStringLiteral("LabelValuesLedTableCell"));
    }

    LastTripPanel = TablePanel(tripsLayout, QStringLiteral("LastTripPanel"), {0, 45, kTableWidth, 84}, 128);
    Title(LastTripPanel, QStringLiteral("LastTripTitleLabel"));
    TableLabel(LastTripPanel, QStringLiteral("LastTripTypeLabel"), kCellStyle, {2, 28, 220, kRow});
    TableLabel(LastTripPanel, QStringLiteral("LastTripInfoLabel"), kCellStyle, {2, 55, 220, kRow});

    // Five counter rows: 28 + 5 × 27 + 2 = 165. The tag labels are left empty here and filled by
    // LoadTexts from kCaptions.
    TripCountersPanel = TablePanel(tripsLayout, QStringLiteral("TripCountersPanel"), {238, 45, kTableWidth, 165}, 128);
    Title(TripCountersPanel, QStringLiteral("TripCountersTitleLabel"));
    for (size_t i = 0; i < std::size(kTripRows); ++i) {
        const QString value = S(kTripRows[i].label);
        const int y = 28 + kRow * int(i);
        TableLabel(TripCountersPanel, QString(value).replace(QStringLiteral("Label"), QStringLiteral("TagLabel")),
                   kCellStyle, {2, y, 157, kRow}, QString(), true);
        TableLabel(TripCountersPanel, value, kCellStyle, {159, y, 63, kRow});
    }
}

void TDevicePanels::LoadTexts()
{
    for (const TCaption& caption : kCaptions)
        if (auto* label = Find<QLabel>(S(caption.control)))
            label->setText(Text(caption.key, caption.englishDefault));
}

uint32_t FunctionWord(const TSensor& device, int kind)
{
    // Only a TSensorTevra carries the presence words. Any other device, and any kind outside 0 to
    // 3, yields 0: no function present.
    const auto* tevra = dynamic_cast<const TSensorTevra*>(&device);
    return tevra && kind >= 0 && kind < 4 ? tevra->presence[size_t(kind)].load(std::memory_order_relaxed) : 0;
}

uint32_t StateWord(const TSensor& device) { return FunctionWord(device, 0); }

namespace {
// The last of the three inputs that is true: 0, 1 or 2; -1 for none.
int LastTrue(const TSensor& device, const char16_t* const (&names)[3])
{
    // Later names override earlier ones. With both Closed and Tripped true the result is 2; with
    // none true, or none held, it stays −1.
    int state = -1;
    for (int i = 0; i < 3; ++i)
        if (IsTrue(device, names[i]))
            state = i;
    return state;
}
} // namespace

// 0 open, 1 closed, 2 tripped, −1 unknown; these index the text and icon arrays in UpdateStateTab.
int BreakerState(const TSensor& device) { return LastTrue(device, {u"Opened", u"Closed", u"Tripped"}); }

void TDevicePanels::UpdateStateTab(const TSensor& device)
{
    // The whole tab is skipped while hidden. Shown sections are refreshed on the next call after
    // the tab becomes visible.
    if (!Visible(m_tabs.state))
        return;
    // Bits of the state word used below: 1 breaker, 2 breaker position, 4 spring state, 8
    // contactor, 0x10 generic inputs. A clear bit hides its block instead of showing "not
    // available".
    const uint32_t word = StateWord(device);
    const QString na = NotAvailableText();
    const auto lastTrue = [&device](const char16_t* const (&names)[3]) { return LastTrue(device, names); };

    if (Visible(m_tabs.breaker)) {
        const bool shown = word & 1;
        BreakerStateLayout->setVisible(shown);
        if (shown) {
            const int state = BreakerState(device);
            const QString texts[] = {Text("BreakerOpen", "OPEN (O - OFF)"), Text("BreakerClosed", "CLOSED (I - ON)"),
                                     Text("BreakerTripped", "TRIPPED")};
            // The chosen text, or the not-available text for state −1, fills the %s of the
            // formatted caption.
            Find<QLabel>(QStringLiteral("BreakerStateValueLabel"))
                ->setText(UiFormat(m_section, QStringLiteral("BreakerState"), QStringLiteral("Circuit state: %s"),
                                   state >= 0 ? texts[state] : na));
            auto* icon = Find<QWidget>(QStringLiteral("BreakerStateValuePanel"));
            const char* const icons[] = {"IconBreakerOpened", "IconBreakerClosed", "IconBreakerTripped"};
            // An unknown state falls back to the transparent style and hides the icon. The style
            // is only changed when it differs, so a steady state costs no repolish.
            SetStyleIfChanged(icon, state >= 0 ? QString::fromLatin1(icons[state])
                                               : QStringLiteral("PanelTransparentStyle"));
            icon->setVisible(state >= 0);
        }
    }

    if (Visible(m_tabs.position)) {
        auto* positionLayout = Find<QWidget>(QStringLiteral("PositionBreakerLayout"));
        positionLayout->setVisible(word & 2);
        if (word & 2) {
            const int position = lastTrue({u"Draw-out", u"Inserted", u"Test"});
            const QString texts[] = {Text("PositionBreakerDrawOut", "DRAW OUT"),
                                     Text("PositionBreakerInserted", "INSERTED"), Text("PositionBreakerTest", "TEST")};
            Find<QLabel>(QStringLiteral("PositionBreakerValueLabel"))->setText(position >= 0 ? texts[position] : na);
        }
        auto* springLayout = Find<QWidget>(QStringLiteral("PositionSpringStateLayout"));
        springLayout->setVisible(word & 4);
        if (word & 4) {
            const int spring = lastTrue({u"Discharged", u"Charged", u"Ready to close"});
            const QString texts[] = {Text("PositionSpringDischarged", "DISCHARGED"),
                                     Text("PositionSpringCharged", "CHARGED"),
                                     Text("PositionSpringReadyToClose", "READY TO CLOSE")};
            Find<QLabel>(QStringLiteral("PositionSpringStateValueLabel"))->setText(spring >= 0 ? texts[spring] : na);
        }
    }

    // Reads a held boolean as the ON or OFF text under the given keys. An absent or not yet valid
    // variable gives the not-available text.
    const auto onOff = [&](const QString& name, const char* offKey, const char* onKey) {
        const TVariable* v = Held(device, name);
        return v ? (v->GetBool() ? Text(onKey, "ON") : Text(offKey, "OFF")) : na;
    };
    // A leaf that a command module alone brings shows no state table.
    auto* contactorLayout = Visible(m_tabs.contactor) ? ContactorStateTablePanel->parentWidget() : nullptr;
    if (contactorLayout)
        contactorLayout->setVisible(word & 8);
    if (contactorLayout && (word & 8)) {
        // Without a held Contacts value one row is shown. A value of 0 or below is raised to 1,
        // and a value above 4 shows all four rows.
        int count = 1;
        if (const TVariable* contacts = Held(device, QStringLiteral("Contacts")))
            count = std::max(1, contacts->GetInt());
        for (int n = 1; n <= 4; ++n) {
            const QString row = QStringLiteral("ContactorState") + QString::number(n);
            auto* value = Find<QLabel>(row + QStringLiteral("ValueLabel"));
            auto* tag = Find<QLabel>(row + QStringLiteral("TagLabel"));
            value->setText(onOff(QStringLiteral("Contact ") + QString::number(n), "ContactorOff", "ContactorOn"));
            value->setVisible(n <= count);
            tag->setVisible(n <= count);
            // The panel is resized after each shown row, so it ends 2 pixels below the last one:
            // with 2 contacts, 28 + 27 + 27 + 2 = 84.
            if (n <= count)
                ContactorStateTablePanel->resize(ContactorStateTablePanel->width(), tag->y() + tag->height() + 2);
        }
        // The holder follows the panel's height, so the block takes no more room than the rows it
        // shows.
        contactorLayout->resize(contactorLayout->width(), ContactorStateTablePanel->height());
    }

    if (Visible(m_tabs.generic)) {
        GenericStateTablePanel->parentWidget()->setVisible(word & 0x10);
        if (word & 0x10)
            for (int n = 1; n <= 3; ++n)
                Find<QLabel>(QStringLiteral("GenericState%1ValueLabel").arg(n))
                    ->setText(onOff(QStringLiteral("Input %1").arg(n), "GenericOff", "GenericOn"));
    }
}

void TDevicePanels::UpdateAlarm(const TSensor& device, const char16_t* prealarm, const char16_t* alarm,
                                const char16_t* label, const char* noKey, const char* prealarmKey,
                                const char* prealarmDefault, const char* alarmKey, const char* alarmDefault)
{
    // Both variables must be held to give a state. The index is prealarm + 2 × alarm: 0 none, 1
    // prealarm, 2 or 3 alarm (a full alarm wins over a prealarm).
    const TVariable* pre = Held(device, S(prealarm));
    const TVariable* full = Held(device, S(alarm));
    const int index = pre && full ? pre->GetInt() + 2 * full->GetInt() : -1;
    // Any other index, −1 when a variable is missing or values outside 0/1, keeps the
    // not-available text.
    QString text = NotAvailableText();
    if (index == 0)
        text = Text(noKey, "-");
    else if (index == 1)
        text = Text(prealarmKey, prealarmDefault);
    else if (index == 2 || index == 3)
        text = Text(alarmKey, alarmDefault);
    auto* cell = Find<QLabel>(S(label));
    cell->setText(text);
    // ledOn lights for every positive index, including one past 3 whose text is not-available; −1
    // and 0 keep ledOff.
    ui::SetPartVisible(cell, QStringLiteral("ledOn"), index > 0);
    ui::SetPartVisible(cell, QStringLiteral("ledOff"), index < 1);
}

void TDevicePanels::UpdateProtectionTab(const TSensor& device)
{
    // The value tables refresh only for their visible leaf. The state label, alarms, last trip and
    // gauge below refresh whenever the protection tab is visible.
    if (!Visible(m_tabs.protection))
        return;
    if (Visible(m_tabs.protectionState))
        RefreshRows(m_stateRows, m_form, device);
    if (Visible(m_tabs.protectionRegulation))
        RefreshRows(m_regulationRows, m_form, device);
    if (Visible(m_tabs.protectionTrips))
        RefreshRows(m_tripRows, m_form, device);
    const QString na = NotAvailableText();

    QString state = na;
    if (const TVariable* v = Held(device, QStringLiteral("State"))) {
        // Values other than 0, 1 and 2 keep the not-available text.
        switch (v->GetInt()) {
        case 0: state = Text("StateOpen", "Open"); break;
        case 1: state = Text("StateClosed", "Closed"); break;
        case 2: state = Text("StateTripped", "Tripped"); break;
        default: break;
        }
    }
    Find<QLabel>(QStringLiteral("StateLabel"))->setText(state);

    const TVariable* temperature = Held(device, QStringLiteral("Alarm T"));
    // A missing temperature alarm reads as 0 and shows the "no alarm" text with ledOff, not the
    // not-available text. Only values other than 0 and 1 give that text.
    const int tIndex = temperature ? temperature->GetInt() : 0;
    auto* tCell = Find<QLabel>(QStringLiteral("TemperatureAlarmLabel"));
    tCell->setText(tIndex == 0 ? Text("NoTemperatureAlarm", "-")
                   : tIndex == 1 ? Text("TemperatureAlarm", "Temperature alarm")
                                 : na);
    ui::SetPartVisible(tCell, QStringLiteral("ledOn"), tIndex > 0);
    ui::SetPartVisible(tCell, QStringLiteral("ledOff"), tIndex < 1);
    UpdateAlarm(device, u"pAlarm O", u"Alarm O", u"OverloadAlarmLabel", "NoOverloadAlarm", "OverloadPrealarm",
                "Overload prealarm", "OverloadAlarm", "Overload alarm");
    UpdateAlarm(device, u"pAlarm Id", u"Alarm Id", u"ResidualAlarmLabel", "NoResidualAlarm", "ResidualPrealarm",
                "Residual prealarm", "ResidualAlarm", "Residual alarm");

    // Without a held trip type, type stays 0 and shows the "no trip" text. Info stays not
    // available unless both Trip Type and Trip D2 are held.
    uint32_t type = 0;
    QString info = na;
    if (const TVariable* tripType = Held(device, QStringLiteral("Trip Type"))) {
        type = tripType->GetUInt();
        if (const TVariable* value = Held(device, QStringLiteral("Trip D2"))) {
            // Type 5 (overtemperature) is shown in degrees Celsius; types 1 to 4 and 6 in mA. Type
            // 0 and types above 6 leave the info not available.
            if (type == 5)
                info = value->FormatValue(QStringLiteral("\u00B0C"));
            else if (type >= 1 && type <= 6)
                info = value->FormatValue(QStringLiteral("mA"));
        }
    }
    const QString types[] = {Text("NoLastTripType", "-"),
                             Text("LastTripTypeOverload", "Overload"),
                             Text("LastTripTypeShortCircuit", "Short circuit"),
                             Text("LastTripTypeDeviceProt", "Device protection"),
                             Text("LastTripTypeGroundFault", "Ground fault"),
                             Text("LastTripTypeOvertemp", "Overtemperature"),
                             Text("LastTripTypeResidual", "Residual")};
    // The type indexes the seven texts directly, e.g. 3 gives "Device protection". Being unsigned,
    // only values above 6 fall back to the not-available text.
    Find<QLabel>(QStringLiteral("LastTripTypeLabel"))->setText(type <= 6 ? types[type] : na);
    Find<QLabel>(QStringLiteral("LastTripInfoLabel"))->setText(info);

    UpdateCurrentsGauge(device);
}

void TDevicePanels::UpdateCurrentsGauge(const TSensor& device)
{
    const TVariable* inomVar = Held(device, QStringLiteral("Inom"));
    const TVariable* irVar = Held(device, QStringLiteral("Overl Th"));
    // In (rated current) and Ir (overload threshold) count only when held; either may be absent.
    const std::optional<double> in = inomVar ? std::optional(inomVar->GetFloat()) : std::nullopt;
    const std::optional<double> ir = irVar ? std::optional(irVar->GetFloat()) : std::nullopt;

    // The style is applied again before its parts are looked up, so the parts found are the
    // current ones. Any part the style lacks is skipped below.
    CurrentsGaugePanel->ApplyStyle();
    QWidget* inomText = CurrentsGaugePanel->FindStylePart(QStringLiteral("inomtext"));
    QWidget* irText = CurrentsGaugePanel->FindStylePart(QStringLiteral("irtext"));
    QWidget* irLine = CurrentsGaugePanel->FindStylePart(QStringLiteral("irline"));
    if (inomText) {
        inomText->setVisible(in.has_value());
        // The caption text is formatted whenever the device has Inom, but it is shown only when
        // Inom is held.
        if (const TVariable* v = device.GetVariable(QStringLiteral("Inom")))
            ui::SetPartText(CurrentsGaugePanel, QStringLiteral("inomtext"),
                            QStringLiteral("In\n") + v->FormatValue(QStringLiteral("A")));
    }
    auto* firstBar = Find<ui::StyledPanel>(QStringLiteral("I1GaugePanel"));
    if (irText && irLine) {
        // The mark is computed in gauge-panel coordinates from the I1 bar's left edge and width,
        // so irline and irtext, which are parts of the gauge panel, can be moved straight to it.
        const QPoint origin = firstBar->mapTo(CurrentsGaugePanel, QPoint(0, 0));
        const std::optional<int> mark = ui::GaugeMarkX(ir, in, origin.x(), firstBar->width());
        // No mark from GaugeMarkX hides both the line and its caption.
        irText->setVisible(mark.has_value());
        irLine->setVisible(mark.has_value());
        if (const TVariable* v = device.GetVariable(QStringLiteral("Overl Th")); v && mark) {
            const int x = *mark;
            irLine->move(x, irLine->y());
            ui::SetPartText(CurrentsGaugePanel, QStringLiteral("irtext"),
                            QStringLiteral("Ir\n") + v->FormatValue(QStringLiteral("A")));
            // CentredOnMark centres the caption on the line. EndingAtMark lets it end at the line,
            // and when the part is a QLabel its text is right-aligned so the text itself ends
            // there.
            irText->move(m_irText == TIrTextPlacement::CentredOnMark ? x - irText->width() / 2 : x - irText->width(),
                         irText->y());
            if (auto* label = qobject_cast<QLabel*>(irText); label && m_irText == TIrTextPlacement::EndingAtMark)
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }

    // Bars are scaled against Ir when it is held, else against In. When neither is held the
    // reference is empty.
    const std::optional<double> reference = ir ? ir : in;
    const char16_t* const phases[] = {u"I1", u"I2", u"I3", u"IN"};
    for (const char16_t* phase : phases) {
        auto* bar = Find<ui::StyledPanel>(S(phase) + QStringLiteral("GaugePanel"));
        bar->ApplyStyle();
        const TVariable* held = Held(device, S(phase));
        const std::optional<double> value = held ? std::optional(held->GetFloat()) : std::nullopt;
        // The current text shows only for a held value. It is set from any variable the device
        // has, rounded to whole amperes.
        ui::SetPartVisible(bar, QStringLiteral("text"), value.has_value());
        if (const TVariable* v = device.GetVariable(S(phase)))
            ui::SetPartText(bar, QStringLiteral("text"), FormatFixed(v->GetFloat(), 0) + QStringLiteral(" A"));
        // The bar's span excludes kGaugeMargin on both sides: a 164-pixel bar gives GaugeBar 164 −
        // 4 = 160 pixels.
        ui::ShowGaugeBar(bar, ui::GaugeBar(value, in, reference, bar->width() - 2 * kGaugeMargin));
    }
}

} // namespace tolvane
