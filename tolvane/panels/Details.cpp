/*
 * Shows one device at a time in nested tab controls beside a device list that a group or load
 * filter fills. Choosing a filter collects the sampled devices of sampled gateways into the list.
 * Choosing a device sets each tab's visibility from TabVisibility, lends the panels of the
 * device's General arrangement to the General tab, and tells the gateways which focus groups the
 * active leaf tab needs. MeasuresUpdateTimer then refreshes the list icons and the state, measure
 * and protection tabs every second, while the consumption charts re-arm EnergyUpdateTimer.
 */
#include "tolvane/panels/Details.h"

#include "tolvane/panels/ConsumptionCharts.h"
#include "tolvane/panels/MeasurePanels.h"

#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/SensorIcons.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

namespace tolvane {

// Indexed by TSensor::GeneralLayout. Each entry names a panel built on another tab, plus a row
// into kGeneralRowY and a column 238 pixels wide, so a panel at row 1, column 1 lands at (238,
// 182). ArrangeGeneralTab skips entries with an empty name, so an arrangement may use fewer than
// kGeneralEntries panels.
const TGeneralEntry GeneralTabLayouts[kGeneralArrangements][kGeneralEntries] = {
    {{u"MonthlyConsumptionPanel", 2, 0}, {u"", 0, 0}, {u"", 0, 0}, {u"", 0, 0}, {u"", 0, 0}, {u"", 0, 0}},
    {{u"MonthlyConsumptionPanel", 2, 0}, {u"ActivePowerPanel", 1, 0}, {u"PowerFactorPanel", 1, 1}, {u"", 0, 0},
     {u"", 0, 0}, {u"", 0, 0}},
    {{u"MonthlyConsumptionPanel", 2, 0}, {u"ActivePowerPanel", 1, 0}, {u"PowerFactorPanel", 1, 1},
     {u"ThdP2pVoltagePanel", 0, 0}, {u"", 0, 0}, {u"", 0, 0}},
    {{u"MonthlyConsumptionPanel", 2, 0}, {u"ActivePowerPanel", 1, 0}, {u"PowerFactorPanel", 1, 1},
     {u"VHarmonicsPanel", 0, 0}, {u"", 0, 0}, {u"", 0, 0}},
    {{u"MonthlyConsumptionPanel", 2, 0}, {u"CurrentsGaugePanel", 1, 0}, {u"LastTripPanel", 1, 1},
     {u"StatePanel", 0, 0}, {u"AlarmPanel", 0, 1}, {u"", 0, 0}},
    {{u"ResidualCurrentPanel", 1, 0}, {u"LastTripPanel", 1, 1}, {u"AlarmPanel", 0, 1}, {u"", 0, 0}, {u"", 0, 0},
     {u"", 0, 0}},
    {{u"CurrentsGaugePanel", 1, 0}, {u"LastTripPanel", 1, 1}, {u"StatePanel", 0, 0}, {u"AlarmPanel", 0, 1},
     {u"", 0, 0}, {u"", 0, 0}},
};

// ListBoxChange evaluates these rows in this order, and each AnyItem row reads the visibility its
// child rows have just set, so it must follow them. StateBits rows test StateWord against the
// bits, so the position tab shows when either bit 1 or bit 2 is set. The five protection rows all
// test Trip Type, so those tabs show or hide together.
const TTabVisibility TabVisibility[kTabVisibilityRows] = {
    {u"StateBreakerTabItem", TTabTest::StateBits, 0x1, {}},
    {u"StatePositionTabItem", TTabTest::StateBits, 0x6, {}},
    {u"StateContactorTabItem", TTabTest::StateBits, 0x8, {}},
    {u"StateGenericTabItem", TTabTest::StateBits, 0x10, {}},
    {u"StateTabItem", TTabTest::AnyItem, 0,
     {u"StateBreakerTabItem", u"StatePositionTabItem", u"StateContactorTabItem", u"StateGenericTabItem"}},
    {u"MeasureEnergyTabItem", TTabTest::MeasureEnergy, 0, {u"Ea+"}},
    {u"MeasurePowerTabItem", TTabTest::Variables, 0, {u"P"}},
    {u"MeasureVifTabItem", TTabTest::Variables, 0, {u"V1", u"I1"}},
    {u"MeasureThdTabItem", TTabTest::Variables, 0, {u"THD V1"}},
    {u"MeasureHarmonicsTabItem", TTabTest::Variables, 0, {u"H I1 r3"}},
    {u"MeasureTabItem", TTabTest::AnyItem, 0,
     {u"MeasureEnergyTabItem", u"MeasurePowerTabItem", u"MeasureVifTabItem", u"MeasureThdTabItem",
      u"MeasureHarmonicsTabItem"}},
    {u"ProtectionStateTabItem", TTabTest::Variables, 0, {u"Trip Type"}},
    {u"ProtectionRegulationTabItem", TTabTest::Variables, 0, {u"Trip Type"}},
    {u"ProtectionAlarmTabItem", TTabTest::Variables, 0, {u"Trip Type"}},
    {u"ProtectionTripsTabItem", TTabTest::Variables, 0, {u"Trip Type"}},
    {u"ProtectionTabItem", TTabTest::Variables, 0, {u"Trip Type"}},
};

namespace {

const QString kSection = QStringLiteral("Details");
// The y positions of the three rows of the General tab.
constexpr int kGeneralRowY[] = {17, 182, 374};

QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Looks up a text of the Details section, with an English default.
QString DetailsText(const char* key, const char* englishDefault)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(englishDefault));
}

