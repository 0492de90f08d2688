/*
 * Builds and drives the device page: a list of module sets on the left, narrowed by a function
 * filter, and a two-level tab control on the right whose top tabs (State, Measure, Protection)
 * each hold a sub tab control of leaf tabs. Selecting a set shows only the tabs whose rules its
 * function words satisfy, keeps the previous leaf when it is still shown, and sets the polling
 * focus from the active leaf's layouts. UpdateTimer then refreshes every list entry's icons and
 * the selected set's visible tabs, first after 1 ms once Open runs and then each second. The free
 * functions read set variables into display texts and write command variables.
 */
#include "dravik/app/View.h"

#include "dravik/app/Main.h"
#include "dravik/app/PageStyles.h"
#include "dravik/app/SetItems.h"
#include "dravik/field/Globals.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/ChartCallout.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "shared/ui/ValueTable.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

namespace dravik {

namespace {

// Text section for every ViewText and UiFormat lookup in this page.
const QString kSection = QStringLiteral("View");
// Width of every State table panel; placed at x 119 in the 462-wide leaf, a panel is centred,
// since 119 + 224 / 2 = 231.
constexpr int kTableWidth = 224;
// Height of one table row; row 0 holds the title, and numbered rows start at kRow + 1.
constexpr int kRow = 27;

// Turns a UTF-16 literal into a QString, so tables and calls can keep plain u"" names.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// The fixed captions LoadTexts sets; the measure and protection tables load theirs apart.
constexpr ui::TCaptionRow kCaptions[] = {
    {"Common", "GridViewButton", "grid view", {u"GridViewButton"}},
    {"View", "HeaderTitle", "Devices", {u"HeaderTitleLabel"}},
    {"View", "LeftTitle", "Devices", {u"LeftTitleLabel"}},
    {"View", "StateTab", "State", {u"StateTabItem"}},
    {"View", "MeasureTab", "Measure", {u"MeasureTabItem"}},
    {"View", "ProtectionTab", "Protection", {u"ProtectionTabItem"}},
    {"View", "StateBreakerTab", "Breaker", {u"StateBreakerTabItem"}},
    {"View", "StateContactorTab", "Contactor", {u"StateContactorTabItem"}},
    {"View", "StateGenericTab", "Generic", {u"StateGenericTabItem"}},
    {"View", "MeasureEnergyTab", "Energy", {u"MeasureEnergyTabItem", u"MeasurePulseEnergyTabItem"}},
    {"View", "MeasurePowerTab", "Power", {u"MeasurePowerTabItem"}},
    {"View", "MeasureVIFTab", "V / A / Hz", {u"MeasureVifTabItem"}},
    {"View", "MeasureThdTab", "THD", {u"MeasureThdTabItem"}},
    {"View", "MeasureHarmonicsTab", "Harmonics", {u"MeasureHarmonicsTabItem"}},
    {"View", "ProtectionStateTab", "State", {u"ProtectionStateTabItem"}},
    {"View", "ProtectionRegulationTab", "Regulation", {u"ProtectionRegulationTabItem"}},
    {"View", "ProtectionAlarmTab", "Alarm", {u"ProtectionAlarmTabItem"}},
    {"View", "ProtectionTrips", "Trips", {u"ProtectionTripsTabItem"}},
    {"View", "BreakerCommandOpenTag", "Click to open (O - OFF)", {u"BreakerCommandOpenTagLabel"}},
    {"View", "BreakerCommandOpen", "Open", {u"BreakerCommandOpenButton"}},
    {"View", "BreakerCommandCloseTag", "Click to close (I - ON)", {u"BreakerCommandCloseTagLabel"}},
    {"View", "BreakerCommandClose", "Close", {u"BreakerCommandCloseButton"}},
    {"View", "PositionBreaker", "Breaker position", {u"PositionBreakerTitleLabel"}},
    {"View", "PositionSpringState", "Spring state", {u"PositionSpringStateTitleLabel"}},
    {"View", "ContactorState", "State", {u"ContactorStateTitleLabel"}},
    {"View", "ContactorCommand", "Command", {u"ContactorCommandTitleLabel"}},
    {"View", "GenericState", "State", {u"GenericStateTitleLabel"}},
    {"View", "GenericCommand", "Command", {u"GenericCommandTitleLabel"}},
};

// Which tab a set's functions show: (word, mask) or (word2, mask2).
struct TTabRule {
    // Pointer to the TViewForm member that holds the tab; ListBoxChange reaches the tab through
    // this->*item.
    ui::TabItem* TViewForm::*item;
    int word;
    uint32_t mask;
    // A negative word2 turns the second test off, so the rule passes only on (word, mask).
    int word2 = -1;
    uint32_t mask2 = 0;
};

// Each rule sets one tab's visibility on its own, so their order has no effect. For example, the
// Breaker leaf shows for a set with word 0 bit 1 (breaker state) or word 1 bit 1 (breaker
// command), and the State top tab shows for any function in word 0 or 1.
constexpr TTabRule kTabRules[] = {
    {&TViewForm::StateBreakerTabItem, 0, 1, 1, 1},
    {&TViewForm::StatePositionTabItem, 0, 2 | 4},
    {&TViewForm::StateContactorTabItem, 0, 8, 1, 2},
    {&TViewForm::StateGenericTabItem, 0, 16, 1, 4},
    {&TViewForm::StateTabItem, 0, kAnyFunction, 1, kAnyFunction},
    {&TViewForm::MeasureEnergyTabItem, 3, 1},
    {&TViewForm::MeasurePowerTabItem, 3, 2},
    {&TViewForm::MeasureVifTabItem, 3, 4},
    {&TViewForm::MeasureThdTabItem, 3, 8},
    {&TViewForm::MeasureHarmonicsTabItem, 3, 16},
    {&TViewForm::MeasurePulseEnergyTabItem, 2, 1},
    {&TViewForm::MeasureTabItem, 2, kAnyFunction, 3, kAnyFunction},
    {&TViewForm::ProtectionTabItem, 4, kAnyFunction},
};

bool RuleHolds(const TTabRule& rule, const TModuleSet* set)
{
    // HasFunction(word, mask) is the only test; word2 is checked first so the -1 default never
    // reaches HasFunction.
    return set->HasFunction(rule.word, rule.mask) || (rule.word2 >= 0 && set->HasFunction(rule.word2, rule.mask2));
}

QLabel* TableLabel(QWidget* parent, const QString& name, const QRect& place, bool bold = false)
{
    // Every table cell uses the same style and centred text; only the title cell is bold.
    QLabel* label = MakeLabel(parent, name, QStringLiteral("LabelTableCellStyle"), place, Qt::AlignCenter);
    ui::SetFont(label, QStringLiteral("Arial"), 13, bold);
    return label;
}

// A titled table of the State tab, its title "<prefix>TitleLabel".
ui::Panel* TablePanel(QWidget* parent, const QString& prefix, const QRect& place)
{
    auto* panel = MakeControl<ui::Panel>(parent, prefix + QStringLiteral("TablePanel"),
                                         QStringLiteral("PanelTableStyle"), place);
    // The title fills row 0 with a 2 px inset on each side, 220 px wide inside the 224 px panel.
    TableLabel(panel, prefix + QStringLiteral("TitleLabel"), {2, 0, kTableWidth - 4, kRow}, true);
    return panel;
}

// A layout directly in a State leaf: its Tag is the states' poll focus bit.
ui::Layout* StateLayout(QWidget* leaf, const char16_t* name, const QRect& place)
{
    // The empty style leaves the layout itself undrawn.
    auto* layout = MakeControl<ui::Layout>(leaf, S(name), QString(), place);
    // TabControlsChange gathers these tags from the active leaf into the mask passed to
    // ModuleSets.SetPolling.
    ui::SetTag(layout, 1);
    return layout;
}

// A row label: the module setting "<name> Tag" of the variable's owner, else the row's number.
QString TagText(const TModuleSet* set, const QString& variableName, int n)
{
    // Only a variable with an owning module can carry a tag setting; a missing variable or owner
    // falls back to the number.
    if (const TVariable* variable = set->FindVariable(variableName); variable && variable->Owner) {
        // For example, variable "Contact 2" whose owner has the setting "Contact 2 Tag" = "Pump"
        // gives "Pump"; an empty setting gives "2".
        const QString setting = variable->Owner->GetSetting(variableName + QStringLiteral(" Tag"));
        if (!setting.isEmpty())
            return setting;
    }
    return QString::number(n);
}

void SetStyleIfChanged(QWidget* widget, const QString& style)
{
    // The breaker icon panel is restyled on every refresh; comparing first leaves a panel whose
    // style has not changed alone.
    if (ui::StyleLookup(widget) != style)
        ui::SetStyleLookup(widget, style);
}

} // namespace

// ---- set values shared by the live view and the grid view

const char16_t* const kPulseUnits[kPulseUnitCount] = {
    u"Wh",  u"kWh", u"MWh", u"varh", u"kvarh", u"Mvarh", u"VAh", u"kVAh", u"MVAh", u"m³",  u"km³", u"Mm³", u"Nm³",
    u"kNm³", u"MNm³", u"J",  u"kJ",  u"MJ",    u"cal",   u"kcal", u"g",   u"kg",   u"T",   u"L",   u"dm³",
};

QString ViewText(const char16_t* key, const char16_t* englishDefault)
{
    // The key and its English default are looked up in the View section, so every caller shares
    // it.
    return UiText(kSection, S(key), S(englishDefault));
}

QString LastTrueText(const TModuleSet* set, std::initializer_list<const char16_t*> names,
                     std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts,
                     const QString& notAvailable)
{
    // The texts list is indexed by the position of the last true name, so it must have at least as
    // many entries as names.
    const int found = LastTrueOf(set, names);
    // No available variable in the list is true, including when the set is null.
    if (found < 0)
        return notAvailable;
    const auto& [key, english] = *(texts.begin() + found);
    return ViewText(key, english);
}

QString OnOffText(const TModuleSet* set, const QString& name, const char16_t* onKey, const char16_t* offKey,
                  const QString& notAvailable)
{
    // A variable that is missing or does not count as valid shows the not-available text rather
    // than OFF.
    const TVariable* variable = AvailableVariable(set, name);
    if (!variable)
        return notAvailable;
    return variable->GetBool() ? ViewText(onKey, u"ON") : ViewText(offKey, u"OFF");
}

bool HasAnyFunction(const TModuleSet* set, uint32_t wordMask)
{
    // Bits 0 to 3 of wordMask pick function words 0 to 3; for example the Measure filter value 12
    // (bits 2 and 3) keeps a set having any function in word 2 or word 3.
    for (int word = 0; word < 4; ++word)
        if ((wordMask & (1u << word)) != 0 && set->HasFunction(word, kAnyFunction))
            return true;
    return false;
}

QString NotAvailableText()
{
    // This returns the measure not-available caption, "-" unless the text tables give another.
    return UiText(QStringLiteral("Commmon"), QStringLiteral("MeasureNotAvailable"), QStringLiteral("-"));
}

const TVariable* AvailableVariable(const TModuleSet* set, const QString& name)
{
    // A null set yields null, so the callers below may pass SelectedSet() straight through.
    if (!set)
        return nullptr;
    const TVariable* variable = set->FindVariable(name);
    // A variable that exists but does not count as valid is treated the same as a missing one.
    return variable && variable->CountsAsValid() ? variable : nullptr;
}

int LastTrueOf(const TModuleSet* set, std::initializer_list<const char16_t*> names)
{
    // Stays -1 when no name is both available and true.
    int found = -1;
    int index = 0;
    for (const char16_t* name : names) {
        // Later names overwrite earlier ones, so the last true name wins: with Closed and Tripped
        // both true the result is 2.
        if (const TVariable* variable = AvailableVariable(set, S(name)); variable && variable->GetBool())
            found = index;
        ++index;
    }
    return found;
}

TBreakerState BreakerStateOf(const TModuleSet* set)
{
    // A set without the breaker-state function (word 0, bit 1) reports nothing, whatever its
    // variables hold.
    if (!set->HasFunction(0, 1))
        return TBreakerState::Undetermined;
    // The index is cast directly, so this relies on the enum's values matching Opened, Closed,
    // Tripped in this order and on none true giving -1.
    return TBreakerState(LastTrueOf(set, {u"Opened", u"Closed", u"Tripped"}));
}

int ContactCount(const TModuleSet* set)
{
    const TVariable* contacts = AvailableVariable(set, QStringLiteral("Contacts"));
    // The register holds any 16-bit number; a contactor has four contacts at most.
    const int count = contacts ? contacts->GetInt() : 0;
    // A missing or invalid Contacts variable gives 0 and so one row; a value of 7 gives four.
    return std::clamp(count, 1, 4);
}

void UpdateSetEntryIcons(ui::ListBoxItem* item, const TModuleSet* set)
{
    // The communication status is shown first, even when the breaker part below is hidden.
    ShowCommStatus(item, set->GetCommStatus());
    QString icon;
    QString hint;
    switch (BreakerStateOf(set)) {
    case TBreakerState::Open:
        icon = QStringLiteral("IconBreakerOpened");
        hint = ViewText(u"BreakerStateOpenHint", u"Breaker is open");
        break;
    case TBreakerState::Closed:
        icon = QStringLiteral("IconBreakerClosed");
        hint = ViewText(u"BreakerStateClosedHint", u"Breaker is closed");
        break;
    case TBreakerState::Tripped:
        icon = QStringLiteral("IconBreakerTripped");
        hint = ViewText(u"BreakerStateTrippedHint", u"Breaker is tripped");
        break;
    case TBreakerState::Undetermined: break;
    }
    const QString breaker = QStringLiteral("breakerstate");
    // An undetermined state hides the breaker icon and leaves its last style and tooltip
    // untouched.
    item->SetBindingVisible(breaker, !icon.isEmpty());
    if (icon.isEmpty())
        return;
    item->SetBindingStyle(breaker, icon);
    if (QWidget* part = item->FindBinding(breaker))
        part->setToolTip(hint);
}

ui::ListBoxItem* AddSetEntry(ui::ListBox* list, TModuleSet* set, const QString& style)
{
    auto* item = new ui::ListBoxItem(list);
    item->SetStyleName(style);
    item->SetText(set->Name);
    // The set is stored as the item's tag object; SelectedSet, UpdateSetItem and the ordering
    // below read it back with TagObject.
    ui::SetTagObject(item, set);
    item->SetFittedBinding(QStringLiteral("name"), set->Name);
    // The address and light-button bindings of the item style are not used in this list.
    item->SetBindingVisible(QStringLiteral("address"), false);
    item->SetBindingVisible(QStringLiteral("lightbutton"), false);
    ShowSetFunctions(item, *set);
    // The new item is moved to its place among the existing ones by module set address, so the
    // list stays in address order however the sets are added.
    ui::PlaceInOrder(item, [](const ui::ListBoxItem* a, const ui::ListBoxItem* b) {
        return CompareModuleSetsByAddress(ui::TagObject<TModuleSet>(a), ui::TagObject<TModuleSet>(b));
    });
    return item;
}

void FollowCommandVariable(ui::CommandCheckBox* box, const TModuleSet* set, const QString& name)
{
    // A missing or invalid command variable leaves the box disabled and unchecked; otherwise the
    // box mirrors the variable's current value.
    const TVariable* variable = AvailableVariable(set, name);
    box->setEnabled(variable != nullptr);
    box->setChecked(variable && variable->GetBool());
}

bool SendSetCommand(TModuleSet* set, const QString& name, bool breakerCommand)
{
    // Both a null set and an unknown variable name report failure without writing.
    if (!set)
        return false;
    // FindVariable is used rather than AvailableVariable, so a variable that does not count as
    // valid is still written, toggling from its current bool.
    TVariable* variable = set->FindVariable(name);
    if (!variable)
        return false;
    // A breaker that reports its state takes a pulse on its command; any other output toggles.
    const bool value = breakerCommand && set->HasFunction(0, 1) ? true : !variable->GetBool();
    // The wait cursor stays up for the duration of the write and goes when this function returns.
    ui::WaitCursor wait;
    // The result is WriteBool's; for example, Output 1 reading true is written false, while Open
    // on a set with breaker state is written true whatever it reads.
    return variable->WriteBool(value);
}

// ---- the page

TViewForm::TViewForm(TMainForm& mainForm) : TPage(mainForm, kViewFormName, QStringLiteral("RootViewStyle"))
{
    // Positions are fixed pixel rectangles in the page scene.
    GridViewButton = MakeButton(vgScene, QStringLiteral("GridViewButton"), QStringLiteral("ButtonHeaderStyle"),
                                {780, 5, 83, 34});

    LeftTitleLabel = MakeLabel(vgScene, QStringLiteral("LeftTitleLabel"), QStringLiteral("LabelHeaderTitleStyle"),
                               {15, 58, 140, 40});
    FilterComboBox = MakeControl<ui::StringComboBox>(vgScene, QStringLiteral("FilterComboBox"),
                                                     QStringLiteral("ComboBoxStyle"), {158, 63, 178, 30});
    ListBox = MakeControl<ui::ListBox>(vgScene, QStringLiteral("ListBox"), QStringLiteral("ListBoxLeftStyle"),
                                       {15, 108, 321, 486});
    // Each set entry is 78 px high, so the 486 px list shows six entries before scrolling.
    ListBox->SetItemHeight(78);

    // The tab control stays hidden until ListBoxChange finds a selected set.
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {398, 52, 462, 542});
    // AddTab takes the item's object name, its default caption and the name of its item layout;
    // kCaptions later replaces the captions by object name.
    const auto tab = [](ui::TabControl* control, const char16_t* item, const char16_t* text, const char16_t* layout) {
        return control->AddTab(S(item), S(text), S(layout));
    };
    StateTabItem = tab(TabControl, u"StateTabItem", u"State", u"StateLayout");
    MeasureTabItem = tab(TabControl, u"MeasureTabItem", u"Measure", u"MeasureLayout");
    ProtectionTabItem = tab(TabControl, u"ProtectionTabItem", u"Protection", u"ProtectionLayout");
    // Each top tab holds a sub tab control 17 px below the top of its item layout; leaves of this
    // second level carry the content.
    const auto subControl = [](ui::TabItem* item, const char16_t* name) {
        return MakeControl<ui::TabControl>(item->ItemLayout(), S(name), QString(), {0, 17, 462, 497});
    };
    StateTabControl = subControl(StateTabItem, u"StateTabControl");
    StateBreakerTabItem = tab(StateTabControl, u"StateBreakerTabItem", u"Breaker", u"StateBreakerLayout");
    StatePositionTabItem = tab(StateTabControl, u"StatePositionTabItem", u"Position", u"StatePositionLayout");
    StateContactorTabItem = tab(StateTabControl, u"StateContactorTabItem", u"Contactor", u"StateContactorLayout");
    StateGenericTabItem = tab(StateTabControl, u"StateGenericTabItem", u"Generic", u"StateGenericLayout");
    MeasureTabControl = subControl(MeasureTabItem, u"MeasureTabControl");
    MeasureEnergyTabItem = tab(MeasureTabControl, u"MeasureEnergyTabItem", u"Energy", u"MeasureEnergyLayout");
    MeasurePowerTabItem = tab(MeasureTabControl, u"MeasurePowerTabItem", u"Power", u"MeasurePowerLayout");
    MeasureVifTabItem = tab(MeasureTabControl, u"MeasureVifTabItem", u"V / A / Hz", u"MeasureVifLayout");
    MeasureThdTabItem = tab(MeasureTabControl, u"MeasureThdTabItem", u"THD", u"MeasureThdLayout");
    MeasureHarmonicsTabItem = tab(MeasureTabControl, u"MeasureHarmonicsTabItem", u"Harmonics",
                                  u"MeasureHarmonicsLayout");
    // Both energy leaves carry the caption Energy, and the MeasureEnergyTab row of kCaptions loads
    // into both; kTabRules shows this one for word 2 bit 1 and the other for word 3 bit 1.
    MeasurePulseEnergyTabItem = tab(MeasureTabControl, u"MeasurePulseEnergyTabItem", u"Energy",
                                    u"MeasurePulseEnergyLayout");
    ProtectionTabControl = subControl(ProtectionTabItem, u"ProtectionTabControl");
    ProtectionStateTabItem = tab(ProtectionTabControl, u"ProtectionStateTabItem", u"State",
                                 u"ProtectionStateLayout");
    ProtectionRegulationTabItem = tab(ProtectionTabControl, u"ProtectionRegulationTabItem", u"Regulation",
                                      u"ProtectionRegulationLayout");
    ProtectionAlarmTabItem = tab(ProtectionTabControl, u"ProtectionAlarmTabItem", u"Alarm",
                                 u"ProtectionAlarmLayout");
    ProtectionTripsTabItem = tab(ProtectionTabControl, u"ProtectionTripsTabItem", u"Trips",
                                 u"ProtectionTripsLayout");
    // The connects below need the command buttons and check boxes that BuildStateTab creates, so
    // the tabs are built first.
    BuildStateTab();
    BuildMeasureTab();
    BuildProtectionTab();
    // No set is selected yet.
    TabControl->hide();

