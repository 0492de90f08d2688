// The main menu: which buttons need a project, the tabs and their header, Back and Home, the buttons pressed by
// name, the pages it opens, and the texts of the page with and without a language file.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/app/EditorPages.h"
#include "dravik/field/ModuleSets.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ModalForm.h"
#include "shared/ui/Tabs.h"

#include <algorithm>

using namespace dravik;

namespace {

// Every test in this file starts from the same point: forms are created first and the main window
// is shown second.
class MenuTest : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
    }

    // Index of the menu's current tab. The cases below use 0 for the main tab, 1 for system
    // configuration, and 2 and 3 for the USB tabs.
    int Tab() const { return menu->TabControl->TabIndex(); }
};

TEST_F(MenuTest, ButtonsThatNeedAProjectFollowItsSetsAndTheFieldsLinks)
{
    struct Case {
        const char* what;
        int sets;
        bool linksRead;
        bool project;
        bool links;
    };
    // The project buttons follow only the number of sets. The links button needs both a set and
    // FieldLinksRead. So "no set, links read" keeps the links button off, because there is no set
    // to link.
    const Case cases[] = {
        {"no set", 0, false, false, false},
        {"no set, links read", 0, true, false, false},
        {"sets", 2, false, true, false},
        {"sets and the link table", 2, true, true, true},
    };
    for (const Case& c : cases) {
        // Reset() comes first in each case, since the expectations assume only the case's own sets
        // exist.
        Reset();
        // Each set gets its own address, starting at 1; for example, two sets get addresses 1 and
        // 2.
        for (int i = 0; i < c.sets; ++i)
            AddSet(QStringLiteral("Set %1").arg(i), uint8_t(i + 1));
        ModuleSets.FieldLinksRead = c.linksRead;
        // The button states are refreshed explicitly after the model changes, and they are read
        // only after that.
        menu->UpdateButtons();
        for (QPushButton* b : {menu->ViewButton, menu->AlarmsButton, menu->EditOnlineButton, menu->FileExportButton})
            EXPECT_EQ(b->isEnabled(), c.project) << c.what << ' ' << b->objectName().toStdString();
        EXPECT_EQ(menu->LinksConfigButton->isEnabled(), c.links) << c.what;
        // These five stay enabled in every case, with or without a project.
        for (QPushButton* b : {menu->SoftwareCfgButton, menu->SystemCfgButton, menu->UsbImportButton,
                               menu->EditOfflineButton, menu->FileImportButton})
            EXPECT_TRUE(b->isEnabled()) << c.what << ' ' << b->objectName().toStdString();
    }
}

TEST_F(MenuTest, TabsSetTheHeaderTheRootStyleAndTheLogo)
{
    struct Case {
        int tab;
        const char* title;
        const char* root;
        bool logo;
    };
    // Tab 0 has an empty header and shows the logo. Tab 1 alone switches the root style. Tabs 2
    // and 3 share the USB header and hide the logo.
    const Case cases[] = {
        {0, "", "RootMenuStyle", true},
        {1, "System configuration", "RootMenuSystemConfigStyle", true},
        {2, "Read configuration from USB", "RootMenuStyle", false},
        {3, "Read configuration from USB", "RootMenuStyle", false},
    };
    for (const Case& c : cases) {
        menu->TabControl->SetTabIndex(c.tab);
        EXPECT_EQ(menu->HeaderTitleLabel->text(), QString::fromLatin1(c.title)) << c.tab;
        EXPECT_EQ(ui::StyleLookup(menu->vgScene), QString::fromLatin1(c.root)) << c.tab;
        EXPECT_EQ(menu->PublisherLogo->isVisibleTo(menu), c.logo) << c.tab;
        // Back and Home show on every tab except the main one.
        EXPECT_EQ(menu->BackButton->isVisibleTo(menu), c.tab != 0) << c.tab;
        EXPECT_EQ(menu->HomeButton->isVisibleTo(menu), c.tab != 0) << c.tab;
    }
    // Returning to tab 0 first makes the move to tab 1 visible as an effect of the click itself.
    menu->TabControl->SetTabIndex(0);
    Click(menu->SystemCfgButton);
    EXPECT_EQ(Tab(), 1);
}

