/*
 * Creates every form of the program once and keeps pointers to them in one function-local TForms
 * record, which Forms returns to the pages that call one another.
 */
#include "pelorn/app/Forms.h"

#include "pelorn/app/CfgDevs.h"
#include "pelorn/app/FwUpgrad.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/Settings.h"
#include "pelorn/app/SrchDevs.h"
#include "pelorn/app/SrchList.h"
#include "pelorn/app/View.h"
#include "pelorn/app/View_Lmr.h"
#include "pelorn/app/View_Prv.h"
#include "shared/ui/Splash.h"

namespace pelorn {

TForms& Forms()
{
    // Function-local static: the record exists from the first call, and every pointer stays null
    // until CreateForms fills it.
    static TForms forms;
    return forms;
}

TForms& CreateForms(TMainForm& mainForm)
{
    // The splash is registered while still held here, then moved to the main window; its lambda
    // reads the product name each time it is called.
    auto splash = std::make_unique<TSplashForm>([] { return global::Config.productName; });
    ui::RegisterForm(splash.get());
    mainForm.SetSplash(std::move(splash));
    TForms& forms = Forms();
    // The assignments follow the fixed creation order, so a form created later cannot be reached
    // through this record from an earlier form's creation.
    forms.menu = CreateForm<TMenuForm>(mainForm);
    forms.settings = CreateForm<TSettingsForm>(mainForm);
    forms.searchList = CreateForm<TSearchListForm>(mainForm);
    forms.searchDevices = CreateForm<TSearchDevicesForm>(mainForm);
    forms.firmwareUpgrade = CreateForm<TFirmwareUpgradeForm>(mainForm);
    forms.configuration = CreateForm<TConfigurationForm>(mainForm);
    forms.view = CreateForm<TViewForm>(mainForm);
    forms.viewLumaro = CreateForm<TViewLumaroForm>(mainForm);
    forms.viewParvik = CreateForm<TViewParvikForm>(mainForm);
    return forms;
}

} // namespace pelorn
