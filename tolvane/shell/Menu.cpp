/*
 * The main menu page: a tab control of six layouts, with tab 0 holding the five main buttons and
 * tabs 1 to 5 the sub-menus. A main button with a nonzero tag switches to that tab. Other buttons
 * open a page found by its form name, or the settings page at a given tab. Reset enables the main
 * buttons by the user's permission bits and returns to tab 0; Login and ShowMainMenu call it
 * before showing the menu. ClickMenuButton presses a button by name, for the "start" switch, with
 * the same permission rules a user meets.
 */
#include "tolvane/shell/Menu.h"

#include "shared/ui/Controls.h"
#include "shared/UiText.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/Globals.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Settings.h"

#include <QLabel>
#include <QPushButton>

#include <array>

namespace tolvane {

namespace {

// The language section of the menu's texts. kTabPermission is indexed by tab and uses Reset's bit
// order: tab 1 needs bit 0, and tabs 2 and 3 both need bit 1, since tab 3 is reached from tab 2.
// Tab 4 needs bit 3 and tab 5 bit 4; bit 2, Maintenance, leads to no tab.
constexpr char16_t kSection[] = u"Main menu";
// Main-button permission bit that leads to tabs 1 to 5.
constexpr std::array<int, 6> kTabPermission{-1, 0, 1, 1, 3, 4};

} // namespace

TMenuForm::TMenuForm(TMainForm& mainForm)
    : TPage(mainForm, QStringLiteral("MenuForm"), QStringLiteral("RootMenuStyle"), THeader::Standard)
{
    TabControl = new ui::TabControl(vgScene);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->setGeometry(20, 100, 850, 480);
    // The order fixes the tab indexes: 0 main, 1 software, 2 system, 3 loads/groups/racks, 4 view,
    // 5 export; tags and kTabPermission refer to them.
    const char16_t* const layoutNames[] = {u"MainLayout",   u"SoftwareCfgLayout", u"SystemCfgLayout",
                                           u"LoadsGroupsRacksLayout", u"ViewLayout", u"ExportLayout"};
    for (const char16_t* name : layoutNames) {
        auto* layout = new QWidget;
        layout->setObjectName(QString::fromUtf16(name));
        layout->resize(850, 460);
        TabControl->AddItem(layout);
        Layouts.append(layout);
    }
    // Puts a menu button at x 260 on the given tab's layout, stores its tag as a dynamic property,
    // and calls the given member with the button on a click.
    const auto button = [this](int tab, const char16_t* name, int y, int tag, void (TMenuForm::*click)(QPushButton*)) {
        QPushButton* b = MakeButton(Layouts[tab], QString::fromUtf16(name), QStringLiteral("ButtonMenuStyle"),
                                    {260, y, 332, 38});
        b->setProperty("tag", tag);
        connect(b, &QPushButton::clicked, this, [this, b, click] { (this->*click)(b); });
        return b;
    };
    // Tags 1, 2, 4 and 5 are the tabs these main buttons open; Maintenance's tag 0 opens a page
    // instead.
    SoftwareCfgButton = button(0, u"SoftwareCfgButton", 18, 1, &TMenuForm::MainMenuButtonClick);
    SystemCfgButton = button(0, u"SystemCfgButton", 93, 2, &TMenuForm::MainMenuButtonClick);
    MaintenanceButton = button(0, u"MaintenanceButton", 168, 0, &TMenuForm::MainMenuButtonClick);
    ViewButton = button(0, u"ViewButton", 243, 4, &TMenuForm::MainMenuButtonClick);
    ExportButton = button(0, u"ExportButton", 318, 5, &TMenuForm::MainMenuButtonClick);
    UsersButton = button(1, u"UsersButton", 93, 0, &TMenuForm::SwCfgMenuButtonClick);
    SwInfoButton = button(1, u"SwInfoButton", 168, 0, &TMenuForm::SwCfgMenuButtonClick);
    BackupRestoreButton = button(1, u"BackupRestoreButton", 243, 0, &TMenuForm::SwCfgMenuButtonClick);
    // Tag 3 is the only nonzero tag among the sub-menu buttons; it opens tab 3.
    LoadsGroupsRacksButton = button(2, u"LoadsGroupsRacksButton", 93, 3, &TMenuForm::SystemCfgMenuButtonClick);
    GatewaysSensorsButton = button(2, u"GatewaysSensorsButton", 168, 0, &TMenuForm::SystemCfgMenuButtonClick);
    BillOfEnergyButton = button(2, u"BillOfEnergyButton", 243, 0, &TMenuForm::SystemCfgMenuButtonClick);
    RacksButton = button(3, u"RacksButton", 93, 0, &TMenuForm::LoadsGroupsRacksMenuButtonClick);
    LoadsButton = button(3, u"LoadsButton", 168, 0, &TMenuForm::LoadsGroupsRacksMenuButtonClick);
    GroupsButton = button(3, u"GroupsButton", 243, 0, &TMenuForm::LoadsGroupsRacksMenuButtonClick);
    ViewSummaryButton = button(4, u"ViewSummaryButton", 18, 0, &TMenuForm::ViewMenuButtonClick);
    ViewPartialButton = button(4, u"ViewPartialButton", 93, 0, &TMenuForm::ViewMenuButtonClick);
    ViewCompareButton = button(4, u"ViewCompareButton", 168, 0, &TMenuForm::ViewMenuButtonClick);
    ViewDetailsButton = button(4, u"ViewDetailsButton", 243, 0, &TMenuForm::ViewMenuButtonClick);
    DataDownloadButton = button(5, u"DataDownloadButton", 133, 0, &TMenuForm::ExportMenuButtonClick);
    ReportsButton = button(5, u"ReportsButton", 208, 0, &TMenuForm::ExportMenuButtonClick);

    connect(TabControl, &ui::TabControl::Changed, this, [this] { TabControlChange(); });
    LoadTexts();
    // Run once here so the header and Back/Home already match tab 0.
    TabControlChange();
}

void TMenuForm::LoadTexts()
{
    TPage::LoadTexts();
    const QString section = QString::fromUtf16(kSection);
    const auto text = [&](QPushButton* b, const char16_t* key, const char16_t* def) {
        b->setText(UiText(section, QString::fromUtf16(key), QString::fromUtf16(def)));
    };
    text(SoftwareCfgButton, u"SoftwareCfgButton", u"Software configuration");
    text(SystemCfgButton, u"SystemCfgButton", u"System configuration");
    text(MaintenanceButton, u"MaintenanceButton", u"Devices");
    text(ViewButton, u"ViewButton", u"Consumption");
    text(ExportButton, u"ExportButton", u"Data download and reports");
    text(UsersButton, u"UsersButton", u"Users");
    text(SwInfoButton, u"SwInfoButton", u"Language and CSV files structure");
    text(BackupRestoreButton, u"BackupRestoreButton", u"Backup/Restore");
    text(LoadsGroupsRacksButton, u"LoadsGroupsRacksButton", u"Loads, groups and panel boards");
    text(GatewaysSensorsButton, u"GatewaysSensorsButton", u"Gateways and devices");
    text(BillOfEnergyButton, u"BillOfEnergyButton", u"Bill of energy");
    text(RacksButton, u"RacksButton", u"Panel boards");
    text(LoadsButton, u"LoadsButton", u"Loads");
    text(GroupsButton, u"GroupsButton", u"Measure groups");
    text(ViewSummaryButton, u"ViewSummaryButton", u"Grand total");
    text(ViewPartialButton, u"ViewPartialButton", u"Partial - Groups and loads");
    text(ViewCompareButton, u"ViewCompareButton", u"Compare");
    text(ViewDetailsButton, u"ViewDetailButton", u"Details");
    text(DataDownloadButton, u"DataDownloadButton", u"Data download");
    text(ReportsButton, u"ReportsButton", u"Reports");
    // Tab 0's text is empty, so the header is blank on the main tab. Tabs 1 to 5 are titled with
    // the caption of the button that leads to them, e.g. tab 3 with LoadsGroupsRacksButton's.
    TabControl->SetItemText(0, QString());
    const QPushButton* leading[] = {SoftwareCfgButton, SystemCfgButton, LoadsGroupsRacksButton, ViewButton,
                                    ExportButton};
    for (int tab = 1; tab <= 5; ++tab)
        TabControl->SetItemText(tab, leading[tab - 1]->text());
    // The header is renewed because texts can change while any tab is shown.
    HeaderTitleLabel->setText(TabControl->ItemText(TabControl->TabIndex()));
}

void TMenuForm::Reset()
{
    const TUsers& users = MainForm().App().Users;
    QPushButton* mainButtons[] = {SoftwareCfgButton, SystemCfgButton, MaintenanceButton, ViewButton, ExportButton};
    // A button's position is its permission bit: 0 software, 1 system, 2 maintenance, 3 view, 4
    // export.
    for (int bit = 0; bit < 5; ++bit)
        mainButtons[bit]->setEnabled(users.HasPermission(bit));
    SoftwareCfgButton->setFocus();
    TabControl->SetTabIndex(0);
}

void TMenuForm::TabControlChange()
{
    const int tab = TabControl->TabIndex();
    HeaderTitleLabel->setText(TabControl->ItemText(tab));
    // Back and Home are hidden on the main tab.
    BackButton->setVisible(tab != 0);
    HomeButton->setVisible(tab != 0);
}

void TMenuForm::BackButtonClick()
{
    // Tab 3 is entered from tab 2, so Back returns there; every other sub-tab goes to tab 0, and
    // on tab 0 nothing happens.
    const int tab = TabControl->TabIndex();
    if (tab == 3)
        TabControl->SetTabIndex(2);
    else if (tab != 0)
        TabControl->SetTabIndex(0);
}

// The tab is found by the button's parent layout; -1 for a button on none.
int TMenuForm::TabOf(const QPushButton* button) const
{
    for (int tab = 0; tab < Layouts.size(); ++tab)
        if (button->parentWidget() == Layouts[tab])
            return tab;
    return -1;
}

void TMenuForm::ClickMenuButton(const QString& name)
{
    const TUsers& users = MainForm().App().Users;
    // For example "Users" becomes "Usersbutton", which matches "UsersButton" without regard to
    // case; only buttons with the menu style count.
    const QString wanted = name + QStringLiteral("button");
    for (QPushButton* b : TabControl->findChildren<QPushButton*>()) {
        if (b->objectName().compare(wanted, Qt::CaseInsensitive) != 0
            || ui::StyleLookup(b).compare(QStringLiteral("buttonmenustyle"), Qt::CaseInsensitive) != 0)
            continue;
        const int tab = TabOf(b);
        // The first matching button decides: a disabled one, or one on no tab, ends the call
        // without a click.
        if (!b->isEnabled() || tab < 0)
            return;
        // The tab holding the button needs its bit, e.g. "Racks" lies on tab 3 and needs bit 1.
        // Main buttons on tab 0 rely on the enabled state Reset gave them.
        if (tab >= 1 && !users.HasPermission(kTabPermission[tab]))
            return;
        // click() emits clicked, so the same handler runs as for a press by the user.
        b->click();
        return;
    }
}

void TMenuForm::ShowForm(const QString& formName, int choice)
{
    // Pages are found by name, so the shell links none of them; a page not built in does nothing.
    if (auto* page = qobject_cast<TPage*>(FindForm(formName))) {
        // The page gets the choice before it is shown; a name with no matching TPage does nothing.
        page->PrepareFromMenu(choice);
        MainForm().ShowPage(page->vgScene);
    }
}

void TMenuForm::MainMenuButtonClick(QPushButton* button)
{
    // A nonzero tag is the tab to open.
    const int tag = button->property("tag").toInt();
    if (tag != 0)
        TabControl->SetTabIndex(tag);
    else if (button == MaintenanceButton)
        ShowForm(QStringLiteral("MaintenanceForm"));
}

void TMenuForm::OpenSettings(int tab)
{
    if (auto* settings = qobject_cast<TSettingsForm*>(FindForm(QStringLiteral("SettingsForm")))) {
        settings->SelectTab(tab, false);
        MainForm().ShowPage(settings->vgScene);
    }
}

void TMenuForm::SwCfgMenuButtonClick(QPushButton* button)
{
    // Settings tabs: 4 users, 1 language and CSV structure, 5 backup/restore; bill of energy opens
    // tab 0 below.
    if (button == UsersButton)
        OpenSettings(4);
    else if (button == SwInfoButton)
        OpenSettings(1);
    else if (button == BackupRestoreButton)
        OpenSettings(5);
}

void TMenuForm::SystemCfgMenuButtonClick(QPushButton* button)
{
    // Tag 3 identifies LoadsGroupsRacksButton, which opens its sub-tab.
    if (button->property("tag").toInt() == 3)
        TabControl->SetTabIndex(3);
    else if (button == GatewaysSensorsButton)
        ShowForm(QStringLiteral("GatewaysForm"));
    else if (button == BillOfEnergyButton)
        OpenSettings(0);
}

void TMenuForm::LoadsGroupsRacksMenuButtonClick(QPushButton* button)
{
    if (button == RacksButton)
        ShowForm(QStringLiteral("RacksForm"));
    else if (button == LoadsButton)
        ShowForm(QStringLiteral("LoadsForm"));
    else if (button == GroupsButton)
        ShowForm(QStringLiteral("GroupsForm"));
}

void TMenuForm::ViewMenuButtonClick(QPushButton* button)
{
    if (button == ViewSummaryButton)
        ShowForm(QStringLiteral("ViewSummaryForm"));
    else if (button == ViewPartialButton)
        ShowForm(QStringLiteral("ViewPartialForm"));
    else if (button == ViewCompareButton)
        ShowForm(QStringLiteral("ViewCompareForm"));
    else if (button == ViewDetailsButton)
        ShowForm(QStringLiteral("ViewDetailsForm"));
}

void TMenuForm::ExportMenuButtonClick(QPushButton* button)
{
    // Both buttons open the same export page; choice 0 is data download and 1 reports.
    if (button == DataDownloadButton)
        ShowForm(QStringLiteral("ExportForm"), 0);
    else if (button == ReportsButton)
        ShowForm(QStringLiteral("ExportForm"), 1);
}

} // namespace tolvane
