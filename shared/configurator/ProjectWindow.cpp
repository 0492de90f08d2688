// The configurators' main window: start-up, timers, texts, the project's import and export, closing.
#include "shared/configurator/ProjectWindow.h"

#include "platform/CommandLine.h"
#include "platform/ResourceLibrary.h"
#include "platform/Settings.h"
#include "platform/TerminationSignal.h"
#include "shared/MiscRout.h"
#include "shared/ui/FmtHint.h"
#include "shared/ui/Splash.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <clocale>

namespace ui {

namespace {

// The section under which every lookup of this window is made.
const QString kProcedures = QStringLiteral("Procedures");
// The text and pattern pairs are separated by '|': three bars, four parts, two pairs.
const QString kDefaultFilter = QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*");

// Fixed, never translated: no language is loaded when the library cannot be read.
const char16_t kResourceError[] = u"An error occured reading resource DLL.\nPlease retry or reinstall the software";

} // namespace

// The constructor only prepares the window. The timers start in FormShow, after the splash page.
ProjectWindow::ProjectWindow(TUiTextHandler& uiTexts, QStringList arguments, TProgram program)
    : PageHost(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
               | Qt::WindowCloseButtonHint)
    , m_uiTexts(uiTexts)
    , m_arguments(std::move(arguments))
    , m_program(std::move(program))
    , m_fileChooser(std::make_unique<TDialogFileChooser>())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(m_program.designCaption);
    setFixedSize(890, 640);
    setFont(QFont(QStringLiteral("Tahoma")));
    // printf-style numbers anywhere in the program use the user's decimal separator.
    std::setlocale(LC_NUMERIC, "");
    // Every hint of the program is drawn with its inline mark-up.
    TFormattedHintWindow::Install();
    // Each form receives kTextsChangedMessage; this window handles it in event() by calling
    // UpdateTexts.
    m_uiTexts.SetTextsChangedNotifier([] { SendToAllForms(kTextsChangedMessage); });

    StartTimer = new QTimer(this);
    StartTimer->setObjectName(QStringLiteral("StartTimer"));
    // StartTimer stops itself on its first tick, so it fires once, about 100 ms after FormShow.
    StartTimer->setInterval(100);
    connect(StartTimer, &QTimer::timeout, this, &ProjectWindow::StartTimerTimer);
    TopIconsTimer = new QTimer(this);
    TopIconsTimer->setObjectName(QStringLiteral("TopIconsTimer"));
    // Polls the updater once a second for a changed top icon.
    TopIconsTimer->setInterval(1000);
    connect(TopIconsTimer, &QTimer::timeout, this, &ProjectWindow::TopIconsTimerTimer);

    OpenDialog.kind = TFileDialog::Kind::Open;
    OpenDialog.DefaultExt = QStringLiteral("xml");
    OpenDialog.PathMustExist = true;
    OpenDialog.FileMustExist = true;
    SaveDialog.kind = TFileDialog::Kind::Save;
    SaveDialog.DefaultExt = QStringLiteral("xml");
    SaveDialog.PathMustExist = true;
    SaveDialog.OverwritePrompt = true;
    // The filter is taken from whatever texts are loaded at this point; UpdateTexts applies it
    // again after each language change.
    ApplyDialogFilter();
    RegisterForm(this);
    // A signal ends the main loop with the window still open; its threads must end before main returns all the same.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ProjectWindow::EndThreads);
}

// The notifier is cleared so a later language change does not reach forms through this window.
ProjectWindow::~ProjectWindow()
{
    StartTimer->stop();
    TopIconsTimer->stop();
    m_uiTexts.SetTextsChangedNotifier({});
    m_updater.Stop();
}

QString ProjectWindow::ProductName() const { return m_program.config.productName; }

// ---- start-up

bool ProjectWindow::LoadProgramLibrary(const QString& baseName,
                                       const std::function<void(const QString&)>& loadCatalogue)
{
    platform::ResourceLibrary library;
    std::optional<QString> catalogue;
    std::optional<QByteArray> style;
    // loadBesideExecutable returns an error text; an empty one means the library opened.
    bool loaded = library.loadBesideExecutable(baseName).isEmpty();
    if (loaded) {
        catalogue = library.utf16Text(302);
        style = library.data(400);
        // Both the UTF-16 text resource and the data resource must exist. The text goes to
        // loadCatalogue and the data becomes the style sheet.
        loaded = catalogue && style;
    }
    if (loaded) {
        try {
            // Any std::exception from loadCatalogue counts as an unreadable library and leads to
            // the same fixed message.
            loadCatalogue(*catalogue);
        } catch (const std::exception&) {
            loaded = false;
        }
    }
    if (!loaded) {
        // The message is not shown here; StartTimerTimer shows it and ends the program with code
        // 1.
        startupError = QString::fromUtf16(kResourceError);
        return false;
    }
    qApp->setStyleSheet(QString::fromUtf8(*style));

    TProgramConfig& config = m_program.config;
    QString number;
    // String 100 splits at ';' into company name, number and publisher name, for example "A;12;P"
    // gives company number 12. A missing or non-numeric number becomes 0.
    SplitText(library.string(100), u';', {&config.companyName, &number, &config.publisherName});
    config.companyNumber = IntegerOfText(number).value_or(0);
    number.clear();
    SplitText(library.string(101), u';', {&config.productName, &number, &config.productUpdateKey});
    config.productId = IntegerOfText(number).value_or(0);
    config.registryKeyName = library.string(102);
    config.defaultFolderName = library.string(103);
    // The library is released once its strings are copied into config.
    library.clear();
    config.productVersion =
        GetFileVersionText(QCoreApplication::applicationFilePath(), QStringLiteral("FixedProductVersion"), 0);

    const QString localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a writable data location, appDataDir and repositoryDir stay empty. Otherwise the
    // repository is "<data>/<company> <product>/swupdate", created if missing.
    if (!localData.isEmpty()) {
        config.appDataDir = localData + u'/' + config.companyName + u' ' + config.productName;
        config.repositoryDir = config.appDataDir + QStringLiteral("/swupdate");
        QDir().mkpath(config.repositoryDir);
    }
    return true;
}

