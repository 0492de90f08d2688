#pragma once

#include "dravik/app/Page.h"
#include "dravik/editor/ModuleValues.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace ui {
class CalloutPanel;
class CheckBox;
class CommandCheckBox;
class Layout;
class Panel;
class RadioButton;
class RealSpinBox;
class StringComboBox;
class TabControl;
class TabItem;
class TextBox;
} // namespace ui

namespace dravik {

class TModule;
struct TModulesLink;

// Deletes a push-and-link association. Offline only the project's record goes. Online the link's settings in both
// modules are reset through the variables loop (started for the purpose when none runs, and stopped again), a
// link the field knows is unlinked there, and then the record goes whatever the unlink answered. The field error
// word, 0 for success; a reset write that fails keeps the record and sends no unlink: (0xFF << 16) | its result.
uint32_t DeleteModulesLink(TModulesLink* link, bool online);

// The step of DeleteModulesLink's error word when a reset write failed (the record is kept).
inline constexpr uint32_t kLinkWriteFailedStep = 0xFF;

// One entry of a measure list: the measure (also the name of the module variable carrying it), the event's
// direction and the threshold limits of the module last chosen as trigger.
struct TMeasureSpec {
    QString Name;
    double Minimum = -1e10;
    double Maximum = 1e10;
    QString Unit;
    bool Below = false;
    int Group = 0;  // measures of one group share one threshold in the module
};

// The settings of one command (a contactor, a breaker side, an output): normal state, activation, time, delay.
struct TCommandControls {
    QLabel* NormalStateLabel = nullptr;
    ui::RadioButton* NormalStateOpenRadioButton = nullptr;
    ui::RadioButton* NormalStateClosedRadioButton = nullptr;
    QLabel* ActivationLabel = nullptr;
    ui::StringComboBox* ActivationComboBox = nullptr;
    QLabel* ActivationTimeLabel = nullptr;
    ui::RealSpinBox* ActivationTimeSpinBox = nullptr;
    QLabel* DelayLabel = nullptr;
    ui::RealSpinBox* DelaySpinBox = nullptr;
};

// The push-and-link editor: one association of a trigger entity of one module with an action entity of another,
// its settings in both modules, and Save, Test and Delete of it. Online the settings go to the modules through the
// variables loop and a new link is announced to the interface; offline only the project changes.
class TLinkConfigForm : public TPage {
    Q_OBJECT
public:
    explicit TLinkConfigForm(TMainForm& mainForm);
    ~TLinkConfigForm() override;

    // The tabs of TriggerSettingsTabControl and ActionSettingsTabControl, in their order.
    enum TriggerTab { GenericInputTriggerTab, MeasureTab };
    enum ActionTab { GenericInputActionTab, ContactorCommandStateTab, BreakerCommandTab, BreakerCommand2Tab,
                     GenericCommandTab };

    // Trigger column.
    QLabel* TriggerTitleLabel = nullptr;
    QLabel* TriggerModuleTitleLabel = nullptr;
    ui::StringComboBox* TriggerModuleComboBox = nullptr;
    ui::CommandCheckBox* TriggerModuleLightCheckBox = nullptr;
    QLabel* TriggerEntityTitleLabel = nullptr;
    ui::StringComboBox* TriggerEntityComboBox = nullptr;
    ui::Layout* TriggerLayout = nullptr;
    ui::Layout* TriggerSettingsLayout = nullptr;
    QLabel* SettingsTitleLabel = nullptr;
    ui::TabControl* TriggerSettingsTabControl = nullptr;
    ui::TabItem* GenericInputTriggerTabItem = nullptr;
    QLabel* GiTriggerActiveStateLabel = nullptr;
    ui::RadioButton* GiTriggerActiveStateOnRadioButton = nullptr;
    ui::RadioButton* GiTriggerActiveStateOffRadioButton = nullptr;
    ui::TabItem* MeasureTabItem = nullptr;
    QLabel* MsMeasureLabel = nullptr;
    ui::StringComboBox* MsMeasure4PComboBox = nullptr;
    ui::StringComboBox* MsMeasure2PComboBox = nullptr;
    QLabel* MsThresholdLabel = nullptr;
    ui::TextBox* MsThresholdTextBox = nullptr;
    ui::Panel* MsThreasholdConflictPanel = nullptr;
    QLabel* MsHysteresisLabel = nullptr;
    ui::RealSpinBox* MsHysteresisSpinBox = nullptr;
    QLabel* MsDelayLabel = nullptr;
    ui::RealSpinBox* MsDelaySpinBox = nullptr;
    ui::Layout* TriggerAlarmLayout = nullptr;
    QLabel* AlarmTitleLabel = nullptr;
    QLabel* AlarmGenerateLabel = nullptr;
    ui::CheckBox* AlarmCheckBox = nullptr;
    QLabel* AlarmMessageLabel = nullptr;
    ui::TextBox* AlarmMessageTextBox = nullptr;
    ui::TabControl* AlarmTabControl = nullptr;
    ui::TabItem* GenericInputAlarmTabItem = nullptr;
    QLabel* GiAlarmStateLabel = nullptr;
    ui::RadioButton* GiAlarmStateOnRadioButton = nullptr;
    ui::RadioButton* GiAlarmStateOffRadioButton = nullptr;
    QLabel* GiAlarmTimeLabel = nullptr;
    ui::RealSpinBox* GiAlarmTimeSpinBox = nullptr;

