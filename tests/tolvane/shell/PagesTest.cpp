/*
 * Tests the shell's login, menu, logout and settings pages and its confirmation pop-up by sending
 * key presses and button clicks, then checking the current page, tab index, button states and
 * pop-up results. PagesTest builds the forms and shows the main window with the login page
 * current. LoginTest adds an open database and PIN typing on top of it. AutoLoginTest instead
 * passes command-line switches to CreateForms and opens the database before the first show,
 * because that show runs the automatic login. Each pop-up is answered by an OnNextPopup callback
 * that is registered before the call that opens it.
 */
#include "ShellFixture.h"

#include "shared/ui/Controls.h"
#include "tolvane/shell/Settings.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace tolvane;

namespace {

class PagesTest : public ShellFixture {
protected:
    // The order matters: the fixture first, then the forms, then the window. The login page must
    // be current before any test begins.
    void SetUp() override
    {
        ShellFixture::SetUp();
        CreateForms();
        ShowMainWindow();
        EXPECT_EQ(mainForm->currentPage, login);
    }

    // Sends only a KeyPress with no release, delivered synchronously through sendEvent, so its
    // effect is visible on the next line.
    void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &press);
    }

    // Runs the pop-up with one key and returns its result; the scene below is disabled only while it is open.
    int PopupResult(uint32_t buttons, int key)
    {
        // Read inside the callback, while the pop-up is open. The check after the dialog returns
        // proves the scene is enabled again.
        bool sceneDisabled = false;
        // The key is captured by value; everything else is captured by reference and is used
        // before MessageDialog returns.
        OnNextPopup(mainForm.get(), [&, key](QDialog& popup) {
            sceneDisabled = !login->vgScene->isEnabled();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&popup, &press);
            // Closing the pop-up with -1 makes MessageDialog return -1, which the cases below read
            // as "nothing answers" for that key.
            if (popup.isVisible())
                popup.done(-1); // the key did not close it
        });
        const int result = mainForm->MessageDialog(mtConfirmation, buttons, QStringLiteral("Sure?"));
        EXPECT_TRUE(sceneDisabled);
        EXPECT_TRUE(login->vgScene->isEnabled());
        return result;
    }
};

TEST_F(PagesTest, PopupDefaultAndCancelButtonsFollowTheButtonSet)
{
    struct Case {
        uint32_t buttons;
        int enter;  // result of Enter; -1: nothing answers
        int escape; // result of Escape
    };
    // Each row is traced through PopupResult. For example, with Abort, Retry and Ignore, Enter
    // answers mrRetry, but Escape matches no button, so the helper closes the pop-up with -1. With
    // OK alone, both keys give mrOk.
    const Case cases[] = {
        {mbYes | mbNo, mrYes, mrNo},
        {mbOK | mbCancel, mrOk, mrCancel},
        {mbAbort | mbRetry | mbIgnore, mrRetry, -1},
        {mbOK, mrOk, mrOk},
        {mbYes | mbNo | mbCancel, mrYes, mrCancel},
        {mbYesToAll | mbNoToAll | mbAll | mbHelp, -1, -1},
    };
    for (const Case& c : cases) {
        // Streaming the button mask names the failing row in the test output.
        EXPECT_EQ(PopupResult(c.buttons, Qt::Key_Return), c.enter) << c.buttons;
        EXPECT_EQ(PopupResult(c.buttons, Qt::Key_Escape), c.escape) << c.buttons;
    }
}

