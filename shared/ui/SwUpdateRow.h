#pragma once

#include "shared/ui/Controls.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class TSoftwareUpdaterThread;

// What a settings page reads of the update engine and asks of it, always for the program's own product.
class TUpdateEngine {
public:
    virtual ~TUpdateEngine() = default;
    virtual int32_t State() const = 0;
    virtual int32_t CheckResult() const = 0;
    virtual QString StateText() const = 0;
    // Writes the pending action, the notification targets and the state 3 (checking), in that order.
    virtual void Request(int32_t action, int32_t targets) = 0;
    // Format 0 long, 1 short.
    virtual QString GetInstallerVersionText(int format) const = 0;
    virtual QString GetReleaseNotesFile() const = 0;
    virtual bool RunInstaller(bool runAfterwards) = 0;
};

// The engine of the running program: the update thread of the main window, once the start timer made it.
class TUpdaterThreadEngine final : public TUpdateEngine {
public:
    explicit TUpdaterThreadEngine(TSoftwareUpdaterThread& thread) : m_thread(thread) {}
    int32_t State() const override;
    int32_t CheckResult() const override;
    QString StateText() const override;
    void Request(int32_t action, int32_t targets) override;
    QString GetInstallerVersionText(int format) const override;
    QString GetReleaseNotesFile() const override;
    bool RunInstaller(bool runAfterwards) override;

private:
    TSoftwareUpdaterThread& m_thread;
};

namespace ui {

// The English defaults of the update row that differ between the programs (texts of section "SW Info").
struct SwUpdateTexts {
    QString upToDate = QStringLiteral("The current version is up to date");
};

// The update row of the settings pages, SwUpdateLayout, 32 pixels high: from left to right the turning busy icon,
// the result icon, the state text, the "What's new" link and Install; hidden controls take no room.
class SwUpdateRow : public Layout {
    Q_OBJECT
public:
    explicit SwUpdateRow(QWidget* parent, SwUpdateTexts texts = {});

    IconPanel* SwUpdateIconCheckingPanel = nullptr;
    IconPanel* SwUpdateIconResultPanel = nullptr;
    QLabel* SwUpdateStateLabel = nullptr;
    QPushButton* SwUpdateNotesLabel = nullptr; // a link
    QPushButton* SwUpdateInstallButton = nullptr;
    QPushButton* SwUpdateCheckButton = nullptr; // never shown

    // Captions of the link and of Install.
    void LoadTexts();
    // Shows state (read from engine by the caller): the row's visibility, state text, icons, link and Install.
    void ShowState(const TUpdateEngine& engine, int32_t state);

private:
    SwUpdateTexts m_texts;
};

// What the settings pages share around the update row: the software tab, which shows the row while it is active
// and asks for a check when the page opens it, and the release-notes tab. Each page calls it from its handlers of
// the same names. Main thread.
class SwInfoTabs : public QObject {
    Q_OBJECT
public:
    // umOpening asks for a check first; umTick redraws only a changed state; umRedraw always redraws.
    enum TUpdateMode { umTick, umOpening, umRedraw };

    struct TPageLinks {
        class TabControl* tabControl = nullptr;
        int swInfoTab = 0;
        int notesTab = 1;
        QLabel* headerTitle = nullptr;
        // The program's update thread; null until the start timer made it.
        std::function<TSoftwareUpdaterThread*()> updater;
        std::function<QString()> productName;
        // Asks the install question; true to go on.
        std::function<bool(const QString& question)> confirmInstall;
        // After the installer started: the main window closes by its own rules.
        std::function<void()> closeMainWindow;
    };

    // Builds UpdateTimer (250 ms, stopped) on page and the release-notes view in notesLayout.
    SwInfoTabs(QWidget* page, SwUpdateRow& row, QWidget* notesLayout, TPageLinks links);
    ~SwInfoTabs() override;

    QTimer* UpdateTimer = nullptr;
    QWidget* SwUpdateNotesNonVGLayout = nullptr;
    QTextBrowser* SwUpdateNotesWebBrowser = nullptr;

    // Takes the place of the update thread (tests script the states with it); not owned.
    void SetUpdateEngine(TUpdateEngine* engine) { m_engine = engine; }
    // The engine in use; null while there is no update thread.
    TUpdateEngine* UpdateEngine();

    // Selects a tab; unless noCheck, the software tab asks for a check when it becomes active.
    void SelectTab(int index, bool noCheck);
    void TabControlChange();
    // The header title: the active tab's text.
    void ShowTitle();
    void UpdateTimerTimer(TUpdateMode mode);
    void SwUpdateNotesLabelClick();
    void SwUpdateInstallButtonClick();
    void SwUpdateNotesWebBrowserDocumentComplete();
    // From the release notes back to the software tab without a new check: true; on any other tab false, and
    // the page goes back its own way.
    bool BackButtonClick();

private:
    SwUpdateRow& m_row;
    TPageLinks m_links;
    bool m_checkOnShow = false;
    int32_t m_lastShownState = 0;
    TUpdateEngine* m_engine = nullptr;
    std::unique_ptr<TUpdaterThreadEngine> m_threadEngine;
};

} // namespace ui
