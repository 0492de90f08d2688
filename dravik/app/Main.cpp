// The main window's services to the pages: page switching, texts, the project's import and export, closing.
#include "dravik/app/Main.h"

#include "dravik/app/Menu.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "shared/UiText.h"
#include "shared/ui/FmtHint.h"
#include "shared/UiTextHandler.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTimer>

#include <clocale>

namespace dravik {

namespace {

const QString kProcedures = QStringLiteral("Procedures");

} // namespace

TMainForm::TMainForm(TUiTextHandler& uiTexts, QStringList arguments)
    : ui::PageHost(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint)
    , m_uiTexts(uiTexts)
    , m_arguments(std::move(arguments))
    , m_fileChooser(std::make_unique<ui::TDialogFileChooser>())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tevra Configurator"));
    setFixedSize(890, 640);
    setFont(QFont(QStringLiteral("Tahoma")));
    // printf-style numbers anywhere in the program use the user's decimal separator.
    std::setlocale(LC_NUMERIC, "");
    // Every hint of the program is drawn with its inline mark-up.
    TFormattedHintWindow::Install();
    m_uiTexts.SetTextsChangedNotifier([] { SendToAllForms(ui::kTextsChangedMessage); });

    StartTimer = new QTimer(this);
    StartTimer->setObjectName(QStringLiteral("StartTimer"));
    StartTimer->setInterval(100);
    connect(StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);
    TopIconsTimer = new QTimer(this);
    TopIconsTimer->setObjectName(QStringLiteral("TopIconsTimer"));
    TopIconsTimer->setInterval(1000);
    connect(TopIconsTimer, &QTimer::timeout, this, &TMainForm::TopIconsTimerTimer);

    OpenDialog.kind = ui::TFileDialog::Kind::Open;
    OpenDialog.DefaultExt = QStringLiteral("xml");
    OpenDialog.PathMustExist = true;
    OpenDialog.FileMustExist = true;
    SaveDialog.kind = ui::TFileDialog::Kind::Save;
    SaveDialog.DefaultExt = QStringLiteral("xml");
    SaveDialog.PathMustExist = true;
    SaveDialog.OverwritePrompt = true;
    ApplyDialogFilter();
    ui::RegisterForm(this);
}

TMainForm::~TMainForm()
{
    StartTimer->stop();
    TopIconsTimer->stop();
    m_uiTexts.SetTextsChangedNotifier({});
    m_updater.Stop();
}

void TMainForm::SetForms(TSplashForm* splash, TMenuForm* menu)
{
    m_splash = splash;
    m_menu = menu;
}

QWidget* TMainForm::MenuScene() const { return m_menu ? m_menu->vgScene : nullptr; }

void TMainForm::ShowMainMenu()
{
    if (!m_menu)
        return;
    m_menu->Reset();
    ShowPage(m_menu->vgScene);
}

QString TMainForm::ProductName() const { return global::Config.productName; }

void TMainForm::ApplyDialogFilter()
{
    OpenDialog.Filter = UiText(kProcedures, QStringLiteral("DialogsFileFilter"),
                               QStringLiteral("XML files (*.xml)|*.XML|Any file (*.*)|*.*"));
    SaveDialog.Filter = OpenDialog.Filter;
}

void TMainForm::UpdateTexts()
{
    const QString caption = global::Config.companyName + QStringLiteral(" - ") + global::Config.productName;
    setWindowTitle(caption);
    m_updater.Listen(caption);
    ApplyDialogFilter();
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == ui::kTextsChangedMessage) {
        UpdateTexts();
        return true;
    }
    if (event->type() == kTopIconsMessage)
        return true;
    return ui::PageHost::event(event);
}

// ---- the project

void TMainForm::SetFileChooser(std::unique_ptr<ui::TFileChooser> chooser) { m_fileChooser = std::move(chooser); }

void TMainForm::ProposeFile(ui::TFileDialog& dialog) const
{
    const QString& project = global::Data.projectFileName;
    if (project.isEmpty()) {
        dialog.InitialDir = global::Preferences.dataDir;
        dialog.FileName.clear();
    } else {
        const QFileInfo file(project);
        dialog.InitialDir = file.path();
        dialog.FileName = file.fileName();
    }
}

bool TMainForm::ImportProject()
{
    ProposeFile(OpenDialog);
    if (!m_fileChooser->Execute(this, OpenDialog))
        return false;
    try {
        LoadProject(OpenDialog.FileName);
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        MessageDialog(mtError, mbOK,
                      UiFormat(kProcedures, QStringLiteral("ImportError"),
                               QStringLiteral("An error occurred importing XML file.\n%s"), reason));
    }
    return true;
}

void TMainForm::LoadProject(const QString& fileName)
{
    ModuleSets.LoadFromFile(fileName);
    global::Data.projectFileName = fileName;
}

int TMainForm::ExportProject()
{
    ProposeFile(SaveDialog);
    if (!m_fileChooser->Execute(this, SaveDialog))
        return 0;
    QString fileName = SaveDialog.FileName;
    if (!QFileInfo(fileName).fileName().contains(u'.'))
        fileName += QStringLiteral(".xml");
    global::Data.projectFileName = fileName;
    try {
        ModuleSets.SaveToFile(fileName);
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        MessageDialog(mtError, mbOK,
                      UiFormat(kProcedures, QStringLiteral("ExportError"),
                               QStringLiteral("An error occurred exporting XML file.\n%s"), reason));
    }
    return 1;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!ModuleSets.Modified) {
        event->accept();
        return;
    }
    const uint32_t buttons = mbYes | mbNo | mbCancel;
    const int answer =
        ModuleSets.ProjectLoaded
            ? MessageDialog(mtConfirmation, buttons,
                            UiFormat(kProcedures, QStringLiteral("AskSaveProject"),
                                     QStringLiteral("Do you want to save project to\n%s?"),
                                     global::Data.projectFileName))
            : MessageDialog(mtConfirmation, buttons,
                            UiText(kProcedures, QStringLiteral("AskExportProject"),
                                   QStringLiteral("Do you want to export project to a file?")));
    if (answer == mrYes)
        ExportProject();
    // A cancelled or failed export leaves the project modified: Dravik stays open rather than lose it.
    if (answer == mrCancel || (answer == mrYes && ModuleSets.Modified))
        event->ignore();
    else
        event->accept();
}

} // namespace dravik
