/*
 * Builds and refreshes the Parvik meter view. The constructor lays out the Energy, Power and V / A
 * / Hz tabs from the constant row tables here, then registers each tab with its step function.
 * Each step reads the shown device's measures into that tab's cells. ShowDevice stores the device
 * and refreshes, so every step works on Device. The steps also show or hide panels by what the
 * device offers: secondary energies, a pulse counter and phase shifts. Panels created by the Build
 * methods are kept in the public pointer fields that the steps use later.
 */
#include "pelorn/app/View_Prv.h"

#include "pelorn/field/Device.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QLabel>
#include <QTimer>

#include <iterator>
#include <tuple>

namespace pelorn {

namespace {

// Plain cells of the Energy tab: the secondary energies.
constexpr ui::TValueRow kEnergyRows[] = {
    {u"Ea+ (sec)", u"EapSecLabel", u""},         {u"Ea- (sec)", u"EamSecLabel", u""},
    {u"Ea+ T1 (sec)", u"EapT1SecLabel", u""},    {u"Ea- T1 (sec)", u"EamT1SecLabel", u""},
    {u"Ea+ T2 (sec)", u"EapT2SecLabel", u""},    {u"Ea- T2 (sec)", u"EamT2SecLabel", u""},
    {u"Ea+ Part (sec)", u"EapPartSecLabel", u""}, {u"Ea- Part (sec)", u"EamPartSecLabel", u""},
    {u"Er+ (sec)", u"ErpSecLabel", u""},         {u"Er- (sec)", u"ErmSecLabel", u""},
    {u"Er+ T1 (sec)", u"ErpT1SecLabel", u""},    {u"Er- T1 (sec)", u"ErmT1SecLabel", u""},
    {u"Er+ T2 (sec)", u"ErpT2SecLabel", u""},    {u"Er- T2 (sec)", u"ErmT2SecLabel", u""},
    {u"Er+ Part (sec)", u"ErpPartSecLabel", u""}, {u"Er- Part (sec)", u"ErmPartSecLabel", u""},
};

// The energy step's primary cells.
constexpr ui::TValueRow kEnergyCells[] = {
    {u"Ea+", u"EapLabel", u""},           {u"Ea-", u"EamLabel", u""},         {u"Ea+ T1", u"EapT1Label", u""},
    {u"Ea- T1", u"EamT1Label", u""},      {u"Ea+ T2", u"EapT2Label", u""},    {u"Ea- T2", u"EamT2Label", u""},
    {u"Ea+ Part", u"EapPartLabel", u""},  {u"Ea- Part", u"EamPartLabel", u""}, {u"Er+", u"ErpLabel", u""},
    {u"Er-", u"ErmLabel", u""},           {u"Er+ T1", u"ErpT1Label", u""},    {u"Er- T1", u"ErmT1Label", u""},
    {u"Er+ T2", u"ErpT2Label", u""},      {u"Er- T2", u"ErmT2Label", u""},    {u"Er+ Part", u"ErpPartLabel", u""},
    {u"Er- Part", u"ErmPartLabel", u""},
};

// A single power-factor row is registered with the Power tab; the power values themselves are
// refreshed through m_powerCells.
constexpr ui::TValueRow kPowerRows[] = {{u"PF", u"PfTextLabel", u""}};

// The power step's cells.
constexpr ui::TValueRow kPowerCells[] = {
    {u"P", u"PLabel", u""},   {u"P1", u"P1Label", u""},   {u"P2", u"P2Label", u""},          {u"P3", u"P3Label", u""},
    {u"Q", u"QLabel", u""},   {u"Q1", u"Q1Label", u""},   {u"Q2", u"Q2Label", u""},          {u"Q3", u"Q3Label", u""},
    {u"S", u"SLabel", u""},   {u"S1", u"S1Label", u""},   {u"S2", u"S2Label", u""},          {u"S3", u"S3Label", u""},
    {u"MD", u"MdLabel", u""}, {u"PMD", u"PmdLabel", u""}, {u"PMD T1", u"PmdT1Label", u""}, {u"PMD T2", u"PmdT2Label", u""},
};

// Rows registered with the V / A / Hz tab: three phase voltages, three line voltages, three
// currents, the frequency and twelve phase angles, 22 in all.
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
    {u"Phi U12U23", u"PhiU12U23Label", u""},
    {u"Phi U23U31", u"PhiU23U31Label", u""},
    {u"Phi U31U12", u"PhiU31U12Label", u""},
    {u"Phi I1I2", u"PhiI1I2Label", u""},
    {u"Phi I2I3", u"PhiI2I3Label", u""},
    {u"Phi I3I1", u"PhiI3I1Label", u""},
    {u"Phi V1I1", u"PhiV1I1Label", u""},
    {u"Phi V2I2", u"PhiV2I2Label", u""},
    {u"Phi V3I3", u"PhiV3I3Label", u""},
};

// Cells refreshed by VifStep through m_runHoursCells, one each for total, T1 and T2, matching the
// labels BuildVifTab creates.
constexpr ui::TValueRow kRunHoursCells[] = {
    {u"Run hours", u"RhLabel", u""}, {u"Run hours T1", u"RhT1Label", u""}, {u"Run hours T2", u"RhT2Label", u""}};

// Captions handed to the base form. Each entry gives a section and key, the default text and the
// names of the widgets that take it, so one key such as PositiveEnergy labels all four positive
// columns.
constexpr ui::TCaptionRow kCaptions[] = {
    {"View", "EnergyTab", "Energy", {u"EnergyTabItem"}},
    {"View", "PositiveEnergy", "Positive",
     {u"EaPositiveLabel", u"ErPositiveLabel", u"EaSecPositiveLabel", u"ErSecPositiveLabel"}},
    {"View", "NegativeEnergy", "Negative",
     {u"EaNegativeLabel", u"ErNegativeLabel", u"EaSecNegativeLabel", u"ErSecNegativeLabel"}},
    {"View", "ActiveEnergySec", "Active energy (secondary) [kWh]", {u"ActiveEnergySecTableTitleLabel"}},
    {"View", "ReactiveEnergySec", "Reactive energy (secondary) [kvarh]", {u"ReactiveEnergySecTableTitleLabel"}},
    {"View", "ImportedValues", "Imported values", {u"ImportedValuesTableTitleLabel"}},
    {"View", "PowerTab", "Power", {u"PowerTabItem"}},
    {"View", "PowerFactor", "Power factor", {u"PowerFactorTableTitleLabel"}},
    {"View", "VIFTab", "V / A / Hz", {u"VifTabItem"}},
    {"View", "Voltage", "Voltage [V]", {u"VoltageTableTitleLabel"}},
    {"View", "Current", "Current [A]", {u"CurrentTableTitleLabel"}},
    {"View", "Frequency", "Frequency [Hz]", {u"FrequencyTableTitleLabel"}},
    {"View", "PhaseShift", "Phase shift [\u00B0]", {u"PhaseShiftTableTitleLabel"}},
    {"View", "RunHours", "Run hours [hh.mm]", {u"RunHoursTableTitleLabel"}},
};

// The four rows of a signed energy table: total, T1, T2 and partial, with the tariff captions' names.
std::vector<TRowSpec> EnergyRows(bool reactive, bool secondary)
{
    // The groups are indexed by secondary times 2 plus reactive, giving the order active,
    // reactive, active secondary, reactive secondary. Only the T1 and T2 rows name a tag label;
    // the total and partial rows pass nullptr.
    static const TRowSpec rows[4][4] = {
        {{u"Ea (\u1D1B\u1D0F\u1D1B)", nullptr, u"EapLabel", u"EamLabel"},
         {u"Ea T1", u"EaT1TagLabel", u"EapT1Label", u"EamT1Label"},
         {u"Ea T2", u"EaT2TagLabel", u"EapT2Label", u"EamT2Label"},
         {u"Ea (\u1D18\u1D00\u0280)", nullptr, u"EapPartLabel", u"EamPartLabel"}},
        {{u"Er (\u1D1B\u1D0F\u1D1B)", nullptr, u"ErpLabel", u"ErmLabel"},
         {u"Er T1", u"ErT1TagLabel", u"ErpT1Label", u"ErmT1Label"},
         {u"Er T2", u"ErT2TagLabel", u"ErpT2Label", u"ErmT2Label"},
         {u"Er (\u1D18\u1D00\u0280)", nullptr, u"ErpPartLabel", u"ErmPartLabel"}},
        {{u"Ea (\u1D1B\u1D0F\u1D1B)", nullptr, u"EapSecLabel", u"EamSecLabel"},
         {u"Ea T1", u"EaT1SecTagLabel", u"EapT1SecLabel", u"EamT1SecLabel"},
         {u"Ea T2", u"EaT2SecTagLabel", u"EapT2SecLabel", u"EamT2SecLabel"},
         {u"Ea (\u1D18\u1D00\u0280)", nullptr, u"EapPartSecLabel", u"EamPartSecLabel"}},
        {{u"Er (\u1D1B\u1D0F\u1D1B)", nullptr, u"ErpSecLabel", u"ErmSecLabel"},
         {u"Er T1", u"ErT1SecTagLabel", u"ErpT1SecLabel", u"ErmT1SecLabel"},
         {u"Er T2", u"ErT2SecTagLabel", u"ErpT2SecLabel", u"ErmT2SecLabel"},
         {u"Er (\u1D18\u1D00\u0280)", nullptr, u"ErpPartSecLabel", u"ErmPartSecLabel"}},
    };
    // Example: reactive primary gives 0 + 1 = 1, the Er rows with ErpLabel and ErmLabel; reactive
    // secondary gives 2 + 1 = 3. The four rows are copied into a new vector on each call.
    const TRowSpec* table = rows[(secondary ? 2 : 0) + (reactive ? 1 : 0)];
    return {table, table + 4};
}

} // namespace

