// The main window's start-up sequence, the preferences, and its start and header-icon timers.
#include "dravik/app/Main.h"

#include "dravik/app/Menu.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "platform/CommandLine.h"
#include "platform/LanguageIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Settings.h"
#include "shared/MiscRout.h"
#include "shared/ui/Splash.h"
#include "shared/UiTextHandler.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

namespace dravik {

namespace {

// Fixed, never translated: no language is loaded when the library cannot be read.
const char16_t kResourceError[] = u"An error occured reading resource DLL.\nPlease retry or reinstall the software";

// The user's documents folder: the default data folder and the parent of the default firmware
// folder.
QString DocumentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace

// Loads the resource library beside the executable, reads the module catalogue (text 302) and the
// style sheet (data 400), and fills the program configuration from strings 100 to 103. Any
// failure, including a catalogue that throws, stores the fixed resource error for StartTimerTimer
// and returns false before the style sheet or the configuration is touched.
bool TMainForm::LoadResourceLibrary()
{
    platform::ResourceLibrary library;
    std::optional<QString> catalogue;
    std::optional<QByteArray> style;
    bool loaded = library.loadBesideExecutable(QStringLiteral("DravikR")).isEmpty();
    if (loaded) {
        catalogue = library.utf16Text(302);
        style = library.data(400);
        loaded = catalogue && style;
    }
    if (loaded) {
        try {
            ModuleModels.LoadCatalogue(*catalogue);
        } catch (const std::exception&) {
            loaded = false;
        }
    }
    if (!loaded) {
        startupError = QString::fromUtf16(kResourceError);
        return false;
    }
    qApp->setStyleSheet(QString::fromUtf8(*style));

    global::TConfig& config = global::Config;
    QString number;
    // String 100 splits on ';' into company name, number and publisher, and a number that is not
    // an integer becomes 0; number is cleared before string 101 reuses it.
    SplitText(library.string(100), u';', {&config.companyName, &number, &config.publisherName});
    config.companyNumber = IntegerOfText(number).value_or(0);
    number.clear();
    SplitText(library.string(101), u';', {&config.productName, &number, &config.productUpdateKey});
    config.productId = IntegerOfText(number).value_or(0);
    config.registryKeyName = library.string(102);
    config.defaultFolderName = library.string(103);
    // The library is released once its strings are read; the product version comes from the
    // executable itself.
    library.clear();
    config.productVersion =
        GetFileVersionText(QCoreApplication::applicationFilePath(), QStringLiteral("FixedProductVersion"), 0);

    // Without a writable data location, appDataDir and repositoryDir keep their values and no
    // update repository folder is made.
    const QString localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!localData.isEmpty()) {
        config.appDataDir = localData + u'/' + config.companyName + u' ' + config.productName;
        config.repositoryDir = config.appDataDir + QStringLiteral("/swupdate");
        QDir().mkpath(config.repositoryDir);
    }
    return true;
}

bool TMainForm::LoadMachineSettings()
{
    global::TConfig& config = global::Config;
    const platform::MachineSettings machine(config.companyName, config.registryKeyName);
    global::LoadSecrets(global::Secrets, machine);
    // A missing FirmwareDir value falls back to the default folder name under the documents
    // folder.
    const QString firmwareDir = machine.readString(QStringLiteral("FirmwareDir"))
                                    .value_or(DocumentsFolder() + u'/' + config.defaultFolderName);
    ModuleModels.LoadFirmwarePackages(firmwareDir);
    config.channelFlags = ReadUpdateChannelFlags(machine);
    return true;
}

bool TMainForm::LoadPreferences()
{
    const global::TConfig& config = global::Config;
    global::TPreferences& preferences = global::Preferences;
    const platform::UserSettings user(config.companyName, config.registryKeyName);
    // Absent values take defaults: the user's default language, the automatic port, the documents
    // folder and no forced upgrade.
    const int languageId = user.readInteger(QStringLiteral("LanguageId")).value_or(platform::userDefaultLanguageId());
    preferences.comPort = user.readString(QStringLiteral("ComPort")).value_or(QStringLiteral("auto"));
    preferences.dataDir = user.readString(QStringLiteral("DataDir")).value_or(DocumentsFolder());
    preferences.forceFwUpgrade = user.readInteger(QStringLiteral("ForceFwUpgrade")).value_or(0) != 0;
    m_uiTexts.SelectLanguage(uint16_t(languageId), true);
    return true;
}

bool TMainForm::ReadCommandLine()
{
    const platform::CommandLine line(m_arguments);
    global::TCmdLineSwitches& switches = global::CmdLineSwitches;
    switches.start = line.value(QStringLiteral("start"));
    switches.xml = line.value(QStringLiteral("xml"));
    switches.nosplash = line.flag(QStringLiteral("nosplash"));
    switches.noswupgrade = line.flag(QStringLiteral("noswupgrade"));
    switches.nobuflog = line.flag(QStringLiteral("nobuflog"));
    return true;
}

bool TMainForm::SavePreferences()
{
    const global::TConfig& config = global::Config;
    platform::UserSettings user(config.companyName, config.registryKeyName);
    const bool language = user.writeInteger(QStringLiteral("LanguageId"), m_uiTexts.LanguageId());
    const bool port = user.writeString(QStringLiteral("ComPort"), global::Preferences.comPort);
    const bool folder = user.writeString(QStringLiteral("DataDir"), global::Preferences.dataDir);
    return language && port && folder;
}

// The start-up sequence runs on the first show only; later shows just pass through to the base.
void TMainForm::showEvent(QShowEvent* event)
{
    ui::PageHost::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    ui::CentreOnScreen(this);
    FormShow();
}

void TMainForm::FormShow()
{
    // Preferences load only when the library and the machine settings did; the command line is
    // read in every case, so its switches hold even after a resource failure.
    if (LoadResourceLibrary() && LoadMachineSettings())
        LoadPreferences();
    ReadCommandLine();
    const global::TCmdLineSwitches& switches = global::CmdLineSwitches;

    // The splash page stays up for 2000 ms unless the nosplash switch is given.
    if (m_splash && !switches.nosplash) {
        // The loop keeps running, so the splash page paints and the window stays responsive.
        m_splash->show();
        QEventLoop wait;
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec();
        m_splash->hide();
    }
    // The start timer's handler reports any start-up error or starts the updater; the icon timer
    // polls the updater for icon changes.
    StartTimer->start();
    TopIconsTimer->start();
    // A project named by the xml switch is loaded now; its exception message becomes the start-up
    // error that the start timer reports.
    if (!switches.xml.isEmpty()) {
        try {
            LoadProject(switches.xml);
        } catch (const std::exception& error) {
            startupError = QString::fromUtf8(error.what());
        }
    }
    ShowMainMenu();
}

void TMainForm::StartTimerTimer()
{
    // Stopped first, so the handler runs once.
    StartTimer->stop();
    if (!startupError.isEmpty()) {
        MessageDialog(mtError, mbOK, startupError);
        // A start-up failure ends the process with a failure code after the normal shutdown.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT QuitRequested(1); }, Qt::QueuedConnection);
        return;
    }
    const global::TConfig& config = global::Config;
    m_updater.Attach(UpdaterProgramInfo(config, QCoreApplication::applicationFilePath()),
                     ReadUpdateServerSettings(config.companyName, config.registryKeyName), this);
    // From here on the notice channel listens under "<company> - <product>", with or without a language file.
    UpdateTexts();
    // The noswupgrade switch keeps the attached updater from running.
    if (!global::CmdLineSwitches.noswupgrade)
        m_updater.Run();
    // The start switch names the menu button to click once start-up is done.
    if (m_menu)
        m_menu->ClickMenuButton(global::CmdLineSwitches.start);
}

void TMainForm::TopIconsTimerTimer()
{
    // Only a changed icon state is sent: WM_APP + 2 to every form, with wParam 1 and the ready
    // value as lParam.
    if (const std::optional<int> ready = m_updater.TakeIconChange())
        SendToAllForms(kTopIconsMessage, 1, *ready);
}

} // namespace dravik
