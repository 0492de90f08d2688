#pragma once

#include "pelorn/app/Page.h"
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

namespace pelorn {

// Pelorn's "Software configuration" page ("SettingsForm"): the program's version, the language of the texts
// (saved alone to the preferences), the state of the software update with its release notes, and the
// installation. The menu opens it with SelectTab(tabSwInfo, false), which asks for a check.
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
    QLabel* VersionLabel = nullptr;   // design text "Kestor configurator: 1.05.02"
    QLabel* LanguageLabel = nullptr;
    QComboBox* LanguageComboBox = nullptr;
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
    // The update display; umTick (the page's timer) redraws only a changed state, umRedraw always.
    void UpdateTimerTimer(ui::SwInfoTabs::TUpdateMode mode = ui::SwInfoTabs::umTick);
    void SwInfoEditControlsChange();
    // The chosen language (every form re-reads its texts), the header and the update row redrawn in it, then
    // LanguageId written; Save stays enabled when the write fails.
    void SwInfoSaveButtonClick();
    void SwUpdateNotesLabelClick();
    void SwUpdateInstallButtonClick();
    void SwUpdateNotesWebBrowserDocumentComplete();

protected:
    // From the release notes back to the software tab; from the software tab to the main menu.
    void BackButtonClick() override;

private:
    ui::SwInfoPage* m_page = nullptr;
    ui::SwInfoTabs* m_swInfo = nullptr;
};

} // namespace pelorn
