/*
 * Builds the program's forms for the main window. The returned record owns the splash window,
 * which is also registered with the UI layer. The record keeps the menu form's pointer, and each
 * other form is created only to attach to the main window.
 */
#include "dravik/forms/Forms.h"

#include "dravik/app/Alarms.h"
#include "dravik/app/FwUpgrad.h"
#include "dravik/app/Main.h"
#include "dravik/app/Menu.h"
#include "dravik/app/Settings.h"
#include "dravik/app/View.h"
#include "dravik/app/ViewGrid.h"
#include "dravik/editor/LinkCfg.h"
#include "dravik/editor/Links.h"
#include "dravik/editor/ModSets.h"
#include "dravik/editor/Modules.h"
#include "dravik/editor/UnivCfg.h"
#include "dravik/field/Globals.h"
#include "shared/ui/Splash.h"

namespace dravik {

TForms::TForms() = default;
TForms::~TForms() = default;
TForms::TForms(TForms&&) noexcept = default;
TForms& TForms::operator=(TForms&&) noexcept = default;

TForms CreateForms(TMainForm& mainForm)
{
    TForms forms;
    // The product name is passed as a function that reads global::Config, not as a fixed text.
    forms.splash = std::make_unique<TSplashForm>([] { return global::Config.productName; });
    ui::RegisterForm(forms.splash.get());
    forms.menu = CreateForm<TMenuForm>(mainForm);
    CreateForm<TSettingsForm>(mainForm);
    CreateForm<TUnivModuleConfigForm>(mainForm);
    CreateForm<TFirmwareUpgradeForm>(mainForm);
    CreateForm<TLinksForm>(mainForm);
    CreateForm<TLinkConfigForm>(mainForm);
    CreateForm<TModuleSetsForm>(mainForm);
    CreateForm<TModulesForm>(mainForm);
    CreateForm<TViewForm>(mainForm);
    CreateForm<TViewGridForm>(mainForm);
    CreateForm<TAlarmsForm>(mainForm);
    // SetForms comes after both exist. Returning the record moves its unique_ptr, which leaves the
    // splash window where it is, so the pointer handed over here stays valid.
    mainForm.SetForms(forms.splash.get(), forms.menu);
    return forms;
}

} // namespace dravik