// The texts of LoadTexts.
constexpr TCaptionRow kTexts[] = {
    {"Details", "HeaderTitle", "Details", {u"HeaderTitleLabel"}},
    {"Details", "LeftTitle", "Devices", {u"LeftTitleLabel"}},
    {"Details", "GeneralTab", "General", {u"GeneralTabItem"}},
    {"Details", "StateTab", "State", {u"StateTabItem"}},
    {"Details", "MeasureTab", "Measure", {u"MeasureTabItem"}},
    {"Details", "ProtectionTab", "Protection", {u"ProtectionTabItem"}},
    {"Details", "StateBreakerTab", "Breaker", {u"StateBreakerTabItem"}},
    {"Details", "StateContactorTab", "Contactor", {u"StateContactorTabItem"}},
    {"Details", "StateGenericTab", "Generic", {u"StateGenericTabItem"}},
    {"Details", "MeasureEnergyTab", "Energy", {u"MeasureEnergyTabItem"}},
    {"Details", "MeasurePowerTab", "Power", {u"MeasurePowerTabItem"}},
    {"Details", "MeasureVIFTab", "V / A / Hz", {u"MeasureVifTabItem"}},
    {"Details", "MeasureThdTab", "THD", {u"MeasureThdTabItem"}},
    {"Details", "MeasureHarmonicsTab", "Harmonics", {u"MeasureHarmonicsTabItem"}},
    {"Details", "ProtectionStateTab", "State", {u"ProtectionStateTabItem"}},
    {"Details", "ProtectionRegulationTab", "Regulation", {u"ProtectionRegulationTabItem"}},
    {"Details", "ProtectionAlarmTab", "Alarm", {u"ProtectionAlarmTabItem"}},
    {"Details", "ProtectionTripsTab", "Trips", {u"ProtectionTripsTabItem"}},
    {"Common", "Today", "Today", {u"DChartLegend1Label"}},
    {"Common", "Yesterday", "Yesterday", {u"DChartLegend2Label"}},
    {"Common", "ThisMonth", "This month", {u"MChartLegend1Label"}},
    {"Common", "LastMonth", "Last month", {u"MChartLegend2Label"}},
    {"Common", "ThisYear", "This year", {u"YChartLegend1Label"}},
    {"Common", "LastYear", "Last year", {u"YChartLegend2Label"}},
    {"Common",
     "DataNotAvailable",
     "Data not available",
     {u"DChartNaLabel", u"MChartNaLabel", u"YChartNaLabel"}},
};

// An empty frame of a panel whose content another part of the page draws; it carries its Tag already.
ui::Panel* EmptyPanel(QWidget* layout, const char16_t* name, const QString& style, const QRect& place, intptr_t tag)
{
    auto* panel = MakeControl<ui::Panel>(layout, S(name), style, place);
    ui::SetTag(panel, tag);
    return panel;
}

} // namespace

// No non-zero group id gives an empty text; two or more give the fixed (more groups) text. Exactly
// one gives that group's name, or an empty text when no group has that id. Zero marks an unused
// slot of groupIds.
QString SensorGroupText(const TSensor& device, const TMeasureGroups& groups)
{
    const auto count = std::count_if(device.groupIds.begin(), device.groupIds.end(), [](int32_t id) { return id != 0; });
    if (count >= 2)
        return DetailsText("MoreGroups", "(more groups)");
    if (count == 1) {
        const int32_t id = *std::find_if(device.groupIds.begin(), device.groupIds.end(), [](int32_t v) { return v; });
        // The name is read under the groups' read lock, which is held only for this lookup.
        platform::ReadLockGuard guard(groups.lock);
        if (const TMeasureGroup* group = groups.FindById(id))
            return group->name;
    }
    return QString();
}

