#include "pelorn/app/View_Prv.h"

#include "shared/ui/Tabs.h"

namespace pelorn {

TViewParvikForm::TViewParvikForm(TMainForm& mainForm) : TFamilyViewForm(mainForm, QStringLiteral("ViewParvikForm"))
{
    EnergyTabItem = AddTab(QStringLiteral("EnergyTabItem"), QStringLiteral("Energy"), QStringLiteral("EnergyLayout"));
    PowerTabItem = AddTab(QStringLiteral("PowerTabItem"), QStringLiteral("Power"), QStringLiteral("PowerLayout"));
    VifTabItem = AddTab(QStringLiteral("VifTabItem"), QStringLiteral("V, I, f"), QStringLiteral("VifLayout"));
    TabControl->SetItemIndex(0);
}

TViewParvikForm::~TViewParvikForm() = default;

} // namespace pelorn
