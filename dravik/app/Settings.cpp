#include "dravik/app/Settings.h"

#include "dravik/app/Main.h"
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "shared/UiText.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace dravik {

namespace {

const QString kSwInfo = QStringLiteral("SW Info");
const QString kAuto = QStringLiteral("auto");

QLabel* InfoLabel(QWidget* parent, const char16_t* name, const QRect& geometry)
{
    QLabel* label = MakeLabel(parent, QString::fromUtf16(name), QString(), geometry);
    ui::SetFont(label, QStringLiteral("Arial"), 14);
    return label;
}

QComboBox* InfoComboBox(QWidget* parent, const char16_t* name, const QRect& geometry)
{
    auto* box = MakeControl<QComboBox>(parent, QString::fromUtf16(name), QStringLiteral("ComboBoxStyle"), geometry);
    ui::SetFont(box, QStringLiteral("Arial"), 16);
    return box;
}

} // namespace

TSettingsForm::TSettingsForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("SettingsForm"), QStringLiteral("RootDefaultStyle"))
{
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {20, 100, 850, 510});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    SwInfoTabItem =
        TabControl->AddTab(QStringLiteral("SwInfoTabItem"), QString(), QStringLiteral("SwInfoLayout"), hidden);
    SwUpdateNotesTabItem = TabControl->AddTab(QStringLiteral("SwUpdateNotesTabItem"), QString(),
                                              QStringLiteral("SwUpdateNotesLayout"), hidden);
    SwInfoLayout = SwInfoTabItem->ItemLayout();
    SwUpdateNotesLayout = SwUpdateNotesTabItem->ItemLayout();
    for (ui::TabLayout* layout : {SwInfoLayout, SwUpdateNotesLayout})
        layout->setGeometry(0, 0, 850, 510);

    VersionTagLabel = InfoLabel(SwInfoLayout, u"VersionTagLabel", {40, 64, 100, 24});
    VersionLabel = InfoLabel(SwInfoLayout, u"VersionLabel", {140, 64, 690, 24});
    LanguageLabel = InfoLabel(SwInfoLayout, u"LanguageLabel", {40, 140, 100, 30});
    LanguageComboBox = InfoComboBox(SwInfoLayout, u"LanguageComboBox", {140, 140, 205, 30});
    ComPortLabel = InfoLabel(SwInfoLayout, u"ComPortLabel", {40, 200, 100, 30});
    ComPortComboBox = InfoComboBox(SwInfoLayout, u"ComPortComboBox", {140, 200, 205, 30});
    SwInfoSaveButton = MakeButton(SwInfoLayout, QStringLiteral("SwInfoSaveButton"), QStringLiteral("ButtonStyle"),
                                  {735, 428, 105, 28});
    for (QComboBox* box : {LanguageComboBox, ComPortComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { SwInfoEditControlsChange(); });
    connect(SwInfoSaveButton, &QPushButton::clicked, this, [this] { SwInfoSaveButtonClick(); });

    SwUpdateLayout = new ui::SwUpdateRow(SwInfoLayout);
    SwUpdateLayout->setGeometry(140, 90, 710, 32);
    SwUpdateIconCheckingPanel = SwUpdateLayout->SwUpdateIconCheckingPanel;
    SwUpdateIconResultPanel = SwUpdateLayout->SwUpdateIconResultPanel;
    SwUpdateStateLabel = SwUpdateLayout->SwUpdateStateLabel;
    SwUpdateNotesLabel = SwUpdateLayout->SwUpdateNotesLabel;
    SwUpdateInstallButton = SwUpdateLayout->SwUpdateInstallButton;
    SwUpdateCheckButton = SwUpdateLayout->SwUpdateCheckButton;
    connect(SwUpdateNotesLabel, &QPushButton::clicked, this, [this] { SwUpdateNotesLabelClick(); });
    connect(SwUpdateInstallButton, &QPushButton::clicked, this, [this] { SwUpdateInstallButtonClick(); });

    ui::SwInfoTabs::TPageLinks links;
    links.tabControl = TabControl;
    links.swInfoTab = tabSwInfo;
    links.notesTab = tabSwUpdateNotes;
    links.headerTitle = HeaderTitleLabel;
    links.updater = [this] { return MainForm().Updater(); };
    links.productName = [] { return global::Config.productName; };
    links.confirmInstall = [this](const QString& question) {
        return MainForm().AskConfirmation(mbYes | mbNo, QStringLiteral("%s"), question) != mrNo;
    };
    links.closeMainWindow = [this] { MainForm().close(); };
    m_swInfo = new ui::SwInfoTabs(this, *SwUpdateLayout, SwUpdateNotesLayout, std::move(links));
    UpdateTimer = m_swInfo->UpdateTimer;
    SwUpdateNotesNonVGLayout = m_swInfo->SwUpdateNotesNonVGLayout;
    SwUpdateNotesWebBrowser = m_swInfo->SwUpdateNotesWebBrowser;
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::SelectTab(int index, bool noCheck) { m_swInfo->SelectTab(index, noCheck); }

void TSettingsForm::LoadTexts()
{
    TPage::LoadTexts();
    const auto set = [](auto* control, const char16_t* key, const char16_t* text) {
        control->setText(UiText(kSwInfo, QString::fromUtf16(key), QString::fromUtf16(text)));
    };
    TabControl->SetItemText(tabSwInfo, UiText(kSwInfo, QStringLiteral("HeaderTitle"),
                                              QStringLiteral("Software configuration")));
    set(VersionTagLabel, u"Version", u"Version :");
    SwUpdateLayout->LoadTexts();
    set(LanguageLabel, u"Language", u"Language :");
    set(ComPortLabel, u"ComPort", u"COM port :");
    set(SwInfoSaveButton, u"SaveButton", u"Save");
    // The title is the active tab's text, in the language just chosen.
    m_swInfo->ShowTitle();
}

void TSettingsForm::FormCreate()
{
    for (const TUiTextHandler::TLanguage& language : MainForm().UiTexts().Languages())
        LanguageComboBox->addItem(language.name, int(language.id));
}

void TSettingsForm::FormShow()
{
    VersionLabel->setText(global::Config.productName + QStringLiteral(": ") + global::Config.productVersion);
    LanguageComboBox->setCurrentIndex(LanguageComboBox->findData(int(MainForm().UiTexts().LanguageId())));

    QStringList ports;
    ListComPorts(ports);
    // As text, by name first: COM1 before COM10, COM10 before COM2.
    std::sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        const int byName = QString::compare(a.section(u'=', 0, 0), b.section(u'=', 0, 0), Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    const QString interfacePort = FindInterfaceComPort(&ports);
    ComPortComboBox->clear();
    ComPortComboBox->addItem(interfacePort.isEmpty() ? QStringLiteral("Auto")
                                                     : QStringLiteral("Auto (%1)").arg(interfacePort));
    for (const QString& port : std::as_const(ports))
        ComPortComboBox->addItem(port.section(u'=', 0, 0));
    const QString& stored = global::Preferences.comPort;
    const bool automatic = stored.compare(kAuto, Qt::CaseInsensitive) == 0;
    ComPortComboBox->setCurrentIndex(automatic ? 0 : ComPortComboBox->findText(stored));

    SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::FormHide() { UpdateTimer->stop(); }

void TSettingsForm::TabControlChange() { m_swInfo->TabControlChange(); }

void TSettingsForm::UpdateTimerTimer(ui::SwInfoTabs::TUpdateMode mode) { m_swInfo->UpdateTimerTimer(mode); }

void TSettingsForm::SwInfoEditControlsChange() { SwInfoSaveButton->setEnabled(true); }

void TSettingsForm::SwInfoSaveButtonClick()
{
    TUiTextHandler& texts = MainForm().UiTexts();
    if (const int index = LanguageComboBox->currentIndex(); index >= 0) {
        const auto id = uint16_t(LanguageComboBox->itemData(index).toInt());
        if (id != texts.LanguageId())
            texts.SelectLanguage(id, true);
    }
    // With the stored port gone and nothing chosen instead, the stored port stays as it is.
    if (const int port = ComPortComboBox->currentIndex(); port == 0)
        global::Preferences.comPort = kAuto;
    else if (port > 0)
        global::Preferences.comPort = ComPortComboBox->itemText(port);
    if (MainForm().SavePreferences())
        SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::SwUpdateNotesLabelClick() { m_swInfo->SwUpdateNotesLabelClick(); }

void TSettingsForm::SwUpdateInstallButtonClick() { m_swInfo->SwUpdateInstallButtonClick(); }

void TSettingsForm::SwUpdateNotesWebBrowserDocumentComplete() { m_swInfo->SwUpdateNotesWebBrowserDocumentComplete(); }

void TSettingsForm::BackButtonClick()
{
    if (!m_swInfo->BackButtonClick())
        TPage::BackButtonClick();
}

} // namespace dravik