// The item carries the device as its tag object, which SelectedSensor reads back. The indicator
// bindings follow HasFunction: 2 or 3 counts as measure, 0 as state and 1 as command. The item is
// appended at the end, and its icons are set at once.
ui::ListBoxItem* CreateSensorItem(ui::ListBox* list, TSensor* device, const QString& auxText)
{
    auto* item = new ui::ListBoxItem(list);
    ui::SetTagObject(item, device);
    item->SetStyleName(QStringLiteral("ListItemSensorStyle"));
    item->SetFittedBinding(QStringLiteral("name"), device->name);
    item->SetFittedBinding(QStringLiteral("auxtext"), auxText);
    item->SetBindingVisible(QStringLiteral("load"), false);
    item->SetBindingVisible(QStringLiteral("functions"), true);
    item->SetBindingVisible(QStringLiteral("functionmeasure"), device->HasFunction(3) || device->HasFunction(2));
    item->SetBindingVisible(QStringLiteral("functionstate"), device->HasFunction(0));
    item->SetBindingVisible(QStringLiteral("functioncommand"), device->HasFunction(1));
    UpdateSensorItem(item);
    return item;
}

// Adds one entry later on; PlaceByName moves it to its place among the sorted names.
ui::ListBoxItem* AddSensorItem(ui::ListBox* list, TSensor* device, const QString& auxText)
{
    ui::ListBoxItem* item = CreateSensorItem(list, device, auxText);
    PlaceByName<TSensor>(item);
    return item;
}

void UpdateSensorItem(ui::ListBoxItem* item) { UpdateSensorIcons(*item); }

// A group or load id travels as the combo entry's object pointer; an id of 0 would give a null
// object, which TakeFilterEntry treats as unselectable.
const void* FilterIdObject(int32_t id) { return reinterpret_cast<const void*>(intptr_t(id)); }

int32_t FilterEntryId(const ui::StringComboBox* filter, int index)
{
    return int32_t(reinterpret_cast<intptr_t>(filter->ItemObject(index)));
}

// Returns the newly chosen index and clears the list, or returns nothing when the choice did not
// change. It also returns nothing when the choice landed on an entry past 0 that has no object;
// that case restores the previous index. If restoring calls back in, the index then equals
// filterIndex and nothing is returned. The result is -1 when no entry is chosen.
std::optional<int> TakeFilterEntry(ui::StringComboBox* filter, ui::ListBox* list, int& filterIndex)
{
    const int index = filter->ItemIndex();
    if (index > 0 && !filter->ItemObject(index)) {
        filter->SetItemIndex(filterIndex);
        return std::nullopt;
    }
    if (index == filterIndex)
        return std::nullopt;
    list->Clear();
    filterIndex = index;
    return index;
}

// Devices with equal names end up in the reverse of the order collected, because the stable sort
// keeps the reversed order among them.
void FillSensorList(ui::ListBox* list, std::vector<TListedSensor> devices)
{
    // One sort instead of a walk of the list per entry.
    std::reverse(devices.begin(), devices.end());
    std::stable_sort(devices.begin(), devices.end(), [](const TListedSensor& a, const TListedSensor& b) {
        return CompareNames(a.device->name, b.device->name) < 0;
    });
    list->BeginUpdate();
    // Entries made inside a hidden list are shown with it in one pass, not each through the event queue.
    const bool shown = !list->isHidden();
    list->hide();
    for (const TListedSensor& listed : devices)
        CreateSensorItem(list, listed.device, listed.auxText);
    list->EndUpdate();
    // Restores the visibility the list had before, so a hidden list stays hidden.
    list->setVisible(shown);
}

// An empty list gets no selection and calls noEntry directly; the return value says whether an
// entry was selected.
bool SelectFirstSensor(ui::ListBox* list, const std::function<void()>& noEntry)
{
    if (list->Count() == 0) {
        list->SetItemIndex(-1);
        noEntry();
        return false;
    }
    list->SetItemIndex(0);
    return true;
}

