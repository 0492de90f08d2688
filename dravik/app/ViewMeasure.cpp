// The live view's Measure tab: the energy, power, V / A / Hz, THD and pulse tables and the harmonics charts.

#include "dravik/app/View.h"

#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "platform/Format.h"
#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QTimer>

#include <iterator>

namespace dravik {

namespace {

// Wraps a UTF-16 literal in a QString, because the row, caption and label tables here hold
// char16_t pointers.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Poll focus groups of the Measure frames.
constexpr intptr_t kPulseFocus = 1;
// Each focus group is its own bit, so one frame tag can join several groups with OR. The
// protection gauge's tag joins this power bit that way.
constexpr intptr_t kPowerFocus = 2;
constexpr intptr_t kEnergyFocus = 4;
constexpr intptr_t kThdFocus = 8;
constexpr intptr_t kHarmonicsFocus = 16;

// Maps each energy variable to the label that shows it. The unit is empty because the frame titles
// already give kWh, kvarh or kVAh.
constexpr ui::TValueRow kEnergyRows[] = {
    {u"Ea+", u"EapLabel", u""},   {u"Ea-", u"EamLabel", u""},   {u"Ea1+", u"Ea1pLabel", u""},
    {u"Ea1-", u"Ea1mLabel", u""}, {u"Ea2+", u"Ea2pLabel", u""}, {u"Ea2-", u"Ea2mLabel", u""},
    {u"Ea3+", u"Ea3pLabel", u""}, {u"Ea3-", u"Ea3mLabel", u""}, {u"Er+", u"ErpLabel", u""},
    {u"Er-", u"ErmLabel", u""},   {u"Er1+", u"Er1pLabel", u""}, {u"Er1-", u"Er1mLabel", u""},
    {u"Er2+", u"Er2pLabel", u""}, {u"Er2-", u"Er2mLabel", u""}, {u"Er3+", u"Er3pLabel", u""},
    {u"Er3-", u"Er3mLabel", u""}, {u"Es", u"EsLabel", u""},     {u"Es1", u"Es1Label", u""},
    {u"Es2", u"Es2Label", u""},   {u"Es3", u"Es3Label", u""},
};

// A signed energy table: rows of a total and three phases, the Positive and Negative columns.
ui::TTableLayout SignedEnergyTable(const char16_t* panel, const char16_t* title, const char16_t* positive,
                                   const char16_t* negative, const char16_t* const (&captions)[4],
                                   const char16_t* const (&labels)[8])
{
    // Column 0 holds the phase captions. Columns 1 and 2 get their headers from the label names
    // the caller passes, so kMeasureCaptions can retitle them later.
    ui::TTableLayout layout{panel, title, true, {{2, 40, u""}, {42, 90, u"Positive", positive}, {132, 90, u"Negative", negative}}, {}};
    // Row r takes labels[2r] and labels[2r+1], so the labels array must alternate positive and
    // negative per row. For example, r = 1 gives Ea1pLabel and Ea1mLabel.
    for (int r = 0; r < 4; ++r) {
        layout.cells.push_back({nullptr, captions[r], 0, r, 1});
        layout.cells.push_back({labels[2 * r], nullptr, 1, r, 1});
        layout.cells.push_back({labels[2 * r + 1], nullptr, 2, r, 1});
    }
    return layout;
}

// A table of one value column: a caption and a value label per row.
ui::TTableLayout OneColumnTable(const char16_t* panel, const char16_t* title, std::initializer_list<const char16_t*> captions,
                                std::initializer_list<const char16_t*> labels)
{
    ui::TTableLayout layout{panel, title, false, {{2, 80, u""}, {82, 140, u""}}, {}};
    int r = 0;
    // The loop stops only at the end of captions, so labels must hold at least as many entries as
    // captions.
    for (auto caption = captions.begin(), label = labels.begin(); caption != captions.end(); ++caption, ++label, ++r) {
        layout.cells.push_back({nullptr, *caption, 0, r, 1});
        layout.cells.push_back({*label, nullptr, 1, r, 1});
    }
    return layout;
}

// Tags the panel with its poll focus group, then fills it with the table's captions and value
// labels.
ui::Panel* TableFrame(QWidget* leaf, const ui::TTableLayout& layout, const QRect& place, intptr_t tag)
{
    auto* panel = MakeControl<ui::Panel>(leaf, S(layout.panel), QStringLiteral("PanelTableStyle"), place);
    ui::SetTag(panel, tag);
    ui::BuildTable(panel, layout);
    return panel;
}

// Each row gives a text section, a key, an English fallback and every label that shares that text.
// This is why one row covers all three chart "not available" labels.
constexpr ui::TCaptionRow kMeasureCaptions[] = {
    {"Common", "DataNotAvailable", "Data not available", {u"UChartNaLabel", u"VChartNaLabel", u"IChartNaLabel"}},
    {"View", "ActiveEnergy", "Active energy [kWh]", {u"ActiveEnergyLabel"}},
    {"View", "PositiveEnergy", "Positive", {u"ActiveEnergyPositiveLabel", u"ReactiveEnergyPositiveLabel"}},
    {"View", "NegativeEnergy", "Negative", {u"ActiveEnergyNegativeLabel", u"ReactiveEnergyNegativeLabel"}},
    {"View", "ReactiveEnergy", "Reactive energy [kvarh]", {u"ReactiveEnergyLabel"}},
    {"View", "ApparentEnergy", "Apparent energy [kVAh]", {u"ApparentEnergyLabel"}},
    {"View", "PulseEnergy", "Energy", {u"PulseEnergyLabel"}},
};

// Returns a default value with present unset when the set has no such variable. Otherwise it fills
// validity, read state and raw value, and formats the text in % only when the value counts as
// valid.
ui::THarmonicValue HarmonicValue(const TModuleSet* set, const QString& series, int order)
{
    ui::THarmonicValue rate;
    const TVariable* variable = set->FindVariable(ui::HarmonicVariableName(series, order));
    if (!variable)
        return rate;
    rate.present = true;
    rate.valid = variable->CountsAsValid();
    // ReadState is atomic, and only the value 1 counts as a good read.
    rate.readGood = variable->ReadState.load(std::memory_order_acquire) == 1;
    rate.value = variable->GetFloat();
    if (rate.valid)
        rate.text = variable->FormatValue(QStringLiteral("%"), QString());
    return rate;
}

} // namespace

// Builds every Measure frame under its leaf tab. It then fills m_measureTables in the order
// energy, power, V/A/Hz, THD, which must match the tables[] array in UpdateMeasureTab because both
// use the same index.
void TViewForm::BuildMeasureTab()
{
    QWidget* energy = MeasureEnergyTabItem->ItemLayout();
    ActiveEnergyPanel = TableFrame(
        energy,
        SignedEnergyTable(u"ActiveEnergyPanel", u"ActiveEnergyLabel", u"ActiveEnergyPositiveLabel",
                          u"ActiveEnergyNegativeLabel", {u"Ea", u"Ea1", u"Ea2", u"Ea3"},
                          {u"EapLabel", u"EamLabel", u"Ea1pLabel", u"Ea1mLabel", u"Ea2pLabel", u"Ea2mLabel",
                           u"Ea3pLabel", u"Ea3mLabel"}),
        {0, 45, 224, 165}, kEnergyFocus);
    ReactiveEnergyPanel = TableFrame(
        energy,
        SignedEnergyTable(u"ReactiveEnergyPanel", u"ReactiveEnergyLabel", u"ReactiveEnergyPositiveLabel",
                          u"ReactiveEnergyNegativeLabel", {u"Er", u"Er1", u"Er2", u"Er3"},
                          {u"ErpLabel", u"ErmLabel", u"Er1pLabel", u"Er1mLabel", u"Er2pLabel", u"Er2mLabel",
                           u"Er3pLabel", u"Er3mLabel"}),
        {238, 45, 224, 165}, kEnergyFocus);
    ApparentEnergyPanel = TableFrame(energy,
                                     OneColumnTable(u"ApparentEnergyPanel", u"ApparentEnergyLabel",
                                                    {u"Es", u"Es1", u"Es2", u"Es3"},
                                                    {u"EsLabel", u"Es1Label", u"Es2Label", u"Es3Label"}),
                                     {0, 245, 224, 138}, kEnergyFocus);

    // Gives each frame its focus tag: four power frames, five V/A/Hz frames and three THD frames.
    // The V/A/Hz frames share the power group.
    ui::BuildMeasureTables(MeasurePowerTabItem->ItemLayout(), MeasureVifTabItem->ItemLayout(),
                           MeasureThdTabItem->ItemLayout(),
                           {{kPowerFocus, kPowerFocus, kPowerFocus, kPowerFocus},
                            {kPowerFocus, kPowerFocus, kPowerFocus, kPowerFocus, kPowerFocus},
                            {kThdFocus, kThdFocus, kThdFocus}});
    ui::BuildHarmonicsFrames(MeasureHarmonicsTabItem->ItemLayout(), {kHarmonicsFocus, kHarmonicsFocus, kHarmonicsFocus},
                             {0, 0, 0});

    PulseEnergyTablePanel = TableFrame(MeasurePulseEnergyTabItem->ItemLayout(),
                                       OneColumnTable(u"PulseEnergyTablePanel", u"PulseEnergyLabel", {u"1", u"2", u"3"},
                                                      {u"En1Label", u"En2Label", u"En3Label"}),
                                       {119, 45, 224, 111}, kPulseFocus);
    // Caches the three pulse labels so that UpdatePulseEnergy does not search for them on each
    // refresh. These names must match the ones passed to OneColumnTable just above.
    for (int n = 1; n <= 3; ++n)
        m_pulseLabels[n - 1] = PulseEnergyTablePanel->findChild<QLabel*>(QStringLiteral("En%1Label").arg(n));

    m_measureTables.emplace_back(kEnergyRows, std::size(kEnergyRows));
    m_measureTables.emplace_back(ui::PowerRows, std::size(ui::PowerRows));
    m_measureTables.emplace_back(ui::VifRows, std::size(ui::VifRows));
    m_measureTables.emplace_back(ui::ThdRows, std::size(ui::ThdRows));

    // One chart callout serves every harmonics chart. Its panel, label and timer are also exposed
    // as members of the form.
    m_callout = std::make_unique<ui::TChartCallout>(vgScene, this, ui::TChartCallout::TFraction::AboveZero);
    ChartCalloutPanel = m_callout->Panel;
    ChartCalloutLabel = m_callout->Label;
    ChartCalloutTimer = m_callout->Timer;
}

// Rebuilds one chart for each harmonics frame found under the form. It must run after
// BuildMeasureTab: before that, no frames exist and m_callout is still empty, so the charts would
// get a null callout.
void TViewForm::CreateHarmonicsBars()
{
    m_charts.clear();
    for (const ui::THarmonicsFrame& frame : ui::FindHarmonicsFrames(this))
        m_charts.emplace_back(ui::THarmonicsChart::THost{
            .frame = frame,
            .geometry = ui::kModuleHarmonicsGeometry,
            .enter = [this](QObject* bar) { ChartBarMouseEnter(bar); },
            .leave = [this](QObject* bar) { ChartBarMouseLeave(bar); },
            .callout = m_callout.get(),
            // The scale of a refresh with an error is the largest value found before the failing variable.
            .failingValueJoinsMaximum = false});
}

void TViewForm::LoadMeasureAndProtectionTexts()
{
    ui::LoadMeasureTitles(this, "View", "");
    ui::LoadCaptions(this, kMeasureCaptions, std::size(kMeasureCaptions));
    LoadProtectionTexts();
}

// If the set lacks the row's variable, the result is the form's "not available" text. Otherwise
// the variable formats itself with the row's unit and that same text as its fallback.
QString TViewForm::RowText(const TModuleSet* set, const ui::TValueRow& row) const
{
    const TVariable* variable = set->FindVariable(S(row.variable));
    return variable ? variable->FormatValue(S(row.unit), m_notAvailable) : m_notAvailable;
}

// Does nothing while the Measure tab is hidden. Otherwise only the leaf tab currently selected is
// refreshed, so hidden tables and charts keep their last texts.
void TViewForm::UpdateMeasureTab(TModuleSet* set)
{
    if (!MeasureTabItem->IsItemVisible())
        return;
    const ui::TabItem* selected = MeasureTabControl->ActiveItem();
    const ui::TabItem* const tables[] = {MeasureEnergyTabItem, MeasurePowerTabItem, MeasureVifTabItem,
                                         MeasureThdTabItem};
    for (size_t i = 0; i < std::size(tables); ++i)
        if (selected == tables[i])
            m_measureTables[i].Refresh(this, [this, set](const ui::TValueRow& row) { return RowText(set, row); });
    if (selected == MeasurePulseEnergyTabItem)
        UpdatePulseEnergy(set);
    if (selected == MeasureHarmonicsTabItem)
        for (ui::THarmonicsChart& chart : m_charts)
            chart.Refresh([set](const QString& series, int order) { return HarmonicValue(set, series, order); });
}

// Pulse channel n shows weight × counter in the unit picked by its unit index. For example, weight
// 0.5, counter 120 and a valid unit index give "60.00 " followed by that unit's text. If any of
// the three variables is missing, or the index is not below kPulseUnitCount, the label shows "not
// available", as it does when formatting fails.
void TViewForm::UpdatePulseEnergy(TModuleSet* set)
{
    for (int n = 1; n <= 3; ++n) {
        const TVariable* unit = AvailableVariable(set, QStringLiteral("Unit %1").arg(n));
        const TVariable* weight = AvailableVariable(set, QStringLiteral("Weight %1").arg(n));
        const TVariable* counter = AvailableVariable(set, QStringLiteral("Counter %1").arg(n));
        QString text = m_notAvailable;
        if (unit && unit->GetUInt() < uint32_t(kPulseUnitCount) && weight && counter)
            text = platform::formatPrintf(QStringLiteral("%.2lf %s"), weight->GetFloat() * double(counter->GetUInt()),
                                          S(kPulseUnits[unit->GetUInt()]))
                       .value_or(m_notAvailable);
        m_pulseLabels[n - 1]->setText(text);
    }
}

// Hover handling for the chart bars is left to the shared callout, which picks the bar to describe
// from the sender.
void TViewForm::ChartBarMouseEnter(QObject* sender) { m_callout->MouseEnter(sender); }

void TViewForm::ChartBarMouseLeave(QObject* sender)
{
    // The callout hides itself on leave no matter which bar was left, so the sender is not needed.
    Q_UNUSED(sender);
    m_callout->MouseLeave();
}

// Each tick of the callout's timer is passed to the callout, which owns that timer.
void TViewForm::ChartCalloutTimerTimer() { m_callout->TimerTick(); }

} // namespace dravik