TEST_F(MenuTest, BackGoesOneLevelUpAndHomeToTheMainTab)
{
    // This table is indexed by the tab Back is pressed on, and entry 0 is never read. Tab 2 goes
    // back to tab 1, while tabs 1 and 3 go straight to the main tab.
    const int backTo[] = {0, 0, 1, 0};
    for (int tab = 1; tab < 4; ++tab) {
        menu->TabControl->SetTabIndex(tab);
        Click(menu->BackButton);
        EXPECT_EQ(Tab(), backTo[tab]) << tab;
    }
    menu->TabControl->SetTabIndex(2);
    // Focus is cleared first, so the check after Home shows that Home itself gave the focus to
    // SoftwareCfgButton.
    menu->SoftwareCfgButton->clearFocus();
    Click(menu->HomeButton);
    EXPECT_EQ(Tab(), 0);
    EXPECT_EQ(menu->focusWidget(), menu->SoftwareCfgButton);
    // Home also makes the menu the main form's current page, not just tab 0 of it.
    EXPECT_EQ(mainForm->currentPage, menu);
}

TEST_F(MenuTest, ClickMenuButtonPressesOnlyAnEnabledMenuButtonOfThatName)
{
    // A button of that name in another style is passed over; the search ends at the first menu-styled one.
    auto* header = MakeButton(menu->MainLayout, QStringLiteral("TestButton"), QStringLiteral("ButtonHeaderStyle"), {});
    // The first two buttons share a name and differ only in style. Only the menu-styled one is a
    // candidate.
    auto* first = MakeButton(menu->MainLayout, QStringLiteral("TestButton"), QStringLiteral("ButtonMenuStyle"), {});
    // This button differs from the first only in the case of its name and style. It is never
    // reached, because the search stops at the first match.
    auto* second = MakeButton(menu->MainLayout, QStringLiteral("TESTBUTTON"), QStringLiteral("buttonmenustyle"), {});
    QStringList pressed;
    for (QPushButton* b : {header, first, second})
        QObject::connect(b, &QPushButton::clicked, [&pressed, b] { pressed << b->objectName(); });

    // "test" presses TestButton, and "SYSTEMCFG" below opens tab 1. Both fit a name given without
    // its "Button" ending and compared without regard to case.
    menu->ClickMenuButton(QStringLiteral("test"));
    EXPECT_EQ(pressed, QStringList{QStringLiteral("TestButton")});
    first->setEnabled(false);
    pressed.clear();
    menu->ClickMenuButton(QStringLiteral("Test"));
    // With the first match disabled, nothing is pressed, not even the later button whose name
    // matches the same way.
    EXPECT_EQ(pressed, QStringList()) << "the disabled one ends the search";

    menu->ClickMenuButton(QStringLiteral("SYSTEMCFG"));
    EXPECT_EQ(Tab(), 1);
    menu->TabControl->SetTabIndex(0);
    // An unknown name, an empty name and a name with a space in it all leave the tab unchanged.
    for (const char* name : {"nosuchpage", "", "test button"})
        menu->ClickMenuButton(QString::fromLatin1(name));
    EXPECT_EQ(Tab(), 0);

    // A button on a tab that is not shown: the import dialog opens from the main tab.
    menu->ClickMenuButton(QStringLiteral("fileimport"));
    // The press reaches the import dialog even though the menu is not on the tab holding the
    // button. files->seen records that one dialog.
    EXPECT_EQ(files->seen.size(), 1);
    menu->ClickMenuButton(QStringLiteral("fileexport"));
    // With no module set the export button is disabled, so the search ends on it and no second
    // dialog is recorded.
    EXPECT_EQ(files->seen.size(), 1) << "export needs a module set";
}

TEST_F(MenuTest, EditorPagesAreFoundByNameAndOpenedOnlineOrOffline)
{
    AddSet(QStringLiteral("Feeder"), 1);
    ModuleSets.FieldLinksRead = true;
    // One set plus FieldLinksRead enables the links button, as the first test's last case shows.
    menu->UpdateButtons();
    // The links page reads the field as it shows: without an interface it says so and lists nothing.
    Popups popups;
    Click(menu->LinksConfigButton);
    auto* links = qobject_cast<TPage*>(FindForm(kLinksFormName));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(mainForm->currentPage, links);
    EXPECT_TRUE(links->OnlineButton->isVisible());
    // The links page shows exactly one message, the notice that there is no interface.
    EXPECT_EQ(popups.texts.size(), 1);
    Click(links->HomeButton);
    EXPECT_EQ(mainForm->currentPage, menu);

    Click(menu->EditOfflineButton);
    auto* sets = qobject_cast<TPage*>(FindForm(kModuleSetsFormName));
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(mainForm->currentPage, sets);
    EXPECT_FALSE(sets->OnlineButton->isVisible());
    // The offline path also leaves the universal configuration dialog in existence.
    ASSERT_NE(FindUnivConfigDialog(), nullptr);
}

