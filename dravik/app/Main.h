#pragma once

#include "dravik/app/Page.h"
#include "shared/SwUpdatr.h"
#include "shared/ui/FileChooser.h"
#include "shared/ui/PageHost.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class TSplashForm;
class TUiTextHandler;

namespace dravik {

class TMenuForm;

// Dravik's main window ("Tevra Configurator", client 890 x 640, fixed, minimise only, centred): hosts every page,
// runs the start-up on its first show, offers the pages the pop-ups and the project's import and export, keeps the
// update thread, and asks before a modified project is lost on closing. Main thread only.
class TMainForm : public ui::PageHost {
    Q_OBJECT
public:
    // arguments: the command line without the program's name, read by ReadCommandLine at start-up.
    explicit TMainForm(TUiTextHandler& uiTexts, QStringList arguments = {});
    ~TMainForm() override;

    TUiTextHandler& UiTexts() const { return m_uiTexts; }

    // The forms the main window shows itself; set once they are created.
    void SetForms(TSplashForm* splash, TMenuForm* menu);
    TMenuForm* MenuForm() const { return m_menu; }
    QWidget* MenuScene() const override;
    // The menu on its first tab (TMenuForm::Reset), shown.
    void ShowMainMenu() override;

    // ---- start-up, in the order FormShow runs them

    // The resource library "DravikR" beside the program: identity strings 100-103, the module catalogue (302),
    // the page style (400); the folders. False, with the fixed start-up error stored, on any failure.
    bool LoadResourceLibrary();
    // Machine values: the secrets, the firmware folder and its packages, the update channel. Always true.
    bool LoadMachineSettings();
    // User values with their defaults, then the language (a loaded file makes every form apply its texts).
    // Always true.
    bool LoadPreferences();
    // The switches start, xml, nosplash, noswupgrade, nobuflog. Always true.
    bool ReadCommandLine();
    // Writes LanguageId, ComPort and DataDir to the user key; false when the key cannot be written.
    bool SavePreferences();

    void FormShow();
    void StartTimerTimer();
    void TopIconsTimerTimer();

    // WM_APP + 1: the caption "<company> - <product>" (the notice channel listens under it) and the dialogs'
    // filter.
    void UpdateTexts();

    // ---- the project

    // The open dialog, then LoadProject; an error is shown. False only when the dialog was cancelled.
    bool ImportProject();
    // Loads a project file and remembers its name once it loaded; a file the loader refuses throws (XmlFileError,
    // FmtException) and leaves the project and the remembered name as they were.
    void LoadProject(const QString& fileName);
    // The save dialog, then the project written to the chosen file (".xml" added to a name without extension)
    // and the name remembered; an error is shown and leaves the project counted as modified. 0 when the dialog was
    // cancelled, else 1.
    int ExportProject();
    ui::TFileDialog OpenDialog;
    ui::TFileDialog SaveDialog;
    // Replaces the platform's file dialog (tests script the user's choice).
    void SetFileChooser(std::unique_ptr<ui::TFileChooser> chooser);

    QTimer* StartTimer = nullptr;    // 100 ms, once
    QTimer* TopIconsTimer = nullptr; // 1 s
    QString startupError;

    // The update thread once the start timer obtained it; null before.
    TSoftwareUpdaterThread* Updater() const { return m_updater.Thread(); }
    TUpdateNotificationReceiver* UpdateReceiver() const { return m_updater.Receiver(); }

Q_SIGNALS:
    // The program is to end with this exit code (after a start-up failure); the entry point ends its event loop.
    void QuitRequested(int exitCode);

protected:
    QString ProductName() const override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // FormClose: the question about a modified project.
    void closeEvent(QCloseEvent* event) override;

private:
    // Folder and name the file dialogs propose: the remembered project file's, else the project folder.
    void ProposeFile(ui::TFileDialog& dialog) const;
    void ApplyDialogFilter();

    TUiTextHandler& m_uiTexts;
    QStringList m_arguments;
    TSplashForm* m_splash = nullptr;
    TMenuForm* m_menu = nullptr;
    bool m_shown = false;
    std::unique_ptr<ui::TFileChooser> m_fileChooser;
    TUpdaterLink m_updater;
};

} // namespace dravik