// The three cell tables are built from the constant arrays in the initializer list, so they exist
// before the tabs register.
TViewParvikForm::TViewParvikForm(TMainForm& mainForm)
    : TMeterViewForm(mainForm, QStringLiteral("ViewParvikForm"), kCaptions),
      m_energyCells(kEnergyCells, std::size(kEnergyCells), true),
      m_powerCells(kPowerCells, std::size(kPowerCells), true),
      m_runHoursCells(kRunHoursCells, std::size(kRunHoursCells), true)
{
    // The tabs must exist before the Build methods run, because those place their tables in each
    // tab's ItemLayout.
    EnergyTabItem = AddTab(QStringLiteral("EnergyTabItem"), QStringLiteral("Energy"), QStringLiteral("EnergyLayout"));
    PowerTabItem = AddTab(QStringLiteral("PowerTabItem"), QStringLiteral("Power"), QStringLiteral("PowerLayout"));
    VifTabItem = AddTab(QStringLiteral("VifTabItem"), QStringLiteral("V / A / Hz"), QStringLiteral("VifLayout"));
    BuildEnergyTab();
    BuildPowerTab();
    BuildVifTab();

    // Each registration gives the tab, its rows, the tag-label name patterns, the value 2 and the
    // step that refreshes the tab. The %d in each pattern matches names such as EaT1TagLabel and
    // EaT2TagLabel from EnergyRows. The energy patterns cover the primary and secondary tables
    // alike.
    m_tabs.emplace_back(EnergyTabItem, kEnergyRows, std::size(kEnergyRows),
                        std::initializer_list<const char16_t*>{u"EaT%dTagLabel", u"ErT%dTagLabel", u"EaT%dSecTagLabel",
                                                               u"ErT%dSecTagLabel"},
                        2, [this] { EnergyStep(); });
    m_tabs.emplace_back(PowerTabItem, kPowerRows, std::size(kPowerRows),
                        std::initializer_list<const char16_t*>{u"PmdT%dTagLabel"}, 2, [this] { PowerStep(); });
    m_tabs.emplace_back(VifTabItem, kVifRows, std::size(kVifRows),
                        std::initializer_list<const char16_t*>{u"RhT%dTagLabel"}, 2, [this] { VifStep(); });
}

