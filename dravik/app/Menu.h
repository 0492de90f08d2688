#pragma once

#include "dravik/app/Page.h"
#include "dravik/field/FieldStruct.h"

class QLabel;
class QPushButton;
namespace ui {
class TabControl;
class TabItem;
class TabLayout;
}

namespace dravik {

// The main menu ("MenuForm"): a tab control without headers holding the main tab (Software configuration,
// System configuration, View, Errors), the system configuration tab (the USB procedures and the project's
// manual edit, import and export) and the two tabs of the USB import wizard. Buttons lead to pages found by form
// name; a button whose page is not built in does nothing.
class TMenuForm : public TPage {
    Q_OBJECT
public:
    explicit TMenuForm(TMainForm& mainForm);
    ~TMenuForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* MainTabItem = nullptr;
    ui::TabItem* SystemCfgTabItem = nullptr;
    ui::TabItem* UsbImportTabItem = nullptr;
    ui::TabItem* UsbAddressingTabItem = nullptr;
    ui::TabLayout* MainLayout = nullptr;
    ui::TabLayout* SystemCfgLayout = nullptr;
    ui::TabLayout* UsbImportLayout = nullptr;
    ui::TabLayout* UsbAddressingLayout = nullptr;
    // The publisher's logo of the root style, shown on the main and system configuration tabs.
    QLabel* PublisherLogo = nullptr;

    QPushButton* SoftwareCfgButton = nullptr;
    QPushButton* SystemCfgButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* AlarmsButton = nullptr;
    QLabel* OnlineTitleLabel = nullptr;
    QPushButton* UsbImportButton = nullptr;
    QPushButton* EditOnlineButton = nullptr;
    QPushButton* LinksConfigButton = nullptr;
    QLabel* OfflineTitleLabel = nullptr;
    QPushButton* EditOfflineButton = nullptr;
    QPushButton* FileImportButton = nullptr;
    QPushButton* FileExportButton = nullptr;

    // The USB wizard's state: 0 import, 1 online edit writing the project to the field, 2 online edit keeping the
    // field's configuration; and the field structure it read.
    int WizardMode = 0;
    TModuleFieldStructure FieldStructure;

    // SoftwareCfgButton becomes the active control, tab 0 is selected and applied.
    void Reset();
    // Presses the enabled menu button "<name>Button" of style "ButtonMenuStyle" (names without regard to case);
    // nothing for an empty name, an unknown one or a disabled button.
    void ClickMenuButton(const QString& name);
    // View, Errors, Edit configuration online and Export need a module set; Edit links configuration also the
    // field's link table.
    void UpdateButtons();
    // Every text of the page, the wizard tabs' included (their controls found by name, absent ones skipped).
    void LoadTexts() override;

    void FormShow() override;
    void TabControlChange();
    void MainMenuButtonClick(QPushButton* button);
    void SystemCfgMenuButtonClick(QPushButton* button);

protected:
    // From the found-modules tab back to the system configuration tab, from any other to the main tab. Home is
    // the frame's: the main menu.
    void BackButtonClick() override;

private:
    // Shows the page of that form name after its Open(online); nothing when the program has no such page.
    void OpenPage(const QString& formName, bool online);
};

} // namespace dravik
