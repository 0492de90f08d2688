/*
 * Edits one push-and-link between a trigger module and an action module. It fills the module and
 * entity combo boxes from the module sets, shows the chosen entity's settings read from module
 * variables, and writes them back through TModuleValues on save. Each entity item carries a packed
 * word: the carrier variable's register address in the high 16 bits and the entity code in the low
 * 16. SaveButtonClick unpacks that word into the link's TriggerEntity and TriggerCode. Edit must
 * run before the page is shown: it sets FLink, owning a new record when given null, and online
 * starts a configuration read loop; FormShow then fills the lists from that link and FormHide
 * frees an owned link that was never saved.
 */
#include "dravik/editor/LinkCfg.h"

#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/editor/ModuleValues.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModelTables.h"
#include "dravik/field/Module.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"
#include "shared/UiText.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "shared/ui/UserLocale.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace dravik {

namespace {

// Section key for every UI text of the page and for the leave-page confirmation in CanLeavePage.
const QString kSection = QStringLiteral("Link config");
// Code written into a map position to free it; WriteMapPosition invalidates the variable after a
// successful write of this value.
constexpr uint16_t kFreeMapPosition = 0x8000;
// Polling selection handed to ModuleSets.SetPolling for all modules when Edit opens the page
// online.
constexpr uint32_t kConfigurationPolling = 0x100;
// The first pass reads only the two modules' configuration registers, so it is short even in a large project.
constexpr auto kFirstPassBound = std::chrono::seconds(5);
// The field settles a deleted link before the links page reads its table again.
constexpr auto kDeleteSettleTime = std::chrono::milliseconds(1000);

// The threshold's caption with the unit of the chosen measure, also when the texts are read again.
QString ThresholdCaption(const TMeasureSpec* spec)
{
    // A spec with unit "V" gives "[V] " for the %s of the caption; a null spec or an empty unit
    // leaves the %s empty.
    const QString unit = spec && !spec->Unit.isEmpty() ? QStringLiteral("[%1] ").arg(spec->Unit) : QString();
    return UiFormat(kSection, QStringLiteral("MeasureThreshold"), QStringLiteral("Threshold %s:"), unit);
}

// Keys are Latin-1 and the English defaults UTF-8; every text goes under kSection.
QString LinkText(const char* key, const char* english)
{
    return UiText(kSection, QString::fromLatin1(key), QString::fromUtf8(english));
}

bool IsMeasureModule(int32_t type)
{
    // The model types that carry measure events. IsTriggerAvailable gives the same types, except
    // 1011, a capacity of 10, and AskLoadSheddingConflict searches the same list without 1011.
    return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54) || type == 1011;
}

// Builds the indexed variable names used throughout, for example Numbered("Options", 2) gives
// "Options 2".
QString Numbered(const char* name, int n) { return QString::fromLatin1(name) + u' ' + QString::number(n); }

// The variable when its value counts as known (read, or any value while editing offline); null otherwise.
const TVariable* Known(const TModule* module, const QString& name)
{
    // A null module or a missing variable gives null, so callers can chain Known on a module that
    // may not exist.
    const TVariable* v = module ? module->FindVariable(name) : nullptr;
    return v && v->CountsAsValid() ? v : nullptr;
}

// A map position set to a trigger map code, or freed; a freed one no longer counts as known, so the loop reads
// what the module holds now.
void WriteMapPosition(TModuleValues& values, TModule* module, const QString& variable, uint16_t code)
{
    // The invalidation happens only when the write succeeded and the code was kFreeMapPosition; a
    // trigger code written into a position stays known.
    if (values.WriteUInt(module, variable, code) && code == kFreeMapPosition)
        TModuleValues::Invalidate(module, variable);
}

// The link's settings in one module, back to "not linked": alarms and link marks cleared, map positions freed.
// Times, delays, thresholds, automation values and alarm texts stay.
void ResetLinkSettings(TModuleValues& values, TModule* module, uint32_t entity, bool asTrigger, bool validLink)
{
    // Entity 0 is what an unchosen entity combo yields, so such a side writes nothing.
    if (!module || entity == 0)
        return;
    const int32_t type = module->ModelType();
    // Trigger of model type 22: zero is written under a per-input mask. The link's own input gets
    // bit 0x02, and every input gets bit 0x20 when the link was valid. For entity 2 on an invalid
    // link, only "Options 2" is written, with mask 0x02; inputs 1 and 3 have mask 0 and are
    // skipped.
    if (type == 22 && asTrigger) {
        for (int j = 1; j <= 3; ++j) {
            const uint32_t mask = (uint32_t(j) == entity ? 0x02u : 0u) | (validLink ? 0x20u : 0u);
            if (mask != 0)
                values.WriteUInt(module, Numbered("Options", j), 0, mask);
        }
    } else if (type == 22) {
        // As an action, model type 22 has all three map positions freed, whatever the entity was.
        for (int j = 1; j <= 3; ++j)
            WriteMapPosition(values, module, Numbered("Map position", j), kFreeMapPosition);
    } else if (type == 30) {
        // Model type 30 has two map positions, both freed.
        for (int j = 1; j <= 2; ++j)
            WriteMapPosition(values, module, Numbered("Map position", j), kFreeMapPosition);
    } else if (type >= 31 && type <= 33) {
        // Model types 31 to 33 keep one map position per side, Open and Close.
        WriteMapPosition(values, module, QStringLiteral("Map position Open"), kFreeMapPosition);
        WriteMapPosition(values, module, QStringLiteral("Map position Close"), kFreeMapPosition);
    } else if (IsMeasureModule(type)) {
        // Measure modules keep the link in "Options Ev1". Bit 0x01 is cleared only for entity 1
        // and bit 0x02 only for a valid link; entity 20 on an invalid link gives mask 0 and no
        // write.
        const uint32_t mask = (entity == 1 ? 0x01u : 0u) | (validLink ? 0x02u : 0u);
        if (mask != 0)
            values.WriteUInt(module, QStringLiteral("Options Ev1"), 0, mask);
    }
}

