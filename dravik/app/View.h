#pragma once

#include "dravik/app/EditorPages.h"
#include "dravik/app/Page.h"
#include "shared/ui/HarmonicsChart.h"
#include "shared/ui/ValueTable.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class CalloutPanel;
class CommandCheckBox;
class Layout;
class ListBox;
class ListBoxItem;
class Panel;
class StringComboBox;
class StyledPanel;
class TChartCallout;
class TabControl;
class TabItem;
} // namespace ui

namespace dravik {

class TModuleSet;
class TVariable;

inline const QString kViewGridFormName = QStringLiteral("ViewGridForm");

// ---- what the live view and the grid view read of a set; values are read without a lock while the loop runs

// Capability words of a set's modules (TModuleSet::HasFunction): 0 states, 1 commands, 2 pulse counters,
// 3 measures, 4 protection.
inline constexpr uint32_t kAnyFunction = 0xFFFF;

// Whether the set has a function in one of the capability words of wordMask (bit n: word n).
bool HasAnyFunction(const TModuleSet* set, uint32_t wordMask);
// The text the live pages show for a value that is missing or not valid.
QString NotAvailableText();
// The set's first variable of that name when its value counts as valid; null otherwise.
const TVariable* AvailableVariable(const TModuleSet* set, const QString& name);
// Of the variables named, read in order, the index of the last one available and true; -1 when none is.
int LastTrueOf(const TModuleSet* set, std::initializer_list<const char16_t*> names);

// A text of the live pages' section "View".
QString ViewText(const char16_t* key, const char16_t* englishDefault);
// The text of the last of the variables named that is available and true (each with its key and English text), or
// notAvailable when none is.
QString LastTrueText(const TModuleSet* set, std::initializer_list<const char16_t*> names,
                     std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts,
                     const QString& notAvailable);
// "ON" or "OFF" (keys onKey, offKey) by the variable's value, or notAvailable when it is not available.
QString OnOffText(const TModuleSet* set, const QString& name, const char16_t* onKey, const char16_t* offKey,
                  const QString& notAvailable);

enum class TBreakerState { Undetermined = -1, Open, Closed, Tripped };
// From "Opened", "Closed" and "Tripped" (the later true one wins); undetermined for a set without breaker state.
TBreakerState BreakerStateOf(const TModuleSet* set);
// Rows of contacts to show: "Contacts" when it is available and at least 1, else 1.
int ContactCount(const TModuleSet* set);
// "commstatus" and "breakerstate" (icon and hint) of a list entry or tile of the set.
void UpdateSetEntryIcons(ui::ListBoxItem* item, const TModuleSet* set);
// A new list entry or tile of the set in the style, its name and function icons bound, placed by group address.
ui::ListBoxItem* AddSetEntry(ui::ListBox* list, TModuleSet* set, const QString& style);
// A command check box follows its variable: enabled while it is available, checked while it is true.
void FollowCommandVariable(ui::CommandCheckBox* box, const TModuleSet* set, const QString& name);
// Writes a command variable of the set through the running variables loop and waits (bounded) for it, under the
// wait cursor: a breaker command writes true when the set reports its breaker state, any other command the
// inverse of the variable's value. False when there is no set or variable, or the write failed.
bool SendSetCommand(TModuleSet* set, const QString& name, bool breakerCommand);

// Units of the pulse counters by the value of their unit variable.
inline constexpr int kPulseUnitCount = 25;
extern const char16_t* const kPulseUnits[kPulseUnitCount];

// The live view: the sets with state, command or measure functions in a list, the selected set's values on the
// State, Measure and Protection tabs, commands to breakers, contactors and outputs. Runs the variables loop from
// Open until Back or Home (here or on the grid view) and tells it, by poll masks, what the shown tab needs.
class TViewForm : public TPage {
    Q_OBJECT
public:
    explicit TViewForm(TMainForm& mainForm);
    ~TViewForm() override;