TViewParvikForm::~TViewParvikForm() = default;

void TViewParvikForm::BuildEnergyTab()
{
    QWidget* energy = EnergyTabItem->ItemLayout();
    // The primary tables start at y = 10, active energy in the left column and reactive in
    // kRightColumn. Each table takes its positive and negative column captions by widget name.
    ActiveEnergyTablePanel = AddTable(energy, u"ActiveEnergyTablePanel", u"ActiveEnergyTableTitleLabel", 0, 10,
                                      EnergyRows(false, false), u"EaPositiveLabel", u"EaNegativeLabel");
    ReactiveEnergyTablePanel = AddTable(energy, u"ReactiveEnergyTablePanel", u"ReactiveEnergyTableTitleLabel",
                                        kRightColumn, 10, EnergyRows(true, false), u"ErPositiveLabel",
                                        u"ErNegativeLabel");
    // The secondary tables go in their own layout just below the primary ones, as wide as both
    // columns and as tall as the active table. This lets EnergyStep hide them together and move
    // the imported values up.
    const int directTop = Below(ActiveEnergyTablePanel);
    EnergyDirectLayout = MakeControl<ui::Layout>(energy, QStringLiteral("EnergyDirectLayout"), QString(),
                                                 {0, directTop, kRightColumn + kTableWidth, ActiveEnergyTablePanel->height()});
    ActiveEnergySecTablePanel =
        AddTable(EnergyDirectLayout, u"ActiveEnergySecTablePanel", u"ActiveEnergySecTableTitleLabel", 0, 0,
                 EnergyRows(false, true), u"EaSecPositiveLabel", u"EaSecNegativeLabel");
    ReactiveEnergySecTablePanel =
        AddTable(EnergyDirectLayout, u"ReactiveEnergySecTablePanel", u"ReactiveEnergySecTableTitleLabel",
                 kRightColumn, 0, EnergyRows(true, true), u"ErSecPositiveLabel", u"ErSecNegativeLabel");
    const int importedTop = Below(EnergyDirectLayout);
    EnergyImportedLayout = MakeControl<ui::Layout>(energy, QStringLiteral("EnergyImportedLayout"), QString(),
                                                   {0, importedTop, kRightColumn + kTableWidth, 60});
    // The imported-values table has one counter row. Its value label is looked up by name
    // afterwards because AddTable returns only the panel.
    ImportedValuesTablePanel = AddTable(EnergyImportedLayout, u"ImportedValuesTablePanel",
                                        u"ImportedValuesTableTitleLabel", 0, 0, {{u"Counter", nullptr, u"PulseLabel"}});
    PulseLabel = ImportedValuesTablePanel->findChild<QLabel*>(QStringLiteral("PulseLabel"));
    // The energy titles keep a %s where EnergyStep inserts the unit prefix of the current scale.
    m_energyTitles = {TableTitle(ActiveEnergyTablePanel, u"ActiveEnergy", u"Active energy [%sWh]"),
                      TableTitle(ReactiveEnergyTablePanel, u"ReactiveEnergy", u"Reactive energy [%svarh]")};
}

