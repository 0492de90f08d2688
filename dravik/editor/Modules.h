#pragma once

#include "dravik/app/Page.h"

class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class ListBox;
class ListBoxItem;
class Layout;
class Panel;
class StayDownButton;
class StringComboBox;
class TabControl;
class TabItem;
class TabLayout;
} // namespace ui

namespace dravik {

class TModule;
class TModuleModel;
class TModuleSet;

// The modules of one module set, ordered by model type, beside the selected module's settings. Offline it edits
// the project (adds, saves, deletes modules); online it edits the modules in the field through the running
// variables loop, shows each module's communication state and blinks its LED. The Save button's enabled state is
// the mark of unsaved edits.
class TModulesForm : public TPage {
    Q_OBJECT
public:
    explicit TModulesForm(TMainForm& mainForm);
    ~TModulesForm() override;

    // The tabs of TabControl, in its order.
    enum Tab { SettingsTab, GenericInputTab, ContactorCommandStateTab, BreakerCommandTab, GenericCommandTab,
               PulseCounterTab, MeasureTab };

    QLabel* LeftTitleLabel = nullptr;
    ui::ListBox* ListBox = nullptr;
    QPushButton* AddButton = nullptr;
    ui::Panel* AddPopup = nullptr;
    ui::ListBox* AddListBox = nullptr;
    ui::ListBoxItem* AddListBoxItem = nullptr;
    ui::ListBoxItem* DuplicateListBoxItem = nullptr;
    QPushButton* ModuleSetsButton = nullptr;
    QLabel* RightTitleLabel = nullptr;
    ui::StayDownButton* SettingsButton = nullptr;
    ui::StayDownButton* AdvancedButton = nullptr;
    ui::TabControl* TabControl = nullptr;
    ui::TabItem* SettingsTabItem = nullptr;
    ui::TabItem* GenericInputTabItem = nullptr;
    ui::TabItem* ContactorCommandStateTabItem = nullptr;
    ui::TabItem* BreakerCommandTabItem = nullptr;
    ui::TabItem* GenericCommandTabItem = nullptr;
    ui::TabItem* PulseCounterTabItem = nullptr;
    ui::TabItem* MeasureTabItem = nullptr;
    ui::TabLayout* SettingsLayout = nullptr;
    QLabel* ModelLabel = nullptr;
    ui::StringComboBox* ModelComboBox = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QTimer* UpdateTimer = nullptr;

    TModuleSet* ModuleSet = nullptr;  // not owned; null until Open
    bool Online = false;
    int LoadSheddingActive = 0;

    // Prepares the page for a set right before the module sets page shows it; online edits go to the field.
    void Open(TModuleSet* set, bool online);

    void LoadTexts() override;
    void FormShow() override;
    void FormHide() override;
    void BackButtonClick() override;
    void HomeButtonClick() override;

    // sender is null when the page calls it: then, while the list has entries, it does nothing.
    void ListBoxChange(QObject* sender);
    void AddButtonClick();
    void AddListBoxItemClick();
    void TabButtonsClick(QObject* sender);
    void LightLedButtonClick(ui::ListBoxItem* item);
    void UpdateTimerTimer();
    void ModuleSetsButtonClick();
    void EditControlsChange();

    // The list item of the module (a new one when item is null), placed before the first module of the same or a
    // higher model type.
    ui::ListBoxItem* AddModuleItem(TModule* module, ui::ListBoxItem* item);
    void UpdateModuleItem(ui::ListBoxItem* item);
    void SetHintText(const QString& text, bool timed);
    // True when nothing is unsaved or the user chose to leave anyway.
    bool CanLeavePage();
    // The page of TabControl holding the model's advanced settings; 0 when it has none (also for no model).
    static int GetAdvancedTab(const TModuleModel* model);

private:
    void CloseAddPopup();
    void ShowLeftTitle();
    TModuleModel* SelectedModel() const;

    QWidget* m_popupShield = nullptr;  // takes the clicks around the open add popup, closing it
};

} // namespace dravik
