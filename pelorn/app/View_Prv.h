#pragma once

#include "pelorn/app/ViewTables.h"

#include <vector>

class QLabel;

namespace ui {
class Panel;
}

namespace pelorn {

// The live view of Parvik energy meters ("ViewParvikForm"): energies, powers, and voltages, currents and
// frequency, one tab each. Only the selected tab is refreshed, at every tick of UpdateTimer while a device is shown.
class TViewParvikForm : public TMeterViewForm {
    Q_OBJECT
public:
    explicit TViewParvikForm(TMainForm& mainForm);
    ~TViewParvikForm() override;

    ui::TabItem* EnergyTabItem = nullptr;  // EnergyLayout
    ui::TabItem* PowerTabItem = nullptr;   // PowerLayout
    ui::TabItem* VifTabItem = nullptr;     // VifLayout

    ui::Panel* ActiveEnergyTablePanel = nullptr;
    ui::Panel* ReactiveEnergyTablePanel = nullptr;
    ui::Layout* EnergyDirectLayout = nullptr;  // the secondary tables
    ui::Panel* ActiveEnergySecTablePanel = nullptr;
    ui::Panel* ReactiveEnergySecTablePanel = nullptr;
    ui::Layout* EnergyImportedLayout = nullptr;
    ui::Panel* ImportedValuesTablePanel = nullptr;
    QLabel* PulseLabel = nullptr;

    ui::Panel* ActivePowerTablePanel = nullptr;
    ui::Panel* ReactivePowerTablePanel = nullptr;
    ui::Panel* ApparentPowerTablePanel = nullptr;
    ui::Panel* PowerFactorTablePanel = nullptr;
    ui::Panel* PfSignPanel = nullptr;
    ui::Panel* ActivePowerReqTablePanel = nullptr;
    ui::Panel* MaxActivePowerReqTablePanel = nullptr;

    ui::Panel* VoltageTablePanel = nullptr;
    ui::Panel* CurrentTablePanel = nullptr;
    ui::Panel* FrequencyTablePanel = nullptr;
    ui::Panel* PhaseShiftTablePanel = nullptr;
    ui::Panel* RunHoursTablePanel = nullptr;

    void FormCreate() override;

protected:
    intptr_t ShowDevice(TDevice* device) override;
    int ActiveTariff() const override;

private:
    void BuildEnergyTab();
    void BuildPowerTab();
    void BuildVifTab();
    void EnergyStep();
    void PowerStep();
    void VifStep();

    // The energy step's primary cells, the power step's cells and the run-hours cells.
    ui::TValueTable m_energyCells;
    ui::TValueTable m_powerCells;
    ui::TValueTable m_runHoursCells;
};

} // namespace pelorn