    // Parented to the page, so the timer is destroyed with it.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // Open shortens this to 1 ms for the first refresh, and UpdateTimerTimer sets it back to 1000.
    UpdateTimer->setInterval(1000);

    connect(GridViewButton, &QPushButton::clicked, this, [this] { GridViewButtonClick(); });
    connect(FilterComboBox, &ui::StringComboBox::Changed, this, [this] { FilterComboBoxChange(); });
    connect(ListBox, &ui::ListBox::Changed, this, [this] { ListBoxChange(ListBox); });
    // All four tab controls report to TabControlsChange, so a change at either level re-evaluates
    // the polling focus.
    for (ui::TabControl* control : {TabControl, StateTabControl, MeasureTabControl, ProtectionTabControl})
        connect(control, &ui::TabControl::Changed, this, [this, control] { TabControlsChange(control); });
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
    connect(ChartCalloutTimer, &QTimer::timeout, this, [this] { ChartCalloutTimerTimer(); });
    // Both breaker buttons share one handler, which tells Open from Close by the sender.
    for (QPushButton* button : {BreakerCommandOpenButton, BreakerCommandCloseButton})
        connect(button, &QPushButton::clicked, this, [this, button] { BreakerCommandButtonsClick(button); });
    // The three command boxes share one handler, which maps the sender to its command variable.
    for (ui::CommandCheckBox* box : {ContactorCommandCheckBox, GenericCommandCheckBoxes[0], GenericCommandCheckBoxes[1]})
        connect(box, &ui::CommandCheckBox::Clicked, this, [this, box] { CommandCheckBoxesClick(box); });
}

