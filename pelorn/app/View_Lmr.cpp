/*
 * Builds and refreshes the Lumaro live view: five tabs for energy, power, V / A / Hz, THD and
 * harmonics, all laid out in the constructor from the shared table helpers. Each tab gets a
 * TTabRefresh whose plain rows cover the cells that need no scaling, while its step fills the
 * rest: energy counters under the transformer ratio's scale, power cells with the power prefix,
 * run hours, and the harmonic charts. ShowDevice hides the THD and harmonics tabs for meters
 * without them and refreshes at once; later refreshes come from the base form's timer and from tab
 * changes. The harmonics step has charts only after FormCreate has built them from the frames the
 * constructor made.
 */
#include "pelorn/app/View_Lmr.h"

#include "pelorn/field/Device.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/MeasureTables.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QTimer>

#include <iterator>
#include <tuple>

namespace pelorn {

namespace {

// The energy step's cells: the active, reactive and apparent tables.
constexpr ui::TValueRow kEnergyCells[] = {
    {u"Ea+", u"EapLabel", u""},          {u"Ea-", u"EamLabel", u""},          {u"Ea+ T1", u"EapT1Label", u""},
    {u"Ea- T1", u"EamT1Label", u""},     {u"Ea+ T2", u"EapT2Label", u""},     {u"Ea- T2", u"EamT2Label", u""},
    {u"Ea+ T3", u"EapT3Label", u""},     {u"Ea- T3", u"EamT3Label", u""},     {u"Ea+ T4", u"EapT4Label", u""},
    {u"Ea- T4", u"EamT4Label", u""},     {u"Ea1+", u"Ea1pLabel", u""},        {u"Ea2+", u"Ea2pLabel", u""},
    {u"Ea3+", u"Ea3pLabel", u""},        {u"Ea+ Part", u"EapPartLabel", u""}, {u"Ea- Part", u"EamPartLabel", u""},
    {u"Er+", u"ErpLabel", u""},          {u"Er-", u"ErmLabel", u""},          {u"Er+ T1", u"ErpT1Label", u""},
    {u"Er- T1", u"ErmT1Label", u""},     {u"Er+ T2", u"ErpT2Label", u""},     {u"Er- T2", u"ErmT2Label", u""},
    {u"Er+ T3", u"ErpT3Label", u""},     {u"Er- T3", u"ErmT3Label", u""},     {u"Er+ T4", u"ErpT4Label", u""},
    {u"Er- T4", u"ErmT4Label", u""},     {u"Er1+", u"Er1pLabel", u""},        {u"Er2+", u"Er2pLabel", u""},
    {u"Er3+", u"Er3pLabel", u""},        {u"Er+ Part", u"ErpPartLabel", u""}, {u"Er- Part", u"ErmPartLabel", u""},
    {u"Es", u"EsLabel", u""},
};

// The power-factor cells are plain cells, refreshed by the power tab's TTabRefresh, unlike the
// power step's cells below, which depend on the ratio.
constexpr ui::TValueRow kPowerRows[] = {
    {u"PF", u"PfTextLabel", u""},
    {u"PF1", u"Pf1TextLabel", u""},
    {u"PF2", u"Pf2TextLabel", u""},
    {u"PF3", u"Pf3TextLabel", u""},
};

// The power step's cells; the unit column is the cell's unit kind, shown after the power prefix.
constexpr ui::TValueRow kPowerCells[] = {
    {u"P", u"PLabel", u""},           {u"P1", u"P1Label", u""},           {u"P2", u"P2Label", u""},
    {u"P3", u"P3Label", u""},         {u"Q", u"QLabel", u""},             {u"Q1", u"Q1Label", u""},
    {u"Q2", u"Q2Label", u""},         {u"Q3", u"Q3Label", u""},           {u"S", u"SLabel", u""},
    {u"S1", u"S1Label", u""},         {u"S2", u"S2Label", u""},           {u"S3", u"S3Label", u""},
    {u"PD", u"PdLabel", u""},         {u"MD P", u"MdPLabel", u"W"},       {u"MD Q", u"MdQLabel", u"var"},
    {u"MD S", u"MdSLabel", u"VA"},    {u"PMD P", u"PmdPLabel", u"W"},     {u"PMD Q", u"PmdQLabel", u"var"},
    {u"PMD S", u"PmdSLabel", u"VA"},  {u"PMD P T1", u"PmdPT1Label", u"W"}, {u"PMD P T2", u"PmdPT2Label", u"W"},
    {u"PMD P T3", u"PmdPT3Label", u"W"}, {u"PMD P T4", u"PmdPT4Label", u"W"}, {u"PMD Q T1", u"PmdQT1Label", u"var"},
    {u"PMD Q T2", u"PmdQT2Label", u"var"}, {u"PMD S T1", u"PmdST1Label", u"VA"}, {u"PMD S T2", u"PmdST2Label", u"VA"},
};

// The V / A / Hz rows: these meters give no line-to-line phase shifts.
constexpr ui::TValueRow kVifRows[] = {
    {u"V1", u"V1Label", u""},
    {u"V2", u"V2Label", u""},
    {u"V3", u"V3Label", u""},
    {u"U12", u"U12Label", u""},
    {u"U23", u"U23Label", u""},
    {u"U31", u"U31Label", u""},
    {u"I1", u"I1Label", u""},
    {u"I2", u"I2Label", u""},
    {u"I3", u"I3Label", u""},
    {u"f", u"FLabel", u""},
    {u"Phi V1V2", u"PhiV1V2Label", u""},
    {u"Phi V2V3", u"PhiV2V3Label", u""},
    {u"Phi V3V1", u"PhiV3V1Label", u""},
    {u"Phi I1I2", u"PhiI1I2Label", u""},
    {u"Phi I2I3", u"PhiI2I3Label", u""},
    {u"Phi I3I1", u"PhiI3I1Label", u""},
    {u"Phi V1I1", u"PhiV1I1Label", u""},
    {u"Phi V2I2", u"PhiV2I2Label", u""},
    {u"Phi V3I3", u"PhiV3I3Label", u""},
};

// The VIF tab's step shows these through RunHoursText rather than as plain cells, so they are kept
// out of kVifRows.
constexpr ui::TValueRow kRunHoursCells[] = {
    {u"Run hours", u"RhLabel", u""},       {u"Run hours T1", u"RhT1Label", u""}, {u"Run hours T2", u"RhT2Label", u""},
    {u"Run hours T3", u"RhT3Label", u""}, {u"Run hours T4", u"RhT4Label", u""},
};

// The THD tab shows these only as plain cells, since it has no step.
constexpr ui::TValueRow kThdRows[] = {
    {u"THD V1", u"ThdV1Label", u""}, {u"THD V2", u"ThdV2Label", u""}, {u"THD V3", u"ThdV3Label", u""},
    {u"THD I1", u"ThdI1Label", u""}, {u"THD I2", u"ThdI2Label", u""}, {u"THD I3", u"ThdI3Label", u""},
};

// The fixed captions LoadTexts sets by section, key and English default. The energy, active,
// reactive, apparent and power distortion titles are not here, because their prefixed formats come
// through TPrefixTitle.
constexpr ui::TCaptionRow kCaptions[] = {
    {"View", "EnergyTab", "Energy", {u"EnergyTabItem"}},
    {"View", "PositiveEnergy", "Positive", {u"EaPositiveLabel", u"ErPositiveLabel", u"EsPositiveLabel"}},
    {"View", "NegativeEnergy", "Negative", {u"EaNegativeLabel", u"ErNegativeLabel"}},
    {"View", "PowerTab", "Power", {u"PowerTabItem"}},
    {"View", "PowerFactor", "Power factor", {u"PowerFactorTableTitleLabel"}},
    {"View", "MaxPowerReq", "Max power requirement", {u"MaxPowerReqTableTitleLabel"}},
    {"View", "PowerReq", "Power requirement", {u"PowerReqTableTitleLabel"}},
    {"View", "VIFTab", "V / A / Hz", {u"VifTabItem"}},
    {"View", "Voltage", "Voltage [V]", {u"VoltageTableTitleLabel"}},
    {"View", "Current", "Current [A]", {u"CurrentTableTitleLabel"}},
    {"View", "Frequency", "Frequency [Hz]", {u"FrequencyTableTitleLabel"}},
    {"View", "PhaseShift", "Phase shift [\u00B0]", {u"PhaseShiftTableTitleLabel"}},
    {"View", "RunHours", "Run hours [hh.mm]", {u"RunHoursTableTitleLabel"}},
    {"View", "ThdTab", "THD", {u"ThdTabItem"}},
    {"View", "ThdVoltage", "Voltage THD [%]", {u"ThdVoltageTableTitleLabel"}},
    {"View", "ThdCurrent", "Current THD [%]", {u"ThdCurrentTableTitleLabel"}},
    {"View", "HarmonicsTab", "Harmonics", {u"HarmonicsTabItem"}},
};

// The rows of a signed energy table of four tariffs: total, T1 to T4, the three phases (positive only), partial.
std::vector<TRowSpec> EnergyRows(bool reactive)
{
    // Each block has nine rows. The tariff rows are tagged with the names the "EaT%dTagLabel" and
    // "ErT%dTagLabel" mark patterns give for t = 1 to 4. The phase rows show a fixed "-" in the
    // Negative column, as kEnergyCells has no negative phase counter.
    static const TRowSpec rows[2][9] = {
        {{u"Ea (\u1D1B\u1D0F\u1D1B)", nullptr, u"EapLabel", u"EamLabel"},
         {u"Ea T1", u"EaT1TagLabel", u"EapT1Label", u"EamT1Label"},
         {u"Ea T2", u"EaT2TagLabel", u"EapT2Label", u"EamT2Label"},
         {u"Ea T3", u"EaT3TagLabel", u"EapT3Label", u"EamT3Label"},
         {u"Ea T4", u"EaT4TagLabel", u"EapT4Label", u"EamT4Label"},
         {u"Ea1", nullptr, u"Ea1pLabel", u"Ea1mLabel", u"-"},
         {u"Ea2", nullptr, u"Ea2pLabel", u"Ea2mLabel", u"-"},
         {u"Ea3", nullptr, u"Ea3pLabel", u"Ea3mLabel", u"-"},
         {u"Ea (\u1D18\u1D00\u0280)", nullptr, u"EapPartLabel", u"EamPartLabel"}},
        {{u"Er (\u1D1B\u1D0F\u1D1B)", nullptr, u"ErpLabel", u"ErmLabel"},
         {u"Er T1", u"ErT1TagLabel", u"ErpT1Label", u"ErmT1Label"},
         {u"Er T2", u"ErT2TagLabel", u"ErpT2Label", u"ErmT2Label"},
         {u"Er T3", u"ErT3TagLabel", u"ErpT3Label", u"ErmT3Label"},
         {u"Er T4", u"ErT4TagLabel", u"ErpT4Label", u"ErmT4Label"},
         {u"Er1", nullptr, u"Er1pLabel", u"Er1mLabel", u"-"},
         {u"Er2", nullptr, u"Er2pLabel", u"Er2mLabel", u"-"},
         {u"Er3", nullptr, u"Er3pLabel", u"Er3mLabel", u"-"},
         {u"Er (\u1D18\u1D00\u0280)", nullptr, u"ErpPartLabel", u"ErmPartLabel"}},
    };
    // reactive picks the second block, and its nine rows are copied into the vector that is
    // returned.
    const TRowSpec* table = rows[reactive ? 1 : 0];
    return {table, table + 9};
}

} // namespace

TViewLumaroForm::TViewLumaroForm(TMainForm& mainForm)
    : TMeterViewForm(mainForm, QStringLiteral("ViewLumaroForm"), kCaptions),
      m_energyCells(kEnergyCells, std::size(kEnergyCells), true),
      m_powerCells(kPowerCells, std::size(kPowerCells), true),
      m_runHoursCells(kRunHoursCells, std::size(kRunHoursCells), true)
{
    // The tab order sets the indexes, so SetItemIndex(0) in FormCreate and ShowDevice selects the
    // energy tab.
    EnergyTabItem = AddTab(QStringLiteral("EnergyTabItem"), QStringLiteral("Energy"), QStringLiteral("EnergyLayout"));
    PowerTabItem = AddTab(QStringLiteral("PowerTabItem"), QStringLiteral("Power"), QStringLiteral("PowerLayout"));
    VifTabItem = AddTab(QStringLiteral("VifTabItem"), QStringLiteral("V / A / Hz"), QStringLiteral("VifLayout"));
    ThdTabItem = AddTab(QStringLiteral("ThdTabItem"), QStringLiteral("THD"), QStringLiteral("ThdLayout"));
    HarmonicsTabItem =
        AddTab(QStringLiteral("HarmonicsTabItem"), QStringLiteral("Harmonics"), QStringLiteral("HarmonicsLayout"));
    // The builders need the tab items, so they follow the AddTab calls.
    BuildEnergyTab();
    BuildPowerTab();
    BuildVifTab();
    BuildThdTab();

    QWidget* harmonics = HarmonicsTabItem->ItemLayout();
    const QStringList legendV = {QStringLiteral("U1"), QStringLiteral("U2"), QStringLiteral("U3")};
    // Only the voltage frame gets a legend. Both frames are kept so that FormCreate can build one
    // chart over each.
    m_frames[0] = ui::BuildHarmonicsFrame(
        harmonics, {u"V", 10, 170, {QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3")}, legendV}, 0, 0);
    m_frames[1] = ui::BuildHarmonicsFrame(
        harmonics, {u"I", 230, 170, {QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")}, {}}, 0, 0);
    // The frames' panels are looked up by name among the harmonics layout's children once the
    // frames are built.
    VHarmonicsPanel = harmonics->findChild<ui::Panel*>(QStringLiteral("VHarmonicsPanel"));
    IHarmonicsPanel = harmonics->findChild<ui::Panel*>(QStringLiteral("IHarmonicsPanel"));

    // One callout serves both charts, and its timer's ticks are passed on to TimerTick.
    m_callout = std::make_unique<ui::TChartCallout>(MainLayout, this, ui::TChartCallout::TFraction::AboveZero,
                                                    ui::TChartCallout::THost::EmbeddedLayout);
    ChartCalloutPanel = m_callout->Panel;
    ChartCalloutLabel = m_callout->Label;
    ChartCalloutTimer = m_callout->Timer;
    connect(ChartCalloutTimer, &QTimer::timeout, this, [this] { ChartCalloutTimerTimer(); });

    // With no plain rows here, EnergyStep writes every energy cell; the tariff captions of both
    // signed tables get their marks.
    m_tabs.emplace_back(EnergyTabItem, nullptr, 0,
                        std::initializer_list<const char16_t*>{u"EaT%dTagLabel", u"ErT%dTagLabel"}, 4,
                        [this] { EnergyStep(); });
    // The PF rows are plain cells. The Q and S patterns also ask for T3 and T4, which the max
    // power table does not have, so TTariffMarks skips those captions.
    m_tabs.emplace_back(PowerTabItem, kPowerRows, std::size(kPowerRows),
                        std::initializer_list<const char16_t*>{u"PmdPT%dTagLabel", u"PmdQT%dTagLabel",
                                                               u"PmdST%dTagLabel"},
                        4, [this] { PowerStep(); });
    // The VIF tab's marks are the tariff captions of the run hours table.
    m_tabs.emplace_back(VifTabItem, kVifRows, std::size(kVifRows),
                        std::initializer_list<const char16_t*>{u"RhT%dTagLabel"}, 4, [this] { VifStep(); });
    // THD has no marks and no step: plain cells only.
    m_tabs.emplace_back(ThdTabItem, kThdRows, std::size(kThdRows), std::initializer_list<const char16_t*>{}, 4,
                        nullptr);
    // Harmonics has neither plain rows nor marks; its step refreshes the charts.
    m_tabs.emplace_back(HarmonicsTabItem, nullptr, 0, std::initializer_list<const char16_t*>{}, 4,
                        [this] { HarmonicsStep(); });
}

TViewLumaroForm::~TViewLumaroForm() = default;

void TViewLumaroForm::BuildEnergyTab()
{
    // A height of 420 holds the active table (y 10, 300 high) and the apparent table below it at y
    // 320, which is 28 + 27 + 27 + 2 = 84 high and ends at 404.
    QWidget* energy = AddScrollBox(EnergyTabItem, QStringLiteral("EnergyScrollBox"), 420);
    ActiveEnergyTablePanel = AddTable(energy, u"ActiveEnergyTablePanel", u"ActiveEnergyTableTitleLabel", 0, 10,
                                      EnergyRows(false), u"EaPositiveLabel", u"EaNegativeLabel");
    ReactiveEnergyTablePanel = AddTable(energy, u"ReactiveEnergyTablePanel", u"ReactiveEnergyTableTitleLabel",
                                        kRightColumn, 10, EnergyRows(true), u"ErPositiveLabel", u"ErNegativeLabel");
    ApparentEnergyTablePanel =
        AddTable(energy, u"ApparentEnergyTablePanel", u"ApparentEnergyTableTitleLabel", 0,
                 Below(ActiveEnergyTablePanel), {{u"Es (\u1D1B\u1D0F\u1D1B)", nullptr, u"EsLabel"}}, u"EsPositiveLabel");
    // The titles are made after the frames, because TableTitle looks up each frame's title label.
    m_energyTitles = {TableTitle(ActiveEnergyTablePanel, u"ActiveEnergy", u"Active energy [%sWh]"),
                      TableTitle(ReactiveEnergyTablePanel, u"ReactiveEnergy", u"Reactive energy [%svarh]"),
                      TableTitle(ApparentEnergyTablePanel, u"ApparentEnergy", u"Apparent energy [%sVAh]")};
}

void TViewLumaroForm::BuildPowerTab()
{
    // A height of 645 holds the taller right column, which ends with the max power table at 306 +
    // 327 = 633.
    QWidget* power = AddScrollBox(PowerTabItem, QStringLiteral("PowerScrollBox"), 645);
    std::tie(ActivePowerTablePanel, ReactivePowerTablePanel, ApparentPowerTablePanel) = AddPhasePowerTables(power);
    // second is 158, since the active table at y 10 is 138 high; the PF table starts level with
    // the apparent table.
    const int second = Below(ActivePowerTablePanel);
    PowerFactorTablePanel = AddTable(power, u"PowerFactorTablePanel", u"PowerFactorTableTitleLabel", kRightColumn,
                                     second,
                                     {{u"PF", nullptr, u"PfTextLabel"},
                                      {u"PF1", nullptr, u"Pf1TextLabel"},
                                      {u"PF2", nullptr, u"Pf2TextLabel"},
                                      {u"PF3", nullptr, u"Pf3TextLabel"}});
    // One sign panel per PF row, named PfSignPanel, then Pf1SignPanel to Pf3SignPanel, on rows 0
    // to 3.
    for (int i = 0; i < 4; ++i)
        PfSignPanels[i] = AddPfSignPanel(
            PowerFactorTablePanel, i == 0 ? QStringLiteral("PfSignPanel") : QStringLiteral("Pf%1SignPanel").arg(i), i);
    // third is 306, below the apparent table at 158; the power requirement and max power tables
    // both start there.
    const int third = Below(ApparentPowerTablePanel);
    PowerReqTablePanel = AddTable(power, u"PowerReqTablePanel", u"PowerReqTableTitleLabel", 0, third,
                                  {{u"MD P", nullptr, u"MdPLabel"},
                                   {u"MD Q", nullptr, u"MdQLabel"},
                                   {u"MD S", nullptr, u"MdSLabel"}});
    PowerDistortionTablePanel = AddTable(power, u"PowerDistortionTablePanel", u"PowerDistortionTableTitleLabel", 0,
                                         Below(PowerReqTablePanel), {{u"PD", nullptr, u"PdLabel"}});
    // Only the per-tariff rows carry tags, matching the power tab's mark patterns: P for T1 to T4,
    // Q and S only for T1 and T2.
    MaxPowerReqTablePanel = AddTable(power, u"MaxPowerReqTablePanel", u"MaxPowerReqTableTitleLabel", kRightColumn,
                                     third,
                                     {{u"PMD P", nullptr, u"PmdPLabel"},
                                      {u"PMD Q", nullptr, u"PmdQLabel"},
                                      {u"PMD S", nullptr, u"PmdSLabel"},
                                      {u"PMD P T1", u"PmdPT1TagLabel", u"PmdPT1Label"},
                                      {u"PMD P T2", u"PmdPT2TagLabel", u"PmdPT2Label"},
                                      {u"PMD P T3", u"PmdPT3TagLabel", u"PmdPT3Label"},
                                      {u"PMD P T4", u"PmdPT4TagLabel", u"PmdPT4Label"},
                                      {u"PMD Q T1", u"PmdQT1TagLabel", u"PmdQT1Label"},
                                      {u"PMD Q T2", u"PmdQT2TagLabel", u"PmdQT2Label"},
                                      {u"PMD S T1", u"PmdST1TagLabel", u"PmdST1Label"},
                                      {u"PMD S T2", u"PmdST2TagLabel", u"PmdST2Label"}});
    // The power distortion title takes the same prefix as the three power tables.
    m_powerTitles = {TableTitle(ActivePowerTablePanel, u"ActivePower", u"Active power [%sW]"),
                     TableTitle(ReactivePowerTablePanel, u"ReactivePower", u"Reactive power [%svar]"),
                     TableTitle(ApparentPowerTablePanel, u"ApparentPower", u"Apparent power [%sVA]"),
                     TableTitle(PowerDistortionTablePanel, u"PowerDistortion", u"Power distortion [%sVA]")};
}

void TViewLumaroForm::BuildVifTab()
{
    // A height of 470 holds the right column: the phase shift table, nine rows from y 10 to 282,
    // then run hours at 293, 165 high, ending at 458.
    QWidget* vif = AddScrollBox(VifTabItem, QStringLiteral("VifScrollBox"), 470);
    std::tie(VoltageTablePanel, CurrentTablePanel, FrequencyTablePanel) = AddVifTables(vif);
    // false leaves out the line-to-line shifts, matching kVifRows.
    PhaseShiftTablePanel = AddTable(vif, u"PhaseShiftTablePanel", u"PhaseShiftTableTitleLabel", kRightColumn, 10,
                                    PhaseShiftRows(false));
    RunHoursTablePanel = AddTable(vif, u"RunHoursTablePanel", u"RunHoursTableTitleLabel", kRightColumn,
                                  Below(PhaseShiftTablePanel),
                                  {{u"Total", nullptr, u"RhLabel"},
                                   {u"T1", u"RhT1TagLabel", u"RhT1Label"},
                                   {u"T2", u"RhT2TagLabel", u"RhT2Label"},
                                   {u"T3", u"RhT3TagLabel", u"RhT3Label"},
                                   {u"T4", u"RhT4TagLabel", u"RhT4Label"}});
}

void TViewLumaroForm::BuildThdTab()
{
    // The THD tables go straight into the tab's layout, with no scroll box.
    QWidget* thd = ThdTabItem->ItemLayout();
    ThdVoltageTablePanel = AddTable(thd, u"ThdVoltageTablePanel", u"ThdVoltageTableTitleLabel", 0, 10,
                                    {{u"U1", nullptr, u"ThdV1Label"},
                                     {u"U2", nullptr, u"ThdV2Label"},
                                     {u"U3", nullptr, u"ThdV3Label"}});
    ThdCurrentTablePanel = AddTable(thd, u"ThdCurrentTablePanel", u"ThdCurrentTableTitleLabel", kRightColumn, 10,
                                    {{u"I1", nullptr, u"ThdI1Label"},
                                     {u"I2", nullptr, u"ThdI2Label"},
                                     {u"I3", nullptr, u"ThdI3Label"}});
}

void TViewLumaroForm::FormCreate()
{
    TabControl->SetItemIndex(0);
    // Clearing first keeps a repeated FormCreate from adding a second set of charts; one chart is
    // made per frame, and both share the callout.
    m_charts.clear();
    for (const ui::THarmonicsFrame& frame : m_frames)
        m_charts.emplace_back(ui::THarmonicsChart::THost{
            .frame = frame,
            .geometry = ui::kMeterHarmonicsGeometry,
            .enter = [this](QObject* bar) { ChartBarsMouseEnter(bar); },
            .leave = [this](QObject* bar) { ChartBarsMouseLeave(bar); },
            .callout = m_callout.get(),
            // A failing variable's earlier value still counts in the scale of that scan.
            .failingValueJoinsMaximum = true});
}

int TViewLumaroForm::ActiveTariff() const { return LumaroActiveTariff(Device); }

intptr_t TViewLumaroForm::ShowDevice(TDevice* device)
{
    Device = device;
    if (device) {
        // A device shown while no tab is active selects the first tab, because the visibility
        // check below needs an active item.
        if (!TabControl->ActiveItem())
            TabControl->SetItemIndex(0);
        // The THD tab shows only when the meter has "THD I1", and the harmonics tab only when it
        // has "H I1 r3"; a selected tab that becomes hidden gives way to the first visible one.
        ThdTabItem->SetItemVisible(device->GetVariable(QStringLiteral("THD I1")) != nullptr);
        HarmonicsTabItem->SetItemVisible(device->GetVariable(QStringLiteral("H I1 r3")) != nullptr);
        if (!TabControl->ActiveItem()->IsItemVisible())
            TabControl->SetActiveItem(ui::FirstVisibleTabItem(TabControl));
        // Refreshes at once with the new Device rather than waiting for the next tick; a null
        // device skips all of this and is only passed on.
        Refresh();
    }
    // The base form gets the device last, and its result is returned.
    return TMeterViewForm::ShowDevice(device);
}

void TViewLumaroForm::EnergyStep()
{
    // The apparent table is hidden for meters without "Es".
    ApparentEnergyTablePanel->setVisible(Device->GetVariable(QStringLiteral("Es")) != nullptr);
    // One scale from this refresh's ratio serves every title and cell, so the titles' prefix
    // matches the cells.
    const TEnergyScale scale = EnergyScaleOf(TransformerRatio(Device));
    for (const TPrefixTitle& title : m_energyTitles)
        title.Show(scale.Prefix);
    m_energyCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        return EnergyCellText(ReadMeasure(Device, QString::fromUtf16(row.variable)), scale, m_notAvailable);
    });
}

void TViewLumaroForm::PowerStep()
{
    // The table is hidden unless "PD" holds a valid value, so a PD that is present but invalid
    // also hides it.
    PowerDistortionTablePanel->setVisible(ReadMeasure(Device, QStringLiteral("PD")).Valid());
    // The suffixes give PF±, PF1±, PF2± and PF3±, one sign variable per panel.
    static const char16_t* const kSuffixes[4] = {u"", u"1", u"2", u"3"};
    for (int i = 0; i < 4; ++i)
        ShowPfSign(PfSignPanels[i],
                   ReadMeasure(Device, QStringLiteral("PF%1\u00B1").arg(QString::fromUtf16(kSuffixes[i]))));
    const std::optional<double> ratio = TransformerRatio(Device);
    // A ratio of 6000 gives "k", so MD P shows "kW" and the active power title shows "[kW]"; below
    // 5000 there is no prefix.
    const QString prefix = PowerPrefix(ratio);
    for (const TPrefixTitle& title : m_powerTitles)
        title.Show(prefix);
    m_powerCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        // Rows with an empty unit, P through PD, get no unit text because the title carries it;
        // the MD and PMD rows get the prefix plus their unit.
        const QString unit = *row.unit ? prefix + QString::fromUtf16(row.unit) : QString();
        // The cells only need to know whether a ratio exists, since the power values themselves
        // are not rescaled.
        return PowerCellText(ReadMeasure(Device, QString::fromUtf16(row.variable)), ratio.has_value(), unit,
                             m_notAvailable);
    });
}

void TViewLumaroForm::VifStep()
{
    // The phase shift table is hidden for meters without "Phi V1V2".
    PhaseShiftTablePanel->setVisible(Device->GetVariable(QStringLiteral("Phi V1V2")) != nullptr);
    m_runHoursCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        return RunHoursText(ReadMeasure(Device, QString::fromUtf16(row.variable)), m_notAvailable);
    });
}

void TViewLumaroForm::HarmonicsStep()
{
    // Device is copied so that the lambda captures the pointer rather than the form; each chart
    // reads its values through HarmonicValue.
    const TDevice* device = Device;
    for (ui::THarmonicsChart& chart : m_charts)
        chart.Refresh([device](const QString& series, int order) { return HarmonicValue(device, series, order); });
}

void TViewLumaroForm::ChartBarsMouseEnter(QObject* sender) { m_callout->MouseEnter(sender); }

void TViewLumaroForm::ChartBarsMouseLeave(QObject* sender)
{
    // The callout's leave needs no sender.
    Q_UNUSED(sender);
    m_callout->MouseLeave();
}

void TViewLumaroForm::ChartCalloutTimerTimer() { m_callout->TimerTick(); }

} // namespace pelorn
