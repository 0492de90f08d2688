#pragma once

#include "tolvane/panels/DevicePanels.h"
#include "tolvane/shell/Page.h"

#include <QHash>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;
namespace ui {
class CalloutPanel;
class ListBox;
class ListBoxItem;
class Panel;
class StringComboBox;
class TChartCallout;
class TabControl;
class TabItem;
class TabLayout;
} // namespace ui

namespace tolvane {

class TConsumptionCharts;
class TMeasureGroups;
class TMeasurePanels;
class TSensor;

// One panel of a General arrangement: moved onto the General tab at row 0 to 2, column 0 or 1. An empty name
// stands for no panel.
struct TGeneralEntry {
    const char16_t* panel;
    int row;
    int column;
};
inline constexpr int kGeneralArrangements = 7;
inline constexpr int kGeneralEntries = 6;
extern const TGeneralEntry GeneralTabLayouts[kGeneralArrangements][kGeneralEntries];

// When a tab item of the detail page is shown for a device.
enum class TTabTest {
    StateBits,     // a module set with any of `bits` set in its state word
    Variables,     // the device has any of `names`
    MeasureEnergy, // the device has names[0] and its measure type is 0, 1 or 2
    AnyItem,       // any of the items `names` is shown
};
struct TTabVisibility {
    const char16_t* item;
    TTabTest test;
    uint32_t bits;
    const char16_t* names[5];
};
inline constexpr int kTabVisibilityRows = 16;
extern const TTabVisibility TabVisibility[kTabVisibilityRows];

// A device list entry ("ListItemSensorStyle") in name order, its Tag the device: name, auxText, function icons
// and live icons. The device detail and maintenance pages list devices with it.
ui::ListBoxItem* AddSensorItem(ui::ListBox* list, TSensor* device, const QString& auxText);
// The same entry appended at the end, for a caller that adds the entries in name order itself.
ui::ListBoxItem* CreateSensorItem(ui::ListBox* list, TSensor* device, const QString& auxText);
// The group text of a device's entry: the name of its one group, "(more groups)" for several, else empty. Takes
// the groups' read lock.
QString SensorGroupText(const TSensor& device, const TMeasureGroups& groups);
// Refreshes the communication and breaker icons of an entry.
void UpdateSensorItem(ui::ListBoxItem* item);

// The filter and device list that the detail and maintenance pages share. A filter entry carries the id of its
// group, load, gateway or panel board, never the object.
const void* FilterIdObject(int32_t id);
int32_t FilterEntryId(const ui::StringComboBox* filter, int index);
// The entry a change of the filter asks to list, -1 for none; nothing when there is nothing to list anew (a
// heading, which puts the previous choice filterIndex back, or the entry already listed). Otherwise the list is
// emptied and filterIndex becomes the entry.
std::optional<int> TakeFilterEntry(ui::StringComboBox* filter, ui::ListBox* list, int& filterIndex);
// One device of the list and the second line of its entry.
struct TListedSensor {
    TSensor* device;
    QString auxText;
};
// Fills the list in name order, as if each entry had been placed when added (a later equal name first).
void FillSensorList(ui::ListBox* list, std::vector<TListedSensor> devices);
// Selects the first entry. An empty list gets no selection and noEntry runs, since no change of selection tells
// the page. True when the list has entries.
bool SelectFirstSensor(ui::ListBox* list, const std::function<void()>& noEntry);

// The read-only live view of one device: a filter and device list on the left, the device's tabs on the right. The
// shown device gets the poll focus of the panels on the tab shown.
class TViewDetailsForm : public TPage {
    Q_OBJECT
public:
    explicit TViewDetailsForm(TMainForm& mainForm);
    ~TViewDetailsForm() override;

    QLabel* LeftTitleLabel = nullptr;
    ui::StringComboBox* FilterComboBox = nullptr;
    ui::ListBox* ListBox = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* GeneralTabItem = nullptr;
    ui::TabItem* StateTabItem = nullptr;
    ui::TabItem* MeasureTabItem = nullptr;
    ui::TabItem* ProtectionTabItem = nullptr;
    ui::TabLayout* GeneralLayout = nullptr;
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
    ui::TabItem* ProtectionStateTabItem = nullptr;
    ui::TabItem* ProtectionRegulationTabItem = nullptr;
    ui::TabItem* ProtectionAlarmTabItem = nullptr;
    ui::TabItem* ProtectionTripsTabItem = nullptr;
    QLabel* EqCheckLabel1 = nullptr;
    QLabel* EqCheckLabel2 = nullptr;
    ui::CalloutPanel* ChartCalloutPanel = nullptr;
    QLabel* ChartCalloutLabel = nullptr;
    QTimer* MeasuresUpdateTimer = nullptr;
    QTimer* EnergyUpdateTimer = nullptr;
    QTimer* ChartCalloutTimer = nullptr;

    // The state and protection panels of this page (section "Details").
    TDevicePanels Panels;
    // The hint callout of the chart bars (ChartCalloutPanel, ChartCalloutLabel, ChartCalloutTimer).
    std::unique_ptr<ui::TChartCallout> Callout;
    // The measure tables and harmonic charts, and the consumption charts, of this page.
    std::unique_ptr<TMeasurePanels> Measures;
    std::unique_ptr<TConsumptionCharts> Consumption;

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    void FilterComboBoxChange();
    // sender: the list when its selection changed, null when the filter rebuilt the list.
    void ListBoxChange(QObject* sender);
    // sender: the tab control that changed, null after the tab visibility was set.
    void TabControlsChange(QObject* sender);
    void MeasuresUpdateTimerTimer();
    // The consumption charts' refresh.
    void EnergyUpdateTimerTimer();
    // The bar hint handlers of every chart bar of the page.
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave();
    void ChartCalloutTimerTimer();
    // The measure tables' and harmonic charts' refresh.
    void UpdateMeasureTab(const TSensor& device);

    ui::ListBoxItem* AddSensorItem(TSensor* device);
    // The device of the selected entry; null when none is selected.
    TSensor* SelectedSensor() const;
    // True while the General item is the selected tab and the named control stands on the General tab.
    bool IsOnGeneralTab(const QString& name) const;
    // True when a panel moved onto the General tab came from layout.
    bool IsMovedFromLayout(const QWidget* layout) const;
    // A control of the page by name, looked up once.
    QWidget* Control(const QString& name) const;

    // Page state.
    std::optional<int32_t> FilterGroupId;
    std::optional<int32_t> FilterLoadId;
    int FilterIndex = -1;
    int GroupsCount = 0;
    bool UpdatingTabs = false;
    int LastArrangement = -1;
    QPointer<ui::TabItem> LastLeaf;

private:
    struct TMovedPanel {
        bool moved = false;
        QPointer<QWidget> panel;
        QPointer<QWidget> parent;
        int x = 0;
        int y = 0;
        bool shown = true;
    };
    void BuildMeasurePanels();
    void ArrangeGeneralTab(const TSensor& device, ui::TabItem* leaf);
    bool IsTabShown(const TTabVisibility& row, const TSensor& device) const;
    void StopLiveView();

    std::array<TMovedPanel, kGeneralEntries> m_moved;
    mutable QHash<QString, QPointer<QWidget>> m_found;
};

} // namespace tolvane
