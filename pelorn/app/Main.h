#pragma once

#include "pelorn/app/Page.h"
#include "pelorn/app/Preferences.h"
#include "shared/ProgramConfig.h"
#include "shared/configurator/ProjectWindow.h"

#include <memory>

class TSplashForm;

namespace pelorn {

// Pelorn's program-wide records: one static instance each, empty until the start-up fills them on the main thread.
namespace global {

using TConfig = ::TProgramConfig;
using TCmdLineSwitches = ::TStartSwitches;

struct TData {
    QString ProjectFileName; // empty until a project is loaded (the "xml" switch, an import) or exported
};

extern TConfig Config;
extern TPreferences Preferences;
extern TCmdLineSwitches CmdLineSwitches;
extern TData Data;

} // namespace global

// Pelorn's main window ("Kestor Configurator"): the configurators' main window (ui::ProjectWindow) on Pelorn's
// records, its resource library "PelornR", its model catalogue and its device set. Closing writes the project
// folder and the search values.
class TMainForm : public ui::ProjectWindow {
    Q_OBJECT
public:
    // arguments: the command line without the program's name, read by ReadCommandLine at start-up.
    explicit TMainForm(TUiTextHandler& uiTexts, QStringList arguments = {});
    ~TMainForm() override;

    // The splash page, shown during start-up; owned from here on.
    void SetSplash(std::unique_ptr<TSplashForm> splash);
    QWidget* MenuScene() const override;
    // The menu with its default button focused, shown.
    void ShowMainMenu() override;

    // ---- start-up, in the order FormShow runs them

    // "PelornR" beside the program: identity strings 100-103, the model list (302) into the catalogue, the page
    // style (400); the version and folders. False, with the fixed start-up error stored, on any failure.
    bool LoadResourceLibrary() override;
    // The secrets, then the firmware packages of FirmwareDir (else Documents/<103>); the update channel. Always
    // true.
    bool LoadMachineSettings() override;
    // The user's values and language (Preferences.h), then the device set's forced firmware upgrade.
    bool LoadPreferences() override;
    // languageOnly: LanguageId alone (the settings page's Save); else the project folder and the search values.
    bool SavePreferences(bool languageOnly);

    // Loads a project file into the device set and records its name once it loaded; a refused file throws and
    // keeps the project and the recorded name.
    void LoadProject(const QString& fileName) override;

protected:
    QWidget* SplashForm() const override;
    void ClickStartButton(const QString& name) override;
    void WriteProject(const QString& fileName) override;
    bool ProjectModified() const override;
    bool ProjectLoadedFromFile() const override;
    void FormClosed() override;
    // The variables loop, whichever page started it.
    void StopThreads() override;

private:
    std::unique_ptr<TSplashForm> m_splash;
};

} // namespace pelorn