// A loop of our own polls only the link's modules, and the masked writes need their values read first.
bool StartLoopForLink(const TModulesLink& link, const QString& port)
{
    // Polling is cleared first with SetPolling(nullptr, 0); then only the trigger and action,
    // where present, get pmConfiguration.
    ModuleSets.SetPolling(nullptr, 0);
    for (TModule* module : {link.Trigger, link.Action})
        if (module)
            module->PollMask = pmConfiguration;
    // Starts the loop on the given port; the wait below then follows its first pass.
    ModuleSets.VariablesLoop(true, 1, 0, port);
    const auto deadline = std::chrono::steady_clock::now() + kFirstPassBound;
    // The wait ends with true as soon as the first pass completes or the comm thread is gone. It
    // ends with false when kFirstPassBound runs out while both are still pending.
    while (ModuleSets.CommThread.load() && ModuleSets.LoopFirstPass.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The flags are checked every 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stops the variables loop; "auto" is passed as the port argument.
void StopVariablesLoop() { ModuleSets.VariablesLoop(false, 0, 1, QStringLiteral("auto")); }

// ---- entities

// The groups of entity rows; a model type's list is made of one or more of them.
enum class Family { Inputs, InputPositions, Outputs, BreakerStates, DrawOut, Spring, Trip, BreakerCommands, Contacts,
                    ContactorCommands, MeasureEvent, Events, EarthLeakage };

// One entity: its text (a UI text of the section, or the module's named setting), the variable that carries it
// (none for commands) and its code.
struct EntityRow {
    // Selects which rows AddFamily takes for a model type.
    Family family;
    // True means the text is the module's setting named by key, and english stays empty; false
    // means a UI text with english as its default.
    bool fromSetting;
    const char* key;
    const char* english;
    // Name of the module variable whose register address goes into the item word's high half; null
    // for commands, which then pack address 0.
    const char* variable;
    // Entity number stored in the link's TriggerEntity or ActionEntity and in the item word's low
    // 16 bits.
    uint16_t code;
};

// Rows in list order, grouped by family. Within one list the codes stay distinct: model type 1011
// lists the measure event as code 1 and then the events as codes 20 to 30. Types 1002 and 1003
// list the events followed by the earth leakage codes 31 to 33.
constexpr EntityRow kEntities[] = {
    {Family::Inputs, true, "Input 1 Tag", "", "Input 1", 1},
    {Family::Inputs, true, "Input 2 Tag", "", "Input 2", 2},
    {Family::Inputs, true, "Input 3 Tag", "", "Input 3", 3},
    {Family::InputPositions, true, "Input 1 Tag", "", "Map position 1", 1},
    {Family::InputPositions, true, "Input 2 Tag", "", "Map position 2", 2},
    {Family::InputPositions, true, "Input 3 Tag", "", "Map position 3", 3},
    {Family::Outputs, true, "Output 1 Tag", "", "Map position 1", 1},
    {Family::Outputs, true, "Output 2 Tag", "", "Map position 2", 2},
    {Family::BreakerStates, false, "BreakerOpen", "Open", "Opened", 1},
    {Family::BreakerStates, false, "BreakerClosed", "Closed", "Closed", 2},
    {Family::BreakerStates, false, "BreakerTripped", "Tripped", "Tripped", 3},
    {Family::DrawOut, false, "BreakerDrawOut", "Draw out", "Draw-out", 1},
    {Family::DrawOut, false, "BreakerInserted", "Inserted", "Inserted", 2},
    {Family::DrawOut, false, "BreakerTest", "Test", "Test", 3},
    {Family::Spring, false, "SpringDischarged", "Discharged", "Discharged", 1},
    {Family::Spring, false, "SpringCharged", "Charged", "Charged", 2},
    {Family::Spring, false, "SpringReadyToClose", "Ready to close", "Ready to close", 3},
    {Family::Trip, false, "GeneralTripped", "Tripped", "Tripped", 1},
    {Family::BreakerCommands, false, "BreakerActionOpen", "Open command", nullptr, 1},
    {Family::BreakerCommands, false, "BreakerActionClose", "Close command", nullptr, 2},
    {Family::BreakerCommands, false, "BreakerActionOpenClose", "Open + close command", nullptr, 3},
    {Family::BreakerCommands, false, "BreakerActionCloseOpen", "Close + open command", nullptr, 4},
    {Family::Contacts, true, "Contact 1 Tag", "", "Contact 1", 1},
    {Family::Contacts, true, "Contact 2 Tag", "", "Contact 2", 2},
    {Family::Contacts, true, "Contact 3 Tag", "", "Contact 3", 3},
    {Family::Contacts, true, "Contact 4 Tag", "", "Contact 4", 4},
    {Family::ContactorCommands, false, "ContactorActionOpen", "Open command", nullptr, 1},
    {Family::ContactorCommands, false, "ContactorActionClose", "Close command", nullptr, 2},
    {Family::ContactorCommands, false, "ContactorActionOpenClose", "Open + close command", nullptr, 3},
    {Family::ContactorCommands, false, "ContactorActionCloseOpen", "Close + open command", nullptr, 4},
    {Family::MeasureEvent, false, "MeasureEvent", "Event", "Event 1", 1},
    {Family::Events, false, "BreakerOpen", "Open", "Opened", 20},
    {Family::Events, false, "BreakerClosed", "Closed", "Closed", 21},
    {Family::Events, false, "BreakerTripped", "Tripped", "Tripped", 22},
    {Family::Events, false, "ProtPAlarmOverload", "Overload prealarm", "pAlarm OvLoad", 23},
    {Family::Events, false, "ProtAlarmOverload", "Overload alarm", "Alarm OvLoad", 24},
    {Family::Events, false, "ProtAlarmOvertemp", "Over temperature", "Alarm OvTemp", 25},
    {Family::Events, false, "ProtTrippedOverload", "Tripped overload", "Tripped OvLoad", 26},
    {Family::Events, false, "ProtTrippedShortCircuit", "Tripped short-circuit", "Tripped ShCi", 27},
    {Family::Events, false, "ProtTrippedDeviceProt", "Tripped device protection", "Tripped DevPr", 28},
    {Family::Events, false, "ProtTrippedEarthFault", "Tripped earth fault", "Tripped EaFlt", 29},
    {Family::Events, false, "ProtTrippedOvertemp", "Tripped over temperature", "Tripped OvTemp", 30},
    {Family::EarthLeakage, false, "ProtPAlarmEarthLeakage", "Earth leakage prealarm", "pAlarm EaLk", 31},
    {Family::EarthLeakage, false, "ProtAlarmEarthLeakage", "Earth leakage alarm", "Alarm EaLk", 32},
    {Family::EarthLeakage, false, "ProtTrippedEarthLeakage", "Tripped earth leakage", "Tripped EaLk", 33},
};

// The list of the family's entities the module offers; accept decides on each row.
template <typename Accept>
void AddFamily(const TModule* module, ui::StringComboBox* combo, Family family, Accept accept)
{
    // Rows are scanned in table order, so the combo lists a family's entities in the order of
    // kEntities.
    for (const EntityRow& row : kEntities) {
        if (row.family != family || !accept(row))
            continue;
        // A setting-based row shows whatever the module's setting holds, which may be an empty
        // text.
        const QString text = row.fromSetting ? module->GetSetting(QString::fromLatin1(row.key))
                                             : LinkText(row.key, row.english);
        // A missing carrier variable or a command row gives register address 0, and then a trigger
        // code of 0 on save.
        const TVariable* carrier = row.variable ? module->FindVariable(QString::fromLatin1(row.variable)) : nullptr;
        const uint32_t registerAddress = carrier ? RegisterAddressOf(carrier->Spec->Register) : 0;
        // The item object is the packed word, not a pointer. For example, register address 0x0123
        // with code 2 gives 0x01230002; EntityWord and FormShow read it back by casting.
        combo->AddItem(text, reinterpret_cast<const void*>(uintptr_t(registerAddress << 16 | row.code)));
    }
}

uint32_t EntityWord(const ui::StringComboBox* combo)
{
    // No selection gives word 0, which is entity 0 and trigger code 0.
    const int index = combo->ItemIndex();
    return index >= 0 ? uint32_t(reinterpret_cast<uintptr_t>(combo->ItemObject(index))) : 0;
}

// Low 16 bits: the entity code matched against TriggerEntity and ActionEntity.
uint32_t EntityCode(const ui::StringComboBox* combo) { return EntityWord(combo) & 0xFFFF; }

TModule* ChosenModule(const ui::StringComboBox* combo)
{
    const int index = combo->ItemIndex();
    // Index -1 gives null. A row that holds no module also yields null, and ModuleComboBoxesChange
    // rejects such a row.
    return index >= 0 ? combo->Object<TModule>(index) : nullptr;
}

// ---- measures

struct MeasureRow {
    // Both the suffix of the UI text key "Measure<name>" and the name of the module variable that
    // carries the measure.
    const char* name;
    const char* unit;
    // True for a below-threshold event, shown with a down arrow and written as bit 4 of "Options
    // Ev1".
    bool below;
    // Measures of one group share a threshold in the module; UpdateConflictIndicator compares
    // groups.
    int group;
};

// 27 rows for modules that are not two-pole. The combo index equals the row index, which LoadTexts
// relies on when it retitles the items.
constexpr MeasureRow kMeasures4P[] = {
    {"V1", "V", false, 0},  {"V2", "V", false, 0},   {"V3", "V", false, 0},   {"V1", "V", true, 0},
    {"V2", "V", true, 0},   {"V3", "V", true, 0},    {"U12", "V", false, 0},  {"U31", "V", false, 0},
    {"U23", "V", false, 0}, {"U12", "V", true, 0},   {"U31", "V", true, 0},   {"U23", "V", true, 0},
    {"I1", "A", false, 1},  {"I2", "A", false, 1},   {"I3", "A", false, 1},   {"IN", "A", false, 1},
    {"P", "kW", false, 2},  {"P1", "kW", false, 2},  {"P2", "kW", false, 2},  {"P3", "kW", false, 2},
    {"S", "kVA", false, 3}, {"S1", "kVA", false, 3}, {"S2", "kVA", false, 3}, {"S3", "kVA", false, 3},
    {"f", "Hz", false, 4},  {"f", "Hz", true, 4},    {"PF", "", true, 5},
};
// 8 rows for two-pole modules, chosen in ShowMeasureEvent.
constexpr MeasureRow kMeasures2P[] = {
    {"V1", "V", false, 0}, {"V1", "V", true, 0}, {"I1", "A", false, 1}, {"P", "kW", false, 2},
    {"S", "kVA", false, 3}, {"f", "Hz", false, 4}, {"f", "Hz", true, 4}, {"PF", "", true, 5},
};

// The returned vectors own the specs. The measure combos store raw pointers into them, and
// MsMeasureComboBoxChange later writes each chosen spec's Minimum and Maximum.
template <std::size_t N>
std::vector<std::unique_ptr<TMeasureSpec>> MakeMeasures(const MeasureRow (&rows)[N])
{
    std::vector<std::unique_ptr<TMeasureSpec>> specs;
    for (const MeasureRow& row : rows) {
        auto spec = std::make_unique<TMeasureSpec>();
        spec->Name = QString::fromLatin1(row.name);
        spec->Unit = QString::fromLatin1(row.unit);
        spec->Below = row.below;
        spec->Group = row.group;
        specs.push_back(std::move(spec));
    }
    return specs;
}

QString MeasureItemText(const TMeasureSpec& spec)
{
    // "V1" with Below set gives the key "MeasureV1" and the text "V1 ↓"; an above event gets "↑".
    return UiText(kSection, QStringLiteral("Measure") + spec.Name, spec.Name)
           + (spec.Below ? QStringLiteral(" \u2193") : QStringLiteral(" \u2191"));
}

// The number in the user's format; nullopt for a text that is none.
// The threshold box's number in the user's locale; nullopt for a text that is no number.
std::optional<double> ThresholdOf(const QString& text)
{
    // The parse uses ui::ParseNumber; on failure the 0 is discarded and nullopt returned.
    double value = 0;
    return ui::ParseNumber(text, &value) ? std::optional<double>(value) : std::nullopt;
}

// Spin box values are single precision in the module's design; they go out as doubles.
double SpinValue(const ui::RealSpinBox* box) { return double(float(box->Value())); }

// Command entity 1-4: per side (Open, Close) a negative value frees the map position, any other gives it the trigger
// map code, and its absolute value is the automation value.
constexpr std::array<std::array<int, 2>, 4> kCommandTable = {{{1, -1}, {-1, 1}, {1, 0}, {0, 1}}};

// Calls a handler only on the clicks that end over the widget.
class ClickFilter : public QObject {
public:
    // Parented to the target, so the filter is destroyed with it; no other owner is needed.
    ClickFilter(QWidget* target, std::function<void()> onClick) : QObject(target), m_onClick(std::move(onClick))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every release on the watched widget is consumed, inside or outside it; all other events
        // go to the default handling.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* widget = static_cast<QWidget*>(watched);
            // The release position is in widget coordinates, so a press dragged off the widget
            // before release does nothing.
            if (widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                m_onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// ---- layout

constexpr int kLabelWidth = 200;
// Labels sit at x 0 and are 200 wide; fields start 10 px to their right.
constexpr int kFieldLeft = 210;
// Rows are 34 tall; MakeCommandControls spaces them 40 apart.
constexpr int kRowHeight = 34;

QLabel* RowLabel(QWidget* parent, const QString& name, int y)
{
    // A label with no style, one row tall, spanning the label column.
    return MakeLabel(parent, name, QString(), {0, y, kLabelWidth, kRowHeight});
}

ui::RealSpinBox* MakeSpinBox(QWidget* parent, const QString& name, const QRect& place, double max, double step,
                             double initial)
{
    // One decimal, range 0 to max, with the given step and start value.
    auto* box = MakeControl<ui::RealSpinBox>(parent, name, QString(), place);
    box->SetDecimals(1);
    box->SetRange(0, max);
    box->SetStep(step);
    box->SetValue(initial);
    return box;
}

// Two radio buttons of one group: ON/N.O. first, OFF/N.C. second.
std::pair<ui::RadioButton*, ui::RadioButton*> MakeRadioPair(QWidget* parent, const QString& group,
                                                            const QString& first, const QString& second, int y)
{
    // Both buttons get the same group name, so checking one unchecks the other; the second sits 95
    // px right of the first.
    auto* a = new ui::RadioButton(group, parent);
    PlaceControl(a, first, QString(), {kFieldLeft, y, 85, kRowHeight});
    auto* b = new ui::RadioButton(group, parent);
    PlaceControl(b, second, QString(), {kFieldLeft + 95, y, 85, kRowHeight});
    return {a, b};
}

ui::StringComboBox* MakeActivationComboBox(QWidget* parent, const QString& name, int y)
{
    auto* combo = MakeControl<ui::StringComboBox>(parent, name, QStringLiteral("ComboBoxStyle"),
                                                  {kFieldLeft, y, 180, kRowHeight});
    // Two empty items, titled Impulsive and Maintained by ApplyCommandTexts. Their indices match
    // bits 1 and 2 of an options value, as in (value >> 1) & 3.
    combo->AddItem(QString());
    combo->AddItem(QString());
    return combo;
}

// The five controls of a command under prefix (and the interlock row of outputs between state and activation).
TCommandControls MakeCommandControls(QWidget* parent, const QString& prefix, bool interlockRow)
{
    TCommandControls c;
    const auto name = [&](const char* rest) { return prefix + QString::fromLatin1(rest); };
    // Rows start at y 0, 40, 80 and 120. With interlockRow the activation, time and delay rows
    // move to 80, 120 and 160, leaving y 40 for the interlock controls the constructor adds.
    int y = 0;
    c.NormalStateLabel = RowLabel(parent, name("NormalStateLabel"), y);
    std::tie(c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton) =
        MakeRadioPair(parent, name("NormalState"), name("NormalStateOpenRadioButton"),
                      name("NormalStateClosedRadioButton"), y);
    y += 40;
    if (interlockRow)
        y += 40;
    c.ActivationLabel = RowLabel(parent, name("ActivationLabel"), y);
    c.ActivationComboBox = MakeActivationComboBox(parent, name("ActivationComboBox"), y);
    y += 40;
    c.ActivationTimeLabel = RowLabel(parent, name("ActivationTimeLabel"), y);
    c.ActivationTimeSpinBox =
        MakeSpinBox(parent, name("ActivationTimeSpinBox"), {kFieldLeft, y, 120, kRowHeight}, 6000, 0.1, 0);
    y += 40;
    c.DelayLabel = RowLabel(parent, name("DelayLabel"), y);
    c.DelaySpinBox = MakeSpinBox(parent, name("DelaySpinBox"), {kFieldLeft, y, 120, kRowHeight}, 6000, 0.1, 0);
    return c;
}

// The texts of a command's controls under a section's keys of one prefix ("Breaker", "Contactor", "Output").
void ApplyCommandTexts(const TCommandControls& c, const char* prefix)
{
    // The key is prefix followed by key: "Breaker" with "NormalState" looks up
    // "BreakerNormalState".
    const auto text = [prefix](const char* key, const char* english) {
        return UiText(kSection, QString::fromLatin1(prefix) + QString::fromLatin1(key), QString::fromLatin1(english));
    };
    c.NormalStateLabel->setText(text("NormalState", "Normal state :"));
    c.NormalStateOpenRadioButton->setText(text("NormalStateNO", "N.O."));
    c.NormalStateClosedRadioButton->setText(text("NormalStateNC", "N.C."));
    c.ActivationLabel->setText(text("Activation", "Activation :"));
    c.ActivationComboBox->SetItemText(0, text("ActivationImpulsive", "Impulsive"));
    c.ActivationComboBox->SetItemText(1, text("ActivationMaintained", "Maintained"));
    c.ActivationTimeLabel->setText(text("Time", "Activation time [s] :"));
    c.DelayLabel->setText(text("Delay", "Delay [s] :"));
}

void CopyCommandTexts(const TCommandControls& from, const TCommandControls& to)
{
    // Copies what is currently displayed, so the source must already hold its texts; LoadTexts
    // runs ApplyCommandTexts(Bc) first.
    to.NormalStateLabel->setText(from.NormalStateLabel->text());
    to.NormalStateOpenRadioButton->setText(from.NormalStateOpenRadioButton->text());
    to.NormalStateClosedRadioButton->setText(from.NormalStateClosedRadioButton->text());
    to.ActivationLabel->setText(from.ActivationLabel->text());
    to.ActivationComboBox->SetItemText(0, from.ActivationComboBox->itemText(0));
    to.ActivationComboBox->SetItemText(1, from.ActivationComboBox->itemText(1));
    to.ActivationTimeLabel->setText(from.ActivationTimeLabel->text());
    to.DelayLabel->setText(from.DelayLabel->text());
}

} // namespace

// ---- the page

TLinkConfigForm::TLinkConfigForm(TMainForm& mainForm)
    : TPage(mainForm, kLinkConfigFormName, QStringLiteral("RootSystemConfigStyle"))
{
    // All controls below are placed on vgScene, the page's scene widget, with absolute
    // coordinates.
    CreateHintLine();
    QWidget* page = vgScene;
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    const QString title = QStringLiteral("LabelMenuTitleStyle");
    const QString comboStyle = QStringLiteral("ComboBoxStyle");
    // Its switch is drawn 40 px wide and its border beside: the light boxes are 44 wide.
    const QString lightStyle = QStringLiteral("CheckBoxPhysicalButtonStyle");

    // The trigger column.
    TriggerTitleLabel = MakeLabel(page, QStringLiteral("TriggerTitleLabel"), title, {30, 52, 400, 30});
    // Trigger column: title at y 52, module row at 88, entity row at 128, and the settings and
    // alarm layouts from y 172.
    TriggerModuleTitleLabel = MakeLabel(page, QStringLiteral("TriggerModuleTitleLabel"), QString(), {30, 88, 90, 34});
    TriggerModuleComboBox = MakeControl<ui::StringComboBox>(page, QStringLiteral("TriggerModuleComboBox"),
                                                            comboStyle, {120, 88, 260, 34});
    // The drop-down list uses its own style with 26 px rows.
    TriggerModuleComboBox->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
    TriggerModuleLightCheckBox = MakeControl<ui::CommandCheckBox>(page, QStringLiteral("TriggerModuleLightCheckBox"),
                                                                  lightStyle, {386, 88, 44, 34});
    TriggerEntityTitleLabel = MakeLabel(page, QStringLiteral("TriggerEntityTitleLabel"), QString(), {30, 128, 90, 34});
    TriggerEntityComboBox = MakeControl<ui::StringComboBox>(page, QStringLiteral("TriggerEntityComboBox"), comboStyle,
                                                            {120, 128, 310, 34});
    TriggerLayout = MakeControl<ui::Layout>(page, QStringLiteral("TriggerLayout"), QString(), {30, 172, 400, 384});
    TriggerSettingsLayout = MakeControl<ui::Layout>(TriggerLayout, QStringLiteral("TriggerSettingsLayout"), QString(),
                                                    {0, 0, 400, 186});
    SettingsTitleLabel = MakeLabel(TriggerSettingsLayout, QStringLiteral("SettingsTitleLabel"), title, {0, 0, 400, 26});
    TriggerSettingsTabControl = MakeControl<ui::TabControl>(TriggerSettingsLayout,
                                                            QStringLiteral("TriggerSettingsTabControl"), QString(),
                                                            {0, 30, 400, 156});
    GenericInputTriggerTabItem = TriggerSettingsTabControl->AddTab(
        QStringLiteral("GenericInputTriggerTabItem"), QString(), QStringLiteral("GenericInputTriggerLayout"), hidden);
    QWidget* gi = GenericInputTriggerTabItem->ItemLayout();
    GiTriggerActiveStateLabel = MakeLabel(gi, QStringLiteral("GiTriggerActiveStateLabel"), QString(),
                                          {0, 0, kLabelWidth, 20});
    std::tie(GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton) =
        MakeRadioPair(gi, QStringLiteral("GiTriggerActiveState"), QStringLiteral("GiTriggerActiveStateOnRadioButton"),
                      QStringLiteral("GiTriggerActiveStateOffRadioButton"), 0);
    // The active-state buttons are shrunk to 20 px tall to match the 20 px label above them.
    GiTriggerActiveStateOnRadioButton->resize(85, 20);
    GiTriggerActiveStateOffRadioButton->resize(85, 20);

    MeasureTabItem = TriggerSettingsTabControl->AddTab(QStringLiteral("MeasureTabItem"), QString(),
                                                       QStringLiteral("MeasureLayout"), hidden);
    QWidget* ms = MeasureTabItem->ItemLayout();
    MsMeasureLabel = RowLabel(ms, QStringLiteral("MsMeasureLabel"), 0);
    // The 4P and 2P measure combos share one rectangle and only one is visible at a time.
    // MeasureComboBox picks whichever is not hidden, and the 4P one starts shown.
    MsMeasure4PComboBox = MakeControl<ui::StringComboBox>(ms, QStringLiteral("MsMeasure4PComboBox"), comboStyle,
                                                          {kFieldLeft, 0, 190, kRowHeight});
    MsMeasure2PComboBox = MakeControl<ui::StringComboBox>(ms, QStringLiteral("MsMeasure2PComboBox"), comboStyle,
                                                          {kFieldLeft, 0, 190, kRowHeight});
    MsMeasure2PComboBox->hide();
    MsThresholdLabel = RowLabel(ms, QStringLiteral("MsThresholdLabel"), 40);
    MsThresholdTextBox = MakeControl<ui::TextBox>(ms, QStringLiteral("MsThresholdTextBox"), QString(),
                                                  {kFieldLeft, 40, 120, kRowHeight});
    MsThresholdTextBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The box holds at most 11 characters; FormCreate limits which characters can be typed.
    MsThresholdTextBox->setMaxLength(11);
    // Hidden until UpdateConflictIndicator finds a shared threshold; clicking it toggles the
    // callout.
    MsThreasholdConflictPanel = MakeControl<ui::Panel>(ms, QStringLiteral("MsThreasholdConflictPanel"),
                                                       QStringLiteral("IconBrokenLink"), {340, 44, 26, 26});
    MsThreasholdConflictPanel->setCursor(Qt::PointingHandCursor);
    MsThreasholdConflictPanel->hide();
    new ClickFilter(MsThreasholdConflictPanel, [this] { MsThreasholdConflictPanelClick(); });
    MsHysteresisLabel = RowLabel(ms, QStringLiteral("MsHysteresisLabel"), 80);
    // Hysteresis from 0 to 100 in 0.1 steps, starting at 5; the delay below goes from 0 to 30000
    // in steps of 1, starting at 1.
    MsHysteresisSpinBox = MakeSpinBox(ms, QStringLiteral("MsHysteresisSpinBox"), {kFieldLeft, 80, 120, kRowHeight},
                                      100, 0.1, 5);
    MsDelayLabel = RowLabel(ms, QStringLiteral("MsDelayLabel"), 118);
    MsDelaySpinBox = MakeSpinBox(ms, QStringLiteral("MsDelaySpinBox"), {kFieldLeft, 118, 120, kRowHeight}, 30000, 1, 1);

    // Starts right under the 186 px settings layout; TriggerSettingsTabControlChange moves it when
    // the settings height changes.
    TriggerAlarmLayout = MakeControl<ui::Layout>(TriggerLayout, QStringLiteral("TriggerAlarmLayout"), QString(),
                                                 {0, 186, 400, 194});
    AlarmTitleLabel = MakeLabel(TriggerAlarmLayout, QStringLiteral("AlarmTitleLabel"), title, {0, 0, 400, 26});
    AlarmGenerateLabel = RowLabel(TriggerAlarmLayout, QStringLiteral("AlarmGenerateLabel"), 30);
    AlarmCheckBox = MakeControl<ui::CheckBox>(TriggerAlarmLayout, QStringLiteral("AlarmCheckBox"), QString(),
                                              {kFieldLeft, 30, 34, kRowHeight});
    // The buddy lets the label's mnemonic focus the check box.
    AlarmGenerateLabel->setBuddy(AlarmCheckBox);
    AlarmMessageLabel = RowLabel(TriggerAlarmLayout, QStringLiteral("AlarmMessageLabel"), 70);
    AlarmMessageTextBox = MakeControl<ui::TextBox>(TriggerAlarmLayout, QStringLiteral("AlarmMessageTextBox"),
                                                   QString(), {kFieldLeft, 70, 190, kRowHeight});
    AlarmTabControl = MakeControl<ui::TabControl>(TriggerAlarmLayout, QStringLiteral("AlarmTabControl"), QString(),
                                                  {0, 110, 400, 84});
    GenericInputAlarmTabItem = AlarmTabControl->AddTab(QStringLiteral("GenericInputAlarmTabItem"), QString(),
                                                       QStringLiteral("GenericInputAlarmLayout"), hidden);
    QWidget* ga = GenericInputAlarmTabItem->ItemLayout();
    GiAlarmStateLabel = RowLabel(ga, QStringLiteral("GiAlarmStateLabel"), 0);
    std::tie(GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton) =
        MakeRadioPair(ga, QStringLiteral("GiAlarmState"), QStringLiteral("GiAlarmStateOnRadioButton"),
                      QStringLiteral("GiAlarmStateOffRadioButton"), 0);
    GiAlarmTimeLabel = RowLabel(ga, QStringLiteral("GiAlarmTimeLabel"), 40);
    // Alarm activation time from 0 to 6000 in 0.1 steps, starting at 1.
    GiAlarmTimeSpinBox = MakeSpinBox(ga, QStringLiteral("GiAlarmTimeSpinBox"), {kFieldLeft, 40, 120, kRowHeight}, 6000,
                                     0.1, 1);

    // The action column.
    ActionTitleLabel = MakeLabel(page, QStringLiteral("ActionTitleLabel"), title, {460, 52, 400, 30});
    // Action column, mirrored 430 px to the right of the trigger column.
    ActionModuleTitleLabel = MakeLabel(page, QStringLiteral("ActionModuleTitleLabel"), QString(), {460, 88, 90, 34});
    ActionModuleComboBox = MakeControl<ui::StringComboBox>(page, QStringLiteral("ActionModuleComboBox"), comboStyle,
                                                           {550, 88, 260, 34});
    ActionModuleComboBox->SetDropDown(QStringLiteral("ComboListboxStyle"), 26);
    ActionModuleLightCheckBox = MakeControl<ui::CommandCheckBox>(page, QStringLiteral("ActionModuleLightCheckBox"),
                                                                 lightStyle, {816, 88, 44, 34});
    ActionEntityTitleLabel = MakeLabel(page, QStringLiteral("ActionEntityTitleLabel"), QString(), {460, 128, 90, 34});
    ActionEntityComboBox = MakeControl<ui::StringComboBox>(page, QStringLiteral("ActionEntityComboBox"), comboStyle,
                                                           {550, 128, 310, 34});
    // Covers the same rectangle as the action entity combo and starts hidden;
    // ModuleComboBoxesChange and FormShow show the combo and hide this label.
    NoActionModuleHintLabel = MakeLabel(page, QStringLiteral("NoActionModuleHintLabel"), QString(),
                                        {550, 128, 310, 40});
    NoActionModuleHintLabel->setWordWrap(true);
    NoActionModuleHintLabel->hide();
    ActionSettingsTitleLabel = MakeLabel(page, QStringLiteral("ActionSettingsTitleLabel"), title, {460, 172, 400, 26});
    ActionSettingsTabControl = MakeControl<ui::TabControl>(page, QStringLiteral("ActionSettingsTabControl"), QString(),
                                                           {460, 202, 400, 340});
    // Adds one tab to the action settings control. The tab index constants used in
    // EntityComboBoxesChange, such as GenericCommandTab and BreakerCommandTab, select among these
    // tabs.
    const auto addAction = [&](const char* item, const char* layout, const QString& style) {
        return ActionSettingsTabControl->AddTab(QString::fromLatin1(item), QString(), QString::fromLatin1(layout),
                                                style);
    };
    GenericInputActionTabItem = addAction("GenericInputActionTabItem", "GenericInputActionLayout", hidden);
    QWidget* gia = GenericInputActionTabItem->ItemLayout();
    GiActionActiveStateLabel = RowLabel(gia, QStringLiteral("GiActionActiveStateLabel"), 0);
    std::tie(GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton) =
        MakeRadioPair(gia, QStringLiteral("GiActionActiveState"), QStringLiteral("GiActionActiveStateOnRadioButton"),
                      QStringLiteral("GiActionActiveStateOffRadioButton"), 0);
    ContactorCommandStateTabItem = addAction("ContactorCommandStateTabItem", "ContactorCommandStateLayout", hidden);
    Ccs = MakeCommandControls(ContactorCommandStateTabItem->ItemLayout(), QStringLiteral("Ccs"), false);
    BreakerCommandTabItem = addAction("BreakerCommandTabItem", "BreakerCommandLayout", hidden);
    Bc = MakeCommandControls(BreakerCommandTabItem->ItemLayout(), QStringLiteral("Bc"), false);
    BreakerCommand2TabItem = addAction("BreakerCommand2TabItem", "BreakerCommand2Layout", hidden);
    BreakerCommand2TabControl = MakeControl<ui::TabControl>(BreakerCommand2TabItem->ItemLayout(),
                                                            QStringLiteral("BreakerCommand2TabControl"), QString(),
                                                            {0, 0, 400, 200});
    const QString opaque = QStringLiteral("TabItemOpaqueStyle");
    BcOpenTabItem = BreakerCommand2TabControl->AddTab(QStringLiteral("BcOpenTabItem"), QString(),
                                                      QStringLiteral("BcOpenLayout"), opaque);
    BcCloseTabItem = BreakerCommand2TabControl->AddTab(QStringLiteral("BcCloseTabItem"), QString(),
                                                       QStringLiteral("BcCloseLayout"), opaque);
    BcO = MakeCommandControls(BcOpenTabItem->ItemLayout(), QStringLiteral("BcO"), false);
    BcC = MakeCommandControls(BcCloseTabItem->ItemLayout(), QStringLiteral("BcC"), false);
    // The open and close sub-tabs show their controls 8 px lower than the single breaker tab does.
    for (const TCommandControls* c : {&BcO, &BcC})
        for (QWidget* w : std::initializer_list<QWidget*>{c->NormalStateLabel, c->NormalStateOpenRadioButton,
                                                           c->NormalStateClosedRadioButton, c->ActivationLabel,
                                                           c->ActivationComboBox, c->ActivationTimeLabel,
                                                           c->ActivationTimeSpinBox, c->DelayLabel, c->DelaySpinBox})
            w->move(w->x(), w->y() + 8);
    GenericCommandTabItem = addAction("GenericCommandTabItem", "GenericCommandLayout", hidden);
    QWidget* gc = GenericCommandTabItem->ItemLayout();
    // Only the output command controls leave the interlock row free.
    Gc = MakeCommandControls(gc, QStringLiteral("Gc"), true);
    GcInterlockedLabel = RowLabel(gc, QStringLiteral("GcInterlockedLabel"), 40);
    GcInterlockedCheckBox = MakeControl<ui::CheckBox>(gc, QStringLiteral("GcInterlockedCheckBox"), QString(),
                                                      {kFieldLeft, 40, 34, kRowHeight});
    GcInterlockedLabel->setBuddy(GcInterlockedCheckBox);

    // The bottom row and the call-out of the threshold.
    TestButton = MakeButton(page, QStringLiteral("TestButton"), QString(), {460, 556, 125, 40});
    DeleteButton = MakeButton(page, QStringLiteral("DeleteButton"), QString(), {597, 556, 125, 40});
    SaveButton = MakeButton(page, QStringLiteral("SaveButton"), QString(), {735, 556, 125, 40});
    // The callout panel lives on the scene, so MsThreasholdConflictPanelClick can place it above
    // the conflict icon.
    CalloutPanel = MakeControl<ui::CalloutPanel>(page, QStringLiteral("CalloutPanel"), QString(), {0, 0, 300, 76});
    CalloutPanel->SetCalloutPosition(ui::CalloutPosition::Bottom);
    CalloutPanel->SetCallout(20, 10, -40);
    CalloutLabel = MakeLabel(CalloutPanel, QStringLiteral("CalloutLabel"), QStringLiteral("LabelCalloutStyle"),
                             {10, 6, 280, 54});
    CalloutLabel->setWordWrap(true);
    CalloutPanel->hide();

    // Handlers.
    for (ui::StringComboBox* combo : {TriggerModuleComboBox, ActionModuleComboBox})
        connect(combo, &ui::StringComboBox::Changed, this, [this, combo] { ModuleComboBoxesChange(combo); });
    for (ui::StringComboBox* combo : {TriggerEntityComboBox, ActionEntityComboBox})
        connect(combo, &ui::StringComboBox::Changed, this, [this, combo] { EntityComboBoxesChange(combo); });
    for (ui::CommandCheckBox* box : {TriggerModuleLightCheckBox, ActionModuleLightCheckBox})
        connect(box, &ui::CommandCheckBox::Clicked, this, [this, box] { ModuleLightCheckBoxesClick(box); });
    for (ui::StringComboBox* combo : {MsMeasure4PComboBox, MsMeasure2PComboBox})
        connect(combo, &ui::StringComboBox::Changed, this, [this] { MsMeasureComboBoxChange(); });
    connect(TriggerSettingsTabControl, &ui::TabControl::Changed, this, [this] { TriggerSettingsTabControlChange(); });
    connect(AlarmCheckBox, &ui::CheckBox::Changed, this, [this] { AlarmCheckBoxChange(); });
    // The output command's activation also enables or disables its time box; the contactor's only
    // marks an edit.
    connect(Gc.ActivationComboBox, &ui::StringComboBox::Changed, this,
            [this] { GcActivationComboBoxChange(); });
    connect(Ccs.ActivationComboBox, &ui::StringComboBox::Changed, this, [this] { EditControlsChange(); });
    connect(GcInterlockedCheckBox, &ui::CheckBox::Changed, this, [this] { EditControlsChange(); });
    // Every end of the user's editing brings the text into the limits, also a text the page itself had put there.
    connect(MsThresholdTextBox, &QLineEdit::textEdited, this, [this] { m_thresholdTyped = true; });
    // std::exchange clears the flag, so leaving the box without typing does not clamp or mark an
    // edit.
    connect(MsThresholdTextBox, &QLineEdit::editingFinished, this, [this] {
        if (std::exchange(m_thresholdTyped, false))
            MsThresholdChange();
    });
    for (ui::TextBox* box : {MsThresholdTextBox, AlarmMessageTextBox})
        connect(box, &ui::TextBox::ChangeTracking, this, [this] { EditControlsChange(); });
    // The breaker commands' normal state is shown, never edited.
    for (ui::RadioButton* radio : findChildren<ui::RadioButton*>())
        if (!radio->objectName().startsWith(QLatin1String("Bc")))
            connect(radio, &ui::RadioButton::Changed, this, [this] { EditControlsChange(); });
    // Both the tracking signal and the final change mark the page edited.
    for (ui::RealSpinBox* box : findChildren<ui::RealSpinBox*>()) {
        connect(box, &ui::RealSpinBox::Tracking, this, [this] { EditControlsChange(); });
        connect(box, &ui::RealSpinBox::Changed, this, [this] { EditControlsChange(); });
    }
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(TestButton, &QPushButton::clicked, this, [this] { TestButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
}

// Deletes the link only if it is an unsaved one that the page owns.
TLinkConfigForm::~TLinkConfigForm() { FreeOwnedLink(); }

void TLinkConfigForm::FormCreate()
{
    // Only digits, a minus sign and the user's decimal point can be typed; group separators are
    // excluded.
    const QChar separator = ui::UserLocale(QLocale::OmitGroupSeparator).decimalPoint().front();
    MsThresholdTextBox->SetFilterChar(QStringLiteral("-0123456789") + separator);
    // The spec vectors are rebuilt, and each combo is refilled with pointers into the new ones.
    m_measures4P = MakeMeasures(kMeasures4P);
    m_measures2P = MakeMeasures(kMeasures2P);
    const std::pair<ui::StringComboBox*, const std::vector<std::unique_ptr<TMeasureSpec>>*> lists[] = {
        {MsMeasure4PComboBox, &m_measures4P}, {MsMeasure2PComboBox, &m_measures2P}};
    for (const auto& [combo, specs] : lists) {
        combo->Clear();
        for (const auto& spec : *specs)
            combo->AddItem(MeasureItemText(*spec), spec.get());
        // The fill selected a first item; -1 leaves no measure chosen.
        combo->setCurrentIndex(-1);
    }
}

void TLinkConfigForm::LoadTexts()
{
    // Can run again when texts are reloaded, so every text is set here and none in the
    // constructor.
    TPage::LoadTexts();
    HeaderTitleLabel->setText(LinkText("HeaderTitle", "Push and link"));
    TriggerTitleLabel->setText(LinkText("TriggerTitle", "Trigger"));
    ActionTitleLabel->setText(LinkText("ActionTitle", "Action"));
    for (QLabel* label : {TriggerModuleTitleLabel, ActionModuleTitleLabel})
        label->setText(LinkText("ModuleTitle", "Module"));
    for (QLabel* label : {TriggerEntityTitleLabel, ActionEntityTitleLabel})
        label->setText(LinkText("EntityTitle", "Entity"));
    for (QLabel* label : {SettingsTitleLabel, ActionSettingsTitleLabel})
        label->setText(LinkText("SettingsTitle", "Settings"));
    AlarmTitleLabel->setText(LinkText("AlarmTitle", "Alarm"));
    NoActionModuleHintLabel->setText(
        LinkText("NoActionModuleHint", "No automation will be performed, only an alarm will be generated"));
    SaveButton->setText(LinkText("SaveButton", "Save"));
    DeleteButton->setText(LinkText("DeleteButton", "Delete"));
    TestButton->setText(LinkText("TestButton", "Test"));

    // Trigger settings.
    for (QLabel* label : {GiTriggerActiveStateLabel, GiActionActiveStateLabel})
        label->setText(LinkText("InputActiveState", "Active state :"));
    for (ui::RadioButton* radio : {GiTriggerActiveStateOnRadioButton, GiActionActiveStateOnRadioButton})
        radio->setText(LinkText("InputActiveStateOn", "ON"));
    for (ui::RadioButton* radio : {GiTriggerActiveStateOffRadioButton, GiActionActiveStateOffRadioButton})
        radio->setText(LinkText("InputActiveStateOff", "OFF"));
    MsMeasureLabel->setText(LinkText("MeasureMeasure", "Measure :"));
    // Uses the currently chosen measure's spec, so a reload keeps the unit in the caption.
    MsThresholdLabel->setText(ThresholdCaption(m_thresholdSpec));
    CalloutLabel->setText(
        LinkText("MeasureConflict", "Threshold value is common to all events related to homogeneous measures"));
    MsHysteresisLabel->setText(LinkText("MeasureHysteresis", "Hysteresis [%] :"));
    MsDelayLabel->setText(LinkText("MeasureDelay", "Delay [s] :"));
    const std::pair<ui::StringComboBox*, const std::vector<std::unique_ptr<TMeasureSpec>>*> lists[] = {
        {MsMeasure4PComboBox, &m_measures4P}, {MsMeasure2PComboBox, &m_measures2P}};
    // Items are retitled by index, which matches the spec order given by FormCreate; the loop is
    // bounded by both counts.
    for (const auto& [combo, specs] : lists)
        for (int i = 0; i < combo->count() && i < int(specs->size()); ++i)
            combo->SetItemText(i, MeasureItemText(*(*specs)[size_t(i)]));

    // Alarm.
    AlarmGenerateLabel->setText(LinkText("AlarmGenerate", "Generate alarm :"));
    AlarmMessageLabel->setText(LinkText("AlarmMessage", "Message :"));
    GiAlarmStateLabel->setText(LinkText("InputAlarmState", "Alarm state :"));
    GiAlarmStateOnRadioButton->setText(LinkText("InputAlarmStateOn", "ON"));
    GiAlarmStateOffRadioButton->setText(LinkText("InputAlarmStateOff", "OFF"));
    GiAlarmTimeLabel->setText(LinkText("InputAlarmTime", "Time for alarm activation [s] :"));

    // Action settings; the open and close sub-tabs repeat the breaker command tab's texts.
    ApplyCommandTexts(Gc, "Output");
    GcInterlockedLabel->setText(LinkText("OutputInterlocked", "Interlocked outputs :"));
    ApplyCommandTexts(Bc, "Breaker");
    BreakerCommand2TabControl->SetItemText(0, LinkText("BreakerOpen", "Open"));
    BreakerCommand2TabControl->SetItemText(1, LinkText("BreakerClose", "Close"));
    CopyCommandTexts(Bc, BcO);
    CopyCommandTexts(Bc, BcC);
    ApplyCommandTexts(Ccs, "Contactor");
}

// Must be called before the page is shown. A null link makes a new record that the page owns until
// SaveButtonClick hands it to ModuleSets.
void TLinkConfigForm::Edit(TModulesLink* link, bool online)
{
    FreeOwnedLink();
    FOwnsLink = FNewLink = link == nullptr;
    FLink = link ? link : new TModulesLink();
    // The previous trigger entity and alarm state let WriteLinkSettings clear the alarm bit of the
    // entity the link used before.
    FOldTriggerEntity = FLink->TriggerEntity;
    FOldActionEntity = FLink->ActionEntity;
    FOldAlarm = FLink->Alarm != 0;
    FOnline = online;
    OnlineButton->setVisible(online);
    // OfflineEditing is the opposite of online.
    OfflineEditing = !online;
    if (online) {
        // Every module's configuration is read once more, so the settings shown are the field's.
        ModuleSets.SetPolling(nullptr, kConfigurationPolling);
        // RestartLoop calls VariablesLoop with different arguments.
        ModuleSets.VariablesLoop(true, 1, 1, global::Preferences.comPort);
    }
}

void TLinkConfigForm::FreeOwnedLink()
{
    // Runs only while the page owns the record; clearing the flag first makes repeated calls
    // harmless.
    if (!std::exchange(FOwnsLink, false))
        return;
    delete FLink;
    FLink = nullptr;
}

void TLinkConfigForm::FormShow()
{
    // While m_showing is set, the handlers leave the Save button alone, and ModuleComboBoxesChange
    // accepts rows without a module.
    m_showing = true;
    // -1 is the accepted index that ModuleComboBoxesChange restores when it rejects the first
    // choice.
    FTriggerModuleIndex = FActionModuleIndex = -1;
    for (QWidget* w : std::initializer_list<QWidget*>{TriggerModuleLightCheckBox, ActionModuleLightCheckBox,
                                                      TriggerEntityComboBox, ActionEntityComboBox})
        w->setEnabled(false);
    TriggerModuleLightCheckBox->setChecked(false);
    ActionModuleLightCheckBox->setChecked(false);
    ActionEntityComboBox->show();
    NoActionModuleHintLabel->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{TriggerSettingsLayout, ActionSettingsTitleLabel,
                                                      ActionSettingsTabControl, TriggerAlarmLayout, CalloutPanel})
        w->hide();
    SetHintText(QString(), true);

    TriggerModuleComboBox->Clear();
    ActionModuleComboBox->Clear();
    {
        // The set list and each set's module list stay read-locked while the combos are filled.
        platform::ReadLockGuard system(ModuleSets.Lock);
        for (const TModuleSet* set : ModuleSets.Sets) {
            platform::ReadLockGuard modules(set->Lock);
            bool triggerHeaded = false;
            bool actionHeaded = false;
            for (TModule* module : set->Modules) {
                // Strict availability: a module already holding any valid link is left out, unless
                // it is this link's own trigger.
                if (module->CanTrigger(nullptr, false) && IsTriggerAvailable(module, true)) {
                    // A set's heading is added just before its first listed module, so a set with
                    // no eligible module gets no heading.
                    if (!std::exchange(triggerHeaded, true))
                        TriggerModuleComboBox->AddHeading(set->Name, true);
                    TriggerModuleComboBox->AddItem(module->GetName(), module);
                }
                if (module->CanBeTriggeredBy(nullptr, false) && IsActionAvailable(module)) {
                    if (!std::exchange(actionHeaded, true))
                        ActionModuleComboBox->AddHeading(set->Name, true);
                    ActionModuleComboBox->AddItem(module->GetName(), module);
                }
            }
        }
    }
    // Filling chose the first entry on its own: nothing is chosen until the page says so.
    TriggerModuleComboBox->setCurrentIndex(-1);
    ActionModuleComboBox->setCurrentIndex(-1);

    if (!FNewLink) {
        // An existing link selects its own modules, and the change handlers fill the entity lists.
        TriggerModuleComboBox->SetItemIndex(TriggerModuleComboBox->findData(
            QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(FLink->Trigger))));
        // An invalid link selects action row 0, which SaveButtonClick treats as "no action
        // module".
        ActionModuleComboBox->SetItemIndex(
            FLink->Valid ? ActionModuleComboBox->findData(
                               QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(FLink->Action)))
                         : 0);
        const std::pair<ui::StringComboBox*, uint32_t> entities[] = {{TriggerEntityComboBox, FLink->TriggerEntity},
                                                                     {ActionEntityComboBox, FLink->ActionEntity}};
        // Each entity is found by its low 16 bits; the first matching row is selected and the rest
        // are not searched.
        for (const auto& [combo, entity] : entities)
            for (int i = 0; i < combo->count(); ++i)
                if ((uint32_t(reinterpret_cast<uintptr_t>(combo->ItemObject(i))) & 0xFFFF) == entity) {
                    combo->SetItemIndex(i);
                    break;
                }
    }

    // Only a new link can change its modules; an existing link's trigger and action stay fixed.
    TriggerModuleComboBox->setEnabled(FNewLink);
    ActionModuleComboBox->setEnabled(FNewLink);
    if (FNewLink) {
        TriggerEntityComboBox->Clear();
        ActionEntityComboBox->Clear();
    }
    DeleteButton->setEnabled(!FNewLink);
    // Test needs a saved, valid link and an online session.
    TestButton->setEnabled(DeleteButton->isEnabled() && FOnline && FLink->Valid);
    SaveButton->setEnabled(false);
    // The selections above went through the change handlers, which set FEdited; it is reset here
    // so the page starts unedited.
    FEdited = false;
    m_showing = false;
}

void TLinkConfigForm::FormHide()
{
    CalloutPanel->hide();
    // An unsaved new link is deleted when the page is left.
    FreeOwnedLink();
}

void TLinkConfigForm::StopLoop() { StopVariablesLoop(); }

void TLinkConfigForm::RestartLoop() { ModuleSets.VariablesLoop(true, 1, 0, global::Preferences.comPort); }

void TLinkConfigForm::BackButtonClick()
{
    // CanLeavePage asks for confirmation only when there are unsaved edits.
    if (CanLeavePage())
        LeaveToLinksPage();
}

void TLinkConfigForm::HomeButtonClick()
{
    if (!CanLeavePage())
        return;
    // The loop runs only in an online session, where Edit started it.
    if (FOnline)
        StopLoop();
    MainForm().ShowMainMenu();
}

// ---- availability

bool TLinkConfigForm::IsTriggerAvailable(const TModule* module, bool strict) const
{
    // The link's own trigger is always available, so an existing link can be reopened.
    if (FLink && module == FLink->Trigger)
        return true;
    if (!module)
        return false;
    const int32_t type = module->ModelType();
    // Model type 22 allows 3 alarming links, the measure types listed here 10, and any other type
    // 1. A type-22 module with 3 links that have Alarm set is unavailable; in strict mode, one
    // valid link is enough to exclude any module.
    const int capacity = type == 22 ? 3 : (type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54)) ? 10 : 1;
    int alarms = 0;
    int valid = 0;
    for (const TModulesLink* link : module->Links) {
        alarms += link->Alarm ? 1 : 0;
        valid += link->Valid ? 1 : 0;
    }
    return alarms < capacity && !(strict && valid != 0);
}

bool TLinkConfigForm::IsActionAvailable(const TModule* module) const
{
    // An action module is available only while none of its links is valid, unless it is this
    // link's own action.
    if (FLink && module == FLink->Action)
        return true;
    return std::none_of(module->Links.begin(), module->Links.end(),
                        [](const TModulesLink* link) { return link->Valid != 0; });
}

bool TLinkConfigForm::IsEntityAvailable(const TModule* module, uint32_t entity, bool strict) const
{
    // The entity this link already uses as its trigger stays available, so it stays listed.
    if (FLink && entity == FLink->TriggerEntity)
        return true;
    // In strict mode only valid links block an entity; otherwise any link on it does.
    for (const TModulesLink* link : module->Links)
        if (link->TriggerEntity == entity && (!strict || link->Valid))
            return false;
    return true;
}

// ---- lists

void TLinkConfigForm::AddEventEntities(const TModule* module, ui::StringComboBox* combo, bool earthLeakage,
                                       bool events, bool measure)
{
    const auto all = [](const EntityRow&) { return true; };
    // The measure event is offered only while no valid link of the module uses it; events and
    // earth leakage entities are always offered.
    if (measure)
        AddFamily(module, combo, Family::MeasureEvent,
                  [&](const EntityRow& row) { return IsEntityAvailable(module, row.code, true); });
    if (events)
        AddFamily(module, combo, Family::Events, all);
    if (earthLeakage)
        AddFamily(module, combo, Family::EarthLeakage, all);
}

void TLinkConfigForm::FillEntities(ui::StringComboBox* combo, const TModule* module, bool trigger)
{
    const auto all = [](const EntityRow&) { return true; };
    const int32_t type = module->ModelType();
    // Model types 22 and 32, 33 and 37 list different families as trigger and as action; every
    // other listed type uses one family for both.
    switch (type) {
    case 22:
        if (trigger)
            AddFamily(module, combo, Family::Inputs,
                      [&](const EntityRow& row) { return IsEntityAvailable(module, row.code, true); });
        else
            AddFamily(module, combo, Family::InputPositions, all);
        break;
    case 30: AddFamily(module, combo, Family::Outputs, all); break;
    case 23:
    case 29: AddFamily(module, combo, Family::BreakerStates, all); break;
    case 24: AddFamily(module, combo, Family::DrawOut, all); break;
    case 25: AddFamily(module, combo, Family::Spring, all); break;
    case 46: AddFamily(module, combo, Family::Trip, all); break;
    case 31: AddFamily(module, combo, Family::BreakerCommands, all); break;
    case 32:
    case 33:
    case 37:
        if (trigger) {
            const TVariable* contacts = module->FindVariable(QStringLiteral("Contacts"));
            const int count = contacts ? contacts->GetInt() : 0;
            // The module's "Contacts" variable limits the contacts shown; a count of 2 lists
            // Contact 1 and Contact 2, and a missing variable lists none.
            AddFamily(module, combo, Family::Contacts, [count](const EntityRow& row) { return row.code <= count; });
        } else {
            AddFamily(module, combo, Family::ContactorCommands, all);
        }
        break;
    case 1000:
    case 1001:
    case 1010: AddEventEntities(module, combo, false, true, false); break;
    case 1002:
    case 1003: AddEventEntities(module, combo, true, true, false); break;
    case 1011: AddEventEntities(module, combo, false, true, true); break;
    // Among the remaining types, only measure modules list their measure event; any other type
    // gets an empty list.
    default:
        if (IsMeasureModule(type))
            AddEventEntities(module, combo, false, false, true);
        break;
    }
}

void TLinkConfigForm::ModuleComboBoxesChange(ui::StringComboBox* sender)
{
    const bool triggerSide = sender == TriggerModuleComboBox;
    TModule* chosen = ChosenModule(sender);
    TModule* trigger = ChosenModule(TriggerModuleComboBox);
    TModule* action = ChosenModule(ActionModuleComboBox);
    int& accepted = triggerSide ? FTriggerModuleIndex : FActionModuleIndex;

    // Compatibility is checked both ways, and only when both sides have a module.
    const bool compatible = !trigger || !action || (trigger->CanTrigger(action, true) && action->CanBeTriggeredBy(trigger, true));
    // A nonnegative index without a module is rejected, except while FormShow is filling the page.
    if (sender->ItemIndex() >= 0 && !((chosen || m_showing) && compatible)) {
        // A heading, or a module the other side's cannot work with: the previous choice stays.
        const QSignalBlocker detached(sender);
        sender->SetItemIndex(accepted);
        return;
    }
    accepted = sender->ItemIndex();
    // Any accepted action choice brings the entity combo back in place of the no-action hint.
    if (!triggerSide) {
        ActionEntityComboBox->show();
        NoActionModuleHintLabel->hide();
    }

    ui::StringComboBox* entities = triggerSide ? TriggerEntityComboBox : ActionEntityComboBox;
    // The entity list is always rebuilt, so an old entity from another module cannot stay
    // selected.
    entities->Clear();
    if (chosen) {
        FillEntities(entities, chosen, triggerSide);
        // A list filled chose its first entry on its own: choosing it again is what runs the handler.
        entities->setCurrentIndex(-1);
        if (entities->count() > 0)
            entities->SetItemIndex(0);
    } else {
        // With no module the entity combo is left with no selection and, below, disabled.
        entities->SetItemIndex(-1);
    }

    ui::CommandCheckBox* light = triggerSide ? TriggerModuleLightCheckBox : ActionModuleLightCheckBox;
    entities->setEnabled(chosen != nullptr);
    light->setEnabled(chosen != nullptr);
    // The light box starts unchecked for each new module.
    light->setChecked(false);
    // During FormShow the Save button is decided once, at its end.
    if (!m_showing)
        SaveButton->setEnabled(CanSave());
}

void TLinkConfigForm::ModuleLightCheckBoxesClick(ui::CommandCheckBox* sender)
{
    TModule* module = ChosenModule(sender == TriggerModuleLightCheckBox ? TriggerModuleComboBox : ActionModuleComboBox);
    if (!module)
        return;
    // The loop serves the request; offline it waits in the queue until a loop runs.
    module->Requests.Push(sender->isChecked() ? ecLedOff : ecLedOn);
    sender->setChecked(!sender->isChecked());
}

// ---- settings

void TLinkConfigForm::ShowCommandOptions(const TModule* module, const TCommandControls& controls,
                                         const QString& options, const QString& time, const QString& delay)
{
    // Bit 0 set means N.C., and bits 1 and 2 give the activation index. A value of 0x03 shows N.C.
    // with Maintained.
    if (const TVariable* v = Known(module, options)) {
        const uint32_t value = v->GetUInt();
        controls.NormalStateOpenRadioButton->setChecked((value & 1) == 0);
        controls.NormalStateClosedRadioButton->setChecked((value & 1) != 0);
        controls.ActivationComboBox->SetItemIndex(int((value >> 1) & 3));
    }
    // These three controls only display the module's values and are always disabled here.
    for (QWidget* w : std::initializer_list<QWidget*>{controls.NormalStateOpenRadioButton,
                                                      controls.NormalStateClosedRadioButton,
                                                      controls.ActivationComboBox})
        w->setEnabled(false);
    const std::pair<ui::RealSpinBox*, const QString*> spins[] = {{controls.ActivationTimeSpinBox, &time},
                                                                 {controls.DelaySpinBox, &delay}};
    // A box is enabled only when its variable is known; WriteLinkSettings skips the activation
    // time of a disabled box.
    for (const auto& [box, name] : spins) {
        const TVariable* v = Known(module, *name);
        if (v)
            box->SetValue(v->GetFloat());
        box->setEnabled(v != nullptr);
    }
}

// First decides whether a settings panel, an alarm panel and which tab apply for the chosen module
// and entity code, then shows them on the sender's side.
void TLinkConfigForm::EntityComboBoxesChange(ui::StringComboBox* sender)
{
    const bool triggerSide = sender == TriggerEntityComboBox;
    TModule* module = ChosenModule(triggerSide ? TriggerModuleComboBox : ActionModuleComboBox);
    const int n = int(EntityCode(sender));
    bool panel = module != nullptr;
    bool alarm = false;
    int alarmTab = -1;
    int tab = -1;
    const int32_t type = module ? module->ModelType() : 0;

    if (type == 22 && triggerSide) {
        // The alarm message is the module's "Event <n> Tag" setting for the chosen input.
        AlarmMessageTextBox->setText(module->GetSetting(QStringLiteral("Event %1 Tag").arg(n)));
        const TVariable* options = module->FindVariable(Numbered("Options", n));
        // Bit 0 set means active state OFF, and bit 2 set means alarm state OFF; the radios change
        // only when the options are known.
        if (options && options->CountsAsValid()) {
            const uint32_t value = options->GetUInt();
            GiTriggerActiveStateOnRadioButton->setChecked((value & 1) == 0);
            GiTriggerActiveStateOffRadioButton->setChecked((value & 1) != 0);
            GiAlarmStateOnRadioButton->setChecked((value & 4) == 0);
            GiAlarmStateOffRadioButton->setChecked((value & 4) != 0);
        }
        // Whether the input raises an alarm is taken as held, read or not.
        AlarmCheckBox->setChecked(options && (options->GetUInt() & 2) != 0);
        if (const TVariable* time = Known(module, Numbered("Alarm time", n)))
            GiAlarmTimeSpinBox->SetValue(time->GetFloat());
        // Trigger inputs use the input trigger tab and the first alarm tab.
        tab = GenericInputTriggerTab;
        alarm = true;
        alarmTab = 0;
    } else if (type == 22) {
        if (const TVariable* options = Known(module, Numbered("Options", n))) {
            // As an action, only bit 0 of the input's options is shown, as its active state.
            GiActionActiveStateOnRadioButton->setChecked((options->GetUInt() & 1) == 0);
            GiActionActiveStateOffRadioButton->setChecked((options->GetUInt() & 1) != 0);
        }
        tab = GenericInputActionTab;
    } else if (type == 30) {
        if (const TVariable* options = Known(module, Numbered("Options", n))) {
            const uint32_t value = options->GetUInt();
            // Bit 0 gives N.C., bit 3 interlocked, and bits 1 and 2 the activation index; a value
            // of 0x0B shows N.C., Maintained and interlocked.
            Gc.NormalStateOpenRadioButton->setChecked((value & 1) == 0);
            Gc.NormalStateClosedRadioButton->setChecked((value & 1) != 0);
            GcInterlockedCheckBox->setChecked((value & 8) != 0);
            Gc.ActivationComboBox->SetItemIndex(int((value >> 1) & 3));
        }
        const std::pair<ui::RealSpinBox*, const char*> spins[] = {{Gc.ActivationTimeSpinBox, "Time"},
                                                                  {Gc.DelaySpinBox, "Delay"}};
        for (const auto& [box, name] : spins) {
            const TVariable* v = Known(module, Numbered(name, n));
            if (v)
                box->SetValue(v->GetFloat());
            box->setEnabled(v != nullptr);
        }
        // Called directly so the time box follows the activation just shown; it also marks the
        // page edited.
        GcActivationComboBoxChange();
        tab = GenericCommandTab;
    } else if (type == 31) {
        const QString open = QStringLiteral("Open");
        const QString close = QStringLiteral("Close");
        const auto show = [&](const TCommandControls& controls, const QString& side) {
            ShowCommandOptions(module, controls, QStringLiteral("Options ") + side, QStringLiteral("Time ") + side,
                               QStringLiteral("Delay ") + side);
        };
        // Entities 3 and 4 combine both commands, so they use the two-side tab; 1 shows the Open
        // variables and 2 the Close variables on the single tab.
        if (n == 3 || n == 4) {
            show(BcO, open);
            show(BcC, close);
            tab = BreakerCommand2Tab;
        } else {
            if (n == 1)
                show(Bc, open);
            else if (n == 2)
                show(Bc, close);
            tab = BreakerCommandTab;
        }
        // The two-side tab always reopens on its Open sub-tab.
        BreakerCommand2TabControl->SetItemIndex(0);
    } else if (type == 32 || type == 33 || type == 37) {
        if (triggerSide) {
            // A contactor used as trigger has no settings panel.
            panel = false;
        } else {
            ShowCommandOptions(module, Ccs, QStringLiteral("Options"), QStringLiteral("Time"), QStringLiteral("Delay"));
            tab = ContactorCommandStateTab;
        }
    } else if (IsMeasureModule(type) && (type != 1011 || (n >= 1 && n <= 11))) {
        ShowMeasureEvent(module, type, n);
        alarm = true;
    } else if (module) {
        panel = false;
        // Event-only trigger types have no visible panel, but the input trigger tab is selected
        // anyway.
        if (type == 1011 || (type >= 1000 && type <= 1003) || type == 1010)
            TriggerSettingsTabControl->SetItemIndex(GenericInputTriggerTab);
    }

    if (triggerSide) {
        // Hiding the panel keeps the last tab; only a visible panel with a chosen tab switches
        // tabs.
        if (panel && tab >= 0)
            TriggerSettingsTabControl->SetItemIndex(tab);
        TriggerSettingsLayout->setVisible(panel);
        TriggerSettingsTabControl->setVisible(panel);
        // The settings height is recomputed for the new tab, which also moves the alarm layout.
        if (panel)
            TriggerSettingsTabControlChange();
        TriggerAlarmLayout->setVisible(alarm);
        // Shows or hides the message rows for the check box state set above, and marks the page
        // edited.
        AlarmCheckBoxChange();
        // alarmTab stays -1 except for inputs of model type 22, so other triggers have no alarm
        // sub-tab.
        AlarmTabControl->SetItemIndex(alarmTab);
    } else {
        if (panel && tab >= 0)
            ActionSettingsTabControl->SetItemIndex(tab);
        ActionSettingsTitleLabel->setVisible(panel);
        ActionSettingsTabControl->setVisible(panel);
    }
    if (!m_showing)
        SaveButton->setEnabled(CanSave());
}

ui::StringComboBox* TLinkConfigForm::MeasureComboBox() const
{
    // ShowMeasureEvent decides which of the two measure combos is visible.
    return MsMeasure4PComboBox->isHidden() ? MsMeasure2PComboBox : MsMeasure4PComboBox;
}

void TLinkConfigForm::ShowMeasureEvent(TModule* module, int32_t modelType, int event)
{
    const TVariable* options = Known(module, QStringLiteral("Options"));
    // Two-pole means model type 35 or 49, or 44 when its known Options have 0x1100 under mask
    // 0xFF00.
    const bool twoPole = modelType == 35 || modelType == 49
                         || (modelType == 44 && options && (options->GetUInt() & 0xFF00) == 0x1100);
    MsMeasure2PComboBox->setVisible(twoPole);
    MsMeasure4PComboBox->setVisible(!twoPole);
    AlarmMessageTextBox->setText(module->GetSetting(QStringLiteral("Event %1 Tag").arg(event)));

    ui::StringComboBox* combo = MeasureComboBox();
    const TVariable* eventOptions = module->FindVariable(QStringLiteral("Options Ev%1").arg(event));
    // The event's direction comes from bit 2 of "Options Ev<n>", read whether or not its value is
    // known.
    const bool below = eventOptions && (eventOptions->GetUInt() & 4) != 0;
    int chosen = -1;
    if (const TVariable* measure = Known(module, QStringLiteral("Measure Ev%1").arg(event))) {
        // Only the low 16 bits of the measure variable hold the register address.
        const uint16_t address = uint16_t(measure->GetUInt() & 0xFFFF);
        for (int i = 0; i < combo->count() && chosen < 0; ++i) {
            const TMeasureSpec* spec = combo->Object<TMeasureSpec>(i);
            const TVariable* carrier = module->FindVariable(spec->Name);
            // The row whose variable has that register address and the same direction is chosen; a
            // low word that matches I1's register with bit 2 clear selects "I1 ↑".
            if (carrier && RegisterAddressOf(carrier->Spec->Register) == address && spec->Below == below)
                chosen = i;
        }
    }
    // Without a known measure, or with no matching row, nothing is selected and the values below
    // are not shown.
    combo->SetItemIndex(chosen);

    if (chosen >= 0) {
        const TVariable* carrier = module->FindVariable(combo->Object<TMeasureSpec>(chosen)->Name);
        // The raw threshold is scaled for display as raw * Scale / Divisor; raw 2300 with Scale
        // 0.1 and divisor 1 shows 230, and WriteLinkSettings divides it back.
        if (const TVariable* threshold = Known(module, QStringLiteral("Threshold Ev%1").arg(event)))
            MsThresholdTextBox->setText(ui::FormatNumber(
                threshold->GetFloat() * carrier->Spec->Scale / carrier->DivisorValue(), m_thresholdDecimals));
        if (const TVariable* hysteresis = Known(module, QStringLiteral("Hysteresis Ev%1").arg(event)))
            MsHysteresisSpinBox->SetValue(hysteresis->GetFloat());
        if (const TVariable* delay = Known(module, QStringLiteral("Delay Ev%1").arg(event)))
            MsDelaySpinBox->SetValue(delay->GetFloat());
    }
    TriggerSettingsTabControl->SetItemIndex(MeasureTab);
    // Bit 0 of the event options shows whether the event raises an alarm.
    AlarmCheckBox->setChecked(eventOptions && (eventOptions->GetUInt() & 1) != 0);
}

void TLinkConfigForm::MsMeasureComboBoxChange()
{
    ui::StringComboBox* combo = MeasureComboBox();
    const int index = combo->ItemIndex();
    // With no measure chosen the spec stays null, and the threshold box is cleared and disabled
    // below.
    m_thresholdSpec = nullptr;
    if (index >= 0) {
        TMeasureSpec* spec = combo->Object<TMeasureSpec>(index);
        const TModule* trigger = ChosenModule(TriggerModuleComboBox);
        if (const TVariable* carrier = trigger ? trigger->FindVariable(spec->Name) : nullptr)
            m_thresholdDecimals = std::max(carrier->Spec->Decimals, 0);
        // Default limits of ±1e10 apply unless GetMeasureLimits narrows them; they are stored on
        // the shared spec object.
        spec->Minimum = -1e10;
        spec->Maximum = 1e10;
        if (trigger)
            trigger->GetMeasureLimits(spec->Name, spec->Minimum, spec->Maximum);
        m_thresholdSpec = spec;
    }
    MsThresholdLabel->setText(ThresholdCaption(m_thresholdSpec));
    for (QWidget* w : std::initializer_list<QWidget*>{MsThresholdTextBox, MsHysteresisSpinBox, MsDelaySpinBox})
        w->setEnabled(index >= 0);
    UpdateConflictIndicator();
    // The current text is clamped at once to the new measure's limits.
    MsThresholdChange();
}

void TLinkConfigForm::UpdateConflictIndicator()
{
    // A module keeps one threshold per group of homogeneous measures, and every measure event of it lives in its
    // one "Measure Ev1": another link on event 1 whose measure is of the chosen group shares this threshold.
    bool conflict = false;
    const TModule* trigger = ChosenModule(TriggerModuleComboBox);
    const TVariable* measure = Known(trigger, QStringLiteral("Measure Ev1"));
    if (m_thresholdSpec && measure) {
        // The conflict needs another link on the same trigger that uses entity 1, the module's
        // measure event.
        const bool otherLink = std::any_of(trigger->Links.begin(), trigger->Links.end(), [&](const TModulesLink* link) {
            return link != FLink && link->Trigger == trigger && link->TriggerEntity == 1;
        });
        // The module's current measure register is compared with every measure of the chosen
        // group. With V1 chosen and "Measure Ev1" pointing at V2, a group-0 conflict is shown.
        const uint16_t address = uint16_t(measure->GetUInt() & 0xFFFF);
        const auto& specs = MeasureComboBox() == MsMeasure2PComboBox ? m_measures2P : m_measures4P;
        for (const auto& spec : specs) {
            const TVariable* carrier = trigger->FindVariable(spec->Name);
            conflict |= otherLink && spec->Group == m_thresholdSpec->Group && carrier
                        && RegisterAddressOf(carrier->Spec->Register) == address;
        }
    }
    MsThreasholdConflictPanel->setVisible(conflict);
    // The callout is hidden with the icon, so it cannot stay open without a conflict.
    if (!conflict)
        CalloutPanel->hide();
}

void TLinkConfigForm::MsThresholdChange()
{
    if (MsThresholdTextBox->isEnabled() && m_thresholdSpec) {
        // Unparsable or empty text becomes the minimum, and any value is clamped into the limits:
        // with limits 0 to 500, "612" becomes 500.
        const double value = std::clamp(ThresholdOf(MsThresholdTextBox->text()).value_or(m_thresholdSpec->Minimum),
                                        m_thresholdSpec->Minimum, m_thresholdSpec->Maximum);
        MsThresholdTextBox->setText(ui::FormatNumber(value, m_thresholdDecimals));
    } else {
        // A disabled box or no chosen measure leaves the threshold empty.
        MsThresholdTextBox->clear();
    }
    EditControlsChange();
}

void TLinkConfigForm::EditControlsChange()
{
    // Every edit also re-runs CanSave, which can change the hint line.
    SaveButton->setEnabled(CanSave());
    // FEdited makes CanLeavePage ask before leaving.
    FEdited = true;
}

void TLinkConfigForm::AlarmCheckBoxChange()
{
    const bool on = AlarmCheckBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{AlarmMessageLabel, AlarmMessageTextBox, AlarmTabControl})
        w->setVisible(on);
    EditControlsChange();
}

