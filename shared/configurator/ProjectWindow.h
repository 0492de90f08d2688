#pragma once

#include "shared/ProgramConfig.h"
#include "shared/SwUpdatr.h"
#include "shared/ui/FileChooser.h"
#include "shared/ui/Messages.h"
#include "shared/ui/PageHost.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TUiTextHandler;

namespace platform {
class SettingsKey;
}

namespace ui {

// The main window of a configurator (Dravik, Pelorn): one fixed 890 x 640 window, minimise only, centred, that
// hosts every page, runs the start-up on its first show, keeps the update thread and its header icon, imports and
// exports the project file, and asks before a modified project is lost on closing. The program supplies its
// records, its resource library, machine values and preferences, and its project model. Main thread only.
class ProjectWindow : public PageHost {
    Q_OBJECT
public:
    // What differs between the programs besides the virtual steps below.
    struct TProgram {
        QString designCaption;            // the caption until the texts are first applied
        QEvent::Type topIconsMessage;     // WM_APP + n sent with the header icon's state
        TProgramConfig& config;
        TStartSwitches& switches;
        QString& projectFileName;         // the current project file; empty while the project has none
        QString& projectFolder;           // the DataDir preference: where the file dialogs start
        // Whether the project folder follows the file chosen in the import or export dialog.
        bool folderFollowsChoice = false;
        QString importError;              // English defaults of "Procedures", "ImportError" / "ExportError"
        QString exportError;
    };

    // arguments: the command line without the program's name, read by ReadCommandLine at start-up.
    ProjectWindow(TUiTextHandler& uiTexts, QStringList arguments, TProgram program);
    ~ProjectWindow() override;

    TUiTextHandler& UiTexts() const { return m_uiTexts; }

    // ---- start-up, in the order FormShow runs them

    // The resource library beside the program; false with the fixed start-up error stored on any failure.
    virtual bool LoadResourceLibrary() = 0;
    // Machine values (only ever read); always true.
    virtual bool LoadMachineSettings() = 0;
    // The user's values and the language (a loaded file makes every form apply its texts).
    virtual bool LoadPreferences() = 0;
    // The switches start, xml, nosplash and noswupgrade.
    virtual bool ReadCommandLine();

    // Resource library, machine values and preferences, the switches, the splash page (2 s, unless nosplash), the
    // timers, the "xml" project (a failure becomes the start-up error), then the menu. A termination signal during
    // the splash page ends it there.
    void FormShow();
    // Once, 100 ms after start-up: a start-up error is shown and ends the program (QuitRequested(1)); otherwise the
    // update thread is made (started unless noswupgrade) and the "start" page opened.
    void StartTimerTimer();
    // Every second: the header icon's state sent to every form when it changed (1 installer ready, 0 none).
    void TopIconsTimerTimer();
    // WM_APP + 1: the caption "<company> - <product>" (the notice channel listens under it) and the dialogs'
    // filter ("Procedures", "DialogsFileFilter"; a translation that is no list of text|pattern pairs is not used).
    void UpdateTexts();

    // Ends every thread the program runs beside the main thread, before the window, the application and the
    // program's records go: the current page is left (its FormHide stops what the page started), then the
    // program's own threads and the update thread are stopped and waited for. Runs once, when the window closes
    // or when the main loop ends without it (a signal).
    void EndThreads();

    // ---- the project

    // The open dialog, then LoadProject; an error is shown. False only when the dialog was cancelled.
    bool ImportProject();
    // Loads a project file and records its name once it loaded; a file the loader refuses throws and leaves the
    // project and the recorded name as they were.
    virtual void LoadProject(const QString& fileName) = 0;
    // The save dialog, then the project written to the chosen file (".xml" added to a name without extension) and
    // the name recorded; an error is shown and leaves the project counted as modified. False only when the dialog
    // was cancelled.
    bool ExportProject();
    TFileDialog OpenDialog;
    TFileDialog SaveDialog;
    // Replaces the platform's file dialog (tests script the user's choice).
    void SetFileChooser(std::unique_ptr<TFileChooser> chooser);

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
    // ---- the program's part

    // The splash page shown during start-up; null for none.
    virtual QWidget* SplashForm() const = 0;
    // Presses the menu button named by the "start" switch.
    virtual void ClickStartButton(const QString& name) = 0;
    // Writes the project to a file; throws with the reason.
    virtual void WriteProject(const QString& fileName) = 0;
    virtual bool ProjectModified() const = 0;
    virtual bool ProjectLoadedFromFile() const = 0;
    // The window is closing (after the project question, when it did not keep the window open).
    virtual void FormClosed() {}
    // Stops and waits for the program's threads that outlive its pages (a variables loop). Part of EndThreads.
    virtual void StopThreads() {}

    // The resource library baseName beside the program: strings 100-103 into the config, data 302 (UTF-16 text
    // up to its first NUL) handed to loadCatalogue, data 400 the page style, then the version and the folders
    // (the repository folder made). False, with the fixed start-up error, when the library, a resource or the
    // catalogue fails; nothing is changed then.
    bool LoadProgramLibrary(const QString& baseName, const std::function<void(const QString&)>& loadCatalogue);
    // The firmware folder of the installation: machine value FirmwareDir, else Documents/<default folder name>.
    QString FirmwareFolder(const platform::SettingsKey& machine) const;

    const TProgram& Program() const { return m_program; }
    const QStringList& Arguments() const { return m_arguments; }
    QString ProductName() const override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // FormClose: the question about a modified project, unless the program ends on a termination signal.
    void closeEvent(QCloseEvent* event) override;

private:
    // Folder and name the file dialogs propose: the recorded project file's, else the project folder.
    void ProposeFile(TFileDialog& dialog) const;
    void FollowChoice(const QString& fileName);
    void ApplyDialogFilter();

    TUiTextHandler& m_uiTexts;
    QStringList m_arguments;
    TProgram m_program;
    bool m_shown = false;
    bool m_threadsEnded = false;
    std::unique_ptr<TFileChooser> m_fileChooser;
    TUpdaterLink m_updater;
};

} // namespace ui