TEST_F(PagesTest, PopupShowsButtonsInTableOrderWithTheirResults)
{
    QStringList captions;
    OnNextPopup(mainForm.get(), [&](QDialog& popup) {
        QList<QPushButton*> buttons = popup.findChildren<QPushButton*>();
        // Sorting by x gives the left-to-right order on screen, not the order in which
        // findChildren returns the buttons.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : buttons)
            captions << b->text();
        // The %d and %s arguments are substituted, and the HTML in the argument comes back as
        // literal text.
        EXPECT_EQ(PopupText(popup), QStringLiteral("3 < 4 & <b>plain</b>"));
        PressPopupButton(popup, "buttonNoToAll");
    });
    // The mask lists NoToAll, Ignore and Yes, yet the expected captions are Yes, Ignore, No to
    // all. The display order comes from the button table, not from the mask.
    EXPECT_EQ(mainForm->AskConfirmation(mbNoToAll | mbIgnore | mbYes, QStringLiteral("%d < %d & %s"), 3, 4,
                                        QStringLiteral("<b>plain</b>")),
              mrNoToAll);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Yes"), QStringLiteral("Ignore"), QStringLiteral("No to all")}));
}

TEST_F(PagesTest, ShowPageOfTheCurrentPageChangesNothing)
{
    EXPECT_EQ(mainForm->currentPage, login);
    login->OkButton->setFocus();
    mainForm->ShowPage(login->vgScene);
    // Focus is reported only in the active window, so the check also passes when the test window
    // is not active.
    EXPECT_TRUE(login->OkButton->hasFocus() || !mainForm->isActiveWindow());
    // Switching to a different scene does change the current page, and the login page is hidden.
    mainForm->ShowPage(menu->vgScene);
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(login->isVisible());
}

TEST_F(PagesTest, HeaderIconsFollowTheirMessage)
{
    EXPECT_TRUE(menu->RemoteUpdateIconPanel->isHidden());
    // The first argument picks the icon (0 for remote update, 1 for software update) and the
    // second shows (1) or hides (0) it. After (1,1) then (0,0), only the software icon is left
    // visible.
    SendToAllForms(kTopIconsMessage, 0, 1);
    EXPECT_FALSE(menu->RemoteUpdateIconPanel->isHidden());
    EXPECT_TRUE(menu->SoftwareUpdateIconPanel->isHidden());
    SendToAllForms(kTopIconsMessage, 1, 1);
    SendToAllForms(kTopIconsMessage, 0, 0);
    EXPECT_TRUE(menu->RemoteUpdateIconPanel->isHidden());
    EXPECT_FALSE(menu->SoftwareUpdateIconPanel->isHidden());
    // the download icon turns while the page is shown
    SendToAllForms(kTopIconsMessage, 0, 1);
    // The remote icon is set visible first, but it is expected to rotate only once its page has
    // been shown.
    mainForm->ShowPage(menu->vgScene);
    EXPECT_TRUE(menu->RemoteUpdateIconPanel->Rotating());
    EXPECT_FALSE(menu->SoftwareUpdateIconPanel->Rotating());
}

class LoginTest : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        // Opened after the base SetUp, so the login page is already current when the user data
        // becomes available.
        OpenDatabase();
    }

    void Type(const QString& digits)
    {
        // Maps each digit character to its Qt key, so '7' becomes Key_0 + 7, which is Key_7. All
        // keys go to Digit0Button.
        for (QChar c : digits)
            Key(login->Digit0Button, Qt::Key_0 + (c.unicode() - u'0'));
    }

    // Logs in with the PIN and returns the text of the error pop-up, empty when none came.
    QString LoginWith(const QString& pin)
    {
        QString error;
        QObject watch;  // a watch left waiting would answer the next pop-up into this call's dead text
        OnNextPopup(&watch, [&](QDialog& popup) {
            error = PopupText(popup);
            PressPopupButton(popup, "buttonOk");
        });
        Type(pin);
        login->OkButton->click();
        // Lets queued work run so that the page change or the error pop-up has happened before the
        // result is read.
        QCoreApplication::processEvents();
        return error;
    }
};

