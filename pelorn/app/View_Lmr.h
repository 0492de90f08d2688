#pragma once

#include "pelorn/app/FamilyView.h"

namespace pelorn {

// The live view of Lumaro multifunction meters ("ViewLumaroForm"): energies, powers, voltages, currents and
// frequency, total harmonic distortion and the harmonics charts, one tab each.
class TViewLumaroForm : public TFamilyViewForm {
    Q_OBJECT
public:
    explicit TViewLumaroForm(TMainForm& mainForm);
    ~TViewLumaroForm() override;

    ui::TabItem* EnergyTabItem = nullptr;     // EnergyLayout
    ui::TabItem* PowerTabItem = nullptr;      // PowerLayout
    ui::TabItem* VifTabItem = nullptr;        // VifLayout
    ui::TabItem* ThdTabItem = nullptr;        // ThdLayout
    ui::TabItem* HarmonicsTabItem = nullptr;  // HarmonicsLayout
};

} // namespace pelorn
