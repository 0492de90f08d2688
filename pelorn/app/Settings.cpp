/*
 * Hosts the shared software information page inside this program's page frame. The constructor
 * hands the shared page callbacks into the main form, copies the page's widgets into public
 * members and wires the language list, Save, release-notes and install buttons. Most handlers
 * forward to the shared tabs object m_swInfo. The page itself adds only the Save flow, which
 * selects the chosen language, redraws the header and the update row, and writes the language id
 * alone.
 */
#include "pelorn/app/Settings.h"

#include "pelorn/app/Main.h"
#include "shared/configurator/SwInfoPage.h"
#include "shared/ui/Tabs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace pelorn {

// The link lambdas capture this and reach the main form only when the shared page calls them, not
// at construction.
TSettingsForm::TSettingsForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("SettingsForm"), QStringLiteral("RootDefaultStyle"))
{
    ui::SwInfoPage::TLinks links;
    links.updater = [this] { return MainForm().Updater(); };
    links.productName = [] { return global::Config.productName; };
    links.confirmInstall = [this](const QString& question) {
        // Any answer other than No counts as consent to install.
        return MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) != mrNo;
    };
    links.closeMainWindow = [this] { MainForm().close(); };
    // Every later delegation goes through m_page or through the tabs object taken from it on the
    // next line.
    m_page = new ui::SwInfoPage(*this, mainForm.UiTexts(), std::move(links));
    m_swInfo = m_page->swInfo;

    // The public members alias widgets built by the shared page, so tests and other forms can
    // reach them by these names.
    TabControl = m_page->tabControl;
    SwInfoTabItem = m_page->swInfoTabItem;
    SwInfoLayout = m_page->swInfoLayout;
    SwUpdateNotesTabItem = m_page->swUpdateNotesTabItem;
    SwUpdateNotesLayout = m_page->swUpdateNotesLayout;
    VersionTagLabel = m_page->versionTagLabel;
    VersionLabel = m_page->versionLabel;
    VersionLabel->setText(QStringLiteral("Kestor configurator: 1.05.02"));
    LanguageLabel = m_page->languageLabel;
    LanguageComboBox = m_page->languageComboBox;
    SwInfoSaveButton = m_page->swInfoSaveButton;
    // Any change of the language list enables Save; FormShow disables it again on each showing.
    connect(LanguageComboBox, &QComboBox::currentIndexChanged, this, [this] { SwInfoEditControlsChange(); });
    connect(SwInfoSaveButton, &QPushButton::clicked, this, [this] { SwInfoSaveButtonClick(); });

    SwUpdateLayout = m_page->swUpdateLayout;
    SwUpdateIconCheckingPanel = SwUpdateLayout->SwUpdateIconCheckingPanel;
    SwUpdateIconResultPanel = SwUpdateLayout->SwUpdateIconResultPanel;
    SwUpdateStateLabel = SwUpdateLayout->SwUpdateStateLabel;
    SwUpdateNotesLabel = SwUpdateLayout->SwUpdateNotesLabel;
    SwUpdateInstallButton = SwUpdateLayout->SwUpdateInstallButton;
    SwUpdateCheckButton = SwUpdateLayout->SwUpdateCheckButton;
    // The release-notes "label" is a push button, so it is wired through clicked.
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
    // Base texts first, then the shared page's own texts.
    TPage::LoadTexts();
    m_page->LoadTexts();
}

void TSettingsForm::FormCreate() { m_page->FormCreate(); }

void TSettingsForm::FormShow()
{
    m_page->ShowVersionAndLanguage(global::Config.productName, global::Config.productVersion);
    // A freshly shown page has nothing to save until the language list changes.
    SwInfoSaveButton->setEnabled(false);
}

// Stopping the timer keeps the update display from being redrawn while the page is hidden.
void TSettingsForm::FormHide() { UpdateTimer->stop(); }

void TSettingsForm::TabControlChange() { m_swInfo->TabControlChange(); }

void TSettingsForm::UpdateTimerTimer(ui::SwInfoTabs::TUpdateMode mode) { m_swInfo->UpdateTimerTimer(mode); }

void TSettingsForm::SwInfoEditControlsChange() { SwInfoSaveButton->setEnabled(true); }

void TSettingsForm::SwInfoSaveButtonClick()
{
    // The language is selected first so that the redraws below use its texts.
    m_page->SelectChosenLanguage();
    // The check-on-show flag is clear by now: the title follows the new language without a new check.
    TabControlChange();
    // umRedraw forces the update row to be drawn in the new language even though its state has not
    // changed.
    UpdateTimerTimer(ui::SwInfoTabs::umRedraw);
    // Save is disabled only after a successful write, so a failed write leaves the button
    // available for another try.
    if (MainForm().SavePreferences(true))
        SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::SwUpdateNotesLabelClick() { m_swInfo->SwUpdateNotesLabelClick(); }

void TSettingsForm::SwUpdateInstallButtonClick() { m_swInfo->SwUpdateInstallButtonClick(); }

void TSettingsForm::SwUpdateNotesWebBrowserDocumentComplete() { m_swInfo->SwUpdateNotesWebBrowserDocumentComplete(); }

void TSettingsForm::BackButtonClick()
{
    // The tabs object reports whether it handled Back itself; only otherwise does the base page
    // leave to the menu.
    if (!m_swInfo->BackButtonClick())
        TPage::BackButtonClick();
}

} // namespace pelorn
