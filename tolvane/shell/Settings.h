#pragma once

#include "shared/ui/FileChooser.h"
#include "shared/ui/SwUpdateRow.h"
#include "tolvane/shell/Page.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextBrowser;
class QTimer;
namespace platform {
class Thread;
}

namespace ui {
class StringComboBox;
class TabControl;
}

namespace tolvane {

class TUser;

// The settings page: unit costs and currency, the software tab (version, language, update), CSV options, release
// notes, users, backup and restore. The main menu opens it on a tab with SelectTab; the tab headers are hidden.
// Settings that the recorder reads are changed under the settings lock it takes for its snapshot. Main thread.
class TSettingsForm : public TPage {
    Q_OBJECT
public:
    enum TTab { tabBill = 0, tabSwInfo = 1, tabCsvOptions = 2, tabSwUpdateNotes = 3, tabUsers = 4, tabBackup = 5 };
    using TUpdateMode = ui::SwInfoTabs::TUpdateMode;
    static constexpr TUpdateMode umTick = ui::SwInfoTabs::umTick;
    static constexpr TUpdateMode umOpening = ui::SwInfoTabs::umOpening;
    static constexpr TUpdateMode umRedraw = ui::SwInfoTabs::umRedraw;

    explicit TSettingsForm(TMainForm& mainForm);
    ~TSettingsForm() override;

    // Seams of the page: the update engine (by default the main window's update thread once it exists), the folder
    // dialog, the end of the program after a restore, and the bound of the waits for the recorder and the download.
    void SetUpdateEngine(TUpdateEngine* engine) { m_swInfo->SetUpdateEngine(engine); }
    void SetFolderChooser(std::unique_ptr<TFolderChooser> chooser);
    void SetQuitApplication(std::function<void()> quit) { m_quitApplication = std::move(quit); }
    void SetThreadStopWait(std::chrono::milliseconds wait) { m_threadStopWait = wait; }

    void SelectTab(int index, bool quiet);
    void TabControlChange();
    void FormShow() override;
    void FormHide() override;
    void LoadTexts() override;

    ui::TabControl* TabControl = nullptr;
    QWidget* BillTabItem = nullptr;
    QWidget* SwInfoTabItem = nullptr;
    QWidget* CsvOptionsTabItem = nullptr;
    QWidget* SwUpdateNotesTabItem = nullptr;
    QWidget* UsersTabItem = nullptr;
    QWidget* BackupRestoreTabItem = nullptr;

    // Bill of energy.
    QLineEdit* kWhElectricityCostTextBox = nullptr;
    QLineEdit* m3GasCostTextBox = nullptr;
    QLineEdit* m3WaterCostTextBox = nullptr;
    QLineEdit* kWhM3GasRatioTextBox = nullptr;
    QComboBox* CurrencyComboBox = nullptr;
    QPushButton* BillSaveButton = nullptr;
    QLabel* BillHintLabel = nullptr;
    QLabel* kWhElectricityCostLabel = nullptr;
    QLabel* m3GasCostLabel = nullptr;
    QLabel* m3WaterCostLabel = nullptr;
    QLabel* kWhM3GasRatioLabel = nullptr;
    QLabel* CurrencyLabel = nullptr;
    QTimer* BillHintTimer = nullptr;

    // Software information and update.
    QLabel* VersionTagLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* LanguageLabel = nullptr;
    QComboBox* LanguageComboBox = nullptr;
    QPushButton* SwInfoSaveButton = nullptr;
    QPushButton* CsvOptionsButton = nullptr;
    ui::SwUpdateRow* SwUpdateLayout = nullptr;
    QLabel* SwUpdateStateLabel = nullptr;
    ui::IconPanel* SwUpdateIconCheckingPanel = nullptr;
    ui::IconPanel* SwUpdateIconResultPanel = nullptr;
    QPushButton* SwUpdateNotesLabel = nullptr;  // a link
    QPushButton* SwUpdateInstallButton = nullptr;
    QPushButton* SwUpdateCheckButton = nullptr;
    QTimer* UpdateTimer = nullptr;
    QWidget* SwUpdateNotesNonVGLayout = nullptr;
    QTextBrowser* SwUpdateNotesWebBrowser = nullptr;

