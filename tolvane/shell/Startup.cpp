// The main window's start-up sequence, its start and header-icon timers.
#include "tolvane/shell/MainForm.h"

#include "platform/Clock.h"
#include "platform/LanguageIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Settings.h"
#include "shared/MiscRout.h"
#include "shared/SwUpdatr.h"
#include "shared/ui/Splash.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/recording/Convert.h"
#include "tolvane/recording/Download.h"
#include "tolvane/recording/Recorder.h"
#include "tolvane/shell/CommandLine.h"
#include "tolvane/shell/Login.h"
#include "tolvane/shell/Wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <clocale>
#include <optional>
#include <stdexcept>

namespace tolvane {

namespace {

// The one message used for every resource failure: the library not loading, a missing model table
// or style, or a model table that fails to load.
const char16_t kResourceError[] = u"An error occured reading Resource DLL.\nPlease retry or reinstall the software";

// The model-table text of data resources 300 and 301: UTF-16LE, each ending at its first NUL; nullopt when one
// of them is missing.
std::optional<QString> ModelTableText(const platform::ResourceLibrary& library)
{
    QString text;
    // Resource 300 is appended before 301, so the table runs from one into the other; if either is
    // missing, nullopt is returned rather than half a table.
    for (int id : {300, 301}) {
        const std::optional<QString> part = library.utf16Text(id);
        if (!part)
            return std::nullopt;
        text += *part;
    }
    return text;
}

// Parses base 10; any text QString::toInt rejects (empty, non-digits, out of int range) gives
// otherwise, e.g. "12" gives 12 and "" with otherwise -1 gives -1.
int32_t ToInt(const QString& text, int32_t otherwise)
{
    bool ok = false;
    const int32_t value = text.toInt(&ok, 10);
    return ok ? value : otherwise;
}

} // namespace

bool TMainForm::LoadResourceLibrary()
{
    global::TConfig& config = m_app.Config;
    platform::ResourceLibrary library;
    // A non-empty returned text means the load failed.
    if (!library.loadBesideExecutable(QStringLiteral("TolvaneR")).isEmpty()) {
        startupError = QString::fromUtf16(kResourceError);
        return false;
    }
    const QString identity = library.string(100);
    const QString product = library.string(101);
    // The registry key and data folder names are stored before the checks below, so they are
    // already set when a later step fails.
    config.registryKeyName = library.string(102);
    config.dataFolderName = library.string(103);
    const std::optional<QString> modelTable = ModelTableText(library);
    // A missing or non-numeric resource 120 gives -1, which is passed to every SensorModels.Load
    // below.
    const int32_t modelBase = ToInt(library.string(120), -1);
    const std::optional<QByteArray> style = library.data(400);
    if (!modelTable || !style) {
        startupError = QString::fromUtf16(kResourceError);
        return false;
    }
    // The style is applied only once both the table and the style are known to be present, so a
    // failed start leaves the default style.
    qApp->setStyleSheet(QString::fromUtf8(*style));
    // Everything used below is already held in local strings, so nothing after this reads from
    // library.
    library.clear();

    QString number;
    // Identity is split at ';' into company, number and publisher: "A;42;B" gives companyNumber
    // 42, and a non-numeric middle field gives 0.
    SplitText(identity, u';', {&config.companyName, &number, &config.publisherName});
    config.companyNumber = ToInt(number, 0);
    // The same buffer takes the product's middle field, so it is emptied first.
    number.clear();
    SplitText(product, u';', {&config.productName, &number, &config.productUpdateKey});
    config.productId = ToInt(number, 0);
    config.productVersion = GetFileVersionText(QCoreApplication::applicationFilePath(),
                                               QStringLiteral("FixedProductVersion"), 0);

    // The form finder is set before the first Load, so the table load can look forms up by name.
    SensorModels.SetFormFinder([](const QString& formName) -> QObject* { return FindForm(formName); });
    try {
        // Only the built-in table is fatal when it throws; the plug-in tables below ignore their
        // exceptions.
        SensorModels.Load(*modelTable, modelBase);
    } catch (const std::exception&) {
        // The library's own table is damaged: the same failure as an unreadable library.
        startupError = QString::fromUtf16(kResourceError);
        return false;
    }

    // Model plug-ins beside the program: unreadable ones are skipped, a rejected text keeps its earlier rows.
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Each "S_*.rcc" file in the program folder adds to the same SensorModels with the same base,
    // in unsorted directory order.
    for (const QString& file : programDir.entryList({QStringLiteral("S_*.rcc")}, QDir::Files, QDir::Unsorted)) {
        platform::ResourceLibrary plugin;
        if (!plugin.load(programDir.filePath(file)).isEmpty())
            continue;
        const std::optional<QString> text = ModelTableText(plugin);
        // Both a missing table and an empty one are skipped.
        if (!text || text->isEmpty())
            continue;
        try {
            SensorModels.Load(*text, modelBase);
        } catch (const std::exception&) {
        }
    }

    const QString localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // For example, company "A" and product "B" give "<shared data>/A B", with updates in its
    // "swupdate" subfolder.
    config.appDataDir = localData + u'/' + config.companyName + u' ' + config.productName;
    config.repositoryDir = config.appDataDir + QStringLiteral("/swupdate");
    // Folders are made only when the shared data location is known; mkpath also creates appDataDir
    // as the parent.
    if (!localData.isEmpty())
        QDir().mkpath(config.repositoryDir);
    return true;
}

bool TMainForm::InitWorkDirectory()
{
    global::TConfig& config = m_app.Config;
    const platform::MachineSettings machine(config.companyName, config.registryKeyName);
    config.workDir = machine.readString(QStringLiteral("DataDir")).value_or(QString());
    // The common documents folder of the machine; on this platform the shared data folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The fallback is used when DataDir is missing, empty or not an existing folder, and only if
    // the shared data location is known.
    if ((config.workDir.isEmpty() || !QFileInfo(config.workDir).isDir()) && !documents.isEmpty()) {
        config.workDir = documents + u'/' + config.dataFolderName;
        // A fresh profile may not have the data folder yet; below it only the last level is made.
        QDir().mkpath(documents);
    }
    // mkdir makes just the last level; if the parent is missing the folder stays absent and the
    // check below fails.
    if (!QFileInfo(config.workDir).isDir())
        QDir().mkdir(config.workDir);
    // The failure message is two translatable texts joined by a line break.
    if (config.workDir.isEmpty() || !QFileInfo(config.workDir).isDir()) {
        const QString errors = QStringLiteral("Errors");
        startupError = UiText(errors, QStringLiteral("NoWorkDir"), QStringLiteral("Unable to access work dir.")) + u'\n'
                     + UiText(errors, QStringLiteral("ProgramWillBeTerminated"),
                              QStringLiteral("Program will be terminated."));
        return false;
    }
    config.channelFlags = ReadUpdateChannelFlags(machine);
    // A missing or negative value leaves maxEnergyGap unchanged; 48 hours gives 172800 seconds,
    // widened to 64 bits before the multiply.
    if (const std::optional<int> hours = machine.readInteger(QStringLiteral("MaxEnergyGapHours")); hours && *hours >= 0)
        config.maxEnergyGap = int64_t(*hours) * 3600;
    return true;
}

bool TMainForm::LoadLanguage()
{
    const global::TConfig& config = m_app.Config;
    const platform::UserSettings user(config.companyName, config.registryKeyName);
    // The stored LanguageId wins; without one the platform's user default is used.
    const int id = user.readInteger(QStringLiteral("LanguageId")).value_or(platform::userDefaultLanguageId());
    // The result of SelectLanguage is not checked, so this always returns true even when no file
    // matched.
    m_uiTexts.SelectLanguage(uint16_t(id), true);
    return true;
}

bool TMainForm::SaveLanguage()
{
    const global::TConfig& config = m_app.Config;
    platform::UserSettings user(config.companyName, config.registryKeyName);
    return user.writeInteger(QStringLiteral("LanguageId"), m_uiTexts.LanguageId());
}

void TMainForm::ReadCommandLine() { m_app.CmdLineSwitches = ParseCommandLine(m_arguments); }

void TMainForm::FormShow()
{
    // printf-style numbers anywhere in the program use the user's decimal separator.
    std::setlocale(LC_NUMERIC, "");

    // Short-circuit: each step runs only after the previous one succeeded, while the command line
    // is read regardless.
    bool ok = LoadResourceLibrary() && InitWorkDirectory() && LoadLanguage();
    ReadCommandLine();
    const global::TCmdLineSwitches& switches = m_app.CmdLineSwitches;

    // Unsigned subtraction below stays correct when the tick count wraps.
    const uint32_t startTick = platform::tickCount();
    const bool splash = m_splash && !switches.nosplash;
    if (splash)
        m_splash->show();
    if (ok)
        ok = OpenSystemDatabase(m_app, startupError) && LoadSettings(m_app, startupError);
    if (splash) {
        const uint32_t elapsed = platform::tickCount() - startTick;
        // The splash stays at least 2000 ms: after 700 ms of work a local event loop waits the
        // remaining 1300 ms while still processing events.
        if (elapsed < 2000) {
            QEventLoop wait;
            QTimer::singleShot(int(2000 - elapsed), &wait, &QEventLoop::quit);
            wait.exec();
        }
        m_splash->hide();
    }
    // The conversion runs only after a successful start and once the splash is hidden; a non-empty
    // returned text is treated as a failure by StartTimerTimer.
    if (ok && m_wait)
        startupError = ConsumptionConverter(*m_wait).Convert();

    // Errors are not shown here; StartTimerTimer reports them once the form's event loop runs.
    StartTimer->start();
    TopIconsTimer->start();
    // The login page is shown even after a failed start, behind the error dialog.
    if (m_login)
        ShowPage(m_login->vgScene);
}

void TMainForm::StartTimerTimer()
{
    // Stopping first makes this run once per start.
    StartTimer->stop();
    if (!startupError.isEmpty()) {
        MessageDialog(mtError, mbOK, startupError);
        // A start-up failure ends the process with a failure code after the normal shutdown.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT QuitRequested(1); }, Qt::QueuedConnection);
        return;
    }
    const global::TCmdLineSwitches& switches = m_app.CmdLineSwitches;
    // Both threads are always created, so neither pointer is null after this point; the switches
    // only skip start().
    m_app.RecorderThread = std::make_unique<TRecorderThread>(true, m_app);
    if (!switches.norecord)
        m_app.RecorderThread->start();
    m_app.DownloaderThread = std::make_unique<TDownloaderThread>(true, m_app);
    if (!switches.nodownload)
        m_app.DownloaderThread->start();

    const global::TConfig& config = m_app.Config;
    // The updater is attached even with noswupgrade; only Run is skipped.
    m_updater.Attach(UpdaterProgramInfo(config, QCoreApplication::applicationFilePath()),
                     ReadUpdateServerSettings(config.companyName, config.registryKeyName), this);
    UpdateCaption();
    if (!switches.noswupgrade)
        m_updater.Run();
}

void TMainForm::TopIconsTimerTimer()
{
    // State is 1 while any download runs; it is sent only when it changes, so forms get one
    // message per transition.
    const int downloadState = RunningDownloadCount.load() > 0 ? 1 : 0;
    if (m_sentDownloadState != downloadState) {
        m_sentDownloadState = downloadState;
        SendToAllForms(kTopIconsMessage, 0, downloadState);
    }
    // Whenever TakeIconChange yields a value, it goes out with the same message id, using 1 where
    // the download state uses 0.
    if (const std::optional<int> ready = m_updater.TakeIconChange())
        SendToAllForms(kTopIconsMessage, 1, *ready);
}

} // namespace tolvane