TViewForm::~TViewForm() = default;

void TViewForm::BuildStateTab()
{
    // Every control of a leaf lives in the leaf's item layout, the widget that the tab control
    // shows.
    QWidget* breaker = StateBreakerTabItem->ItemLayout();
    // The breaker state layout is a direct child of the leaf, so its tag counts toward the polling
    // mask.
    BreakerStateLayout = StateLayout(breaker, u"BreakerStateLayout", {0, 45, 462, 90});
    BreakerStateValueLabel = MakeLabel(BreakerStateLayout, QStringLiteral("BreakerStateValueLabel"),
                                       QString(), {0, 0, 462, 26}, Qt::AlignCenter);
    ui::SetFont(BreakerStateValueLabel, QStringLiteral("Arial"), 16, true);
    // The 36 px icon panel at x 213 is centred on 231, like the label above it.
    BreakerStateValuePanel = MakeControl<ui::Panel>(BreakerStateLayout, QStringLiteral("BreakerStateValuePanel"),
                                                    QStringLiteral("PanelTransparentStyle"), {213, 38, 36, 36});
    // It stays hidden until UpdateBreakerPart finds a known breaker state.
    BreakerStateValuePanel->hide();
    // Builds one command block: a tag line at the top and a 140 px button centred below it at x
    // 161; the tag label is returned through the reference, the layout and button as a pair.
    const auto command = [breaker](const char16_t* layoutName, const QString& prefix, int y, QLabel*& tag) {
        ui::Layout* layout = StateLayout(breaker, layoutName, {0, y, 462, 90});
        tag = MakeLabel(layout, prefix + QStringLiteral("TagLabel"), QString(), {0, 0, 462, 24},
                        Qt::AlignCenter);
        ui::SetFont(tag, QStringLiteral("Arial"), 14);
        return std::pair{layout, MakeButton(layout, prefix + QStringLiteral("Button"), QString(), {161, 34, 140, 40})};
    };
    // The open block starts at y 170 and the close block at y 280, 20 px below the end of the 90
    // px open block.
    std::tie(BreakerCommandOpenLayout, BreakerCommandOpenButton) =
        command(u"BreakerCommandOpenLayout", QStringLiteral("BreakerCommandOpen"), 170, BreakerCommandOpenTagLabel);
    std::tie(BreakerCommandCloseLayout, BreakerCommandCloseButton) =
        command(u"BreakerCommandCloseLayout", QStringLiteral("BreakerCommandClose"), 280, BreakerCommandCloseTagLabel);

    QWidget* position = StatePositionTabItem->ItemLayout();
    // Builds one titled two-row table: title in row 0 and one value cell in row 1, 57 px high in
    // all (2 * 27 + 3).
    const auto valueTable = [position](const char16_t* layoutName, const QString& prefix, int y) {
        ui::Layout* layout = StateLayout(position, layoutName, {0, y, 462, 2 * kRow + 3});
        ui::Panel* panel = TablePanel(layout, prefix, {119, 0, kTableWidth, 2 * kRow + 3});
        return std::pair{layout, TableLabel(panel, prefix + QStringLiteral("ValueLabel"), {2, kRow + 1, 220, kRow})};
    };
    // The spring table at y 137 starts 35 px below the end of the breaker position table (45 + 57
    // = 102).
    std::tie(PositionBreakerLayout, PositionBreakerValueLabel) =
        valueTable(u"PositionBreakerLayout", QStringLiteral("PositionBreaker"), 45);
    std::tie(PositionSpringStateLayout, PositionSpringStateValueLabel) =
        valueTable(u"PositionSpringStateLayout", QStringLiteral("PositionSpringState"), 137);

    // Tables of numbered rows: a tag cell and a value cell, or a tag cell and a command check box.
    const auto rowY = [](int n) { return kRow + 1 + kRow * (n - 1); };
    // Creates count rows and returns the panel height they need; values may be null, which leaves
    // the rows with tag cells only.
    const auto rows = [&](QWidget* panel, const QString& prefix, int count, QLabel** tags, QLabel** values) {
        // With rowY(n) = 28 + 27 (n - 1), row 1 starts at 28 and row 4 at 109; the tag cell spans
        // x 2 to 146 and the value cell x 146 to 222.
        for (int n = 1; n <= count; ++n) {
            const QString row = prefix + QString::number(n);
            tags[n - 1] = TableLabel(panel, row + QStringLiteral("TagLabel"), {2, rowY(n), 144, kRow});
            tags[n - 1]->setText(QString::number(n));
            if (values)
                values[n - 1] = TableLabel(panel, row + QStringLiteral("ValueLabel"), {146, rowY(n), 76, kRow});
        }
        // For four rows, 109 + 27 + 2 = 138 px.
        return rowY(count) + kRow + 2;
    };
    QWidget* contactor = StateContactorTabItem->ItemLayout();
    // Created with zero height; it is sized once its rows exist.
    ContactorStateLayout = StateLayout(contactor, u"ContactorStateLayout", {0, 45, 462, 0});
    ContactorStateTablePanel = TablePanel(ContactorStateLayout, QStringLiteral("ContactorState"),
                                          {119, 0, kTableWidth, 0});
    // All four contact rows are created; UpdateContactorPart hides those beyond the set's contact
    // count.
    const int contactsHeight = rows(ContactorStateTablePanel, QStringLiteral("ContactorState"), 4,
                                    ContactorStateTagLabels, ContactorStateValueLabels);
    ContactorStateTablePanel->resize(kTableWidth, contactsHeight);
    ContactorStateLayout->resize(462, contactsHeight);
    // The y of 0 here is replaced at once by PlaceContactorCommand.
    ContactorCommandLayout = StateLayout(contactor, u"ContactorCommandLayout", {0, 0, 462, 2 * kRow + 3});
    ui::Panel* contactorCommand = TablePanel(ContactorCommandLayout, QStringLiteral("ContactorCommand"),
                                             {119, 0, kTableWidth, 2 * kRow + 3});
    // At x 88 the 48 px box is centred in the 224 px panel.
    ContactorCommandCheckBox = MakeControl<ui::CommandCheckBox>(
        contactorCommand, QStringLiteral("ContactorCommandCheckBox"), QStringLiteral("CheckBoxPhysicalButtonStyle"),
        {88, kRow + 3, 48, 23});
    // Puts the command block 21 px below the bottom of the 138 px contact table.
    PlaceContactorCommand();

    QWidget* generic = StateGenericTabItem->ItemLayout();
    // Three input rows need rowY(3) + 27 + 2 = 82 + 29 = 111 px.
    const int genericHeight = rowY(3) + kRow + 2;
    GenericStateLayout = StateLayout(generic, u"GenericStateLayout", {0, 45, 462, genericHeight});
    ui::Panel* inputs = TablePanel(GenericStateLayout, QStringLiteral("GenericState"),
                                   {119, 0, kTableWidth, genericHeight});
    // The input rows show the defaults 1 to 3 until TagText fills them.
    rows(inputs, QStringLiteral("GenericState"), 3, GenericStateTagLabels, GenericStateValueLabels);
    // Two output rows need rowY(2) + 29 = 84 px.
    const int outputsHeight = rowY(2) + kRow + 2;
    // The output table starts 20 px below the input table, at 45 + 111 + 20 = 176.
    GenericCommandLayout = StateLayout(generic, u"GenericCommandLayout", {0, 45 + genericHeight + 20, 462, outputsHeight});
    ui::Panel* outputs = TablePanel(GenericCommandLayout, QStringLiteral("GenericCommand"),
                                    {119, 0, kTableWidth, outputsHeight});
    // No value cells are made, so each output row has only a tag cell, beside which a check box is
    // placed below.
    rows(outputs, QStringLiteral("GenericCommand"), 2, GenericCommandTagLabels, nullptr);
    // Each box sits in the value column, centred on 184 (160 + 24), 2 px below its row's top.
    for (int n = 1; n <= 2; ++n)
        GenericCommandCheckBoxes[n - 1] = MakeControl<ui::CommandCheckBox>(
            outputs, QStringLiteral("GenericCommand%1CheckBox").arg(n), QStringLiteral("CheckBoxPhysicalButtonStyle"),
            {160, rowY(n) + 2, 48, 23});
}

