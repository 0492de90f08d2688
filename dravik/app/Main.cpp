// Dravik's main window: its records, resource library, machine and user values, and module sets.
#include "dravik/app/Main.h"

#include "dravik/app/Menu.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "platform/CommandLine.h"
#include "platform/LanguageIds.h"
#include "platform/Settings.h"
#include "shared/ui/Splash.h"
#include "shared/UiTextHandler.h"

#include <QStandardPaths>

namespace dravik {

// The import and export error texts each carry %s for the failure's own message.
TMainForm::TMainForm(TUiTextHandler& uiTexts, QStringList arguments)
    : ui::ProjectWindow(uiTexts, std::move(arguments),
                        {.designCaption = QStringLiteral("Tevra Configurator"),
                         .topIconsMessage = kTopIconsMessage,
                         .config = global::Config,
                         .switches = global::CmdLineSwitches,
                         .projectFileName = global::Data.projectFileName,
                         .projectFolder = global::Preferences.dataDir,
                         .folderFollowsChoice = false,
                         .importError = QStringLiteral("An error occurred importing XML file.\n%s"),
                         .exportError = QStringLiteral("An error occurred exporting XML file.\n%s")})
{
}

TMainForm::~TMainForm() = default;

void TMainForm::SetForms(TSplashForm* splash, TMenuForm* menu)
{
    m_splash = splash;
    m_menu = menu;
}

// Null until SetForms has given a menu.
QWidget* TMainForm::MenuScene() const { return m_menu ? m_menu->vgScene : nullptr; }

QWidget* TMainForm::SplashForm() const { return m_splash; }

void TMainForm::ShowMainMenu()
{
    // Before SetForms there is no menu, and nothing is shown.
    if (!m_menu)
        return;
    m_menu->Reset();
    ShowPage(m_menu->vgScene);
}

void TMainForm::ClickStartButton(const QString& name)
{
    if (m_menu)
        m_menu->ClickMenuButton(name);
}

// ---- start-up

bool TMainForm::LoadResourceLibrary()
{
    // The callback passes the library's catalogue text to the module models. The result is that of
    // LoadProgramLibrary.
    return LoadProgramLibrary(QStringLiteral("DravikR"),
                              [](const QString& catalogue) { ModuleModels.LoadCatalogue(catalogue); });
}

bool TMainForm::LoadMachineSettings()
{
    global::TConfig& config = global::Config;
    const platform::MachineSettings machine(config.companyName, config.registryKeyName);
    // The secrets are read before the firmware packages, which are loaded from the folder that the
    // machine values give.
    global::LoadSecrets(global::Secrets, machine);
    ModuleModels.LoadFirmwarePackages(FirmwareFolder(machine));
    config.channelFlags = ReadUpdateChannelFlags(machine);
    return true;
}

bool TMainForm::LoadPreferences()
{
    const global::TConfig& config = global::Config;
    global::TPreferences& preferences = global::Preferences;
    const platform::UserSettings user(config.companyName, config.registryKeyName);
    // Each missing value takes its default: the user's default language, port "auto", and the
    // documents folder for data.
    const int languageId = user.readInteger(QStringLiteral("LanguageId")).value_or(platform::userDefaultLanguageId());
    preferences.comPort = user.readString(QStringLiteral("ComPort")).value_or(QStringLiteral("auto"));
    preferences.dataDir = user.readString(QStringLiteral("DataDir"))
                              .value_or(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Any nonzero integer means true. SavePreferences does not write this value back.
    preferences.forceFwUpgrade = user.readInteger(QStringLiteral("ForceFwUpgrade")).value_or(0) != 0;
    UiTexts().SelectLanguage(uint16_t(languageId), true);
    return true;
}

bool TMainForm::ReadCommandLine()
{
    // The base class reads its own switches first; nobuflog is added here.
    ui::ProjectWindow::ReadCommandLine();
    global::CmdLineSwitches.nobuflog = platform::CommandLine(Arguments()).flag(QStringLiteral("nobuflog"));
    return true;
}

bool TMainForm::SavePreferences()
{
    const global::TConfig& config = global::Config;
    platform::UserSettings user(config.companyName, config.registryKeyName);
    const bool language = user.writeInteger(QStringLiteral("LanguageId"), UiTexts().LanguageId());
    const bool port = user.writeString(QStringLiteral("ComPort"), global::Preferences.comPort);
    const bool folder = user.writeString(QStringLiteral("DataDir"), global::Preferences.dataDir);
    // All three writes are attempted even after one fails. The result is true only when all three
    // succeeded.
    return language && port && folder;
}

// ---- the project

void TMainForm::LoadProject(const QString& fileName)
{
    // The name is set only after LoadFromFile returns, so a load that throws leaves the old name.
    ModuleSets.LoadFromFile(fileName);
    global::Data.projectFileName = fileName;
}

void TMainForm::WriteProject(const QString& fileName) { ModuleSets.SaveToFile(fileName); }

bool TMainForm::ProjectModified() const { return ModuleSets.Modified; }

bool TMainForm::ProjectLoadedFromFile() const { return ModuleSets.ProjectLoaded; }

// The same call RefreshButtonClick in the alarms page uses to free the port before reading.
void TMainForm::StopThreads() { ModuleSets.VariablesLoop(false, 0, 0, QString()); }

} // namespace dravik