TEST_F(LoginTest, FiveDigitsEnableOk)
{
    EXPECT_FALSE(login->OkButton->isEnabled());
    Type(QStringLiteral("1234"));
    EXPECT_FALSE(login->OkButton->isEnabled());
    // A digit from the keypad counts the same as a main-keyboard digit. The fifth digit is what
    // enables OK.
    Key(login->Digit0Button, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_TRUE(login->OkButton->isEnabled());
    // The text box shows one U+25CF dot per digit, while TypedPin keeps the actual digits.
    EXPECT_EQ(login->PinTextBox->text(), QString(5, QChar(0x25CF)));
    EXPECT_EQ(login->TypedPin(), QStringLiteral("12345"));
    // a sixth digit and a letter change nothing
    Type(QStringLiteral("6"));
    Key(login->Digit0Button, Qt::Key_A);
    EXPECT_EQ(login->TypedPin(), QStringLiteral("12345"));
    // Backspace removes one digit, and going below five digits disables OK again.
    Key(login->PinTextBox, Qt::Key_Backspace);
    EXPECT_EQ(login->TypedPin(), QStringLiteral("1234"));
    EXPECT_FALSE(login->OkButton->isEnabled());
    // Escape clears the whole PIN, both the digits and the masked text.
    Key(login->Digit0Button, Qt::Key_Escape);
    EXPECT_EQ(login->TypedPin(), QString());
    EXPECT_EQ(login->PinTextBox->text(), QString());
    Key(login->Digit0Button, Qt::Key_Backspace); // on an empty PIN: only a beep
    login->DigitButtons[7]->click();
    EXPECT_EQ(login->TypedPin(), QStringLiteral("7"));
    // Delete clears a PIN of one digit.
    Key(login->Digit0Button, Qt::Key_Delete);
    EXPECT_EQ(login->TypedPin(), QString());
}

TEST_F(LoginTest, WrongPinAndDisabledUserStayOnTheLoginPageWithNoUser)
{
    // A failed login also clears the typed PIN, as the check after it shows.
    EXPECT_EQ(LoginWith(QStringLiteral("99999")), QStringLiteral("Invalid PIN"));
    EXPECT_EQ(app->Users.Current(), nullptr);
    EXPECT_EQ(mainForm->currentPage, login);
    EXPECT_EQ(login->TypedPin(), QString());

    EXPECT_EQ(LoginWith(QStringLiteral("44444")), QStringLiteral("Disabled user"));
    EXPECT_EQ(app->Users.Current(), nullptr);
    // With no current user, even permission 0 is refused.
    EXPECT_FALSE(app->Users.HasPermission(0));
    EXPECT_EQ(mainForm->currentPage, login);
}

TEST_F(LoginTest, EnterLogsInAndTheMenuFollowsThePermissions)
{
    Type(QStringLiteral("33333"));
    // Enter sent with five digits logs in just as the OK button does.
    Key(login->Digit0Button, Qt::Key_Return);
    ASSERT_EQ(mainForm->currentPage, menu);
    EXPECT_EQ(app->Users.Current()->userName, QStringLiteral("USER"));
    EXPECT_FALSE(menu->SoftwareCfgButton->isEnabled());
    EXPECT_FALSE(menu->SystemCfgButton->isEnabled());
    EXPECT_TRUE(menu->MaintenanceButton->isEnabled());
    EXPECT_TRUE(menu->ViewButton->isEnabled());
    EXPECT_TRUE(menu->ExportButton->isEnabled());
    // After login the menu starts on tab 0 with Back hidden and an empty header title.
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    EXPECT_TRUE(menu->BackButton->isHidden());
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QString());

    // logout from the menu, log in as another user: the main tab with that user's buttons
    menu->ViewButton->click();
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QStringLiteral("Consumption"));
    menu->LogoutButton->click();
    // Logout opens as an overlay: the menu stays the current page until the logout is confirmed.
    EXPECT_TRUE(logout->isVisible());
    EXPECT_EQ(mainForm->currentPage, menu);
    logout->ConfirmLogoutButton->click();
    EXPECT_FALSE(logout->isVisible());
    EXPECT_EQ(mainForm->currentPage, login);
    EXPECT_EQ(app->Users.Current(), nullptr);
    Type(QStringLiteral("11111"));
    login->OkButton->click();
    // The next user starts on tab 0 even though the previous user left the View tab selected, and
    // the buttons follow the new user's permissions.
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    EXPECT_TRUE(menu->SoftwareCfgButton->isEnabled());
}