// With the contact table at y 45 and 84 px high, bottom() is 128 and the command moves to 149;
// with the table hidden the command takes its place at 45.
void TViewForm::PlaceContactorCommand()
{
    // Qt clips a container's children to it, so the command follows the contact table as high as it is.
    ContactorCommandLayout->move(0, ContactorStateLayout->isVisibleTo(ContactorStateLayout->parentWidget())
                                         ? ContactorStateLayout->geometry().bottom() + 21
                                         : 45);
}

void TViewForm::FormCreate()
{
    // Each control starts on its first item, so the first set selection has a leaf to keep or
    // replace.
    for (ui::TabControl* control : {TabControl, StateTabControl, MeasureTabControl})
        control->SetItemIndex(0);
    // The other top tabs pick their first shown leaf when a set is selected.
    ProtectionTabControl->SetItemIndex(0);
    // Called after the tab indices are set.
    CreateHarmonicsBars();
}

void TViewForm::LoadTexts()
{
    // The base texts load first, and the not-available text is read before any value label is
    // filled with it.
    TPage::LoadTexts();
    m_notAvailable = NotAvailableText();
    ui::LoadCaptions(this, kCaptions, std::size(kCaptions));
    // Loads the measure and protection tables that the not-available fill below walks through.
    LoadMeasureAndProtectionTexts();
    // Until the first refresh of a set nothing has been read.
    if (!SelectedSet()) {
        // Without a set every value label, including the circuit-state line, shows the
        // not-available text instead of stale or empty content.
        BreakerStateValueLabel->setText(
            UiFormat(kSection, QStringLiteral("BreakerState"), QStringLiteral("Circuit state: %s"), m_notAvailable));
        for (QLabel* label : {PositionBreakerValueLabel, PositionSpringStateValueLabel})
            label->setText(m_notAvailable);
        for (QLabel* label : ContactorStateValueLabels)
            label->setText(m_notAvailable);
        for (QLabel* label : GenericStateValueLabels)
            label->setText(m_notAvailable);
        // The getter ignores its row, so every table cell gets the not-available text.
        const auto nothing = [this](const ui::TValueRow&) { return m_notAvailable; };
        for (std::vector<ui::TValueTable>* tables : {&m_measureTables, &m_protectionTables})
            for (ui::TValueTable& table : *tables)
                table.Refresh(this, nothing);
        for (QLabel* label : {m_pulseLabels[0], m_pulseLabels[1], m_pulseLabels[2], m_stateLabel, m_alarmLabels[0],
                              m_alarmLabels[1], m_alarmLabels[2], m_lastTripTypeLabel, m_lastTripInfoLabel})
            label->setText(m_notAvailable);
    }
}

