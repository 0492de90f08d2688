#pragma once

#include "dravik/app/EditorPages.h"
#include "shared/ui/ModalForm.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace ui {
class Layout;
class TabControl;
class TabItem;
class TabLayout;
} // namespace ui

namespace dravik {

class TMainForm;

// The wiring configuration of a universal module: one radio button per configuration beside a picture of its
// wiring, in a grid of state or of command configurations. Created once and reused by the USB import wizard.
class TUnivModuleConfigForm : public ui::ModalForm, public TUnivConfigDialog {
    Q_OBJECT
public:
    explicit TUnivModuleConfigForm(TMainForm& mainForm);
    ~TUnivModuleConfigForm() override;

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* StateModuleTabItem = nullptr;
    ui::TabLayout* StateModuleLayout = nullptr;
    QLabel* StateLabel = nullptr;
    ui::Layout* StateGridLayout = nullptr;
    ui::TabItem* CommandModuleTabItem = nullptr;
    ui::TabLayout* CommandModuleLayout = nullptr;
    QLabel* CommandLabel = nullptr;
    ui::Layout* CommandGridLayout = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Shows the command grid (else the state grid) with value's configuration on, or the grid's first one when
    // the grid lacks it; 1 (OK) or 2 (Cancel).
    int Execute(bool command, int value) override;
    int Selected() const override { return m_selected; }

    void FormCreate() override;
    void LoadTexts() override;
    void OkButtonClick();
    void CancelButtonClick();
    void CloseButtonClick() override { CancelButtonClick(); }

private:
    // "State" or "Command", by the tab shown.
    QString Prefix() const;
    QRadioButton* FindOption(int configuration) const;

    int m_selected = -1;
};

} // namespace dravik
