/*
 * Builds the software-configuration page on a shared software-info page, adds the COM port row to
 * it, and hands the tab, timer, notes, install and Back handling to that page's software-info
 * tabs. The constructor copies the shared page's widgets into this page's fields, so those fields
 * are set only once it has run. On show the port box is filled from the ports found and the stored
 * preference. A change in either combo box enables Save, which stores the chosen language and port
 * and disables itself again once the preferences are written.
 */
#include "dravik/app/Settings.h"

#include "dravik/app/Main.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/configurator/SwInfoPage.h"
#include "shared/ui/Tabs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace dravik {

namespace {

// The stored value of the automatic port choice; it is matched without regard to case when the
// page shows.
const QString kAuto = QStringLiteral("auto");

} // namespace

TSettingsForm::TSettingsForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("SettingsForm"), QStringLiteral("RootDefaultStyle"))
{
    ui::SwInfoPage::TLinks links;
    links.updater = [this] { return MainForm().Updater(); };
    links.productName = [] { return global::Config.productName; };
    // Only a No answer refuses; any other result of the question counts as consent to install.
    links.confirmInstall = [this](const QString& question) {
        return MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) != mrNo;
    };
    links.closeMainWindow = [this] { MainForm().close(); };
    m_page = new ui::SwInfoPage(*this, mainForm.UiTexts(), std::move(links));
    m_swInfo = m_page->swInfo;

    TabControl = m_page->tabControl;
    SwInfoTabItem = m_page->swInfoTabItem;
    SwInfoLayout = m_page->swInfoLayout;
    SwUpdateNotesTabItem = m_page->swUpdateNotesTabItem;
    SwUpdateNotesLayout = m_page->swUpdateNotesLayout;
    VersionTagLabel = m_page->versionTagLabel;
    VersionLabel = m_page->versionLabel;
    LanguageLabel = m_page->languageLabel;
    LanguageComboBox = m_page->languageComboBox;
    // The port row sits at (40, 200) with its box at x 140, and the tab order then runs from
    // language to port to Save.
    ComPortLabel = m_page->AddLabel(QStringLiteral("ComPortLabel"), {40, 200, 100, 30});
    ComPortComboBox = m_page->AddComboBox(QStringLiteral("ComPortComboBox"), {140, 200, 205, 30});
    SwInfoSaveButton = m_page->swInfoSaveButton;
    setTabOrder(LanguageComboBox, ComPortComboBox);
    setTabOrder(ComPortComboBox, SwInfoSaveButton);
    // A change in either box only enables Save; nothing is stored until Save is clicked.
    for (QComboBox* box : {LanguageComboBox, ComPortComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { SwInfoEditControlsChange(); });
    connect(SwInfoSaveButton, &QPushButton::clicked, this, [this] { SwInfoSaveButtonClick(); });

    SwUpdateLayout = m_page->swUpdateLayout;
    SwUpdateIconCheckingPanel = SwUpdateLayout->SwUpdateIconCheckingPanel;
    SwUpdateIconResultPanel = SwUpdateLayout->SwUpdateIconResultPanel;
    SwUpdateStateLabel = SwUpdateLayout->SwUpdateStateLabel;
    SwUpdateNotesLabel = SwUpdateLayout->SwUpdateNotesLabel;
    SwUpdateInstallButton = SwUpdateLayout->SwUpdateInstallButton;
    SwUpdateCheckButton = SwUpdateLayout->SwUpdateCheckButton;
    connect(SwUpdateNotesLabel, &QPushButton::clicked, this, [this] { SwUpdateNotesLabelClick(); });
    connect(SwUpdateInstallButton, &QPushButton::clicked, this, [this] { SwUpdateInstallButtonClick(); });
    UpdateTimer = m_swInfo->UpdateTimer;
    SwUpdateNotesNonVGLayout = m_swInfo->SwUpdateNotesNonVGLayout;
    SwUpdateNotesWebBrowser = m_swInfo->SwUpdateNotesWebBrowser;
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::SelectTab(int index, bool noCheck) { m_swInfo->SelectTab(index, noCheck); }

void TSettingsForm::LoadTexts()
{
    // The base texts come first, then the port label with "COM port :" as its default text, then
    // the texts of the shared page.
    TPage::LoadTexts();
    ComPortLabel->setText(UiText(QStringLiteral("SW Info"), QStringLiteral("ComPort"), QStringLiteral("COM port :")));
    m_page->LoadTexts();
}

void TSettingsForm::FormCreate() { m_page->FormCreate(); }

void TSettingsForm::FormShow()
{
    m_page->ShowVersionAndLanguage(global::Config.productName, global::Config.productVersion);

    QStringList ports;
    // An entry may carry text after '='; the box shows only the part before it.
    ListComPorts(ports);
    // As text, by name first: COM1 before COM10, COM10 before COM2.
    std::sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        // Names that tie without regard to case fall back to comparing the whole entries.
        const int byName = QString::compare(a.section(u'=', 0, 0), b.section(u'=', 0, 0), Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // The interface's port, looked up among the listed ports, is shown beside Auto; an empty
    // result leaves plain "Auto".
    const QString interfacePort = FindInterfaceComPort(&ports);
    ComPortComboBox->clear();
    ComPortComboBox->addItem(interfacePort.isEmpty() ? QStringLiteral("Auto")
                                                     : QStringLiteral("Auto (%1)").arg(interfacePort));
    for (const QString& port : std::as_const(ports))
        ComPortComboBox->addItem(port.section(u'=', 0, 0));
    const QString& stored = global::Preferences.comPort;
    const bool automatic = stored.compare(kAuto, Qt::CaseInsensitive) == 0;
    // A stored port that is no longer listed gives findText -1, so the box shows no choice.
    ComPortComboBox->setCurrentIndex(automatic ? 0 : ComPortComboBox->findText(stored));

    // Filling the boxes fires currentIndexChanged and enables Save; disabling it last makes the
    // page open unedited.
    SwInfoSaveButton->setEnabled(false);
}

// Hiding the page stops the software tab's polling timer.
void TSettingsForm::FormHide() { UpdateTimer->stop(); }

void TSettingsForm::TabControlChange() { m_swInfo->TabControlChange(); }

void TSettingsForm::UpdateTimerTimer(ui::SwInfoTabs::TUpdateMode mode) { m_swInfo->UpdateTimerTimer(mode); }

void TSettingsForm::SwInfoEditControlsChange() { SwInfoSaveButton->setEnabled(true); }

void TSettingsForm::SwInfoSaveButtonClick()
{
    m_page->SelectChosenLanguage();
    // With the stored port gone and nothing chosen instead, the stored port stays as it is.
    if (const int port = ComPortComboBox->currentIndex(); port == 0)
        global::Preferences.comPort = kAuto;
    else if (port > 0)
        global::Preferences.comPort = ComPortComboBox->itemText(port);
    // When any of the three preferences fails to be written, Save stays enabled so the user can
    // try again.
    if (MainForm().SavePreferences())
        SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::SwUpdateNotesLabelClick() { m_swInfo->SwUpdateNotesLabelClick(); }

void TSettingsForm::SwUpdateInstallButtonClick() { m_swInfo->SwUpdateInstallButtonClick(); }

void TSettingsForm::SwUpdateNotesWebBrowserDocumentComplete() { m_swInfo->SwUpdateNotesWebBrowserDocumentComplete(); }

void TSettingsForm::BackButtonClick()
{
    // The software tabs get the Back click first; the page goes back only when they leave it
    // unhandled.
    if (!m_swInfo->BackButtonClick())
        TPage::BackButtonClick();
}

} // namespace dravik