void TViewForm::Open(bool online)
{
    // The online flag does not change anything; both overloads do the same.
    Q_UNUSED(online);
    Open();
}

void TViewForm::Open()
{
    // The filter is rebuilt on each opening; each item stores its word mask as its object pointer.
    FilterComboBox->Clear();
    // 15 covers words 0 to 3, 1 covers word 0 only, 2 word 1 and 12 words 2 and 3, as read by
    // HasAnyFunction.
    FilterComboBox->AddItem(ViewText(u"AllFunctions", u"(all functions)"), reinterpret_cast<const void*>(intptr_t(15)));
    FilterComboBox->AddItem(ViewText(u"FunctionState", u"State"), reinterpret_cast<const void*>(intptr_t(1)));
    FilterComboBox->AddItem(ViewText(u"FunctionCommand", u"Command"), reinterpret_cast<const void*>(intptr_t(2)));
    FilterComboBox->AddItem(ViewText(u"FunctionMeasure", u"Measure"), reinterpret_cast<const void*>(intptr_t(12)));
    FilterComboBox->SetItemIndex(0);
    // With a 1 ms interval the first tick after the list is filled comes at once; UpdateSetItem
    // tells that tick apart by this interval.
    UpdateTimer->setInterval(1);
    OfflineEditing = false;
    // Starts ModuleSets' variables loop on the preferred COM port; BackButtonClick and
    // HomeButtonClick stop it by passing false.
    ModuleSets.VariablesLoop(true, 0, 1, global::Preferences.comPort);
}