QString ProjectWindow::FirmwareFolder(const platform::SettingsKey& machine) const
{
    // The FirmwareDir setting wins; otherwise the default is the user's Documents folder plus the
    // default folder name.
    return machine.readString(QStringLiteral("FirmwareDir"))
        .value_or(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/'
                  + m_program.config.defaultFolderName);
}

bool ProjectWindow::ReadCommandLine()
{
    const platform::CommandLine line(m_arguments);
    TStartSwitches& switches = m_program.switches;
    switches.start = line.value(QStringLiteral("start"));
    switches.xml = line.value(QStringLiteral("xml"));
    switches.nosplash = line.flag(QStringLiteral("nosplash"));
    switches.noswupgrade = line.flag(QStringLiteral("noswupgrade"));
    // Always true; a switch that is absent leaves its value empty or its flag off.
    return true;
}

void ProjectWindow::showEvent(QShowEvent* event)
{
    PageHost::showEvent(event);
    // m_shown limits the start-up to the first show; later shows only call the base class.
    if (m_shown)
        return;
    m_shown = true;
    CentreOnScreen(this);
    FormShow();
}

void ProjectWindow::FormShow()
{
    // Preferences are read only when both the resource library and the machine settings loaded.
    // The command line is read in every case.
    if (LoadResourceLibrary() && LoadMachineSettings())
        LoadPreferences();
    ReadCommandLine();
    const TStartSwitches& switches = m_program.switches;

    if (QWidget* splash = SplashForm(); splash && !switches.nosplash) {
        // The loop keeps running, so the splash page paints and the window stays responsive.
        splash->show();
        QEventLoop wait;
        // Two seconds in a local event loop, ended by the single shot.
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec();
        splash->hide();
        // A signal during the wait has closed the window already.
        if (platform::terminationRequested())
            return;
    }
    // The timers start before the project load, but StartTimer's tick runs only after FormShow
    // returns to the main loop.
    StartTimer->start();
    TopIconsTimer->start();
    if (!switches.xml.isEmpty()) {
        try {
            LoadProject(switches.xml);
        } catch (const std::exception& error) {
            // A project from the command line that fails to load replaces any earlier start-up
            // error and ends the program through StartTimerTimer.
            startupError = QString::fromUtf8(error.what());
        }
    }
    ShowMainMenu();
}

void ProjectWindow::StartTimerTimer()
{
    // Stopping on the first tick makes this a one-shot start.
    StartTimer->stop();
    if (!startupError.isEmpty()) {
        MessageDialog(mtError, mbOK, startupError);
        // A start-up failure ends the process with a failure code after the normal shutdown.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT QuitRequested(1); }, Qt::QueuedConnection);
        return;
    }
    const TProgramConfig& config = m_program.config;
    // The updater is attached only on a start without errors, with the program data and the update
    // server settings.
    m_updater.Attach(UpdaterProgramInfo(config, QCoreApplication::applicationFilePath()),
                     ReadUpdateServerSettings(config.companyName, config.registryKeyName), this);
    // From here on the notice channel listens under "<company> - <product>", with or without a language file.
    UpdateTexts();
    // With noswupgrade the updater is attached and listening but never run.
    if (!m_program.switches.noswupgrade)
        m_updater.Run();
    // The start switch is passed even when empty.
    ClickStartButton(m_program.switches.start);
}

void ProjectWindow::TopIconsTimerTimer()
{
    // TakeIconChange yields a value once per change, which reaches every form as topIconsMessage
    // with 1 and the value.
    if (const std::optional<int> ready = m_updater.TakeIconChange())
        SendToAllForms(m_program.topIconsMessage, 1, *ready);
}

// ---- texts

void ProjectWindow::ApplyDialogFilter()
{
    QString filter = UiText(kProcedures, QStringLiteral("DialogsFileFilter"), kDefaultFilter);
    // The dialogs read the filter as text|pattern pairs: a translation with a part missing would shift them all.
    if (filter.count(u'|') % 2 == 0)
        filter = kDefaultFilter;
    OpenDialog.Filter = filter;
    SaveDialog.Filter = filter;
}