void TViewParvikForm::BuildPowerTab()
{
    QWidget* power = PowerTabItem->ItemLayout();
    // AddPhasePowerTables returns its three panels as a tuple, unpacked into the fields. The power
    // factor table goes in the right column, level with the row below the active power table.
    std::tie(ActivePowerTablePanel, ReactivePowerTablePanel, ApparentPowerTablePanel) = AddPhasePowerTables(power);
    const int second = Below(ActivePowerTablePanel);
    PowerFactorTablePanel = AddTable(power, u"PowerFactorTablePanel", u"PowerFactorTableTitleLabel", kRightColumn,
                                     second, {{u"PF", nullptr, u"PfTextLabel"}});
    // The sign panel sits inside the power factor table and is updated by PowerStep from the PF±
    // measure.
    PfSignPanel = AddPfSignPanel(PowerFactorTablePanel, QStringLiteral("PfSignPanel"), 0);
    const int third = Below(ApparentPowerTablePanel);
    // Maximum demand and peak maximum demand go below the apparent power table, with tagged T1 and
    // T2 rows for the tariffs.
    ActivePowerReqTablePanel = AddTable(power, u"ActivePowerReqTablePanel", u"ActivePowerReqTableTitleLabel", 0,
                                        third, {{u"MD", nullptr, u"MdLabel"}});
    MaxActivePowerReqTablePanel =
        AddTable(power, u"MaxActivePowerReqTablePanel", u"MaxActivePowerReqTableTitleLabel", kRightColumn, third,
                 {{u"PMD (\u1D1B\u1D0F\u1D1B)", nullptr, u"PmdLabel"},
                  {u"PMD T1", u"PmdT1TagLabel", u"PmdT1Label"},
                  {u"PMD T2", u"PmdT2TagLabel", u"PmdT2Label"}});
    // Each title's %s takes the prefix that PowerStep derives from the transformer ratio.
    m_powerTitles = {
        TableTitle(ActivePowerTablePanel, u"ActivePower", u"Active power [%sW]"),
        TableTitle(ReactivePowerTablePanel, u"ReactivePower", u"Reactive power [%svar]"),
        TableTitle(ApparentPowerTablePanel, u"ApparentPower", u"Apparent power [%sVA]"),
        TableTitle(ActivePowerReqTablePanel, u"ActivePowerReq", u"Active power requirement [%sW]"),
        TableTitle(MaxActivePowerReqTablePanel, u"MaxActivePowerReq", u"Max active power requirement [%sW]"),
    };
}