// Builds every control at fixed positions. The object names given here are the ones that
// TabVisibility, GeneralTabLayouts and kTexts look up through Control, so they must stay in step
// with those tables.
TViewDetailsForm::TViewDetailsForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("ViewDetailsForm"), QStringLiteral("RootViewStyle"), THeader::Standard),
      Panels(this, kSection, TIrTextPlacement::CentredOnMark)
{
    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelTitleStyle"),
                               {11, 126, 167, 44});
    ui::SetFont(LeftTitleLabel, QStringLiteral("Arial"), 24);
    FilterComboBox = MakeControl<ui::StringComboBox>(vgScene, QStringLiteral("FilterComboBox"),
                                                     QStringLiteral("ComboBoxStyle"), {158, 133, 178, 30});
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 200, 321, 394});
    ListBox->SetItemHeight(78);

    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {398, 52, 462, 542});
    const auto tab = [](ui::TabControl* control, const char16_t* item, const char* text, const char16_t* layout) {
        // For items listed in kTexts, LoadTexts later replaces the English text passed here.
        return control->AddTab(S(item), QString::fromLatin1(text), S(layout));
    };
    GeneralTabItem = tab(TabControl, u"GeneralTabItem", "General", u"GeneralLayout");
    StateTabItem = tab(TabControl, u"StateTabItem", "State", u"StateLayout");
    MeasureTabItem = tab(TabControl, u"MeasureTabItem", "Measure", u"MeasureLayout");
    ProtectionTabItem = tab(TabControl, u"ProtectionTabItem", "Protection", u"ProtectionLayout");
    GeneralLayout = GeneralTabItem->ItemLayout();

    const auto subControl = [](ui::TabItem* item, const char16_t* name) {
        return MakeControl<ui::TabControl>(item->ItemLayout(), S(name), QString(), {0, 17, 462, 497});
    };
    StateTabControl = subControl(StateTabItem, u"StateTabControl");
    StateBreakerTabItem = tab(StateTabControl, u"StateBreakerTabItem", "Breaker", u"StateBreakerLayout");
    StatePositionTabItem = tab(StateTabControl, u"StatePositionTabItem", "Position", u"StatePositionLayout");
    StateContactorTabItem = tab(StateTabControl, u"StateContactorTabItem", "Contactor", u"StateContactorLayout");
    StateGenericTabItem = tab(StateTabControl, u"StateGenericTabItem", "Generic", u"StateGenericLayout");
    MeasureTabControl = subControl(MeasureTabItem, u"MeasureTabControl");
    MeasureEnergyTabItem = tab(MeasureTabControl, u"MeasureEnergyTabItem", "Energy", u"MeasureEnergyLayout");
    MeasurePowerTabItem = tab(MeasureTabControl, u"MeasurePowerTabItem", "Power", u"MeasurePowerLayout");
    MeasureVifTabItem = tab(MeasureTabControl, u"MeasureVifTabItem", "V / A / Hz", u"MeasureVifLayout");
    MeasureThdTabItem = tab(MeasureTabControl, u"MeasureThdTabItem", "THD", u"MeasureThdLayout");
    MeasureHarmonicsTabItem = tab(MeasureTabControl, u"MeasureHarmonicsTabItem", "Harmonics",
                                  u"MeasureHarmonicsLayout");
    ProtectionTabControl = subControl(ProtectionTabItem, u"ProtectionTabControl");
    ProtectionStateTabItem = tab(ProtectionTabControl, u"ProtectionStateTabItem", "State", u"ProtectionStateLayout");
    ProtectionRegulationTabItem = tab(ProtectionTabControl, u"ProtectionRegulationTabItem", "Regulation",
                                      u"ProtectionRegulationLayout");
    ProtectionAlarmTabItem = tab(ProtectionTabControl, u"ProtectionAlarmTabItem", "Alarm", u"ProtectionAlarmLayout");
    ProtectionTripsTabItem = tab(ProtectionTabControl, u"ProtectionTripsTabItem", "Trips", u"ProtectionTripsLayout");

    Panels.BuildStatePanels(StateBreakerTabItem->ItemLayout(), StatePositionTabItem->ItemLayout(),
                            StateContactorTabItem->ItemLayout(), StateGenericTabItem->ItemLayout());
    // This must run before Measures->SetHost below, which takes the EqCheckLabel pointers it sets.
    BuildMeasurePanels();
    Panels.BuildProtectionPanels(ProtectionStateTabItem->ItemLayout(), ProtectionRegulationTabItem->ItemLayout(),
                                 ProtectionAlarmTabItem->ItemLayout(), ProtectionTripsTabItem->ItemLayout());
    Panels.SetHostTabs({StateTabItem, StateBreakerTabItem, StatePositionTabItem, StateContactorTabItem,
                        StateGenericTabItem, ProtectionTabItem, ProtectionStateTabItem, ProtectionRegulationTabItem,
                        ProtectionTripsTabItem});

    // The bars of this page keep Min at 0.
    Callout = std::make_unique<ui::TChartCallout>(vgScene, this, ui::TChartCallout::TFraction::AboveZero);
    ChartCalloutPanel = Callout->Panel;
    ChartCalloutLabel = Callout->Label;
    ChartCalloutTimer = Callout->Timer;
    Measures = std::make_unique<TMeasurePanels>(this, QStringLiteral("Details"));
    Measures->SetHost({MeasureTabItem, MeasurePowerTabItem, MeasureVifTabItem, MeasureThdTabItem,
                       MeasureHarmonicsTabItem, EqCheckLabel1, EqCheckLabel2,
                       [this] { return TabControl->ActiveItem() == GeneralTabItem; },
                       [this](const QString& name) { return IsOnGeneralTab(name); },
                       [this](const QWidget* layout) { return IsMovedFromLayout(layout); }, Callout.get()});
    // The charts refresh while the energy tab is selected or the monthly panel is on the General
    // tab.
    Consumption = std::make_unique<TConsumptionCharts>(this);
    Consumption->SetHost({MeasureEnergyTabItem, [this](const QString& name) { return IsOnGeneralTab(name); },
                          Callout.get()});

    // The timers are created stopped; ListBoxChange starts them and StopLiveView stops them.
    const auto timer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    MeasuresUpdateTimer = timer("MeasuresUpdateTimer", 1000);
    EnergyUpdateTimer = timer("EnergyUpdateTimer", 60000);

    connect(FilterComboBox, &ui::StringComboBox::Changed, this, [this] { FilterComboBoxChange(); });
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    // All four tab controls share one handler, which reads the active leaf itself.
    for (ui::TabControl* control : {TabControl, StateTabControl, MeasureTabControl, ProtectionTabControl})
        connect(control, &ui::TabControl::Changed, this, [this, control] { TabControlsChange(control); });
    connect(MeasuresUpdateTimer, &QTimer::timeout, this, [this] { MeasuresUpdateTimerTimer(); });
    connect(EnergyUpdateTimer, &QTimer::timeout, this, [this] { EnergyUpdateTimerTimer(); });
    connect(ChartCalloutTimer, &QTimer::timeout, this, [this] { ChartCalloutTimerTimer(); });
}

