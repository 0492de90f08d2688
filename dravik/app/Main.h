#pragma once

#include "dravik/app/Page.h"
#include "shared/configurator/ProjectWindow.h"

class TSplashForm;

namespace dravik {

class TMenuForm;

// Dravik's main window ("Tevra Configurator"): the configurators' main window (ui::ProjectWindow) on Dravik's
// records, its resource library "DravikR", its module catalogue and its module sets.
class TMainForm : public ui::ProjectWindow {
    Q_OBJECT
public:
    // arguments: the command line without the program's name, read by ReadCommandLine at start-up.
    explicit TMainForm(TUiTextHandler& uiTexts, QStringList arguments = {});
    ~TMainForm() override;

    // The forms the main window shows itself; set once they are created.
    void SetForms(TSplashForm* splash, TMenuForm* menu);
    TMenuForm* MenuForm() const { return m_menu; }
    QWidget* MenuScene() const override;
    // The menu on its first tab (TMenuForm::Reset), shown.
    void ShowMainMenu() override;

    // ---- start-up, in the order FormShow runs them

    // The resource library "DravikR" beside the program: identity strings 100-103, the module catalogue (302),
    // the page style (400); the folders. False, with the fixed start-up error stored, on any failure.
    bool LoadResourceLibrary() override;
    // Machine values: the secrets, the firmware folder and its packages, the update channel. Always true.
    bool LoadMachineSettings() override;
    // User values with their defaults, then the language (a loaded file makes every form apply its texts).
    // Always true.
    bool LoadPreferences() override;
    // The switches start, xml, nosplash, noswupgrade, nobuflog. Always true.
    bool ReadCommandLine() override;
    // Writes LanguageId, ComPort and DataDir to the user key; false when the key cannot be written.
    bool SavePreferences();

    // Loads a project file and remembers its name once it loaded; a file the loader refuses throws (XmlFileError,
    // FmtException) and leaves the project and the remembered name as they were.
    void LoadProject(const QString& fileName) override;

protected:
    QWidget* SplashForm() const override;
    void ClickStartButton(const QString& name) override;
    void WriteProject(const QString& fileName) override;
    bool ProjectModified() const override;
    bool ProjectLoadedFromFile() const override;
    // The variables loop, which runs on across the live views.
    void StopThreads() override;

private:
    TSplashForm* m_splash = nullptr;
    TMenuForm* m_menu = nullptr;
};

} // namespace dravik
