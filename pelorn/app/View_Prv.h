#pragma once

#include "pelorn/app/FamilyView.h"

namespace pelorn {

// The live view of Parvik energy meters ("ViewParvikForm"): energies, powers, and voltages, currents and
// frequency, one tab each.
class TViewParvikForm : public TFamilyViewForm {
    Q_OBJECT
public:
    explicit TViewParvikForm(TMainForm& mainForm);
    ~TViewParvikForm() override;

    ui::TabItem* EnergyTabItem = nullptr;  // EnergyLayout
    ui::TabItem* PowerTabItem = nullptr;   // PowerLayout
    ui::TabItem* VifTabItem = nullptr;     // VifLayout
};

} // namespace pelorn
