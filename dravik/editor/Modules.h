#pragma once

#include "dravik/app/Page.h"

#include <array>

class QCheckBox;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace ui {
class CheckBox;
class ListBox;
class ListBoxItem;
class Layout;
class Panel;
class RadioButton;
class RealSpinBox;
class StayDownButton;
class StringComboBox;
class TabControl;
class TabItem;
class TabLayout;
class TextBox;
} // namespace ui

namespace dravik {

class TModule;
class TModuleModel;
class TModuleSet;
class TSaveWriter;

// The controls of one member of a numbered family on the advanced tabs ("Gi1", "Gc2", "BcO", "Ccs3", "Pc1", and
// "Ccs" for the contactor command); each is named prefix + the member's name below, and null where the family has
// no such control.
struct TModuleItemControls {
    ui::TabItem* TabItem = nullptr;
    QLabel* NameLabel = nullptr;
    ui::TextBox* NameTextBox = nullptr;
    QLabel* ActiveStateLabel = nullptr;
    ui::RadioButton* ActiveStateOnRadioButton = nullptr;
    ui::RadioButton* ActiveStateOffRadioButton = nullptr;
    QLabel* NormalStateLabel = nullptr;
    ui::RadioButton* NormalStateOpenRadioButton = nullptr;
    ui::RadioButton* NormalStateClosedRadioButton = nullptr;
    ui::CheckBox* InterlockedCheckBox = nullptr;
    QLabel* ActivationLabel = nullptr;
    ui::StringComboBox* ActivationComboBox = nullptr;
    QLabel* ActivationTimeLabel = nullptr;
    ui::RealSpinBox* ActivationTimeSpinBox = nullptr;
    QLabel* DelayLabel = nullptr;
    ui::RealSpinBox* DelaySpinBox = nullptr;
    QLabel* WeightLabel = nullptr;
    ui::TextBox* WeightTextBox = nullptr;
    QLabel* UnitLabel = nullptr;
    ui::StringComboBox* UnitComboBox = nullptr;
};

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

    // The load-shedding block of the settings tab.
    ui::Layout* LoadSheddingLayout = nullptr;
    QPushButton* LoadSheddingEnableButton = nullptr;
    ui::Layout* LoadSheddingDataLayout = nullptr;
    QLabel* LsHintLabel = nullptr;
    QLabel* LsMeasureLabel = nullptr;
    ui::StringComboBox* LsMeasureComboBox = nullptr;
    QLabel* LsThresholdLabel = nullptr;
    ui::TextBox* LsThresholdTextBox = nullptr;
    QLabel* LsHysteresisLabel = nullptr;
    ui::RealSpinBox* LsHysteresisSpinBox = nullptr;
    QLabel* LsDelayLabel = nullptr;
    ui::RealSpinBox* LsDelaySpinBox = nullptr;

    // The advanced tabs: inputs, outputs, breaker commands, contactor command and contacts, pulse inputs, measure.
    ui::TabControl* GenericInputTabControl = nullptr;
    ui::TabControl* ContactorStateTabControl = nullptr;
    ui::TabControl* BreakerCommandTabControl = nullptr;
    ui::TabControl* GenericCommandTabControl = nullptr;
    ui::TabControl* PulseCounterTabControl = nullptr;
    QPropertyAnimation* AdvancedTabControlAnimation = nullptr;
    std::array<TModuleItemControls, 3> Gi;
    std::array<TModuleItemControls, 2> Gc;
    TModuleItemControls BcO, BcC;
    ui::Layout* ContactorCommandLayout = nullptr;
    TModuleItemControls Ccs;                  // the contactor command
    std::array<TModuleItemControls, 4> CcsContact;  // "Ccs1" to "Ccs4"; TabItem is CcsContact1TabItem...
    QPushButton* CcsContactAddButton = nullptr;
    QPushButton* CcsContactRemoveButton = nullptr;
    std::array<TModuleItemControls, 3> Pc;
    QLabel* MsNetworkLabel = nullptr;
    ui::StringComboBox* MsNetwork1PhComboBox = nullptr;
    ui::StringComboBox* MsNetwork1Ph3PhComboBox = nullptr;
    ui::StringComboBox* MsNetwork3PhComboBox = nullptr;
    QLabel* MsSupplyLabel = nullptr;
    ui::StringComboBox* MsSupplyComboBox = nullptr;
    QLabel* MsCtRatioLabel = nullptr;
    ui::TextBox* MsCtRatioTextBox = nullptr;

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
    // Adds the chosen model to the set, or writes the selected module's settings: offline into the project, online
    // into the field; the first failure ends the save with its error.
    void SaveButtonClick();
    void DeleteButtonClick();

    // The settings tabs' handlers; sender is the control whose edit raised them.
    void ShowAdvancedSettings(TModule* module);
    void ShowLoadShedding(TModule* module);
    void GcActivationComboBoxesChange(ui::StringComboBox* sender);
    void GcInterlockedControlsChange(QObject* sender);
    void CcsAddRemoveContactsButtonsClick(QObject* sender);
    void PcWeightTextBoxChange(ui::TextBox* sender);
    void LsThresholdChange();
    void LoadSheddingEnableButtonClick();
    void AdvancedTabControlChange(ui::TabControl* sender);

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
    TModule* SelectedModule() const;

    void CreateSettingsTabs();
    void LoadTabTexts();
    // The value controls may be edited: always offline, online only while the set communicates.
    bool Editable() const;
    // Whether the load-shedding block belongs on the module's settings tab.
    bool LoadSheddingShown(const TModule* module) const;
    ui::StringComboBox* NetworkComboBox(int32_t modelType) const;
    // The measure "P"'s decimals; 0 when the module has no "P".
    static int PowerDecimals(const TModule* module);
    // Save's value rules of the selected module's type.
    void SaveSettings(TModule* module, TSaveWriter& writer);
    void SaveMeasureSettings(TModule* module, ui::StringComboBox* network, TSaveWriter& writer);

    QWidget* m_popupShield = nullptr;
    bool m_showing = false;  // ShowAdvancedSettings is filling the controls  // takes the clicks around the open add popup, closing it
};

} // namespace dravik