TViewDetailsForm::~TViewDetailsForm() = default;

void TViewDetailsForm::ChartBarsMouseEnter(QObject* sender) { Callout->MouseEnter(sender); }

void TViewDetailsForm::ChartBarsMouseLeave() { Callout->MouseLeave(); }

void TViewDetailsForm::ChartCalloutTimerTimer() { Callout->TimerTick(); }

void TViewDetailsForm::BuildMeasurePanels()
{
    QWidget* energy = MeasureEnergyTabItem->ItemLayout();
    const QString transparent = QStringLiteral("PanelTransparentStyle");
    // Empty frames that TConsumptionCharts finds by name and builds the three charts into during
    // FormCreate.
    EmptyPanel(energy, u"DailyConsumptionPanel", transparent, {0, 15, 462, 140}, 0);
    EmptyPanel(energy, u"MonthlyConsumptionPanel", transparent, {0, 168, 462, 140}, 0);
    EmptyPanel(energy, u"YearlyConsumptionPanel", transparent, {0, 321, 462, 140}, 0);

    std::tie(EqCheckLabel1, EqCheckLabel2) =
        TMeasurePanels::BuildFrames(MeasurePowerTabItem->ItemLayout(), MeasureVifTabItem->ItemLayout(),
                                    MeasureThdTabItem->ItemLayout(), MeasureHarmonicsTabItem->ItemLayout());
}

// Clears the records of lent panels without moving the panels back, and selects each tab control's
// first item. The bars are built only while the daily chart has no panel, so later calls do not
// build them twice.
void TViewDetailsForm::FormCreate()
{
    for (TMovedPanel& record : m_moved)
        record.moved = false;
    for (ui::TabControl* control : {TabControl, StateTabControl, MeasureTabControl, ProtectionTabControl})
        control->SetItemIndex(0);
    if (!Consumption->Charts()[0].panel) {
        const auto enter = [this](QObject* bar) { ChartBarsMouseEnter(bar); };
        const auto leave = [this](QObject*) { ChartBarsMouseLeave(); };
        Consumption->CreateConsumptionBars(enter, leave);
        Measures->CreateHarmonicsBars(enter, leave);
    }
}