void ProjectWindow::UpdateTexts()
{
    const QString caption = m_program.config.companyName + QStringLiteral(" - ") + m_program.config.productName;
    setWindowTitle(caption);
    // The caption is passed to the updater as the name it listens under, and is renewed on every
    // text change.
    m_updater.Listen(caption);
    ApplyDialogFilter();
}

bool ProjectWindow::event(QEvent* event)
{
    if (event->type() == kTextsChangedMessage) {
        UpdateTexts();
        return true;
    }
    // The main window swallows the icon message that it sends to every form.
    if (event->type() == m_program.topIconsMessage)
        return true;
    return PageHost::event(event);
}

// ---- the project

void ProjectWindow::SetFileChooser(std::unique_ptr<TFileChooser> chooser) { m_fileChooser = std::move(chooser); }

void ProjectWindow::ProposeFile(TFileDialog& dialog) const
{
    const QString& project = m_program.projectFileName;
    // Without a project file the dialog opens in the project folder with no name; otherwise it
    // opens at the file itself.
    if (project.isEmpty()) {
        dialog.InitialDir = m_program.projectFolder;
        dialog.FileName.clear();
    } else {
        const QFileInfo file(project);
        dialog.InitialDir = file.path();
        dialog.FileName = file.fileName();
    }
}

void ProjectWindow::FollowChoice(const QString& fileName)
{
    // projectFolder follows the chosen file only when folderFollowsChoice is set.
    if (m_program.folderFollowsChoice)
        m_program.projectFolder = QFileInfo(fileName).absolutePath();
}

bool ProjectWindow::ImportProject()
{
    ProposeFile(OpenDialog);
    // Only a cancelled dialog returns false. A failed load is reported and still returns true.
    if (!m_fileChooser->Execute(this, OpenDialog))
        return false;
    FollowChoice(OpenDialog.FileName);
    try {
        LoadProject(OpenDialog.FileName);
    } catch (const std::exception& error) {
        MessageDialog(mtError, mbOK,
                      UiFormat(kProcedures, QStringLiteral("ImportError"), m_program.importError,
                               QString::fromUtf8(error.what())));
    }
    return true;
}

bool ProjectWindow::ExportProject()
{
    ProposeFile(SaveDialog);
    if (!m_fileChooser->Execute(this, SaveDialog))
        return false;
    FollowChoice(SaveDialog.FileName);
    QString fileName = SaveDialog.FileName;
    // .xml is added only when the file name has no dot: "plan" becomes "plan.xml", while "plan.v2"
    // stays as it is.
    if (!QFileInfo(fileName).fileName().contains(u'.'))
        fileName += QStringLiteral(".xml");
    // The name is kept even when the write below fails.
    m_program.projectFileName = fileName;
    try {
        WriteProject(fileName);
    } catch (const std::exception& error) {
        MessageDialog(mtError, mbOK,
                      UiFormat(kProcedures, QStringLiteral("ExportError"), m_program.exportError,
                               QString::fromUtf8(error.what())));
    }
    return true;
}

void ProjectWindow::closeEvent(QCloseEvent* event)
{
    // After a termination signal nobody answers: the project is left unsaved, as after No.
    if (ProjectModified() && !platform::terminationRequested()) {
        const uint32_t buttons = mbYes | mbNo | mbCancel;
        // A project loaded from a file is offered under its file name; otherwise the question asks
        // for an export to a new file.
        const int answer =
            ProjectLoadedFromFile()
                ? MessageDialog(mtConfirmation, buttons,
                                UiFormat(kProcedures, QStringLiteral("AskSaveProject"),
                                         QStringLiteral("Do you want to save project to\n%s?"),
                                         m_program.projectFileName))
                : MessageDialog(mtConfirmation, buttons,
                                UiText(kProcedures, QStringLiteral("AskExportProject"),
                                       QStringLiteral("Do you want to export project to a file?")));
        if (answer == mrYes)
            ExportProject();
        // A cancelled or failed export leaves the project modified: the window stays open rather than lose it.
        if (answer == mrCancel || (answer == mrYes && ProjectModified())) {
            // Ignoring the event keeps the window open.
            event->ignore();
            return;
        }
    }
    // Only an accepted close reaches FormClosed and the end of the threads.
    event->accept();
    FormClosed();
    EndThreads();
}

void ProjectWindow::EndThreads()
{
    // closeEvent and aboutToQuit can both call this; the flag makes the second call do nothing.
    if (m_threadsEnded)
        return;
    m_threadsEnded = true;
    StartTimer->stop();
    TopIconsTimer->stop();
    // Asked first, so that its end overlaps the waits for the page and the variables loop.
    m_updater.Terminate();
    // The current page is left before StopThreads, and the updater is stopped last.
    LeaveCurrentPage();
    StopThreads();
    m_updater.Stop();
}

} // namespace ui
