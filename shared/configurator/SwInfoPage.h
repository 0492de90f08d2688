#pragma once

#include "shared/ui/SwUpdateRow.h"

#include <QObject>

class QComboBox;
class QLabel;
class QPushButton;
class TUiTextHandler;

namespace ui {

class PageFrame;
class TabControl;
class TabItem;
class TabLayout;

// The controls of the configurators' "Software configuration" pages, built into a page's scene: TabControl
// (20, 100) 850 x 510 with the software tab (SwInfoTabItem / SwInfoLayout) and the release-notes tab
// (SwUpdateNotesTabItem / SwUpdateNotesLayout), VersionTagLabel, VersionLabel, LanguageLabel, LanguageComboBox
// (205 x 30, "ComboBoxStyle", Arial 16), SwInfoSaveButton (735, 428) 105 x 28, the update row and its tabs'
// routine (SwInfoTabs). A page adds its own controls (Dravik: the COM port) and calls the steps below from its
// handlers. Main thread.
class SwInfoPage : public QObject {
    Q_OBJECT
public:
    struct TLinks {
        // The program's update thread; null until the start timer made it.
        std::function<TSoftwareUpdaterThread*()> updater;
        std::function<QString()> productName;
        // Asks the install question; true to go on.
        std::function<bool(const QString& question)> confirmInstall;
        // After the installer started: the main window closes by its own rules.
        std::function<void()> closeMainWindow;
    };

    // The controls' tab order within the software tab follows their creation: a page that adds controls between
    // LanguageComboBox and SwInfoSaveButton sets it with setTabOrder.
    SwInfoPage(PageFrame& page, TUiTextHandler& uiTexts, TLinks links);
    ~SwInfoPage() override;

    enum TTab { tabSwInfo = 0, tabSwUpdateNotes = 1 };

    TabControl* tabControl = nullptr;
    TabItem* swInfoTabItem = nullptr;
    TabLayout* swInfoLayout = nullptr;
    TabItem* swUpdateNotesTabItem = nullptr;
    TabLayout* swUpdateNotesLayout = nullptr;
    QLabel* versionTagLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* languageLabel = nullptr;
    QComboBox* languageComboBox = nullptr;  // items: language names, each with its language id
    QPushButton* swInfoSaveButton = nullptr;
    SwUpdateRow* swUpdateLayout = nullptr;
    SwInfoTabs* swInfo = nullptr;

    // Labels at (40, y) 100 wide, Arial 14, and combo boxes at (140, y) 205 x 30 in the software tab.
    QLabel* AddLabel(const QString& name, const QRect& geometry);
    QComboBox* AddComboBox(const QString& name, const QRect& geometry);

    // The shared texts of section "SW Info" (tab title, version tag, language, Save, the row) and the header title.
    void LoadTexts();
    // The language list of the text handler, in its order.
    void FormCreate();
    // The version label ("<product>: <version>") and the current language selected (none when not listed).
    void ShowVersionAndLanguage(const QString& productName, const QString& version);
    // Selects the chosen language when it differs from the current one, telling every form. True when it did.
    bool SelectChosenLanguage();

private:
    TUiTextHandler& m_uiTexts;
};

} // namespace ui