void TViewDetailsForm::UpdateMeasureTab(const TSensor& device) { Measures->UpdateMeasureTab(device); }

// Refresh re-arms EnergyUpdateTimer whenever the charts can be seen.
void TViewDetailsForm::EnergyUpdateTimerTimer()
{
    if (const TSensor* device = SelectedSensor())
        Consumption->Refresh(*device, MainForm().App().Settings, *EnergyUpdateTimer);
}

void TViewDetailsForm::LoadTexts()
{
    TPage::LoadTexts();
    LoadCaptions(this, kTexts, std::size(kTexts));
    Panels.LoadTexts();
    Measures->LoadTexts();
    Consumption->LoadTexts();
}

// Rebuilds the filter: index 0 lists every device, then a Groups heading with the visible groups
// sorted by name, then a Loads heading with the visible loads in stored order. With two groups,
// the heading is at 1, the groups are at 2 and 3, and GroupsCount is 3, so FilterComboBoxChange
// treats every index above 3 as a load. Without groups, GroupsCount stays 0.
void TViewDetailsForm::FormShow()
{
    global::TAppContext& app = MainForm().App();
    FilterComboBox->Clear();
    FilterComboBox->AddItem(DetailsText("AllSensors", "(all devices)"));
    GroupsCount = 0;
    // Starts at (all devices) unless a group or load was remembered; in that case it stays -1
    // until that entry is found again.
    int selected = FilterGroupId || FilterLoadId ? -1 : 0;
    {
        platform::ReadLockGuard guard(app.MeasureGroups.lock);
        std::vector<const TMeasureGroup*> groups;
        for (int i = 0; i < app.MeasureGroups.Count(); ++i)
            if (const TMeasureGroup* group = app.MeasureGroups.Get(i); group->visible)
                groups.push_back(group);
        std::stable_sort(groups.begin(), groups.end(),
                         [](const TMeasureGroup* a, const TMeasureGroup* b) { return CompareNames(a->name, b->name) < 0; });
        if (!groups.empty()) {
            FilterComboBox->AddHeading(DetailsText("Groups", "Groups"));
            for (const TMeasureGroup* group : groups) {
                const int index = FilterComboBox->AddItem(group->name, FilterIdObject(group->id));
                if (FilterGroupId == group->id)
                    selected = index;
            }
            GroupsCount = int(groups.size()) + 1;
        }
    }
    {
        platform::ReadLockGuard guard(app.Loads.lock);
        bool heading = false;
        for (int i = 0; i < app.Loads.Count(); ++i) {
            const TLoad* load = app.Loads.Get(i);
            if (!load->visible)
                continue;
            if (!heading) {
                FilterComboBox->AddHeading(DetailsText("Loads", "Loads"));
                heading = true;
            }
            const int index = FilterComboBox->AddItem(load->DisplayName(), FilterIdObject(load->id));
            if (FilterLoadId == load->id)
                selected = index;
        }
    }
    // Reset so that the entry selected next differs from FilterIndex and TakeFilterEntry rebuilds
    // the list.
    FilterIndex = -1;
    FilterComboBox->SetItemIndex(selected);
    if (selected < 0) {
        // The remembered group or load is no longer offered: nothing to list until the user picks a filter.
        ListBox->SetItemIndex(-1);
        // With the list empty, this hides the tabs and stops the live view.
        ListBoxChange(nullptr);
    }
}

void TViewDetailsForm::FormHide()
{
    // The timers and the gateway focus are stopped before the list is emptied.
    StopLiveView();
    ListBox->BeginUpdate();
    ListBox->Clear();
    ListBox->EndUpdate();
}

void TViewDetailsForm::StopLiveView()
{
    MeasuresUpdateTimer->stop();
    EnergyUpdateTimer->stop();
    // A null device with mask 0 leaves no device focused for the gateways.
    MainForm().App().Gateways.SetFocusedSensor(nullptr, 0);
}

