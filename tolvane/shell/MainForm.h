#pragma once

#include "shared/SwUpdatr.h"
#include "shared/ui/PageHost.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QTimer;
class TSplashForm;
class TUiTextHandler;

namespace tolvane {

class TLoginForm;
class TLogoutForm;
class TMenuForm;
class TPage;
class TWaitForm;
namespace global {
class TAppContext;
}

// Tolvane's pages name the pop-up's kinds, buttons and results unqualified.
using ui::TModalResult;
using ui::TMsgDlgBtn;
using ui::TMsgDlgType;
using enum ui::TModalResult;
using enum ui::TMsgDlgBtn;
using enum ui::TMsgDlgType;

// Tolvane's main window: the one top-level window that stays open. Pages are its hidden children; it shows one at
// a time (and the logout page over it), runs the start-up sequence on its first show, starts the background
// threads from its start timer, and stops them again when it is destroyed. Main thread only.
class TMainForm : public ui::PageHost {
    Q_OBJECT
public:
    // arguments: the command line without the program's name, read by ReadCommandLine at start-up.
    TMainForm(global::TAppContext& app, TUiTextHandler& uiTexts, QStringList arguments = {});
    ~TMainForm() override;

    global::TAppContext& App() const { return m_app; }
    TUiTextHandler& UiTexts() const { return m_uiTexts; }

    // The forms the main window shows itself; set by the entry point after it created them.
    void SetForms(TSplashForm* splash, TMenuForm* menu, TLoginForm* login, TLogoutForm* logout, TWaitForm* wait);
    TMenuForm* MenuForm() const { return m_menu; }
    TLoginForm* LoginForm() const { return m_login; }
    TWaitForm* WaitForm() const { return m_wait; }
    // The menu page's scene (null before SetForms).
    QWidget* MenuScene() const override;

    // Page services besides the host's (ShowPage, MessageDialog and its wrappers). The overlay page (logout)
    // comes over the current one; closing it gives the focus back to the page below.
    void ShowOverlayPage(QWidget* scene);
    void CloseOverlayPage();
    void ShowMainMenu() override;
    void ShowLogoutPage();
    void Logout();

    // Start-up steps: each returns its success and on failure stores its text in startupError.
    bool LoadResourceLibrary();
    bool InitWorkDirectory();
    bool LoadLanguage();
    void ReadCommandLine();
    // Stores the current language id as the user value "LanguageId"; false when it cannot be written.
    bool SaveLanguage();
    void UpdateCaption();

    // The start-up sequence; runs on the first show.
    void FormShow();
    void StartTimerTimer();
    void TopIconsTimerTimer();

    // The update thread once the start timer obtained it; null before.
    TSoftwareUpdaterThread* Updater() const { return m_updater.Thread(); }
    // The receiver of the update notification; null before the start timer created it.
    TUpdateNotificationReceiver* UpdateReceiver() const { return m_updater.Receiver(); }

    QTimer* StartTimer = nullptr;
    QTimer* TopIconsTimer = nullptr;
    QPointer<QWidget> returnScene;
    QString startupError;

Q_SIGNALS:
    // The program is to end with this exit code (after a start-up failure); the entry point ends its event loop.
    void QuitRequested(int exitCode);

protected:
    QString ProductName() const override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    global::TAppContext& m_app;
    TUiTextHandler& m_uiTexts;
    QStringList m_arguments;
    TSplashForm* m_splash = nullptr;
    TMenuForm* m_menu = nullptr;
    TLoginForm* m_login = nullptr;
    TLogoutForm* m_logout = nullptr;
    TWaitForm* m_wait = nullptr;
    bool m_shown = false;
    TUpdaterLink m_updater;
    std::optional<int> m_sentDownloadState;
};

} // namespace tolvane