void TLinkConfigForm::GcActivationComboBoxChange()
{
    // The activation time applies only to activation index 0, Impulsive.
    Gc.ActivationTimeSpinBox->setEnabled(Gc.ActivationComboBox->ItemIndex() == 0);
    EditControlsChange();
}

void TLinkConfigForm::TriggerSettingsTabControlChange()
{
    // The settings layout is sized to the active tab's lowest label. Children are scanned from the
    // end, so the last label created decides.
    const ui::TabItem* item = TriggerSettingsTabControl->ActiveItem();
    if (!item)
        return;
    const QObjectList& children = item->ItemLayout()->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto* label = qobject_cast<const QLabel*>(*it);
        if (!label)
            continue;
        // The tab headers are hidden, so the tab's layout starts at the tab control's top.
        const int top = TriggerSettingsTabControl->y();
        // For the measure tab, MsDelayLabel at y 118 with height 34 and a tab top of 30 gives 118
        // + 34 + 4 + 30 = 186.
        TriggerSettingsLayout->resize(TriggerSettingsLayout->width(), label->y() + label->height() + 4 + top);
        // The alarm layout then follows directly below the resized settings layout.
        TriggerAlarmLayout->move(TriggerAlarmLayout->x(), TriggerSettingsLayout->y() + TriggerSettingsLayout->height());
        return;
    }
}

