#pragma once

#include "tolvane/shell/Page.h"

#include <QList>

class QPushButton;
namespace ui {
class TabControl;
}

namespace tolvane {

// The main menu: five main buttons enabled by the user's permission bits, each leading to a tab of sub-menu
// buttons or to a page.
class TMenuForm : public TPage {
    Q_OBJECT
public:
    explicit TMenuForm(TMainForm& mainForm);

    ui::TabControl* TabControl = nullptr;
    QList<QWidget*> Layouts; // MainLayout, SoftwareCfgLayout, SystemCfgLayout, LoadsGroupsRacksLayout, ViewLayout,
                             // ExportLayout

    QPushButton* SoftwareCfgButton = nullptr;
    QPushButton* SystemCfgButton = nullptr;
    QPushButton* MaintenanceButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* UsersButton = nullptr;
    QPushButton* SwInfoButton = nullptr;
    QPushButton* BackupRestoreButton = nullptr;
    QPushButton* LoadsGroupsRacksButton = nullptr;
    QPushButton* GatewaysSensorsButton = nullptr;
    QPushButton* BillOfEnergyButton = nullptr;
    QPushButton* RacksButton = nullptr;
    QPushButton* LoadsButton = nullptr;
    QPushButton* GroupsButton = nullptr;
    QPushButton* ViewSummaryButton = nullptr;
    QPushButton* ViewPartialButton = nullptr;
    QPushButton* ViewCompareButton = nullptr;
    QPushButton* ViewDetailsButton = nullptr;
    QPushButton* DataDownloadButton = nullptr;
    QPushButton* ReportsButton = nullptr;

    // Enables the main buttons by the current user's permissions, focuses the first and selects tab 0.
    void Reset();
    // Presses the menu button "<name>Button" when it is enabled and the user may reach its tab.
    void ClickMenuButton(const QString& name);
    void LoadTexts() override;

    void TabControlChange();
    void MainMenuButtonClick(QPushButton* button);
    void SwCfgMenuButtonClick(QPushButton* button);
    void SystemCfgMenuButtonClick(QPushButton* button);
    void LoadsGroupsRacksMenuButtonClick(QPushButton* button);
    void ViewMenuButtonClick(QPushButton* button);
    void ExportMenuButtonClick(QPushButton* button);

protected:
    void BackButtonClick() override;

private:
    // The tab a menu button stands on; -1 for other widgets.
    int TabOf(const QPushButton* button) const;
    // The settings page on that tab.
    void OpenSettings(int tab);
    // Shows the page of that form name when it exists, after its PrepareFromMenu(choice).
    void ShowForm(const QString& formName, int choice = 0);
};

} // namespace tolvane
