#pragma once

#include <memory>

namespace pelorn {

class TFirmwareUpgradeForm;
class TConfigurationForm;
class TMainForm;
class TMenuForm;
class TSearchDevicesForm;
class TSearchListForm;
class TSettingsForm;
class TViewForm;
class TViewLumaroForm;
class TViewParvikForm;

// The forms of the running program, for the pages that call one another (the menu's buttons, mostly). Pages
// belong to the main window, which empties the record when it goes. A page issue adds its form in creation order.
struct TForms {
    TMenuForm* menu = nullptr;
    TSettingsForm* settings = nullptr;
    TSearchListForm* searchList = nullptr;
    TSearchDevicesForm* searchDevices = nullptr;
    TFirmwareUpgradeForm* firmwareUpgrade = nullptr;
    TConfigurationForm* configuration = nullptr;
    TViewForm* view = nullptr;
    TViewLumaroForm* viewLumaro = nullptr;
    TViewParvikForm* viewParvik = nullptr;
};

TForms& Forms();

// Creates every form after the main window in the program's fixed order (which is also the order in which they
// receive the application's messages), each with CreateForm (FormCreate, then its English texts): the splash page
// (handed to the main window), the menu, the settings page, the search list, the search progress, the firmware
// upgrade page; then, as their pages come, configuration, project view, Lumaro and Parvik live views.
TForms& CreateForms(TMainForm& mainForm);

} // namespace pelorn