void TViewForm::FilterComboBoxChange()
{
    const int index = FilterComboBox->ItemIndex();
    // An index of -1, as after Clear, applies no filter.
    if (index < 0)
        return;
    // The mask is the integer that Open stored as the item's object pointer.
    ApplyFilter(uint32_t(reinterpret_cast<intptr_t>(FilterComboBox->ItemObject(index))));
}

void TViewForm::ApplyFilter(uint32_t mask)
{
    {
        // The read lock covers only the walk over Sets; selecting an item below runs after it is
        // released.
        platform::ReadLockGuard guard(ModuleSets.Lock);
        // BeginUpdate and EndUpdate frame the rebuild so the list is updated in one step.
        ListBox->BeginUpdate();
        ListBox->Clear();
        for (TModuleSet* set : ModuleSets.Sets)
            if (HasAnyFunction(set, mask))
                AddSetItem(set);
        ListBox->EndUpdate();
    }
    if (ListBox->Count() == 0) {
        ListBox->SetItemIndex(-1);
        // Selecting nothing may not raise a change on an empty list, so ListBoxChange is called
        // directly; its null sender with no items lets it hide the tabs and clear polling.
        ListBoxChange(nullptr);
    } else {
        // Selecting the first item leaves the tab setup to ListBoxChange.
        ListBox->SetItemIndex(0);
    }
}

void TViewForm::AddSetItem(TModuleSet* set)
{
    // Every new entry gets its communication and breaker icons at once, before the next timer
    // tick.
    UpdateSetItem(AddSetEntry(ListBox, set, kSetListItemStyle));
}

void TViewForm::UpdateSetItem(ui::ListBoxItem* item)
{
    // UpdateTimerTimer calls this for every entry, so list icons follow all sets, not only the
    // selected one.
    UpdateSetEntryIcons(item, ui::TagObject<TModuleSet>(item));
    // The first refresh after opening points at the selected set.
    if (UpdateTimer->interval() < 2 && item == ListBox->Selected())
        item->PlayTrigger(QStringLiteral("functions"), "IsSelected");
}

TModuleSet* TViewForm::SelectedSet() const
{
    const ui::ListBoxItem* item = ListBox->Selected();
    // An empty selection gives null, which callers take as no set.
    return item ? ui::TagObject<TModuleSet>(item) : nullptr;
}

void TViewForm::ListBoxChange(QObject* sender)
{
    // A null sender passes only when the list is empty, the single case in which ApplyFilter calls
    // this directly.
    if (!sender && ListBox->Count() > 0)
        return;
    if (TModuleSet* set = SelectedSet()) {
        // The leaf is read before the rules change visibility, so the previous set's choice can be
        // kept.
        ui::TabItem* leaf = GetActiveLeafTab();
        // While set, TabControlsChange ignores the Changed signals that the visibility changes and
        // selection below raise; one explicit call follows once the tabs are settled.
        m_rearranging = true;
        TabControl->show();
        for (const TTabRule& rule : kTabRules)
            (this->*rule.item)->SetItemVisible(RuleHolds(rule, set));
        // A remembered leaf whose top tab the new set hides counts as hidden too.
        if (!ui::IsTabItemShown(leaf)) {
            // For example, a previous set on Measure, Power switching to a set with only state
            // functions: Measure is hidden, so the first visible top tab, State, is taken and its
            // first visible leaf is selected.
            ui::TabItem* top = leaf ? GetTopTabOf(leaf) : nullptr;
            if (!top || !top->IsItemVisible())
                top = ui::FirstVisibleTabItem(TabControl);
            // SubTabControl of a null top and a top without visible leaves are both left to the
            // helpers; a null leaf makes SelectLeafTab do nothing.
            leaf = ui::FirstVisibleTabItem(ui::SubTabControl(top));
        }
        SelectLeafTab(leaf);
        m_rearranging = false;
        TabControlsChange(nullptr);
    } else {
        TabControl->hide();
        // Clears the polling focus when no set is selected.
        ModuleSets.SetPolling(nullptr, 0);
    }
    // The timer runs while the list has entries, even with no selection, so list icons keep
    // updating.
    if (ListBox->Count() > 0)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
}