// Every text of a form, collected by control: texts and hints. A control the page keeps hidden until it fills it,
// a command check box (a switch) and a button of a glyph alone show no text of their own.
QMap<QString, QString> Texts(QWidget* page)
{
    // Keys are object names, with ".hint" appended for tooltips. Two controls with the same name
    // therefore share one entry, and the later one wins.
    QMap<QString, QString> texts;
    // A box without a caption of its own is named by the label it is the buddy of.
    const auto namedByLabel = [page](const QWidget* w) {
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [w](const QLabel* l) { return l->buddy() == w; });
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const auto* glyph = qobject_cast<ui::PathButton*>(w);
        const auto* box = qobject_cast<QCheckBox*>(w);
        // Skipped widgets contribute neither a text nor a hint.
        if (w->isHidden() || qobject_cast<ui::CommandCheckBox*>(w) || (glyph && glyph->text().isEmpty())
            || (box && box->text().isEmpty() && namedByLabel(box)))
            continue;
        // Tab items are buttons, but their text is not recorded. Their tooltip still is, by the
        // check below.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<ui::TabItem*>(w))
            texts[b->objectName()] = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            texts[l->objectName()] = l->text();
        // The hint is recorded for any widget that was not skipped, including those that gave no
        // text.
        if (!w->toolTip().isEmpty())
            texts[w->objectName() + QStringLiteral(".hint")] = w->toolTip();
    }
    return texts;
}

// A fresh install has no language file: no texts message comes, and every form shows its English texts from
// creation. Update notices still reach the main window.
TEST_F(MenuTest, WithoutALanguageFileEveryFormShowsItsEnglishTextsFromCreation)
{
    // Forms and the main window are dropped so that the creation below happens with the spy
    // already installed.
    forms = TForms();
    mainForm.reset();
    int textMessages = 0;
    // Counts every text-changed event anywhere in the application. Returning false lets each event
    // go on to its receiver unchanged.
    struct Spy : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == ui::kTextsChangedMessage;
            return false;
        }
    } spy;
    spy.count = &textMessages;
    // The spy is installed before creation, so messages sent during creation, showing and the
    // start timer are all counted.
    qApp->installEventFilter(&spy);
    CreateForms({QStringLiteral("-noswupgrade")});
    ShowMainWindow();
    // The start timer is run by hand, since the test does not wait for it.
    mainForm->StartTimerTimer();
    qApp->removeEventFilter(&spy);
    EXPECT_EQ(textMessages, 0);
    // Language id 0 means no language file was taken.
    EXPECT_EQ(uiTexts->LanguageId(), 0);

    // Only page frames and modal forms are checked; other top-level widgets are passed over.
    for (QWidget* form : ui::Forms()) {
        if (!qobject_cast<ui::PageFrame*>(form) && !qobject_cast<ui::ModalForm*>(form))
            continue;
        const std::string name = form->objectName().toStdString();
        const QMap<QString, QString> created = Texts(form);
        // Labels that show data rather than a text of their own are filled when their page shows.
        const QStringList dataLabels = Strings({"HeaderTitleLabel", "HintLabel", "VersionLabel", "SwUpdateStateLabel",
                                                "DeviceLabel1", "DeviceLabel2", "OverallLabel2", "EtcLabel",
                                                "ChartCalloutLabel"});
        // The wizard's result labels, its firmware boxes and the light and firmware titles (a lamp, a box) have
        // no text of their own; the help callout's caption is empty.
        const QStringList wizardLabels = Strings({"ResultLabel1", "ResultLabel2", "AllFirmwareCheckBox",
                                                  "FirmwareTemplateCheckBox", "TitleFirmwareLabel", "TitleLightLabel"});
        // Data labels match by exact name. Wizard names match only with a UsbImport or
        // UsbAddressing prefix, for example "UsbAddressingResultLabel2".
        const auto noTextOfItsOwn = [&](const QString& name) {
            if (dataLabels.contains(name) || name == QStringLiteral("caption"))
                return true;
            return std::any_of(wizardLabels.begin(), wizardLabels.end(), [&](const QString& w) {
                return name == QStringLiteral("UsbImport") + w || name == QStringLiteral("UsbAddressing") + w;
            });
        };
        // Every other text or hint collected must be non-empty.
        for (auto it = created.cbegin(); it != created.cend(); ++it)
            if (!noTextOfItsOwn(it.key())) {
                EXPECT_FALSE(it.value().isEmpty()) << name << ' ' << it.key().toStdString();
            }
        // With no language file, loading texts must leave every entry exactly as it was at
        // creation.
        if (auto* page = qobject_cast<ui::PageFrame*>(form))
            page->LoadTexts();
        else if (auto* modal = qobject_cast<ui::ModalForm*>(form))
            modal->LoadTexts();
        EXPECT_EQ(Texts(form), created) << name << ": its texts were all there from creation";
    }
    EXPECT_EQ(menu->SoftwareCfgButton->text(), QStringLiteral("Software configuration"));
    EXPECT_EQ(menu->OnlineTitleLabel->text(), QStringLiteral("Automatic mode via USB"));
    EXPECT_EQ(menu->BackButton->text(), QStringLiteral("back"));
    EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("TestCo - Dravik"));
    // Update notices have an endpoint even without a language file.
    EXPECT_FALSE(mainForm->UpdateReceiver()->EndpointPath().isEmpty());
}

