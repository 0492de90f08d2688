#include "pelorn/app/View_Lmr.h"

#include "shared/ui/Tabs.h"

namespace pelorn {

TViewLumaroForm::TViewLumaroForm(TMainForm& mainForm) : TFamilyViewForm(mainForm, QStringLiteral("ViewLumaroForm"))
{
    EnergyTabItem = AddTab(QStringLiteral("EnergyTabItem"), QStringLiteral("Energy"), QStringLiteral("EnergyLayout"));
    PowerTabItem = AddTab(QStringLiteral("PowerTabItem"), QStringLiteral("Power"), QStringLiteral("PowerLayout"));
    VifTabItem = AddTab(QStringLiteral("VifTabItem"), QStringLiteral("V, I, f"), QStringLiteral("VifLayout"));
    ThdTabItem = AddTab(QStringLiteral("ThdTabItem"), QStringLiteral("THD"), QStringLiteral("ThdLayout"));
    HarmonicsTabItem =
        AddTab(QStringLiteral("HarmonicsTabItem"), QStringLiteral("Harmonics"), QStringLiteral("HarmonicsLayout"));
    TabControl->SetItemIndex(0);
}

TViewLumaroForm::~TViewLumaroForm() = default;

} // namespace pelorn