void TLinkConfigForm::MsThreasholdConflictPanelClick()
{
    // A second click on the icon closes the callout.
    if (CalloutPanel->isVisibleTo(vgScene)) {
        CalloutPanel->hide();
        return;
    }
    // Aims the callout at the top centre of the icon, in scene coordinates. The panel's width and
    // callout offset move it left so its pointer lands there, and it sits 2 px above the icon.
    const QPoint at = MsThreasholdConflictPanel->mapTo(vgScene, QPoint(MsThreasholdConflictPanel->width() / 2, 0));
    CalloutPanel->move(at.x() - (CalloutPanel->width() + CalloutPanel->CalloutOffset() - CalloutPanel->CalloutWidth() / 2),
                       at.y() - CalloutPanel->height() - 2);
    CalloutPanel->show();
    CalloutPanel->raise();
}

// ---- save, test, delete

bool TLinkConfigForm::CanSave()
{
    // The hint line is also set here as a side effect, so calling CanSave updates the hint.
    TModule* trigger = ChosenModule(TriggerModuleComboBox);
    if (TriggerModuleComboBox->ItemIndex() < 0 || TriggerEntityComboBox->ItemIndex() < 0
        || ActionModuleComboBox->ItemIndex() < 0) {
        SetHintText(QString(), true);
        return false;
    }
    // Strict mode blocks saving on a module that already has a valid link, unless it is this
    // link's trigger.
    if (!IsTriggerAvailable(trigger, true)) {
        SetHintText(LinkText("TriggerConflict", "Selected module is already used as trigger for another link"), false);
        return false;
    }
    SetHintText(QString(), true);
    // A visible measure tab needs a chosen measure before the link can be saved.
    if (!TriggerSettingsTabControl->isHidden() && TriggerSettingsTabControl->ItemIndex() == MeasureTab
        && MeasureComboBox()->ItemIndex() < 0)
        return false;
    return ActionEntityComboBox->ItemIndex() >= 0;
}