ui::TabItem* TViewForm::GetActiveLeafTab() const
{
    ui::TabItem* leaf = TabControl->ActiveItem();
    // Descends from the active top tab through each sub tab control until an item without one is
    // reached; returns null when no top tab is active.
    for (ui::TabControl* sub = ui::SubTabControl(leaf); leaf && sub; sub = ui::SubTabControl(leaf))
        leaf = sub->ActiveItem();
    return leaf;
}

// The top tab of a leaf is its parent tab item.
ui::TabItem* TViewForm::GetTopTabOf(ui::TabItem* leaf) const { return ui::ParentTabItem(leaf); }

void TViewForm::SelectLeafTab(ui::TabItem* leaf)
{
    // A null leaf leaves the current selection as it is.
    if (!leaf)
        return;
    ui::TabItem* top = GetTopTabOf(leaf);
    // The leaf is set in its own control before the top tab is made active.
    leaf->Control()->SetActiveItem(leaf);
    TabControl->SetActiveItem(top);
    // Every other visible top tab is reset to its first visible leaf, so switching to it later
    // never lands on a hidden leaf.
    for (int i = 0; i < TabControl->Count(); ++i) {
        ui::TabItem* other = TabControl->Item(i);
        if (other == top || !other->IsItemVisible())
            continue;
        if (ui::TabItem* first = ui::FirstVisibleTabItem(ui::SubTabControl(other)))
            first->Control()->SetActiveItem(first);
    }
}

uint32_t TViewForm::CollectFocusMask(QWidget* layout) const
{
    uint32_t mask = 0;
    // A null layout gives an empty mask; only panels and layouts directly in the given layout add
    // their tags.
    if (layout)
        ui::CollectFocusMask(layout, mask, ui::FocusMaskRule::DirectPanelsAndLayouts);
    return mask;
}

void TViewForm::TabControlsChange(QObject* sender)
{
    // The sender is not used; every change is handled the same.
    Q_UNUSED(sender);
    TModuleSet* set = SelectedSet();
    // Without a set a mask would reach every module of the project.
    if (m_rearranging || !set)
        return;
    ui::TabItem* leaf = GetActiveLeafTab();
    // A null active leaf polls the set with an empty mask.
    ModuleSets.SetPolling(set, leaf ? CollectFocusMask(leaf->ItemLayout()) : 0);
    // While the 1 ms first tick is pending, it does the refresh; otherwise the refresh happens now
    // rather than up to a second later.
    if (UpdateTimer->interval() > 1)
        UpdateTimerTimer();
}

void TViewForm::UpdateTimerTimer()
{
    // Every entry is refreshed, not only the visible or selected ones.
    for (int i = 0; i < ListBox->Count(); ++i)
        UpdateSetItem(ListBox->ItemAt(i));
    // Each Update*Tab call returns early for a tab whose top item is hidden.
    if (TModuleSet* set = SelectedSet()) {
        UpdateStateTab(set);
        UpdateMeasureTab(set);
        UpdateProtectionTab(set);
    }
    // Resets the interval to one second after Open's 1 ms first tick; setting it on a running
    // QTimer restarts the timer.
    UpdateTimer->setInterval(1000);
}

void TViewForm::FormShow()
{
    // Back from the grid view: the focus and the refresh that hiding cleared come back.
    if (SelectedSet())
        TabControlsChange(nullptr);
    // A timer that is already running is not started again.
    if (ListBox->Count() > 0 && !UpdateTimer->isActive())
        UpdateTimer->start();
}

void TViewForm::FormHide()
{
    // Hiding the page stops both the refresh and the polling focus; FormShow brings them back.
    UpdateTimer->stop();
    ModuleSets.SetPolling(nullptr, 0);
}

void TViewForm::BackButtonClick()
{
    // Stops the variables loop that Open started before the base class navigates away.
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    TPage::BackButtonClick();
}

void TViewForm::HomeButtonClick()
{
    // Same as BackButtonClick: the loop stops before leaving for the home page.
    ModuleSets.VariablesLoop(false, 0, 0, QString());
    TPage::HomeButtonClick();
}

void TViewForm::GridViewButtonClick()
{
    // If the grid view is not found or is not a page frame, nothing happens.
    if (auto* grid = qobject_cast<ui::PageFrame*>(FindForm(kViewGridFormName)))
        MainForm().ShowPage(grid->vgScene);
}

void TViewForm::BreakerCommandButtonsClick(QPushButton* sender)
{
    // Any sender other than the open button sends Close.
    SendSetCommand(SelectedSet(),
                   sender == BreakerCommandOpenButton ? QStringLiteral("Open") : QStringLiteral("Close"), true);
}

void TViewForm::CommandCheckBoxesClick(ui::CommandCheckBox* sender)
{
    // The box's own check state is not read: SendSetCommand toggles the variable, and the next
    // refresh sets the box through FollowCommandVariable.
    const QString name = sender == ContactorCommandCheckBox       ? QStringLiteral("Energize")
                         : sender == GenericCommandCheckBoxes[0] ? QStringLiteral("Output 1")
                                                                  : QStringLiteral("Output 2");
    SendSetCommand(SelectedSet(), name, false);
}

// ---- State tab

void TViewForm::UpdateStateTab(TModuleSet* set)
{
    // A hidden State top tab skips all four parts.
    if (!StateTabItem->IsItemVisible())
        return;
    // Each visible leaf is refreshed, not only the active one.
    if (StateBreakerTabItem->IsItemVisible())
        UpdateBreakerPart(set);
    if (StatePositionTabItem->IsItemVisible())
        UpdatePositionPart(set);
    if (StateContactorTabItem->IsItemVisible())
        UpdateContactorPart(set);
    if (StateGenericTabItem->IsItemVisible())
        UpdateGenericPart(set);
}