    QPushButton* GridViewButton = nullptr;
    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::ListBox* ListBox = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* StateTabItem = nullptr;
    ui::TabItem* MeasureTabItem = nullptr;
    ui::TabItem* ProtectionTabItem = nullptr;
    ui::TabControl* StateTabControl = nullptr;
    ui::TabControl* MeasureTabControl = nullptr;
    ui::TabControl* ProtectionTabControl = nullptr;
    ui::TabItem* StateBreakerTabItem = nullptr;
    ui::TabItem* StatePositionTabItem = nullptr;
    ui::TabItem* StateContactorTabItem = nullptr;
    ui::TabItem* StateGenericTabItem = nullptr;
    ui::TabItem* MeasureEnergyTabItem = nullptr;
    ui::TabItem* MeasurePowerTabItem = nullptr;
    ui::TabItem* MeasureVifTabItem = nullptr;
    ui::TabItem* MeasureThdTabItem = nullptr;
    ui::TabItem* MeasureHarmonicsTabItem = nullptr;
    ui::TabItem* MeasurePulseEnergyTabItem = nullptr;
    ui::TabItem* ProtectionStateTabItem = nullptr;
    ui::TabItem* ProtectionRegulationTabItem = nullptr;
    ui::TabItem* ProtectionAlarmTabItem = nullptr;
    ui::TabItem* ProtectionTripsTabItem = nullptr;

    // State tab (every layout below carries the poll focus 1).
    ui::Layout* BreakerStateLayout = nullptr;
    QLabel* BreakerStateValueLabel = nullptr;
    ui::Panel* BreakerStateValuePanel = nullptr;
    ui::Layout* BreakerCommandOpenLayout = nullptr;
    QLabel* BreakerCommandOpenTagLabel = nullptr;
    QPushButton* BreakerCommandOpenButton = nullptr;
    ui::Layout* BreakerCommandCloseLayout = nullptr;
    QLabel* BreakerCommandCloseTagLabel = nullptr;
    QPushButton* BreakerCommandCloseButton = nullptr;
    ui::Layout* PositionBreakerLayout = nullptr;
    QLabel* PositionBreakerValueLabel = nullptr;
    ui::Layout* PositionSpringStateLayout = nullptr;
    QLabel* PositionSpringStateValueLabel = nullptr;
    ui::Layout* ContactorStateLayout = nullptr;
    ui::Panel* ContactorStateTablePanel = nullptr;
    QLabel* ContactorStateTagLabels[4] = {};
    QLabel* ContactorStateValueLabels[4] = {};
    ui::Layout* ContactorCommandLayout = nullptr;
    ui::CommandCheckBox* ContactorCommandCheckBox = nullptr;
    ui::Layout* GenericStateLayout = nullptr;
    QLabel* GenericStateTagLabels[3] = {};
    QLabel* GenericStateValueLabels[3] = {};
    ui::Layout* GenericCommandLayout = nullptr;
    QLabel* GenericCommandTagLabels[2] = {};
    ui::CommandCheckBox* GenericCommandCheckBoxes[2] = {};

    // Measure tab: the energy and pulse tables (the power, V / A / Hz and THD tables and the harmonics charts are
    // the shared measure frames, found by name).
    ui::Panel* ActiveEnergyPanel = nullptr;
    ui::Panel* ReactiveEnergyPanel = nullptr;
    ui::Panel* ApparentEnergyPanel = nullptr;
    ui::Panel* PulseEnergyTablePanel = nullptr;
    ui::CalloutPanel* ChartCalloutPanel = nullptr;
    QLabel* ChartCalloutLabel = nullptr;
    QTimer* ChartCalloutTimer = nullptr;

    // Protection tab.
    ui::Panel* StatePanel = nullptr;
    ui::Panel* TemperaturePanel = nullptr;
    ui::StyledPanel* CurrentsGaugePanel = nullptr;
    ui::StyledPanel* I1GaugePanel = nullptr;
    ui::StyledPanel* I2GaugePanel = nullptr;
    ui::StyledPanel* I3GaugePanel = nullptr;
    ui::StyledPanel* INGaugePanel = nullptr;
    ui::Panel* OverloadPanel = nullptr;
    ui::Panel* DShortCircuitPanel = nullptr;
    ui::Panel* NeutralProtectionPanel = nullptr;
    ui::Panel* EarthFaultPanel = nullptr;
    ui::Panel* EarthLeakagePanel = nullptr;
    ui::Panel* IShortCircuitPanel = nullptr;
    ui::Panel* AlarmPanel = nullptr;
    ui::Panel* LastTripPanel = nullptr;
    ui::Panel* TripCountersPanel = nullptr;