void TLinkConfigForm::SetHintText(const QString& text, bool autoClear) { ShowHintLine(text, autoClear); }

// Unedited pages leave without a question.
bool TLinkConfigForm::CanLeavePage() { return !FEdited || ConfirmLeavePage(kSection); }

bool TLinkConfigForm::AskLoadSheddingConflict(TModule* trigger, TModule* action)
{
    // The trigger counts only when its Capabilities' fourth word is nonzero, and the action only
    // when it has model type 30.
    TModule* t = trigger && trigger->Capabilities && trigger->Capabilities->Words[3] != 0 ? trigger : nullptr;
    TModule* a = action && action->ModelType() == 30 ? action : nullptr;
    // When only one side qualifies, the other is looked up in its owner: the first measure module
    // found, in the order listed, or the model type 30 module.
    if (!t && a && a->Owner) {
        for (int32_t type : {35, 36, 44, 49, 50, 51, 52, 53, 54})
            if ((t = a->Owner->FindModuleByType(type)))
                break;
    } else if (!a && t && t->Owner) {
        a = t->Owner->FindModuleByType(30);
    }
    const TVariable* event = Known(t, QStringLiteral("Measure Ev1"));
    const TVariable* position = Known(a, QStringLiteral("Map position 1"));
    // No question is asked unless both values are known and the output's "Map position 1" equals
    // the event's GetUInt(0xFF00); a true result lets the save go on.
    if (!event || !position || position->GetUInt() != event->GetUInt(0xFF00))
        return true;
    return MainForm().MessageDialog(
               mtConfirmation, mbYes | mbNo,
               LinkText("IgnoreLsConflict",
                        "Selected modules are involved in a Load Shedding configuration; this P&L action can conflict "
                        "with it.\nAre you sure you want to save this link?"))
           == mrYes;
}

