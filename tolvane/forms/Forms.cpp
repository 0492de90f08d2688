/*
 * Builds every window after the main one and returns the record that keeps the two top-level ones
 * alive. The splash comes first and the wait window last; each is made with make_unique and passed
 * to RegisterForm. Every page between them is made through CreateForm on the main window, and of
 * those only the menu, login and logout pointers are kept. The main window receives the five
 * windows it shows once all of them exist.
 */
#include "tolvane/forms/Forms.h"

#include "shared/ui/Splash.h"
#include "tolvane/config/Gateways.h"
#include "tolvane/config/Groups.h"
#include "tolvane/config/Loads.h"
#include "tolvane/config/Racks.h"
#include "tolvane/config/Sens_Vokra.h"
#include "tolvane/config/Sensors.h"
#include "tolvane/panels/Details.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/panels/Mnt_Std.h"
#include "tolvane/panels/Mnt_Vokra.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Logout.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Menu.h"
#include "tolvane/shell/Messages.h"
#include "tolvane/shell/Settings.h"
#include "tolvane/shell/Wait.h"
#include "tolvane/views/Compare.h"
#include "tolvane/views/Export.h"
#include "tolvane/views/Partial.h"
#include "tolvane/views/Summary.h"

namespace tolvane {

// These are defaulted here rather than in the header because the unique_ptr members need
// TSplashForm and TWaitForm to be complete types, and only this file's includes provide them.
TForms::TForms() = default;
TForms::~TForms() = default;
TForms::TForms(TForms&&) noexcept = default;
TForms& TForms::operator=(TForms&&) noexcept = default;

TForms CreateForms(TMainForm& mainForm, const std::function<QString()>& productName)
{
    TForms forms;
    forms.splash = std::make_unique<TSplashForm>(productName);
    RegisterForm(forms.splash.get());
    forms.menu = CreateForm<TMenuForm>(mainForm);
    forms.login = CreateForm<TLoginForm>(mainForm);
    forms.logout = CreateForm<TLogoutForm>(mainForm);
    // The main window owns the remaining pages, so the pointers these calls return are dropped.
    CreateForm<TSettingsForm>(mainForm);
    CreateForm<TRacksForm>(mainForm);
    CreateForm<TLoadsForm>(mainForm);
    CreateForm<TGroupsForm>(mainForm);
    CreateForm<TGatewaysForm>(mainForm);
    CreateForm<TSensorsForm>(mainForm);
    CreateForm<TSensorsVokraForm>(mainForm);
    CreateForm<TMaintenanceForm>(mainForm);
    CreateForm<TMaintenanceVokraForm>(mainForm);
    CreateForm<TMaintenanceStdForm>(mainForm);
    // The other maintenance page comes here, before the summary view.
    CreateForm<TViewSummaryForm>(mainForm);
    CreateForm<TViewPartialForm>(mainForm);
    CreateForm<TViewCompareForm>(mainForm);
    CreateForm<TViewDetailsForm>(mainForm);
    // Then the export page.
    CreateForm<TExportForm>(mainForm);
    forms.wait = std::make_unique<TWaitForm>(productName);
    RegisterForm(forms.wait.get());
    // Returning the record moves only the unique_ptrs, so both windows keep their addresses and
    // these raw pointers stay valid as long as the record lives.
    mainForm.SetForms(forms.splash.get(), forms.menu, forms.login, forms.logout, forms.wait.get());
    return forms;
}

} // namespace tolvane