    QTimer* UpdateTimer = nullptr;

    // Prepares the page and starts the variables loop on the preferred port; called right before the page is shown.
    void Open();
    // The pages' common entry: the live view always works online.
    void Open(bool online) override;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void BackButtonClick() override;
    void HomeButtonClick() override;
    void GridViewButtonClick();
    void FilterComboBoxChange();
    // sender: the list when its selection changed; null when the page runs it itself.
    void ListBoxChange(QObject* sender);
    // sender: the tab control that changed; null when the page runs it itself.
    void TabControlsChange(QObject* sender);
    void UpdateTimerTimer();
    void BreakerCommandButtonsClick(QPushButton* sender);
    void CommandCheckBoxesClick(ui::CommandCheckBox* sender);

    void AddSetItem(TModuleSet* set);
    void UpdateSetItem(ui::ListBoxItem* item);
    ui::TabItem* GetActiveLeafTab() const;
    ui::TabItem* GetTopTabOf(ui::TabItem* leaf) const;
    void SelectLeafTab(ui::TabItem* leaf);
    uint32_t CollectFocusMask(QWidget* layout) const;
    void UpdateStateTab(TModuleSet* set);
    // The Measure and Protection tabs' refreshes and the harmonics bars (built once by FormCreate).
    void UpdateMeasureTab(TModuleSet* set);
    void UpdateProtectionTab(TModuleSet* set);
    void CreateHarmonicsBars();
    void ChartBarMouseEnter(QObject* sender);
    void ChartBarMouseLeave(QObject* sender);
    void ChartCalloutTimerTimer();
    // Fills the set's display settings (thresholds and times, neutral protection, trip type) from the raw ones.
    void ComputeProtectionSettings(TModuleSet* set);
    void UpdateCurrentsGauge(TModuleSet* set);

    // The U, V and I harmonics charts, in this order.
    const std::vector<ui::THarmonicsChart>& Charts() const { return m_charts; }
    ui::TChartCallout& Callout() const { return *m_callout; }

    // The set of the selected list item; null when none is selected.
    TModuleSet* SelectedSet() const;

private:
    void BuildStateTab();
    void BuildMeasureTab();
    void BuildProtectionTab();
    void LoadMeasureAndProtectionTexts();
    void LoadProtectionTexts();
    void UpdatePulseEnergy(TModuleSet* set);
    void UpdateAlarms(TModuleSet* set);
    void UpdateLastTrip(TModuleSet* set);
    // A value table row's text: the variable with its unit, or the not-available text.
    QString RowText(const TModuleSet* set, const ui::TValueRow& row) const;
    void ApplyFilter(uint32_t mask);
    void PlaceContactorCommand();
    void UpdateBreakerPart(TModuleSet* set);
    void UpdatePositionPart(TModuleSet* set);
    void UpdateContactorPart(TModuleSet* set);
    void UpdateGenericPart(TModuleSet* set);

    QString m_notAvailable;
    std::unique_ptr<ui::TChartCallout> m_callout;
    std::vector<ui::THarmonicsChart> m_charts;
    // Energy, power, V / A / Hz and THD; the protection's State, Regulation and Trips.
    std::vector<ui::TValueTable> m_measureTables;
    std::vector<ui::TValueTable> m_protectionTables;
    QLabel* m_pulseLabels[3] = {};
    QLabel* m_stateLabel = nullptr;
    QLabel* m_alarmLabels[3] = {};
    QLabel* m_lastTripTypeLabel = nullptr;
    QLabel* m_lastTripInfoLabel = nullptr;
    // The alarm texts by alarm and level, and the trip types' texts: fetched at their first use, kept for the run.
    std::vector<std::array<QString, 4>> m_alarmTexts;
    std::vector<QString> m_tripTypeTexts;
    bool m_rearranging = false;  // the tabs are being set up for a new selection
};

} // namespace dravik