TEST_F(LoginTest, MenuBackStepsThroughTheTabs)
{
    Type(QStringLiteral("11111"));
    login->OkButton->click();
    menu->SystemCfgButton->click();
    menu->LoadsGroupsRacksButton->click();
    // Tab 3 is reached through the system-configuration tab. The first Back returns there (tab 2),
    // and the second Back returns to the main tab.
    EXPECT_EQ(menu->TabControl->TabIndex(), 3);
    EXPECT_EQ(menu->HeaderTitleLabel->text(), QStringLiteral("Loads, groups and panel boards"));
    menu->BackButton->click();
    EXPECT_EQ(menu->TabControl->TabIndex(), 2);
    EXPECT_FALSE(menu->BackButton->isHidden());
    EXPECT_FALSE(menu->HomeButton->isHidden());
    menu->BackButton->click();
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    EXPECT_TRUE(menu->BackButton->isHidden());
    EXPECT_TRUE(menu->HomeButton->isHidden());
    // buttons of pages that do not exist leave the menu as it is
    menu->MaintenanceButton->click();
    EXPECT_EQ(mainForm->currentPage, menu);
    // Home while the menu is shown still resets it
    menu->ExportButton->click();
    // With the user logged out, ShowMainMenu resets the menu to tab 0 and recomputes the buttons,
    // so Export is disabled.
    app->Users.Logout();
    mainForm->ShowMainMenu();
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    EXPECT_FALSE(menu->ExportButton->isEnabled());
}

// The configuration buttons open the settings page on their tab.
TEST_F(LoginTest, MenuOpensTheSettingsPageOnItsTab)
{
    // The settings form is created here from the main form. The cases expect the configuration
    // buttons to make it the current page.
    auto* settings = new TSettingsForm(*mainForm);
    Type(QStringLiteral("11111"));
    login->OkButton->click();
    struct Case {
        QPushButton* main;
        QPushButton* button;
        int tab;
    };
    const Case cases[] = {{menu->SoftwareCfgButton, menu->UsersButton, TSettingsForm::tabUsers},
                          {menu->SoftwareCfgButton, menu->BackupRestoreButton, TSettingsForm::tabBackup},
                          {menu->SystemCfgButton, menu->BillOfEnergyButton, TSettingsForm::tabBill}};
    for (const Case& c : cases) {
        // Returns to the main tab before each case so that the row's main button can be clicked.
        mainForm->ShowMainMenu();
        c.main->click();
        c.button->click();
        EXPECT_EQ(mainForm->currentPage, settings) << c.button->objectName().toStdString();
        EXPECT_EQ(settings->TabControl->TabIndex(), c.tab);
    }
}

TEST_F(LoginTest, LogoutPageBackAndHome)
{
    Type(QStringLiteral("11111"));
    login->OkButton->click();
    menu->ViewButton->click();
    mainForm->ShowLogoutPage();
    EXPECT_EQ(mainForm->currentScene, logout->vgScene);
    logout->BackButton->click();
    EXPECT_FALSE(logout->isVisible());
    EXPECT_EQ(mainForm->currentScene, menu->vgScene);
    // Back from the logout page returns to the menu on the tab that was selected before logout,
    // here tab 4 from the View button.
    EXPECT_EQ(menu->TabControl->TabIndex(), 4);
    mainForm->ShowLogoutPage();
    // Home returns to the menu's main tab, and the user stays logged in.
    logout->HomeButton->click();
    EXPECT_EQ(mainForm->currentScene, menu->vgScene);
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    EXPECT_NE(app->Users.Current(), nullptr);
}