void TViewForm::UpdateBreakerPart(TModuleSet* set)
{
    // Without the breaker-state function the state line and icon stay hidden, while the command
    // buttons below still depend on the command function.
    const bool hasState = set->HasFunction(0, 1);
    BreakerStateLayout->setVisible(hasState);
    // The state is read even when hidden, since the command buttons depend on it.
    const TBreakerState state = BreakerStateOf(set);
    if (hasState) {
        // An undetermined state shows the not-available text and hides the icon panel.
        QString text = m_notAvailable;
        QString icon;
        switch (state) {
        case TBreakerState::Open:
            text = ViewText(u"BreakerOpen", u"OPEN (O - OFF)");
            icon = QStringLiteral("IconBreakerOpened");
            break;
        case TBreakerState::Closed:
            text = ViewText(u"BreakerClosed", u"CLOSED (I - ON)");
            icon = QStringLiteral("IconBreakerClosed");
            break;
        case TBreakerState::Tripped:
            text = ViewText(u"BreakerTripped", u"TRIPPED");
            icon = QStringLiteral("IconBreakerTripped");
            break;
        case TBreakerState::Undetermined: break;
        }
        BreakerStateValueLabel->setText(
            UiFormat(kSection, QStringLiteral("BreakerState"), QStringLiteral("Circuit state: %s"), text));
        SetStyleIfChanged(BreakerStateValuePanel, icon.isEmpty() ? QStringLiteral("PanelTransparentStyle") : icon);
        BreakerStateValuePanel->setVisible(!icon.isEmpty());
    }
    const bool commands = set->HasFunction(1, 1);
    // Open shows for a closed or undetermined breaker, Close for any state but closed; so a
    // tripped breaker offers only Close, and an undetermined one, including a set without the
    // state function, offers both.
    BreakerCommandOpenLayout->setVisible(commands && (state == TBreakerState::Closed ||
                                                      state == TBreakerState::Undetermined));
    BreakerCommandCloseLayout->setVisible(commands && state != TBreakerState::Closed);
}

void TViewForm::UpdatePositionPart(TModuleSet* set)
{
    // Word 0 bit 2 drives the breaker position table and bit 4 the spring state table, each on its
    // own.
    const bool position = set->HasFunction(0, 2);
    PositionBreakerLayout->setVisible(position);
    // If several position variables are true, the last of Draw-out, Inserted, Test wins.
    if (position)
        PositionBreakerValueLabel->setText(LastTrueText(set, {u"Draw-out", u"Inserted", u"Test"},
                                                        {{u"PositionBreakerDrawOut", u"DRAW OUT"},
                                                         {u"PositionBreakerInserted", u"INSERTED"},
                                                         {u"PositionBreakerTest", u"TEST"}},
                                                        m_notAvailable));
    const bool spring = set->HasFunction(0, 4);
    PositionSpringStateLayout->setVisible(spring);
    // As with position, the last true of Discharged, Charged, Ready to close is shown.
    if (spring)
        PositionSpringStateValueLabel->setText(LastTrueText(set, {u"Discharged", u"Charged", u"Ready to close"},
                                                            {{u"PositionSpringDischarged", u"DISCHARGED"},
                                                             {u"PositionSpringCharged", u"CHARGED"},
                                                             {u"PositionSpringReadyToClose", u"READY TO CLOSE"}},
                                                            m_notAvailable));
}

void TViewForm::UpdateContactorPart(TModuleSet* set)
{
    const bool contacts = set->HasFunction(0, 8);
    ContactorStateLayout->setVisible(contacts);
    if (contacts) {
        // Between 1 and 4 rows are shown, from ContactCount.
        const int count = ContactCount(set);
        // All four rows get their texts; rows beyond the count are only hidden.
        for (int n = 1; n <= 4; ++n) {
            const QString name = QStringLiteral("Contact %1").arg(n);
            QLabel* tag = ContactorStateTagLabels[n - 1];
            QLabel* value = ContactorStateValueLabels[n - 1];
            value->setText(OnOffText(set, name, u"ContactorOn", u"ContactorOff", m_notAvailable));
            ui::ShowFittedText(tag, TagText(set, name, n));
            tag->setVisible(n <= count);
            value->setVisible(n <= count);
            // Each shown row pushes the panel down to its bottom plus 3 px: with two contacts, row
            // 2 starts at 55 and ends at 81, so the panel becomes 84 px.
            if (n <= count)
                ContactorStateTablePanel->resize(kTableWidth, tag->geometry().bottom() + 1 + 2);
        }
        // The layout takes the panel's height so PlaceContactorCommand measures the real table.
        ContactorStateLayout->resize(462, ContactorStateTablePanel->height());
    }
    // Runs even when the contact table is hidden, so the command then moves up to y 45.
    PlaceContactorCommand();
    // The contactor command depends on word 1 bit 2, independent of the contact table.
    const bool command = set->HasFunction(1, 2);
    ContactorCommandLayout->setVisible(command);
    if (command)
        FollowCommandVariable(ContactorCommandCheckBox, set, QStringLiteral("Energize"));
}

void TViewForm::UpdateGenericPart(TModuleSet* set)
{
    // Word 0 bit 16 shows the three inputs; word 1 bit 4 shows the two outputs.
    const bool inputs = set->HasFunction(0, 16);
    GenericStateLayout->setVisible(inputs);
    if (inputs)
        for (int n = 1; n <= 3; ++n) {
            const QString name = QStringLiteral("Input %1").arg(n);
            GenericStateValueLabels[n - 1]->setText(OnOffText(set, name, u"GenericOn", u"GenericOff", m_notAvailable));
            // Tag cells fall back to the input number when the owner has no "Input n Tag" setting.
            ui::ShowFittedText(GenericStateTagLabels[n - 1], TagText(set, name, n));
        }
    const bool outputs = set->HasFunction(1, 4);
    GenericCommandLayout->setVisible(outputs);
    if (outputs)
        for (int n = 1; n <= 2; ++n) {
            const QString name = QStringLiteral("Output %1").arg(n);
            // Each output's box is enabled and checked from its variable, and its tag comes from
            // the owner's "Output n Tag" setting.
            FollowCommandVariable(GenericCommandCheckBoxes[n - 1], set, name);
            ui::ShowFittedText(GenericCommandTagLabels[n - 1], TagText(set, name, n));
        }
}

} // namespace dravik