    // CSV options.
    QLabel* DecimalSeparatorLabel = nullptr;
    QLabel* ListSeparatorLabel = nullptr;
    QLabel* FolderPathLabel = nullptr;
    QRadioButton* DecimalPeriodRadioButton = nullptr;
    QRadioButton* DecimalCommaRadioButton = nullptr;
    QRadioButton* ListCommaRadioButton = nullptr;
    QRadioButton* ListSemicolonRadioButton = nullptr;
    QLineEdit* CsvPathTextBox = nullptr;
    QPushButton* FolderPathButton = nullptr;
    QPushButton* CsvOptionsSaveButton = nullptr;

    // Users.
    ui::StringComboBox* UsersComboBox = nullptr;
    QLineEdit* NewUserTextBox = nullptr;
    QLineEdit* PinTextBox = nullptr;
    QLineEdit* PinConfirmTextBox = nullptr;
    QLabel* PinLabel = nullptr;
    QCheckBox* EnabledCheckBox = nullptr;
    QLabel* PagesLabel = nullptr;
    QCheckBox* SoftwareCfgCheckBox = nullptr;
    QCheckBox* SystemCfgCheckBox = nullptr;
    QCheckBox* MaintenanceCheckBox = nullptr;
    QCheckBox* ViewCheckBox = nullptr;
    QCheckBox* ExportCheckBox = nullptr;
    QCheckBox* DeleteCheckBox = nullptr;
    QPushButton* UsersSaveButton = nullptr;

    // Backup and restore.
    QLabel* BackupLabel = nullptr;
    QPushButton* BackupButton = nullptr;
    QLabel* RestoreLabel = nullptr;
    QLabel* RestoreDeleteLabel = nullptr;
    QPushButton* ChooseFileButton = nullptr;
    QLineEdit* RestorePathTextBox = nullptr;
    QPushButton* RestoreButton = nullptr;
    QTimer* BackupTimer = nullptr;
    QTimer* RestoreTimer = nullptr;

    // Bill of energy.
    void CostTextBoxesKillFocus(QLineEdit* box);
    void RatioTextBoxKillFocus();
    void BillControlsChange();
    void BillSaveButtonClick();
    void BillHintTimerTimer();
    // CSV options.
    void CsvOptionsControlsChange();
    void FolderPathButtonClick();
    void CsvOptionsSaveButtonClick();
    // Software tab.
    void SwInfoSaveButtonClick();
    void LanguageComboBoxChange();
    void CsvOptionsButtonClick();
    void UpdateTimerTimer(TUpdateMode mode = umTick);
    void SwUpdateNotesLabelClick();
    void SwUpdateInstallButtonClick();
    void SwUpdateNotesWebBrowserDocumentComplete();
    // Users.
    void UsersComboBoxChange();
    void NewUserTextBoxesEnterFocus(QLineEdit* box);
    void UsersControlsChange();
    void UsersSaveButtonClick();
    // Backup and restore.
    void BackupRestoreButtonClick(QPushButton* button);
    void ChooseFileButtonClick();
    void BackupTimerTimer();
    void RestoreTimerTimer();

protected:
    void BackButtonClick() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildBillTab();
    void BuildSwInfoTab();
    void BuildCsvOptionsTab();
    void BuildSwUpdateNotesTab();
    void BuildUsersTab();
    void BuildBackupRestoreTab();

    // Writes Settings to table setting; on failure shows the error and returns false.
    bool SaveSettings();
    void SetBillHint(const QString& text);
    void FillSoftwareTab();
    void FillCsvOptions();
    // Fills the user list and selects the user with that id (none for -1).
    void FillUsers(int32_t selectId);
    TUser* SelectedUser() const;
    QString CheckUserInput(TUser* user, bool newPin);
    void SetNavigationEnabled(bool enabled);
    // Terminates the thread and waits for it, looking every 100 ms; false when it did not end in time.
    bool StopThread(std::unique_ptr<platform::Thread>& thread);
    void ShowErrorText(const QString& text);
    // The settings error with its detail (a database error or a refused input).
    void ShowSettingsError(const QString& detail);
    void ShowInformationText(const QString& text);

    std::array<QLineEdit*, 3> m_costBoxes{};
    bool m_filling = false;  // controls are set by the page, not by the user
    std::array<bool, 3> m_placeholder{};  // NewUserTextBox, PinTextBox, PinConfirmTextBox
    QString m_backupFolder;
    QString m_restoreFolder;

    ui::SwInfoTabs* m_swInfo = nullptr;
    std::unique_ptr<TFolderChooser> m_folderChooser;
    std::function<void()> m_quitApplication;
    std::chrono::milliseconds m_threadStopWait{10200};
};

} // namespace tolvane
