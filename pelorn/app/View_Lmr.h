#pragma once

#include "pelorn/app/ViewTables.h"
#include "shared/ui/HarmonicsChart.h"

#include <memory>
#include <vector>

class QLabel;

namespace ui {
class CalloutPanel;
class Panel;
class TChartCallout;
}

namespace pelorn {

// The live view of Lumaro multifunction meters ("ViewLumaroForm"): energies, powers, voltages, currents and
// frequency, total harmonic distortion and the harmonics charts of voltages and currents, one tab each; a callout
// shows the value of the bar under the mouse. Only the selected tab is refreshed.
class TViewLumaroForm : public TMeterViewForm {
    Q_OBJECT
public:
    explicit TViewLumaroForm(TMainForm& mainForm);
    ~TViewLumaroForm() override;

    ui::TabItem* EnergyTabItem = nullptr;     // EnergyLayout, scrolled by EnergyScrollBox
    ui::TabItem* PowerTabItem = nullptr;      // PowerLayout, PowerScrollBox
    ui::TabItem* VifTabItem = nullptr;        // VifLayout, VifScrollBox
    ui::TabItem* ThdTabItem = nullptr;        // ThdLayout
    ui::TabItem* HarmonicsTabItem = nullptr;  // HarmonicsLayout

    ui::Panel* ActiveEnergyTablePanel = nullptr;
    ui::Panel* ReactiveEnergyTablePanel = nullptr;
    ui::Panel* ApparentEnergyTablePanel = nullptr;

    ui::Panel* ActivePowerTablePanel = nullptr;
    ui::Panel* ReactivePowerTablePanel = nullptr;
    ui::Panel* ApparentPowerTablePanel = nullptr;
    ui::Panel* PowerFactorTablePanel = nullptr;
    ui::Panel* PfSignPanels[4] = {};  // PfSignPanel, Pf1SignPanel, Pf2SignPanel, Pf3SignPanel
    ui::Panel* PowerDistortionTablePanel = nullptr;
    ui::Panel* PowerReqTablePanel = nullptr;
    ui::Panel* MaxPowerReqTablePanel = nullptr;

    ui::Panel* VoltageTablePanel = nullptr;
    ui::Panel* CurrentTablePanel = nullptr;
    ui::Panel* FrequencyTablePanel = nullptr;
    ui::Panel* PhaseShiftTablePanel = nullptr;
    ui::Panel* RunHoursTablePanel = nullptr;

    ui::Panel* ThdVoltageTablePanel = nullptr;
    ui::Panel* ThdCurrentTablePanel = nullptr;

    ui::Panel* VHarmonicsPanel = nullptr;
    ui::Panel* IHarmonicsPanel = nullptr;
    ui::CalloutPanel* ChartCalloutPanel = nullptr;
    QLabel* ChartCalloutLabel = nullptr;
    QTimer* ChartCalloutTimer = nullptr;

    // Selects the first tab and builds the bars and order labels of both charts.
    void FormCreate() override;
    void ChartBarsMouseEnter(QObject* sender);
    void ChartBarsMouseLeave(QObject* sender);
    void ChartCalloutTimerTimer();

    // The voltage and current charts, in this order.
    const std::vector<ui::THarmonicsChart>& Charts() const { return m_charts; }
    ui::TChartCallout& Callout() const { return *m_callout; }

protected:
    intptr_t ShowDevice(TDevice* device) override;
    int ActiveTariff() const override;

private:
    void BuildEnergyTab();
    void BuildPowerTab();
    void BuildVifTab();
    void BuildThdTab();
    void EnergyStep();
    void PowerStep();
    void VifStep();
    void HarmonicsStep();

    ui::TValueTable m_energyCells;
    ui::TValueTable m_powerCells;
    ui::TValueTable m_runHoursCells;
    std::array<ui::THarmonicsFrame, 2> m_frames;
    std::unique_ptr<ui::TChartCallout> m_callout;
    std::vector<ui::THarmonicsChart> m_charts;
};

} // namespace pelorn