std::optional<TModuleValues::TFailure> TLinkConfigForm::WriteLinkSettings(TModule* trigger, uint32_t triggerEntity,
                                                                         uint16_t triggerCode, TModule* action,
                                                                         uint32_t actionEntity)
{
    // Online writes go to the modules and their failures are reported; stored keeps values only in
    // the project.
    TModuleValues values(FOnline);
    // Delays the page may not send (offline, or not read yet) are kept in the project only.
    TModuleValues stored(false);
    const bool alarm = AlarmCheckBox->isChecked();
    // Writes a module setting and marks the project modified, so the text is kept even when no
    // device write happens.
    const auto setting = [](TModule* module, const QString& key, const QString& text) {
        module->Settings[key] = text;
        ModuleSets.Modified = true;
    };
    // Online writes with an enabled box go to the device; offline, or with a disabled box, the
    // delay is stored in the project only.
    const auto delay = [&](TModule* module, const QString& name, const ui::RealSpinBox* box) {
        (FOnline && box->isEnabled() ? values : stored).WriteReal(module, name, SpinValue(box));
    };
    const auto commands = [&](TModule* module, uint32_t e, const TCommandControls* open, const TCommandControls* close,
                              bool timesAndDelays) {
        // Only command entities 1 to 4 have rows in kCommandTable.
        if (e < 1 || e > 4)
            return;
        const std::pair<const char*, const TCommandControls*> sides[] = {{"Open", open}, {"Close", close}};
        for (int s = 0; s < 2; ++s) {
            const QString side = QString::fromLatin1(sides[s].first);
            const TCommandControls* controls = sides[s].second;
            // Times and delays are written only for a side given controls; the time is skipped
            // when its box is disabled.
            if (timesAndDelays && controls) {
                if (controls->ActivationTimeSpinBox->isEnabled())
                    values.WriteReal(module, QStringLiteral("Time ") + side, SpinValue(controls->ActivationTimeSpinBox));
                values.WriteReal(module, QStringLiteral("Delay ") + side, SpinValue(controls->DelaySpinBox));
            }
            // Entity 3 has row {1, 0}: both sides get the trigger code, with automation 1 for Open
            // and 0 for Close. Entity 1 has row {1, -1}: Open gets the code and Close is freed,
            // both with automation 1.
            const int command = kCommandTable[e - 1][size_t(s)];
            WriteMapPosition(values, module, QStringLiteral("Map position ") + side,
                             command < 0 ? kFreeMapPosition : triggerCode);
            values.WriteUInt(module, QStringLiteral("Automation ") + side, uint32_t(std::abs(command)));
        }
    };

    const std::tuple<TModule*, uint32_t, bool> sides[] = {{trigger, triggerEntity, true},
                                                          {action, actionEntity, false}};
    for (const auto& [module, e, asTrigger] : sides) {
        if (!module)
            continue;
        const int32_t type = module->ModelType();
        // Only the chosen input gets value bits under mask 0x37; every other input has bit 0x20
        // cleared under its mask.
        if (type == 22 && asTrigger) {
            for (uint32_t j = 1; j <= 3; ++j) {
                uint32_t value = j == e ? 0x10 : 0;
                uint32_t mask = value;
                if (j == e) {
                    // Bit 0 is set for active state OFF and bit 1 for alarm on; bit 2 only for an
                    // alarm with state OFF; 0x10 and 0x20 are always set.
                    value |= (GiTriggerActiveStateOnRadioButton->isChecked() ? 0 : 0x01) | (alarm ? 0x02 : 0)
                             | (alarm && !GiAlarmStateOnRadioButton->isChecked() ? 0x04 : 0) | 0x20;
                    mask |= 0x27;
                } else {
                    mask |= 0x20;
                    // The input that raised this link's alarm before raises it no more.
                    if (j == FOldTriggerEntity && FOldAlarm)
                        mask |= 0x02;
                }
                values.WriteUInt(module, Numbered("Options", int(j)), value, mask);
                // Alarm time and message are written only when the alarm is on; otherwise the old
                // values stay.
                if (j == e && alarm) {
                    values.WriteReal(module, Numbered("Alarm time", int(j)), SpinValue(GiAlarmTimeSpinBox));
                    setting(module, QStringLiteral("Event %1 Tag").arg(e), AlarmMessageTextBox->text());
                }
                // The trigger input's own map position is always freed.
                if (j == e)
                    WriteMapPosition(values, module, Numbered("Map position", int(j)), kFreeMapPosition);
            }
        } else if (type == 22) {
            for (uint32_t j = 1; j <= 3; ++j) {
                // The chosen input gets 0x10 plus bit 0 for OFF under mask 0x31. The other inputs
                // get value 0 under mask 0x20 and have their map positions freed, while the chosen
                // one gets the trigger code.
                const uint32_t value = j == e ? 0x10u | (GiActionActiveStateOnRadioButton->isChecked() ? 0 : 0x01) : 0;
                values.WriteUInt(module, Numbered("Options", int(j)), value, j == e ? 0x31 : 0x20);
                WriteMapPosition(values, module, Numbered("Map position", int(j)),
                                 j == e ? triggerCode : kFreeMapPosition);
            }
        } else if (type == 30) {
            // N.C., Maintained and interlocked give 1 | 2 | 8 = 0x0B. With no activation chosen,
            // index 0 is written.
            const uint32_t value = (Gc.NormalStateClosedRadioButton->isChecked() ? 1 : 0)
                                   | uint32_t(std::max(Gc.ActivationComboBox->ItemIndex(), 0) * 2)
                                   | (GcInterlockedCheckBox->isChecked() ? 8 : 0);
            values.WriteUInt(module, Numbered("Options", int(e)), value, 0x0F);
            if (Gc.ActivationTimeSpinBox->isEnabled())
                values.WriteReal(module, Numbered("Time", int(e)), SpinValue(Gc.ActivationTimeSpinBox));
            delay(module, Numbered("Delay", int(e)), Gc.DelaySpinBox);
            // Only the chosen output's map position takes the trigger code; the other output's is
            // freed.
            for (uint32_t j = 1; j <= 2; ++j)
                WriteMapPosition(values, module, Numbered("Map position", int(j)),
                                 j == e ? triggerCode : kFreeMapPosition);
        } else if (type == 31) {
            // Entities 1 and 2 write one side from the single breaker tab; entities 3 and 4 write
            // both sides from the sub-tabs.
            if (e == 1)
                commands(module, e, &Bc, nullptr, true);
            else if (e == 2)
                commands(module, e, nullptr, &Bc, true);
            else
                commands(module, e, &BcO, &BcC, true);
        } else if ((type == 32 || type == 33) && asTrigger) {
            // A contactor used as trigger has both map positions freed.
            WriteMapPosition(values, module, QStringLiteral("Map position Open"), kFreeMapPosition);
            WriteMapPosition(values, module, QStringLiteral("Map position Close"), kFreeMapPosition);
        } else if (type == 32 || type == 33) {
            if (Ccs.ActivationTimeSpinBox->isEnabled())
                values.WriteReal(module, QStringLiteral("Time"), SpinValue(Ccs.ActivationTimeSpinBox));
            delay(module, QStringLiteral("Delay"), Ccs.DelaySpinBox);
            // The contactor's time and delay are written above, so the command writes here skip
            // them.
            commands(module, e, nullptr, nullptr, false);
        } else if (IsMeasureModule(type)) {
            const TMeasureSpec* spec = nullptr;
            // Only entity 1, the measure event, writes a measure, threshold, delay and hysteresis.
            if (e == 1) {
                const ui::StringComboBox* combo = MeasureComboBox();
                spec = combo->ItemIndex() >= 0 ? combo->Object<TMeasureSpec>(combo->ItemIndex()) : nullptr;
                const TVariable* carrier = spec ? module->FindVariable(spec->Name) : nullptr;
                if (carrier) {
                    values.WriteUInt(module, QStringLiteral("Measure Ev1"), RegisterAddressOf(carrier->Spec->Register));
                    // Unparsable threshold text writes 0. The display value is converted back to
                    // raw as value / Scale * Divisor, so 230 becomes 2300 again.
                    const double threshold = ThresholdOf(MsThresholdTextBox->text()).value_or(0.0);
                    values.WriteReal(module, QStringLiteral("Threshold Ev1"),
                                     threshold / carrier->Spec->Scale * carrier->DivisorValue());
                    values.WriteReal(module, QStringLiteral("Delay Ev1"), SpinValue(MsDelaySpinBox));
                    values.WriteReal(module, QStringLiteral("Hysteresis Ev1"), SpinValue(MsHysteresisSpinBox));
                }
                if (alarm)
                    setting(module, QStringLiteral("Event 1 Tag"), AlarmMessageTextBox->text());
            }
            // For entity 1 the alarm is bit 0, bit 1 is set, and bit 2 follows the direction,
            // under mask 7. For another entity only bit 1 is cleared, plus bit 0 when entity 1 had
            // an alarm before, giving mask 3.
            const uint32_t value = e == 1 ? (alarm ? 1 : 0) | 2 | (spec && spec->Below ? 4 : 0) : 0;
            const uint32_t mask = e == 1 ? 7 : 2 | (FOldTriggerEntity == 1 && FOldAlarm ? 1 : 0);
            values.WriteUInt(module, QStringLiteral("Options Ev1"), value, mask);
        }
    }

    // Only the online writes report failures; the stored values are not checked.
    return values.Failure();
}