TEST_F(MenuTest, ALanguageFileReachesEveryCaptionHintTheWindowCaptionAndTheDialogFilter)
{
    // Each key gets its own value (B1, M1 to M12, U1 to U5), so the text on a control shows which
    // key reached it.
    AddLanguage("XXX", 0x0407,
                "[Common]\nBackButton=B1\nHomeButton=H1\n"
                "[Main menu]\nSoftwareCfgButton=M1\nSystemCfgButton=M2\nViewButton=M3\nAlarmsButton=M4\n"
                "OnlineTitle=M5\nReadCfgButton=M6\nEditOnlineCfgButton=M7\nEditLinksCfgButton=M8\nOfflineTitle=M9\n"
                "EditOfflineCfgButton=M10\nImportCfgButton=M11\nExportCfgButton=M12\n"
                "[USB import]\nRefreshButton=U1\nRefreshButtonHint=U2\nBasicButton=U3\nBasicButtonHint=U4\n"
                "LightHint=U5\n"
                "[Procedures]\nDialogsFileFilter=Projects|*.xml\n");
    // The user's language is stored before the forms are created, so every form starts in it.
    SetUserValue(QStringLiteral("LanguageId"), 0x0407);
    CreateForms();
    QPushButton* refresh = menu->UsbImport.RefreshButton;
    QPushButton* basic = menu->UsbAddressing.BasicButton;
    QLabel* light = menu->UsbAddressing.LightLabel;
    ShowMainWindow();

    const std::pair<QWidget*, const char*> expected[] = {
        {menu->BackButton, "B1"},         {menu->HomeButton, "H1"},         {menu->SoftwareCfgButton, "M1"},
        {menu->SystemCfgButton, "M2"},    {menu->ViewButton, "M3"},         {menu->AlarmsButton, "M4"},
        {menu->OnlineTitleLabel, "M5"},   {menu->UsbImportButton, "M6"},    {menu->EditOnlineButton, "M7"},
        {menu->LinksConfigButton, "M8"},  {menu->OfflineTitleLabel, "M9"},  {menu->EditOfflineButton, "M10"},
        {menu->FileImportButton, "M11"},  {menu->FileExportButton, "M12"},  {refresh, "U1"},
        {basic, "U3"},                    {light, "U5"},
    };
    // Labels are read as QLabel and everything else as a button. The static_cast is taken only
    // after the qobject_cast check.
    for (const auto& [control, text] : expected) {
        const QString shown = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                              : static_cast<QAbstractButton*>(control)->text();
        EXPECT_EQ(shown, QString::fromLatin1(text)) << control->objectName().toStdString();
    }
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("U2"));
    EXPECT_EQ(basic->toolTip(), QStringLiteral("U4"));
    // The header takes the caption of the button that opens the tab: M2 for system configuration,
    // and M6, the USB import button's text, for tab 3.
    menu->TabControl->SetTabIndex(1);
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QStringLiteral("M2"));
    menu->TabControl->SetTabIndex(3);
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QStringLiteral("M6"));
    // A language file does not change the window caption.
    EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("TestCo - Dravik"));
    // DialogsFileFilter from [Procedures] reaches both the open and the save dialog.
    EXPECT_EQ(mainForm->OpenDialog.Filter, QStringLiteral("Projects|*.xml"));
    EXPECT_EQ(mainForm->SaveDialog.Filter, QStringLiteral("Projects|*.xml"));
}

} // namespace