    // Action column.
    QLabel* ActionTitleLabel = nullptr;
    QLabel* ActionModuleTitleLabel = nullptr;
    ui::StringComboBox* ActionModuleComboBox = nullptr;
    ui::CommandCheckBox* ActionModuleLightCheckBox = nullptr;
    QLabel* ActionEntityTitleLabel = nullptr;
    ui::StringComboBox* ActionEntityComboBox = nullptr;
    QLabel* NoActionModuleHintLabel = nullptr;
    QLabel* ActionSettingsTitleLabel = nullptr;
    ui::TabControl* ActionSettingsTabControl = nullptr;
    ui::TabItem* GenericInputActionTabItem = nullptr;
    QLabel* GiActionActiveStateLabel = nullptr;
    ui::RadioButton* GiActionActiveStateOnRadioButton = nullptr;
    ui::RadioButton* GiActionActiveStateOffRadioButton = nullptr;
    ui::TabItem* ContactorCommandStateTabItem = nullptr;
    ui::TabItem* BreakerCommandTabItem = nullptr;
    ui::TabItem* BreakerCommand2TabItem = nullptr;
    ui::TabControl* BreakerCommand2TabControl = nullptr;
    ui::TabItem* BcOpenTabItem = nullptr;
    ui::TabItem* BcCloseTabItem = nullptr;
    ui::TabItem* GenericCommandTabItem = nullptr;
    QLabel* GcInterlockedLabel = nullptr;
    ui::CheckBox* GcInterlockedCheckBox = nullptr;
    // The controls named by their prefix: "Ccs", "Bc", "BcO", "BcC", "Gc" (+ "NormalStateOpenRadioButton", ...).
    TCommandControls Ccs, Bc, BcO, BcC, Gc;

    // Bottom.
    QPushButton* TestButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* SaveButton = nullptr;
    ui::CalloutPanel* CalloutPanel = nullptr;
    QLabel* CalloutLabel = nullptr;

    // The link to edit (null: a new one) and whether the field is connected; the links page shows the page next.
    void Edit(TModulesLink* link, bool online);

    TModulesLink* Link() const { return FLink; }
    bool Edited() const { return FEdited; }
    const std::vector<std::unique_ptr<TMeasureSpec>>& Measures4P() const { return m_measures4P; }
    const std::vector<std::unique_ptr<TMeasureSpec>>& Measures2P() const { return m_measures2P; }

    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;
    void BackButtonClick() override;
    void HomeButtonClick() override;

    void ModuleComboBoxesChange(ui::StringComboBox* sender);
    void EntityComboBoxesChange(ui::StringComboBox* sender);
    void ModuleLightCheckBoxesClick(ui::CommandCheckBox* sender);
    void TriggerSettingsTabControlChange();
    void AlarmCheckBoxChange();
    void EditControlsChange();
    void MsMeasureComboBoxChange();
    void GcActivationComboBoxChange();
    void MsThresholdChange();
    void MsThreasholdConflictPanelClick();
    void SaveButtonClick();
    void TestButtonClick();
    void DeleteButtonClick();

    bool IsTriggerAvailable(const TModule* module, bool strict) const;
    bool IsActionAvailable(const TModule* module) const;
    bool IsEntityAvailable(const TModule* module, uint32_t entity, bool strict) const;
    // Appends the measure event, the breaker and protection events and the earth-leakage events, as switched.
    void AddEventEntities(const TModule* module, ui::StringComboBox* combo, bool earthLeakage, bool events,
                          bool measure);
    void ShowMeasureEvent(TModule* module, int32_t modelType, int event);
    bool CanSave();
    bool CanLeavePage();
    void SetHintText(const QString& text, bool autoClear);

private:
    void FillEntities(ui::StringComboBox* combo, const TModule* module, bool trigger);
    void ShowCommandOptions(const TModule* module, const TCommandControls& controls, const QString& options,
                            const QString& time, const QString& delay);
    ui::StringComboBox* MeasureComboBox() const;
    void UpdateConflictIndicator();
    // Save's writes to both modules, ended by the first that fails: that one, or none.
    std::optional<TModuleValues::TFailure> WriteLinkSettings(TModule* trigger, uint32_t triggerEntity,
                                                             uint16_t triggerCode, TModule* action,
                                                             uint32_t actionEntity);
    bool AskLoadSheddingConflict(TModule* trigger, TModule* action);
    void StopLoop();
    void RestartLoop();
    void LeaveToLinksPage();
    void FreeOwnedLink();

    bool FOnline = false;
    TModulesLink* FLink = nullptr;
    bool FOwnsLink = false;
    bool FNewLink = false;
    uint32_t FOldTriggerEntity = 0;
    uint32_t FOldActionEntity = 0;
    bool FOldAlarm = false;
    int FTriggerModuleIndex = -1;
    int FActionModuleIndex = -1;
    bool FEdited = false;

    bool m_showing = false;  // FormShow is filling the lists
    std::vector<std::unique_ptr<TMeasureSpec>> m_measures4P;
    std::vector<std::unique_ptr<TMeasureSpec>> m_measures2P;
    int m_thresholdDecimals = 0;               // of the chosen measure's variable
    TMeasureSpec* m_thresholdSpec = nullptr;   // the chosen measure
    bool m_thresholdTyped = false;             // the user edited the threshold since it was last brought in limits
};

} // namespace dravik
