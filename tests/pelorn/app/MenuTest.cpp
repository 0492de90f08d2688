// Pelorn's menu page: its buttons, their texts and enabled states, the start switch's press, Home and Back.
#include "tests/pelorn/app/PelornFixture.h"

#include "shared/ui/Controls.h"

using namespace pelorn;

namespace {

// Each test starts with the main window shown on an empty project, with the start and header
// timers stopped by the fixture.
class MenuTest : public PelornFixture {
protected:
    void SetUp() override { ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")}); }

    // The six menu buttons in a fixed order; the enabled() check reports their object names in
    // this order.
    QList<QPushButton*> Buttons() const
    {
        return {menu->SoftwareCfgButton, menu->ViewButton,   menu->SearchButton,
                menu->CfgOnlineEditButton, menu->ImportButton, menu->ExportButton};
    }
};

TEST_F(MenuTest, ButtonsInTabOrderWithTheirEnglishTextsAndPlaces)
{
    // Expected buttons in focus order: each must be the widget that the previous button's
    // nextInFocusChain returns, so reordering entries changes the check. Place is the top-left of
    // a 332 x 38 rectangle; the first button in focus sits lowest, at y 400.
    const struct {
        const char* name;
        const char* text;
        QPoint place;
    } expected[] = {
        {"SoftwareCfgButton", "Software configuration", {260, 400}}, {"ViewButton", "View", {260, 300}},
        {"SearchButton", "Search devices", {260, 50}},
        {"CfgOnlineEditButton", "Edit configuration online", {260, 100}},
        {"ImportButton", "Import configuration", {260, 150}},   {"ExportButton", "Export configuration", {260, 200}},
    };
    QWidget* focus = menu->SoftwareCfgButton;
    for (const auto& e : expected) {
        auto* b = menu->findChild<QPushButton*>(QString::fromLatin1(e.name));
        ASSERT_NE(b, nullptr) << e.name;
        EXPECT_EQ(b, focus) << "tab order at " << e.name;
        EXPECT_EQ(b->text(), QString::fromLatin1(e.text));
        EXPECT_EQ(b->geometry(), QRect(e.place, QSize(332, 38))) << e.name;
        EXPECT_EQ(ui::StyleLookup(b), QStringLiteral("ButtonMenuStyle"));
        EXPECT_TRUE(b->font().bold());
        focus = b->nextInFocusChain();
    }
    EXPECT_EQ(menu->Layout->geometry(), QRect(20, 60, 850, 540));
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QString());
    EXPECT_FALSE(menu->BackButton->isVisible() || menu->HomeButton->isVisible());
    EXPECT_EQ(menu->focusWidget(), menu->SoftwareCfgButton) << "the default button";
}

TEST_F(MenuTest, ButtonsNeedingADeviceFollowTheProject)
{
    // Names of the enabled buttons, in Buttons() order, so the comparison with always is
    // order-sensitive.
    const auto enabled = [this] {
        QStringList names;
        for (QPushButton* b : Buttons())
            if (b->isEnabled())
                names << b->objectName();
        return names;
    };
    // With no device in the project only these three are enabled; the other three need one.
    const QStringList always = Strings({"SoftwareCfgButton", "SearchButton", "ImportButton"});
    EXPECT_EQ(enabled(), always);

    // The scripted chooser answers Import's dialog with a copy of the test project, after which
    // all six buttons are enabled.
    files->Choose(CopyProject("plant.xml"));
    Click(menu->ImportButton);
    EXPECT_EQ(enabled().size(), 6);
    // Start-switch presses reach only enabled buttons, by name in any case.
    files->Cancel();
    // Mixed case shows the name match ignores case; seen then counts two dialogs, Import's and
    // Export's.
    menu->ClickMenuButton(QStringLiteral("eXpOrT"));
    EXPECT_EQ(files->seen.size(), 2) << "Export ran its dialog";

    // The menu re-reads the project each time it is shown.
    Devices.ClearDevices(true);
    mainForm->ShowPage(settings->vgScene);
    Click(settings->HomeButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_EQ(enabled(), always);
    menu->ClickMenuButton(QStringLiteral("Export"));
    EXPECT_EQ(files->seen.size(), 2) << "disabled: not pressed";
}

TEST_F(MenuTest, SoftwareConfigurationOpensTheSettingsPageWithACheck)
{
    // The start timer's step creates the update thread, the IdleUpdater that Updater() casts to.
    RunStartTimer();
    Updater().Request(uaNone, 3);
    Updater().SetState(usIdle);
    // Opening the page must leave a user check pending and two notification targets.
    Click(menu->SoftwareCfgButton);
    EXPECT_EQ(mainForm->currentPage, settings);
    EXPECT_EQ(Updater().PendingAction(), uaUserCheck);
    EXPECT_EQ(Updater().NotificationTargets(), 2);
    EXPECT_EQ(settings->HeaderTitleLabel->text(), QStringLiteral("Software configuration"));
    Click(settings->BackButton);
    EXPECT_EQ(mainForm->currentPage, menu);
    // Back returns focus to the button that opened the page.
    EXPECT_EQ(menu->focusWidget(), menu->SoftwareCfgButton);
}

TEST_F(MenuTest, TextsFromALanguageFile)
{
    // Keys are the buttons' object names; ViewButton has no key, so its English text must stay.
    AddLanguage("ITA", 1040, "Italiano",
                "[Main menu]\nSearchButton=Cerca dispositivi\nImportButton=Importa\nSoftwareCfgButton=Software\n");
    // The forms are made again because AddLanguage closed them along with the old text handler.
    CreateForms();
    uiTexts->SelectLanguage(1040, true);
    EXPECT_EQ(menu->SearchButton->text(), QStringLiteral("Cerca dispositivi"));
    EXPECT_EQ(menu->ImportButton->text(), QStringLiteral("Importa"));
    EXPECT_EQ(menu->SoftwareCfgButton->text(), QStringLiteral("Software"));
    EXPECT_EQ(menu->ViewButton->text(), QStringLiteral("View")) << "a key the file lacks";
}

} // namespace