void TViewDetailsForm::FilterComboBoxChange()
{
    const std::optional<int> index = TakeFilterEntry(FilterComboBox, ListBox, FilterIndex);
    if (!index)
        return;
    // -1 means no entry is chosen: the list stays empty, and the call at the end hides the tabs.
    if (*index >= 0) {
        const int32_t id = FilterEntryId(FilterComboBox, *index);
        const bool all = *index == 0;
        // Indices above GroupsCount belong to the loads section.
        const bool isLoad = !all && *index > GroupsCount;
        // Kept so that FormShow can select the same entry again.
        FilterGroupId = all || isLoad ? std::nullopt : std::optional(id);
        FilterLoadId = isLoad ? std::optional(id) : std::nullopt;
        global::TAppContext& app = MainForm().App();
        // The gateway list's lock is held while each gateway's own lock is taken in turn.
        platform::ReadLockGuard guard(app.Gateways.lock);
        std::vector<TListedSensor> listed;
        for (int g = 0; g < app.Gateways.Count(); ++g) {
            TGateway* gateway = app.Gateways.Get(g);
            platform::ReadLockGuard gatewayGuard(gateway->lock);
            if (!gateway->sampled)
                continue;
            for (int d = 0; d < gateway->SensorCount(); ++d) {
                TSensor* device = gateway->GetSensor(d);
                // The all entry lists every sampled device with a measure type of 0 or more;
                // otherwise a device matches by its load id or by group membership.
                if (device->sampled
                    && (all ? device->MeasureType() >= 0 : isLoad ? device->loadId == id : device->IsInGroup(id)))
                    listed.push_back({device, QString()});
            }
        }
        // The group texts take the groups' lock, never inside a gateway's.
        for (TListedSensor& entry : listed)
            entry.auxText = SensorGroupText(*entry.device, app.MeasureGroups);
        FillSensorList(ListBox, std::move(listed));
    }
    // Runs even when no entry was chosen, so an empty list always reaches ListBoxChange.
    SelectFirstSensor(ListBox, [this] { ListBoxChange(nullptr); });
}

ui::ListBoxItem* TViewDetailsForm::AddSensorItem(TSensor* device)
{
    return tolvane::AddSensorItem(ListBox, device, SensorGroupText(*device, MainForm().App().MeasureGroups));
}

TSensor* TViewDetailsForm::SelectedSensor() const
{
    const ui::ListBoxItem* item = ListBox->Selected();
    return item ? ui::TagObject<TSensor>(item) : nullptr;
}

// Caches each lookup by name. The QPointer turns null when its widget is destroyed, and the next
// call then searches again; names that are not found are searched on every call.
QWidget* TViewDetailsForm::Control(const QString& name) const
{
    QPointer<QWidget>& found = m_found[name];
    if (!found)
        found = findChild<QWidget*>(name);
    return found;
}

// Variables rows show when any named variable exists, ignoring null slots. MeasureEnergy also
// needs measure type 0 to 2. AnyItem shows a parent while any listed child item is visible.
bool TViewDetailsForm::IsTabShown(const TTabVisibility& row, const TSensor& device) const
{
    switch (row.test) {
    case TTabTest::StateBits:
        return (StateWord(device) & row.bits) != 0;
    case TTabTest::Variables:
        return std::any_of(std::begin(row.names), std::end(row.names),
                           [&device](const char16_t* name) { return name && device.GetVariable(S(name)); });
    case TTabTest::MeasureEnergy: {
        const int32_t type = device.MeasureType();
        return device.GetVariable(S(row.names[0])) && type >= 0 && type <= 2;
    }
    case TTabTest::AnyItem:
        return std::any_of(std::begin(row.names), std::end(row.names), [this](const char16_t* name) {
            const auto* item = name ? qobject_cast<ui::TabItem*>(Control(S(name))) : nullptr;
            return item && item->IsItemVisible();
        });
    }
    return false;
}

void TViewDetailsForm::ListBoxChange(QObject* sender)
{
    // A call without a sender goes on only when the list is empty.
    if (!sender && ListBox->Count() > 0)
        return;
    TSensor* device = SelectedSensor();
    if (!device) {
        TabControl->hide();
        StopLiveView();
        return;
    }
    TabControl->show();
    // Blocks TabControlsChange while visibility and active items change below, so it runs once at
    // the end.
    UpdatingTabs = true;
    // The leaf and its parent are taken before visibility changes, so they can be kept if they are
    // still visible.
    ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
    ui::TabItem* parent = ui::ParentTabItem(leaf);

    for (const TTabVisibility& row : TabVisibility)
        qobject_cast<ui::TabItem*>(Control(S(row.item)))->SetItemVisible(IsTabShown(row, *device));

    // A hidden top tab gives way to the first visible one, and leaf is cleared so that its sub
    // control also picks its first visible item.
    if (!parent || !parent->IsItemVisible()) {
        parent = ui::FirstVisibleTabItem(TabControl);
        TabControl->SetActiveItem(parent);
        leaf = nullptr;
    }
    if (!leaf || !leaf->IsItemVisible())
        if (ui::TabControl* sub = ui::SubTabControl(parent))
            sub->SetActiveItem(ui::FirstVisibleTabItem(sub));

    const int32_t type = device->MeasureType();
    const bool hasEnergy = device->GetVariable(QStringLiteral("Ea+")) != nullptr;
    // The text becomes Gas or Water only when the device has Ea+ and measure type 1 or 2.
    MeasureEnergyTabItem->setText(hasEnergy && type == 1   ? DetailsText("GasTab", "Gas")
                                  : hasEnergy && type == 2 ? DetailsText("WaterTab", "Water")
                                                           : DetailsText("MeasureEnergyTab", "Energy"));
    EqCheckLabel1->setVisible(device->isEqSensor);
    EqCheckLabel2->setVisible(device->isEqSensor);

    UpdatingTabs = false;
    TabControlsChange(nullptr);
    // start restarts a timer that is already running.
    MeasuresUpdateTimer->start();
    EnergyUpdateTimer->start();
}