void TViewParvikForm::BuildVifTab()
{
    QWidget* vif = VifTabItem->ItemLayout();
    std::tie(VoltageTablePanel, CurrentTablePanel, FrequencyTablePanel) = AddVifTables(vif);
    // Run hours go under the frequency table. Phase shifts start in the right column at y = 10 and
    // are shown only when the device has them (see VifStep).
    RunHoursTablePanel = AddTable(vif, u"RunHoursTablePanel", u"RunHoursTableTitleLabel", 0,
                                  Below(FrequencyTablePanel),
                                  {{u"Total", nullptr, u"RhLabel"},
                                   {u"T1", u"RhT1TagLabel", u"RhT1Label"},
                                   {u"T2", u"RhT2TagLabel", u"RhT2Label"}});
    PhaseShiftTablePanel = AddTable(vif, u"PhaseShiftTablePanel", u"PhaseShiftTableTitleLabel", kRightColumn, 10,
                                    PhaseShiftRows(true));
}

// Selecting the first tab on creation makes the Energy tab the first one refreshed.
void TViewParvikForm::FormCreate() { TabControl->SetItemIndex(0); }

// The tariff is taken from the shown device through ParvikActiveTariff.
int TViewParvikForm::ActiveTariff() const { return ParvikActiveTariff(Device); }

intptr_t TViewParvikForm::ShowDevice(TDevice* device)
{
    // Device is set before Refresh so the selected tab's step reads the new device; the base class
    // then finishes showing it.
    Device = device;
    Refresh();
    return TMeterViewForm::ShowDevice(device);
}

void TViewParvikForm::EnergyStep()
{
    // A device without a model has no spec, which counts as no direct energy and hides the
    // secondary tables.
    const TModelSpec* spec = Device->Model ? Device->Model->Spec : nullptr;
    // Only bit 0 of DirectEnergy is tested. For example, DirectEnergy 2 leaves the secondary
    // tables hidden, while 3 shows them.
    const bool direct = spec && (spec->DirectEnergy & 1) != 0;
    EnergyDirectLayout->setVisible(direct);
    // The imported values close up under the primary tables when the secondary ones are hidden.
    EnergyImportedLayout->move(0, Below(direct ? static_cast<QWidget*>(EnergyDirectLayout) : ActiveEnergyTablePanel));

    // One scale from the transformer ratio serves both the title prefixes and every cell's text,
    // so the units and the values agree.
    const TEnergyScale scale = EnergyScaleOf(TransformerRatio(Device));
    for (const TPrefixTitle& title : m_energyTitles)
        title.Show(scale.Prefix);
    // Each cell reads the measure named by its row's variable and formats it with the same scale,
    // with m_notAvailable passed along.
    m_energyCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        return EnergyCellText(ReadMeasure(Device, QString::fromUtf16(row.variable)), scale, m_notAvailable);
    });

    // The imported-values block is visible only while the device reports a valid pulse counter.
    // The label is written only then, formatted together with the pulse unit measure.
    const TMeasure counter = ReadMeasure(Device, QStringLiteral("Pulse counter"));
    EnergyImportedLayout->setVisible(counter.Valid());
    if (counter.Valid())
        PulseLabel->setText(PulseCellText(counter, ReadMeasure(Device, QStringLiteral("Pulse unit")), m_notAvailable));
}

void TViewParvikForm::PowerStep()
{
    ShowPfSign(PfSignPanel, ReadMeasure(Device, QStringLiteral("PF\u00B1")));
    // The ratio stays optional. PowerCellText is told only whether it is present, while
    // PowerPrefix picks the title prefix from it.
    const std::optional<double> ratio = TransformerRatio(Device);
    const QString prefix = PowerPrefix(ratio);
    for (const TPrefixTitle& title : m_powerTitles)
        title.Show(prefix);
    m_powerCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        return PowerCellText(ReadMeasure(Device, QString::fromUtf16(row.variable)), ratio.has_value(), QString(),
                             m_notAvailable);
    });
}

void TViewParvikForm::VifStep()
{
    // The phase shift table is shown only if the device has a Phi V1V2 variable; that one variable
    // decides for all twelve angles.
    PhaseShiftTablePanel->setVisible(Device->GetVariable(QStringLiteral("Phi V1V2")) != nullptr);
    m_runHoursCells.Refresh(MainLayout, [&](const ui::TValueRow& row) {
        return RunHoursText(ReadMeasure(Device, QString::fromUtf16(row.variable)), m_notAvailable);
    });
}

} // namespace pelorn