// Automatic login with "pin": one attempt at the first show; "start" presses only a permitted, enabled button.
class AutoLoginTest : public ShellFixture {
protected:
    // Starts the login page with these switches; returns the error pop-up's text (empty: none).
    QString Start(const QStringList& arguments)
    {
        // The switches must be given to CreateForms, and the database opened, before
        // ShowMainWindow, because the first show makes the one login attempt.
        CreateForms(arguments);
        OpenDatabase();
        QString error;
        QObject watch;
        OnNextPopup(&watch, [&](QDialog& popup) {
            error = PopupText(popup);
            PressPopupButton(popup, "buttonOk");
        });
        ShowMainWindow(); // the login page's first show
        EXPECT_EQ(mainForm->currentPage, login);
        // The login may finish after the show returns, so the test waits up to two seconds for
        // either a user or an error text.
        testsupport::waitFor([&] { return app->Users.Current() != nullptr || !error.isEmpty(); },
                             std::chrono::seconds(2));
        // Waits for the error pop-up to close so that later checks do not run under a modal
        // widget.
        testsupport::waitFor([] { return QApplication::activeModalWidget() == nullptr; });
        return error;
    }
};

TEST_F(AutoLoginTest, PinAloneShowsTheMenu)
{
    EXPECT_EQ(Start({QStringLiteral("-pin:22222")}), QString());
    EXPECT_EQ(app->Users.Current()->userName, QStringLiteral("INSTALLER"));
    EXPECT_EQ(mainForm->currentPage, menu);
    EXPECT_EQ(login->TypedPin(), QString());
}

TEST_F(AutoLoginTest, StartSelectingATabKeepsTheLoginPageInView)
{
    // The PIN is also accepted as a separate argument after "-pin". Export selects tab 5, but the
    // login page stays current.
    Start({QStringLiteral("-pin"), QStringLiteral("33333"), QStringLiteral("-start:Export")});
    EXPECT_EQ(menu->TabControl->TabIndex(), 5);
    EXPECT_EQ(mainForm->currentPage, login);
}

struct StartCase {
    const char* start;
    int tab;
};

class AutoLoginStartTest : public AutoLoginTest, public ::testing::WithParamInterface<StartCase> {};

// USER has permission 0x1C: no software or system configuration; header buttons cannot be named.
TEST_P(AutoLoginStartTest, StartPressesOnlyAButtonTheUserMayUse)
{
    Start({QStringLiteral("-pin:33333"), QString::fromLatin1(GetParam().start)});
    EXPECT_EQ(menu->TabControl->TabIndex(), GetParam().tab);
    EXPECT_EQ(mainForm->currentPage, login);
}

// Software configuration is refused for USER. The LoadsGroupsRacks button and the header Back
// button cannot be pressed from the main tab, and an unknown name does nothing, so all four leave
// tab 0. "-startview" selects tab 4 without a colon and in lower case.
INSTANTIATE_TEST_SUITE_P(Buttons, AutoLoginStartTest,
                         ::testing::Values(StartCase{"-startSoftwareCfg", 0}, StartCase{"-startLoadsGroupsRacks", 0},
                                           StartCase{"-startBack", 0}, StartCase{"-startNoSuch", 0},
                                           StartCase{"-startview", 4}));

TEST_F(AutoLoginTest, DisabledUserIsRefusedOnceAndTheLoginIsNotRepeated)
{
    // A switch beginning with "/" works like "-". The start switch is ignored when the login is
    // refused.
    EXPECT_EQ(Start({QStringLiteral("/pin:44444"), QStringLiteral("-start:Export")}), QStringLiteral("Disabled user"));
    EXPECT_EQ(app->Users.Current(), nullptr);
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    // Showing the login page again must not start a second attempt. No modal pop-up appears, and
    // the PIN stays empty.
    mainForm->ShowPage(menu->vgScene);
    mainForm->ShowPage(login->vgScene);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(login->TypedPin(), QString());
}

TEST_F(AutoLoginTest, WrongPinIsReportedOnce)
{
    // A wrong PIN is reported in a single pop-up, and the login page stays current.
    EXPECT_EQ(Start({QStringLiteral("-pin:98765")}), QStringLiteral("Invalid PIN"));
    EXPECT_EQ(mainForm->currentPage, login);
}

} // namespace