// Returns every lent panel to its parent, position and visibility. Then, if the General item is
// the active leaf and the arrangement is in range, it lends that arrangement's panels to
// GeneralLayout and records where each came from.
void TViewDetailsForm::ArrangeGeneralTab(const TSensor& device, ui::TabItem* leaf)
{
    const int arrangement = device.GeneralLayout();
    // Switching to a device with the same arrangement on the same leaf keeps the panels where they
    // are.
    if (arrangement == LastArrangement && leaf == LastLeaf)
        return;
    for (TMovedPanel& record : m_moved) {
        if (!record.moved || !record.panel)
            continue;
        record.panel->setParent(record.parent);
        record.panel->move(record.x, record.y);
        record.panel->setVisible(record.shown);
        record.moved = false;
    }
    if (leaf == GeneralTabItem && arrangement >= 0 && arrangement < kGeneralArrangements) {
        for (int i = 0; i < kGeneralEntries; ++i) {
            const TGeneralEntry& entry = GeneralTabLayouts[arrangement][i];
            TMovedPanel& record = m_moved[i];
            QWidget* panel = *entry.panel ? Control(S(entry.panel)) : nullptr;
            if (!panel) {
                record.moved = false;
                continue;
            }
            // Visibility is taken relative to the old parent, so it is restored as it was even
            // when that tab is hidden.
            record = {true, panel, panel->parentWidget(), panel->x(), panel->y(), panel->isVisibleTo(panel->parentWidget())};
            panel->setParent(GeneralLayout);
            panel->move(238 * entry.column, kGeneralRowY[entry.row]);
            panel->show();
            ui::Repolish(panel);
        }
    }
    LastArrangement = arrangement;
    LastLeaf = leaf;
}

// Does nothing while ListBoxChange updates the tabs or when no device is selected.
void TViewDetailsForm::TabControlsChange(QObject* sender)
{
    Q_UNUSED(sender);
    TSensor* device = SelectedSensor();
    if (UpdatingTabs || !device)
        return;
    ui::TabItem* leaf = ui::ActiveLeafTab(TabControl);
    ArrangeGeneralTab(*device, leaf);
    uint32_t mask = 0;
    // The focus mask is collected from the active leaf's layout, so the gateways are told the
    // groups that tab shows.
    if (leaf)
        ui::CollectFocusMask(leaf->ItemLayout(), mask);
    MainForm().App().Gateways.SetFocusedSensor(device, mask);
    // Both refreshes run at once instead of waiting for the timers.
    MeasuresUpdateTimerTimer();
    EnergyUpdateTimerTimer();
}

void TViewDetailsForm::MeasuresUpdateTimerTimer()
{
    // Every list entry's icons are refreshed, not only the selected entry's.
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateSensorItem(ListBox->ItemAt(i));
    if (const TSensor* device = SelectedSensor()) {
        Panels.UpdateStateTab(*device);
        UpdateMeasureTab(*device);
        Panels.UpdateProtectionTab(*device);
    }
}

// True only while the General item is active and the named panel is currently lent to
// GeneralLayout.
bool TViewDetailsForm::IsOnGeneralTab(const QString& name) const
{
    const QWidget* control = Control(name);
    return TabControl->ActiveItem() == GeneralTabItem && control && control->parentWidget() == GeneralLayout;
}

// Reports whether a panel taken from layout is currently lent to the General tab; the measure
// panels receive this test through their host.
bool TViewDetailsForm::IsMovedFromLayout(const QWidget* layout) const
{
    return std::any_of(m_moved.begin(), m_moved.end(),
                       [layout](const TMovedPanel& record) { return record.moved && record.parent == layout; });
}

} // namespace tolvane
