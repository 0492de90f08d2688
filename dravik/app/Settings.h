#pragma once

#include "dravik/app/Page.h"
#include "shared/ui/SwUpdateRow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

namespace ui {
class SwInfoPage;
class TabControl;
class TabItem;
class TabLayout;
}

namespace dravik {

// Dravik's "Software configuration" page: the program's version, the language of the texts and the COM port of
// the module interface (both saved to the user's preferences), the state of the software update with its
// release notes, and the installation. The menu opens it with SelectTab(tabSwInfo, false), which asks for a check.
class TSettingsForm : public TPage {
    Q_OBJECT
public:
    enum TTab { tabSwInfo = 0, tabSwUpdateNotes = 1 };

    explicit TSettingsForm(TMainForm& mainForm);
    ~TSettingsForm() override;

    // Takes the place of the main window's update thread (tests script the update states with it); not owned.
    void SetUpdateEngine(TUpdateEngine* engine) { m_swInfo->SetUpdateEngine(engine); }

    ui::TabControl* TabControl = nullptr;
    ui::TabItem* SwInfoTabItem = nullptr;
    ui::TabLayout* SwInfoLayout = nullptr;
    ui::TabItem* SwUpdateNotesTabItem = nullptr;
    ui::TabLayout* SwUpdateNotesLayout = nullptr;

    QLabel* VersionTagLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* LanguageLabel = nullptr;
    QComboBox* LanguageComboBox = nullptr;  // items: language names, each with its language id
    QLabel* ComPortLabel = nullptr;
    QComboBox* ComPortComboBox = nullptr;   // "Auto" or "Auto (<interface port>)", then the ports
    QPushButton* SwInfoSaveButton = nullptr;

    ui::SwUpdateRow* SwUpdateLayout = nullptr;
    ui::IconPanel* SwUpdateIconCheckingPanel = nullptr;
    ui::IconPanel* SwUpdateIconResultPanel = nullptr;
    QLabel* SwUpdateStateLabel = nullptr;
    QPushButton* SwUpdateNotesLabel = nullptr;
    QPushButton* SwUpdateInstallButton = nullptr;
    QPushButton* SwUpdateCheckButton = nullptr;
    QWidget* SwUpdateNotesNonVGLayout = nullptr;
    QTextBrowser* SwUpdateNotesWebBrowser = nullptr;
    QTimer* UpdateTimer = nullptr;  // 250 ms while the software tab is active

    // Selects a tab; unless noCheck, the software tab asks the update engine for a check when it becomes active.
    void SelectTab(int index, bool noCheck);
    void LoadTexts() override;
    void FormCreate() override;
    void FormShow() override;
    void FormHide() override;

    void TabControlChange();
    void UpdateTimerTimer(ui::SwInfoTabs::TUpdateMode mode = ui::SwInfoTabs::umTick);
    void SwInfoEditControlsChange();
    void SwInfoSaveButtonClick();
    void SwUpdateNotesLabelClick();
    void SwUpdateInstallButtonClick();
    void SwUpdateNotesWebBrowserDocumentComplete();

protected:
    void BackButtonClick() override;

private:
    ui::SwInfoPage* m_page = nullptr;
    ui::SwInfoTabs* m_swInfo = nullptr;
};

} // namespace dravik
