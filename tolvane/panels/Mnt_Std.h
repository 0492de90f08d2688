#pragma once

#include "tolvane/panels/DevicePanels.h"
#include "tolvane/shell/PanelForm.h"

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QTimer;
namespace ui {
class CalloutPanel;
class CommandCheckBox;
class Layout;
class Panel;
class PathButton;
class TChartCallout;
class TabControl;
class TabItem;
} // namespace ui

namespace tolvane {

class TMeasurePanels;
class TSensor;

// The units of the pulse counters of a module set, by the index the counter reports; 20 entries.
extern const char16_t* const PulseUnits[20];

// The maintenance panel of breakers, module sets and meters: live state, measures, counters and protection of one
// device, and the commands of a module set's breaker, contactor and outputs. Its tab tree has an electricity, a gas
// and a water branch, of which only the panel switches the first level.
class TMaintenanceStdForm : public TPanelForm {
    Q_OBJECT
public:
    explicit TMaintenanceStdForm(TMainForm& mainForm);
    ~TMaintenanceStdForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* ElectricityTabItem = nullptr;
    ui::TabItem* GasTabItem = nullptr;
    ui::TabItem* WaterTabItem = nullptr;
    ui::TabControl* ElectricityTabControl = nullptr;
    ui::TabControl* GasTabControl = nullptr;
    ui::TabControl* WaterTabControl = nullptr;
    ui::TabItem* ElectricityStateTabItem = nullptr;
    ui::TabItem* ElectricityMeasureTabItem = nullptr;
    ui::TabItem* ElectricityProtectionTabItem = nullptr;
    ui::TabItem* GasMeasureTabItem = nullptr;
    ui::TabItem* WaterMeasureTabItem = nullptr;
    ui::TabControl* ElectricityStateTabControl = nullptr;
    ui::TabControl* ElectricityMeasureTabControl = nullptr;
    ui::TabControl* ElectricityProtectionTabControl = nullptr;
    ui::TabControl* GasMeasureTabControl = nullptr;
    ui::TabControl* WaterMeasureTabControl = nullptr;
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
    ui::TabItem* GasMainTabItem = nullptr;
    ui::TabItem* WaterMainTabItem = nullptr;

    ui::Layout* BreakerCommandOpenLayout = nullptr;
    ui::Layout* BreakerCommandCloseLayout = nullptr;
    QLabel* BreakerCommandOpenLabel = nullptr;
    QLabel* BreakerCommandCloseLabel = nullptr;
    ui::PathButton* BreakerCommandOpenButton = nullptr;
    ui::PathButton* BreakerCommandCloseButton = nullptr;
    ui::Layout* ContactorCommandLayout = nullptr;
    ui::Panel* ContactorCommandTablePanel = nullptr;
    QLabel* ContactorCommandBgLabel = nullptr;
    ui::CommandCheckBox* ContactorCommandCheckBox = nullptr;
    ui::Layout* GenericCommandLayout = nullptr;
    ui::Panel* GenericCommandTablePanel = nullptr;
    QLabel* GenericCommand1BgLabel = nullptr;
    ui::CommandCheckBox* GenericCommand1CheckBox = nullptr;
    QLabel* GenericCommand2BgLabel = nullptr;
    ui::CommandCheckBox* GenericCommand2CheckBox = nullptr;

    ui::Panel* ActiveEnergyPanel = nullptr;
    ui::Panel* ReactiveEnergyPanel = nullptr;
    ui::Panel* ApparentEnergyPanel = nullptr;
    ui::Panel* PulseEnergyTablePanel = nullptr;
    ui::Panel* GasPanel = nullptr;
    ui::Panel* WaterPanel = nullptr;
    QLabel* EqCheckLabel1 = nullptr;
    QLabel* EqCheckLabel2 = nullptr;

    ui::CalloutPanel* ChartCalloutPanel = nullptr;
    QLabel* ChartCalloutLabel = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* ChartCalloutTimer = nullptr;

    // The state and protection panels and the measure tables and harmonic charts (section "Maintenance").
    TDevicePanels Panels;
    std::unique_ptr<TMeasurePanels> Measures;
    std::unique_ptr<ui::TChartCallout> Callout;

    void FormCreate() override;
    void LoadTexts() override;
    void HandleMessage(TAppMessage& message) override;

    // Takes device (null: lets go of the shown one); 1 when one of its leaves is selected and shown.
    intptr_t ShowDevice(TSensor* device);
    void TabControlsChange();
    void UpdateTimerTimer();
    void UpdateStateTab();
    void UpdateMeasureTab();
    void UpdateProtectionTab();
    void UpdateCurrentsGauge();
    void UpdateGasWaterTab();
    void BreakerCommandButtonsClick(QObject* sender);
    void CommandCheckBoxesClick(QObject* sender);
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave();
    void ChartCalloutTimerTimer();

    TSensor* Device = nullptr;
    bool Updating = false;

private:
    void BuildState();
    void BuildMeasure();
    void BuildCounters();
    void RefreshPulseCounters();

    // The leaves of the tree in the order of their visibility rules.
    std::vector<ui::TabItem*> m_leaves;
    TValueTable m_energyRows;
    TValueTable m_gasRows;
    TValueTable m_waterRows;
};

} // namespace tolvane
