#pragma once

#include "pelorn/app/Page.h"

class QPushButton;

namespace ui {
class Layout;
class PathButton;
}

namespace pelorn {

// Pelorn's home page ("MenuForm", "RootMenuStyle"): six buttons that open the other pages or import and export
// the project, and the software-update icon in the header. Back and Home are not shown here.
class TMenuForm : public TPage {
    Q_OBJECT
public:
    explicit TMenuForm(TMainForm& mainForm);
    ~TMenuForm() override;

    ui::Layout* Layout = nullptr;  // (20, 60) 850 x 540
    ui::PathButton* SearchButton = nullptr;
    ui::PathButton* CfgOnlineEditButton = nullptr;
    ui::PathButton* ImportButton = nullptr;
    ui::PathButton* ExportButton = nullptr;
    ui::PathButton* ViewButton = nullptr;
    ui::PathButton* SoftwareCfgButton = nullptr;

    // SoftwareCfgButton becomes the active control of the scene.
    void FocusDefaultButton();
    void LoadTexts() override;
    // Edit configuration online, Export and View need a device in the project.
    void UpdateButtons();
    void FormShow() override;
    void MenuButtonClick(QPushButton* sender);
    // Presses the enabled menu button "<name>Button" of style "ButtonMenuStyle" (names without regard to case);
    // nothing for an empty name, an unknown one or a disabled button.
    void ClickMenuButton(const QString& name);
};

} // namespace pelorn
