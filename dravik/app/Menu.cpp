/*
 * The main menu page builds, in its constructor, a tab control holding four tabs: main, system
 * configuration and the two USB wizard tabs. It fills the first two with menu buttons whose tag
 * holds a target tab index or 0. A click goes to MainMenuButtonClick or SystemCfgMenuButtonClick,
 * which either switch tab (non-zero tag) or, by the button's identity, open a page found by form
 * name, start a USB procedure, or import or export the project. Every tab change runs
 * TabControlChange, which restyles the scene, shows or hides the logo, Back and Home, copies the
 * tab's text into the header and re-enables buttons from the module-set count.
 */
#include "dravik/app/Menu.h"

#include "dravik/app/Alarms.h"
#include "dravik/app/EditorPages.h"
#include "dravik/app/Main.h"
#include "dravik/app/Settings.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModuleSets.h"
#include "platform/input/KeyState.h"
#include "platform/RwLock.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "shared/UiText.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

namespace dravik {

namespace {

// Indices follow the order the constructor adds the tabs; tabs 2 and 3 are repeated in the enum of
// MenuAddressing.cpp, and both must stay equal to that order.
enum TMenuTab { tabMain = 0, tabSystemCfg = 1, tabUsbImport = 2, tabUsbAddressing = 3 };

// Every menu button takes this style, and ClickMenuButton uses it to find the button it presses,
// so both must keep the same name.
const QString kMenuButtonStyle = QStringLiteral("ButtonMenuStyle");

// Texts of the wizard's tabs: (section, key, English default) for each control name, found by name.
struct TWizardText {
    const char16_t* control;
    const char16_t* key;
    const char16_t* english;
    bool hint = false;
};

// A control may appear twice, once for its text and once with hint set for its tooltip; LoadTexts
// skips names it cannot find, so an entry for an absent control is harmless.
constexpr TWizardText kWizardTexts[] = {
    {u"UsbImportTableTitleLabel", u"TableTitleBasic", u"Found modules"},
    {u"UsbAddressingTableTitleLabel", u"TableTitleAdvanced", u"Found modules"},
    {u"UsbImportTitleModelLabel", u"TableTitleModel", u"Model"},
    {u"UsbAddressingTitleModelLabel", u"TableTitleModel", u"Model"},
    {u"UsbImportTitleIdLabel", u"TableTitleId", u"Module ID"},
    {u"UsbAddressingTitleIdLabel", u"TableTitleId", u"Module ID"},
    {u"UsbImportTitleAddressLabel", u"TableTitleAddress", u"Address"},
    {u"UsbAddressingTitleAddressLabel", u"TableTitleAddress", u"Address"},
    {u"UsbImportTitleResultLabel", u"TableTitleResult", u"Result"},
    {u"UsbAddressingTitleResultLabel", u"TableTitleResult", u"Result"},
    {u"UsbImportAdvancedButton", u"AdvancedButton", u"Advanced"},
    {u"UsbImportAdvancedButton", u"AdvancedButtonHint",
     u"Assign modules address by software instead of rotary switches", true},
    {u"UsbImportBasicButton", u"BasicButton", u"Basic"},
    {u"UsbAddressingBasicButton", u"BasicButton", u"Basic"},
    {u"UsbImportBasicButton", u"BasicButtonHint", u"Assign modules address by rotary switches", true},
    {u"UsbAddressingBasicButton", u"BasicButtonHint", u"Assign modules address by rotary switches", true},
    {u"UsbImportRefreshButton", u"RefreshButton", u"Refresh"},
    {u"UsbAddressingRefreshButton", u"RefreshButton", u"Refresh"},
    {u"UsbImportRefreshButton", u"RefreshButtonHint", u"Try again to read module structure", true},
    {u"UsbAddressingRefreshButton", u"RefreshButtonHint", u"Try again to read module structure", true},
    {u"UsbImportFirmwareButton", u"FirmwareButton", u"Update FW"},
    {u"UsbAddressingFirmwareButton", u"FirmwareButton", u"Update FW"},
    {u"UsbImportFirmwareButton", u"FirmwareButtonHint", u"Update firmware of the selected modules", true},
    {u"UsbAddressingFirmwareButton", u"FirmwareButtonHint", u"Update firmware of the selected modules", true},
    {u"UsbImportContinueButton", u"ContinueButton", u"Continue"},
    {u"UsbAddressingContinueButton", u"ContinueButton", u"Continue"},
    {u"UsbImportContinueButton", u"ContinueButtonHint", u"Import structure", true},
    {u"UsbAddressingContinueButton", u"ContinueButtonHint", u"Import structure", true},
    {u"UsbAddressingLightLabel", u"LightHint", u"Click on this icon on the table to light the LED on the module"},
    {u"UsbImportLightLabel", u"LightHint", u"Click on this icon on the table to light the LED on the module"},
};

} // namespace

TMenuForm::TMenuForm(TMainForm& mainForm) : TPage(mainForm, QStringLiteral("MenuForm"), QStringLiteral("RootMenuStyle"))
{
    // The logo's text is not set here; TabControlChange sets it to the publisher name on every tab
    // change.
    PublisherLogo = MakeLabel(vgScene, QStringLiteral("publisherlogo"), QStringLiteral("publisherlogo"),
                              {640, 580, 230, 44}, Qt::AlignRight | Qt::AlignVCenter);

    // All four items share the hidden style, so tabs change only from code: the menu buttons,
    // Back, Reset and the wizard.
    TabControl = MakeControl<ui::TabControl>(vgScene, QStringLiteral("TabControl"), QString(), {20, 100, 850, 480});
    const QString hidden = QStringLiteral("TabItemHiddenStyle");
    MainTabItem = TabControl->AddTab(QStringLiteral("MainTabItem"), QString(), QStringLiteral("MainLayout"), hidden);
    SystemCfgTabItem = TabControl->AddTab(QStringLiteral("SystemCfgTabItem"), QString(),
                                          QStringLiteral("SystemCfgLayout"), hidden);
    UsbImportTabItem = TabControl->AddTab(QStringLiteral("UsbImportTabItem"), QString(),
                                          QStringLiteral("UsbImportLayout"), hidden);
    UsbAddressingTabItem = TabControl->AddTab(QStringLiteral("UsbAddressingTabItem"), QString(),
                                              QStringLiteral("UsbAddressingLayout"), hidden);
    // The layouts are kept as fields so the button builders below and the wizard code can parent
    // their controls to them.
    MainLayout = MainTabItem->ItemLayout();
    SystemCfgLayout = SystemCfgTabItem->ItemLayout();
    UsbImportLayout = UsbImportTabItem->ItemLayout();
    UsbAddressingLayout = UsbAddressingTabItem->ItemLayout();

    // One click handler serves many buttons: it receives the clicked button itself, and the tag
    // stored here lets it tell a tab switch (non-zero) from an action (0).
    const auto button = [this](QWidget* layout, const char16_t* name, const QRect& place, int tag,
                               void (TMenuForm::*click)(QPushButton*)) {
        QPushButton* b = MakeButton(layout, QString::fromUtf16(name), kMenuButtonStyle, place);
        ui::SetTag(b, tag);
        connect(b, &QPushButton::clicked, this, [this, b, click] { (this->*click)(b); });
        return b;
    };
    // Rows are 75 px apart from y 18: row 0 at 18, row 3 at 243. Only SystemCfgButton gets a
    // non-zero tag, so it alone switches tab; the others are told apart by identity.
    const auto mainButton = [&](const char16_t* name, int row, int tag) {
        return button(MainLayout, name, {259, 18 + 75 * row, 332, 38}, tag, &TMenuForm::MainMenuButtonClick);
    };
    SoftwareCfgButton = mainButton(u"SoftwareCfgButton", 0, 0);
    SystemCfgButton = mainButton(u"SystemCfgButton", 1, tabSystemCfg);
    ViewButton = mainButton(u"ViewButton", 2, 0);
    AlarmsButton = mainButton(u"AlarmsButton", 3, 0);

    // Two columns: the procedures with the field on the left, the project alone on the right.
    using TColumnButton = std::pair<const char16_t*, QPushButton**>;
    // The title takes row 0 and the buttons rows 1 to 3, indented 24 px: for the left column the
    // buttons sit at x 44 and y 93, 168 and 243. Each button is stored through the pointer given
    // with its name, so the fields are filled.
    const auto column = [&](int x, const char16_t* title, std::initializer_list<TColumnButton> buttons) {
        QLabel* label = MakeLabel(SystemCfgLayout, QString::fromUtf16(title), QStringLiteral("LabelMenuTitleStyle"),
                                  {x, 18, 380, 38}, Qt::AlignCenter);
        int row = 1;
        // Every system configuration button gets tag 0, so SystemCfgMenuButtonClick dispatches
        // them by identity.
        for (const auto& [name, slot] : buttons)
            *slot = button(SystemCfgLayout, name, {x + 24, 18 + 75 * row++, 332, 38}, 0,
                           &TMenuForm::SystemCfgMenuButtonClick);
        return label;
    };
    OnlineTitleLabel = column(20, u"OnlineTitleLabel",
                              {{u"UsbImportButton", &UsbImportButton},
                               {u"EditOnlineButton", &EditOnlineButton},
                               {u"LinksConfigButton", &LinksConfigButton}});
    OfflineTitleLabel = column(450, u"OfflineTitleLabel",
                               {{u"EditOfflineButton", &EditOfflineButton},
                                {u"FileImportButton", &FileImportButton},
                                {u"FileExportButton", &FileExportButton}});

    // The import tab is built without the addressing controls, the addressing tab with them; both
    // fill their TWizardTab with the controls found by prefix.
    CreateWizardTab(UsbImport, UsbImportLayout, false);
    CreateWizardTab(UsbAddressing, UsbAddressingLayout, true);
    CreateHelpCallout();
    platform::FollowLeftShift();

    // The index is set before the Changed connection exists, so it runs no handler; the explicit
    // TabControlChange below applies the initial look.
    TabControl->SetTabIndex(tabMain);
    connect(TabControl, &ui::TabControl::Changed, this, [this] { TabControlChange(); });
    TabControlChange();
}

TMenuForm::~TMenuForm() = default;

void TMenuForm::LoadTexts()
{
    // The base texts come first, so the menu's own texts set below are the ones that remain.
    TPage::LoadTexts();
    const QString menu = QStringLiteral("Main menu");
    // Only push buttons and labels take the text; a control of any other class is left as it is.
    const auto text = [&](QWidget* control, const char16_t* key, const char16_t* english) {
        const QString value = UiText(menu, QString::fromUtf16(key), QString::fromUtf16(english));
        if (auto* b = qobject_cast<QPushButton*>(control))
            b->setText(value);
        else if (auto* l = qobject_cast<QLabel*>(control))
            l->setText(value);
    };
    text(SoftwareCfgButton, u"SoftwareCfgButton", u"Software configuration");
    text(SystemCfgButton, u"SystemCfgButton", u"System configuration");
    text(ViewButton, u"ViewButton", u"View");
    text(AlarmsButton, u"AlarmsButton", u"Errors");
    text(OnlineTitleLabel, u"OnlineTitle", u"Automatic mode via USB");
    // Some keys differ from the control names (this button's is ReadCfgButton), so the keys cannot
    // be derived from the names.
    text(UsbImportButton, u"ReadCfgButton", u"Read configuration from USB");
    text(EditOnlineButton, u"EditOnlineCfgButton", u"Edit configuration online");
    text(LinksConfigButton, u"EditLinksCfgButton", u"Edit links configuration");
    text(OfflineTitleLabel, u"OfflineTitle", u"Manual mode");
    text(EditOfflineButton, u"EditOfflineCfgButton", u"Edit configuration");
    text(FileImportButton, u"ImportCfgButton", u"Import configuration from file");
    text(FileExportButton, u"ExportCfgButton", u"Export configuration to file");

    const QString wizard = QStringLiteral("USB import");
    for (const TWizardText& t : kWizardTexts) {
        auto* control = findChild<QWidget*>(QString::fromUtf16(t.control));
        if (!control)
            continue;
        const QString value = UiText(wizard, QString::fromUtf16(t.key), QString::fromUtf16(t.english));
        // A hint always goes to the tooltip, whatever the control's class; other entries set the
        // text of any button class, check boxes included, or of a label.
        if (t.hint)
            control->setToolTip(value);
        else if (auto* b = qobject_cast<QAbstractButton*>(control))
            b->setText(value);
        else if (auto* l = qobject_cast<QLabel*>(control))
            l->setText(value);
    }

    // Runs after the button texts, so the tabs take the translated texts. The main tab's text is
    // empty, so the header stays blank there, and both wizard tabs show the USB import button's
    // text.
    TabControl->SetItemText(tabMain, QString());
    TabControl->SetItemText(tabSystemCfg, SystemCfgButton->text());
    TabControl->SetItemText(tabUsbImport, UsbImportButton->text());
    TabControl->SetItemText(tabUsbAddressing, UsbImportButton->text());
    // The current tab's text may have just changed, and the header is otherwise refreshed only on
    // a tab change.
    HeaderTitleLabel->setText(TabControl->ItemText(TabControl->TabIndex()));
}

void TMenuForm::Reset()
{
    SoftwareCfgButton->setFocus();
    // Changing the index runs TabControlChange by itself.
    if (TabControl->TabIndex() == tabMain)
        TabControlChange();
    else
        TabControl->SetTabIndex(tabMain);
}

// The module sets may have changed on another page while this one was hidden, so each show
// recomputes which buttons are enabled.
void TMenuForm::FormShow() { UpdateButtons(); }

void TMenuForm::UpdateButtons()
{
    // Only the count is read under the read lock; the lock is released before any widget is
    // touched.
    size_t sets = 0;
    {
        platform::ReadLockGuard lock(ModuleSets.Lock);
        sets = ModuleSets.Sets.size();
    }
    for (QPushButton* b : {ViewButton, AlarmsButton, EditOnlineButton, FileExportButton})
        b->setEnabled(sets > 0);
    LinksConfigButton->setEnabled(sets > 0 && ModuleSets.FieldLinksRead);
}

void TMenuForm::TabControlChange()
{
    const int tab = TabControl->TabIndex();
    // The system configuration tab has its own root style; every other tab, the wizard tabs
    // included, uses the plain one.
    ui::SetStyleLookup(vgScene, tab == tabSystemCfg ? QStringLiteral("RootMenuSystemConfigStyle")
                                                    : QStringLiteral("RootMenuStyle"));
    // The publisher name is read again on every change, so a changed configuration shows at the
    // next tab switch.
    PublisherLogo->setText(global::Config.publisherName);
    PublisherLogo->setVisible(tab == tabMain || tab == tabSystemCfg);
    BackButton->setVisible(tab != tabMain);
    HomeButton->setVisible(tab != tabMain);
    HeaderTitleLabel->setText(TabControl->ItemText(tab));
    // Each tab change also recomputes the enabled buttons, so a tab shows the current module-set
    // state.
    UpdateButtons();
}

void TMenuForm::BackButtonClick()
{
    // Only the found-modules tab returns to system configuration; the addressing tab and the
    // system configuration tab return to the main tab.
    TabControl->SetTabIndex(TabControl->TabIndex() == tabUsbImport ? tabSystemCfg : tabMain);
}

void TMenuForm::ClickMenuButton(const QString& name) { ui::ClickMenuButton(this, name, kMenuButtonStyle); }

void TMenuForm::OpenPage(const QString& formName, bool online)
{
    // qobject_cast yields null both for an unknown form name and for a form that is not a TPage,
    // and then nothing happens.
    if (auto* page = qobject_cast<TPage*>(FindForm(formName))) {
        // The page is opened, with its online flag, before it is shown, so it is prepared before
        // it becomes visible.
        page->Open(online);
        MainForm().ShowPage(page->vgScene);
    }
}

void TMenuForm::MainMenuButtonClick(QPushButton* button)
{
    // Of the buttons built here only SystemCfgButton has a non-zero tag, which is tabSystemCfg.
    if (const intptr_t tab = ui::Tag(button); tab != 0) {
        TabControl->SetTabIndex(int(tab));
    } else if (button == SoftwareCfgButton) {
        // Software configuration is the settings page opened on its software information tab;
        // without a settings form the click does nothing.
        if (auto* settings = qobject_cast<TSettingsForm*>(FindForm(QStringLiteral("SettingsForm")))) {
            settings->SelectTab(TSettingsForm::tabSwInfo, false);
            MainForm().ShowPage(settings->vgScene);
        }
    } else if (button == ViewButton) {
        // View opens its page online and Errors opens its page offline.
        OpenPage(kViewFormName, true);
    } else if (button == AlarmsButton) {
        OpenPage(kAlarmsFormName, false);
    }
}

void TMenuForm::SystemCfgMenuButtonClick(QPushButton* button)
{
    if (const intptr_t tab = ui::Tag(button); tab != 0)
        TabControl->SetTabIndex(int(tab));
    else if (button == UsbImportButton)
        StartUsbImport();
    else if (button == EditOnlineButton)
        StartEditOnline();
    else if (button == LinksConfigButton)
        OpenPage(kLinksFormName, true);
    else if (button == EditOfflineButton)
        OpenPage(kModuleSetsFormName, false);
    else if (button == FileImportButton) {
        // Only a successful import refreshes the buttons, because the project's module sets may
        // now differ; export leaves them unchanged.
        if (MainForm().ImportProject())
            UpdateButtons();
    } else if (button == FileExportButton)
        MainForm().ExportProject();
}

} // namespace dravik