void TLinkConfigForm::SaveButtonClick()
{
    TModule* trigger = ChosenModule(TriggerModuleComboBox);
    // Action row 0 saves the link without an action module.
    TModule* action = ActionModuleComboBox->ItemIndex() > 0 ? ChosenModule(ActionModuleComboBox) : nullptr;
    const uint32_t triggerWord = EntityWord(TriggerEntityComboBox);
    const uint32_t triggerEntity = triggerWord & 0xFFFF;
    // The high 16 bits, the trigger entity's register address, become the trigger code written
    // into action map positions.
    const uint16_t triggerCode = uint16_t(triggerWord >> 16);
    const uint32_t actionEntity = EntityCode(ActionEntityComboBox);

    // The question and every message come with the normal cursor.
    if (!AskLoadSheddingConflict(trigger, action))
        return;
    // The wait cursor is optional so it can be dropped before any dialog.
    std::optional<ui::WaitCursor> busy(std::in_place);
    // On a failed write the link record stays unchanged, and the page stays editable.
    if (const auto failure = WriteLinkSettings(trigger, triggerEntity, triggerCode, action, actionEntity)) {
        busy.reset();
        MainForm().MessageDialog(
            mtError, mbOK,
            UiFormat(kSection, QStringLiteral("WriteLinkError"),
                     QStringLiteral("Unable to save modules link.\nUnable to write \"%s\" of %s.\nError: %04X"),
                     failure->Variable, failure->Module ? failure->Module->GetName() : QString(),
                     unsigned(failure->Code)));
        return;
    }

    // The record takes the new values only after the module writes succeeded.
    FLink->Trigger = trigger;
    FLink->Action = action;
    FLink->TriggerEntity = triggerEntity;
    FLink->ActionEntity = actionEntity;
    FLink->TriggerCode = triggerCode;
    FLink->Valid = 1;
    FLink->Alarm = AlarmCheckBox->isChecked() ? 1 : 0;
    // ModuleSets takes the new record, and clearing FOwnsLink keeps FreeOwnedLink from deleting
    // it.
    if (FOwnsLink) {
        ModuleSets.AddLink(FLink);
        FOwnsLink = false;
    }

    // Only a new link, saved online, is linked in the field; an existing link only had its
    // settings rewritten.
    if (FOnline && FNewLink) {
        // LINK MODULES opens the port itself.
        StopLoop();
        const uint32_t error = ModuleSets.LinkModules(trigger, action, 0, global::Preferences.comPort);
        busy.reset();
        RestartLoop();
        // The error word's high and low 16 bits are shown as two hex fields. The record is already
        // added, and the page returns before its buttons are updated.
        if (error != 0) {
            MainForm().MessageDialog(mtError, mbOK,
                                     UiFormat(kSection, QStringLiteral("SetLinkError"),
                                              QStringLiteral("Unable to create modules link.\nError: %04X-%04X"),
                                              unsigned(error >> 16), unsigned(error & 0xFFFF)));
            return;
        }
    }
    busy.reset();
    // After a save the modules are fixed, and Delete becomes available.
    TriggerModuleComboBox->setEnabled(false);
    ActionModuleComboBox->setEnabled(false);
    DeleteButton->setEnabled(true);
    TestButton->setEnabled(FOnline && FLink->Valid);
    SaveButton->setEnabled(false);
    FEdited = false;
    SetHintText(LinkText("Saved", "Link saved"), true);
    // Marks the project modified even when only device values changed.
    ModuleSets.Modified = true;
}

