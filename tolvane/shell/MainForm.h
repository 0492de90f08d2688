#pragma once

#include "platform/Format.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QTimer;
class TLoginForm;
class TLogoutForm;
class TMenuForm;
class TPage;
class TSoftwareUpdaterThread;
class TSplashForm;
class TUiTextHandler;
class TUpdateNotificationReceiver;
class TWaitForm;
namespace global {
class TAppContext;
}

// Kinds of message of the pop-up.
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

// Buttons of the pop-up, bit i for button i; they stand from left to right in this order.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};

// Results of the pop-up's buttons (Help gives 0).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// Tolvane's main window: the one top-level window that stays open. Pages are its hidden children; it shows one at
// a time (and the logout page over it), runs the start-up sequence on its first show, starts the background
// threads from its start timer, and stops them again when it is destroyed. Main thread only.
class TMainForm : public QWidget {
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
    QWidget* MenuScene() const;

    // Page services.
    void ShowPage(QWidget* scene);
    void ShowOverlayPage(QWidget* scene);
    void CloseOverlayPage();
    void ShowMainMenu();
    void ShowLogoutPage();
    void Logout();

    // Modal pop-up over the current page; returns the result of the pressed button.
    int MessageDialog(int kind, uint32_t buttons, const QString& text);
    // The wrappers fill a printf-style format ("%s" text, "%d" integer). A format that does not fit its
    // arguments is shown as it stands; a translated format goes through UiFormat (shared/UiText.h) first.
    template <typename... Args>
    int ShowError(const QString& format, const Args&... args)
    {
        return MessageDialog(mtError, mbOK, platform::formatChecked(format, format, args...));
    }
    template <typename... Args>
    int ShowInformation(const QString& format, const Args&... args)
    {
        return MessageDialog(mtInformation, mbOK, platform::formatChecked(format, format, args...));
    }
    template <typename... Args>
    int AskConfirmation(uint32_t buttons, const QString& format, const Args&... args)
    {
        return MessageDialog(mtConfirmation, buttons, platform::formatChecked(format, format, args...));
    }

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
    TSoftwareUpdaterThread* Updater() const { return m_updater; }
    // The receiver of the update notification; null before the start timer created it.
    TUpdateNotificationReceiver* UpdateReceiver() const { return m_updateReceiver; }

    QTimer* StartTimer = nullptr;
    QTimer* TopIconsTimer = nullptr;
    TPage* currentPage = nullptr;
    QPointer<QWidget> currentScene;
    QPointer<QWidget> returnScene;
    QString startupError;

Q_SIGNALS:
    // The program is to end with this exit code (after a start-up failure); the entry point ends its event loop.
    void QuitRequested(int exitCode);

protected:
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
    TSoftwareUpdaterThread* m_updater = nullptr;
    bool m_updaterStarted = false;
    TUpdateNotificationReceiver* m_updateReceiver = nullptr;
    std::optional<int> m_sentDownloadState;
    std::optional<int> m_sentUpdateState;
};

// The page (form) that owns a scene; null when the widget is no page's scene.
TPage* PageOfScene(QWidget* scene);
