// Pelorn's main window: its records, resource library, machine and user values, and device set.
#include "pelorn/app/Main.h"

#include "pelorn/app/Forms.h"
#include "pelorn/app/Menu.h"
#include "pelorn/field/Communic.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Secrets.h"
#include "platform/Settings.h"
#include "shared/ui/Splash.h"

namespace pelorn {

namespace global {

// One instance of each record for the whole program; the main window's constructor hands them to
// the project window.
TConfig Config;
TPreferences Preferences;
TCmdLineSwitches CmdLineSwitches;
TData Data;

} // namespace global

// The import and export error texts carry a %s for the failure's message.
TMainForm::TMainForm(TUiTextHandler& uiTexts, QStringList arguments)
    : ui::ProjectWindow(uiTexts, std::move(arguments),
                        {.designCaption = QStringLiteral("Kestor Configurator"),
                         .topIconsMessage = kTopIconsMessage,
                         .config = global::Config,
                         .switches = global::CmdLineSwitches,
                         .projectFileName = global::Data.ProjectFileName,
                         .projectFolder = global::Preferences.DataDir,
                         .folderFollowsChoice = true,
                         .importError = QStringLiteral("An error occured importing XML file.\n%s"),
                         .exportError = QStringLiteral("An error occured exporting XML file.\n%s")})
{
}

TMainForm::~TMainForm()
{
    // The pages are children of this window and go with it.
    Forms() = {};
}

void TMainForm::SetSplash(std::unique_ptr<TSplashForm> splash) { m_splash = std::move(splash); }

QWidget* TMainForm::SplashForm() const { return m_splash.get(); }

QWidget* TMainForm::MenuScene() const { return Forms().menu ? Forms().menu->vgScene : nullptr; }

void TMainForm::ShowMainMenu()
{
    // Nothing is shown while no menu page exists.
    TMenuForm* menu = Forms().menu;
    if (!menu)
        return;
    // Shown first: showing a page gives its scene the focus.
    ShowPage(menu->vgScene);
    menu->FocusDefaultButton();
}

void TMainForm::ClickStartButton(const QString& name)
{
    if (TMenuForm* menu = Forms().menu)
        menu->ClickMenuButton(name);
}

// ---- start-up

bool TMainForm::LoadResourceLibrary()
{
    // The loader's callback passes the library's model list text to the catalogue.
    const bool loaded =
        LoadProgramLibrary(QStringLiteral("PelornR"), [](const QString& models) { Models.LoadFromText(models); });
    // The library names the application-data folder, where the communication log of this run goes.
    SetCommLogFolder(global::Config.appDataDir);
    return loaded;
}

bool TMainForm::LoadMachineSettings()
{
    global::TConfig& config = global::Config;
    const platform::MachineSettings machine(config.companyName, config.registryKeyName);
    // The package password opens the packages read next.
    global::Secrets.Load(machine);
    // Runs after the secrets are loaded, since the packages are opened with the package password.
    Models.LoadFirmwarePackages(FirmwareFolder(machine));
    config.channelFlags = ReadUpdateChannelFlags(machine);
    return true;
}

bool TMainForm::LoadPreferences()
{
    const bool read = pelorn::LoadPreferences(global::Preferences, UiTexts(), global::Config.companyName,
                                              global::Config.registryKeyName);
    // Copied whether or not the values were read, so the device set always follows the preferences
    // record.
    Devices.ForceFwUpgrade = global::Preferences.ForceFwUpgrade;
    return read;
}

bool TMainForm::SavePreferences(bool languageOnly)
{
    return pelorn::SavePreferences(global::Preferences, UiTexts(), global::Config.companyName,
                                   global::Config.registryKeyName, languageOnly);
}

// ---- the project

void TMainForm::LoadProject(const QString& fileName)
{
    Devices.LoadFromFile(fileName);
    // Recorded only once LoadFromFile has returned, so a throw leaves the previous name in place.
    global::Data.ProjectFileName = fileName;
}

void TMainForm::WriteProject(const QString& fileName) { Devices.SaveToFile(fileName); }

bool TMainForm::ProjectModified() const { return Devices.Modified; }

bool TMainForm::ProjectLoadedFromFile() const { return Devices.LoadedFromFile; }

// A full save on close: the project folder and the search values, not just the language.
void TMainForm::FormClosed() { SavePreferences(false); }

// All three flags false stop the device set's variables loop.
void TMainForm::StopThreads() { Devices.SetVariablesLoop(false, false, false); }

} // namespace pelorn