void TLinkConfigForm::TestButtonClick()
{
    if (MainForm().MessageDialog(
            mtConfirmation, mbOK | mbCancel,
            LinkText("ConfirmTest", "You are testing the automation.\nSome devices on your installation could change "
                                    "state as consequence of this test. Be sure to perform the test in security "
                                    "condition."))
        != mrOk)
        return;
    // The test uses the saved record's trigger, action and code, not the unsaved controls.
    StopLoop();
    uint32_t error = 0;
    {
        ui::WaitCursor busy;
        // The wait cursor lasts only for the test call and ends before the loop restarts.
        error = ModuleSets.TestLink(FLink->Trigger, FLink->Action, FLink->TriggerCode, global::Preferences.comPort);
    }
    RestartLoop();
    if (error != 0)
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(kSection, QStringLiteral("TestLinkError"),
                                          QStringLiteral("Unable to test modules link.\nError: %04X-%04X"),
                                          unsigned(error >> 16), unsigned(error & 0xFFFF)));
}

void TLinkConfigForm::DeleteButtonClick()
{
    if (MainForm().MessageDialog(mtConfirmation, mbYes | mbNo,
                                 LinkText("ConfirmDelete", "Are you sure you want to delete this link?"))
        != mrYes)
        return;
    uint32_t error = 0;
    {
        ui::WaitCursor busy;
        // The record can be deleted by this call, so FLink is not used after it except on the
        // kept-record path.
        error = DeleteModulesLink(FLink, FOnline);
    }
    if (error != 0)
        MainForm().MessageDialog(mtError, mbOK,
                                 UiFormat(kSection, QStringLiteral("DeleteLinkError"),
                                          QStringLiteral("Unable to delete modules link.\nError: %04X-%04X"),
                                          unsigned(error >> 16), unsigned(error & 0xFFFF)));
    // A refused reset write kept the record: the page stays on it.
    if (error >> 16 == kLinkWriteFailedStep)
        return;
    // Whatever the unlink said, the record is gone: nothing here may use it again.
    FLink = nullptr;
    FEdited = false;
    // sleep_for blocks this page's thread for the settle time.
    std::this_thread::sleep_for(kDeleteSettleTime);
    LeaveToLinksPage();
}

void TLinkConfigForm::LeaveToLinksPage()
{
    if (FOnline)
        StopLoop();
    // Nothing is shown when the links page cannot be found.
    if (ui::PageFrame* links = qobject_cast<ui::PageFrame*>(FindForm(kLinksFormName)))
        MainForm().ShowPage(links->vgScene);
}

// ---- deleting a link

uint32_t DeleteModulesLink(TModulesLink* link, bool online)
{
    // Offline, only the project record is removed, and no module is written.
    if (!online) {
        ModuleSets.DeleteLink(link);
        return 0;
    }
    const QString port = global::Preferences.comPort;
    // Without a running comm thread a loop limited to the link's modules is started, and
    // remembered so it can be stopped again.
    const bool startedHere = !ModuleSets.CommThread.load();
    if (startedHere)
        StartLoopForLink(*link, port);

    TModuleValues values(true);
    // Both sides are reset with the link's own entities; a side with no module or entity 0 is
    // skipped.
    ResetLinkSettings(values, link->Trigger, link->TriggerEntity, true, link->Valid != 0);
    ResetLinkSettings(values, link->Action, link->ActionEntity, false, link->Valid != 0);
    if (values.Failed()) {
        if (startedHere)
            StopVariablesLoop();
        // A failed reset stops here without deleting the record; kLinkWriteFailedStep in the high
        // half tells DeleteButtonClick to stay.
        return (kLinkWriteFailedStep << 16) | (values.Failure()->Code & 0xFFFF);
    }

    uint32_t error = 0;
    // Only a valid link is unlinked in the field; mode 1 is passed to LinkModules, where saving
    // passes 0.
    if (link->Valid) {
        // LINK MODULES opens the port itself.
        StopVariablesLoop();
        error = ModuleSets.LinkModules(link->Trigger, link->Action, 1, port);
        // A loop of our own would only be stopped again.
        if (!startedHere)
            ModuleSets.VariablesLoop(true, 1, 0, port);
    } else if (startedHere) {
        StopVariablesLoop();
    }
    // Every path past the reset removes the record, also when LinkModules reported an error.
    ModuleSets.DeleteLink(link);
    return error;
}

} // namespace dravik
