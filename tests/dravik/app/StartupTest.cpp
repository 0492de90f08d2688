// The start-up with the resource library beside the program: switches, the project named on the command line,
// the preferences, the update thread, the notices of the other programs and the update icon.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/field/ModuleSets.h"
#include "platform/LanguageIds.h"
#include "platform/WindowChannel.h"
#include "shared/ui/Tabs.h"

#include <QStandardPaths>

#include <future>

using namespace dravik;

namespace {

// Adds three helpers to DravikFixture: a start-up from a given command line, a typed view of the
// updater, and a project writer. The tests then check what the start-up left in the main window,
// the menu page and the global data.
class StartupTest : public DravikFixture {
protected:
    // Shows the main window with the command line and lets the start timer fire; false when it did not.
    bool StartUp(const QStringList& arguments)
    {
        CreateForms(arguments);
        // The models are cleared after the forms exist and before the window is shown. This keeps
        // models left by an earlier row or by WriteProject out of the start-up.
        ModuleModels.Clear();
        mainForm->show();
        // The start timer stops once it has fired. waitFor returns false if that does not happen
        // within its timeout.
        return testsupport::waitFor([&] { return !mainForm->StartTimer->isActive(); });
    }

    // The tests use this typed pointer to set the updater's state directly and to read its pending
    // action and notification targets.
    IdleUpdater* Updater() const { return static_cast<IdleUpdater*>(mainForm->Updater()); }

    // A project of one set on the shipped catalogue, written to the profile's project folder.
    QString WriteProject(const char* name)
    {
        LoadShippedCatalogue();
        AddSet(QStringLiteral("Feeder"), 5, {kBreakerStateType});
        const QString file = ProjectPath(name);
        ModuleSets.SaveToFile(file);
        // The fixture is reset after saving, so only the file carries the one set. When a row
        // later shows one set, it proves the -xml switch loaded the file.
        Reset();
        return file;
    }
};

// Each row a start-up of its own; the update thread is never started here (it can run once per process).
TEST_F(StartupTest, SwitchesAfterTheMenuIsShown)
{
    // The project is written once; each row below starts from Reset and ResetGlobals.
    const QString project = WriteProject("start.xml");
    struct Case {
        QStringList arguments;
        int tab;
        size_t sets;
    };
    // Both -startsystemcfg and "/START SystemCfg" select tab 1, so switches are accepted with a
    // slash and in any letter case. An unknown page name falls back to tab 0 without a start-up
    // error. Only the -xml row loads the project's single set.
    const Case cases[] = {
        {Strings({"-nosplash", "-noswupgrade"}), 0, 0},
        {Strings({"-nosplash", "-noswupgrade", "-startsystemcfg"}), 1, 0},
        {Strings({"/NoSplash", "/NOSWUPGRADE", "/START", "SystemCfg"}), 1, 0},
        {Strings({"-nosplash", "-noswupgrade", "-start", "nosuchpage"}), 0, 0},
        {Strings({"-nosplash", "-noswupgrade", "-xml"}) << project, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string row = c.arguments.join(u' ').toStdString();
        // Both resets run before every row, so sets and the project file name from one row cannot
        // reach the next.
        Reset();
        ResetGlobals();
        ASSERT_TRUE(StartUp(c.arguments)) << row;
        EXPECT_EQ(mainForm->startupError, QString()) << row;
        EXPECT_EQ(mainForm->currentPage, menu) << row;
        EXPECT_EQ(menu->TabControl->TabIndex(), c.tab) << row;
        EXPECT_EQ(ModuleSets.Sets.size(), c.sets) << row;
        EXPECT_EQ(global::Data.projectFileName, c.sets ? project : QString()) << row;
        EXPECT_EQ(menu->FileExportButton->isEnabled(), c.sets > 0) << row;
        ASSERT_NE(mainForm->Updater(), nullptr) << row;
        // Every row passes -noswupgrade. The updater object exists, but its thread is never
        // started.
        EXPECT_FALSE(mainForm->Updater()->started()) << row;
        EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("TestCo - Dravik")) << row;
        // The window is destroyed before the next row creates new forms.
        mainForm.reset();
    }
}

TEST_F(StartupTest, WithoutSwitchesTheUpdateThreadRunsAfterTheStartTimer)
{
    CreateForms({QStringLiteral("-nosplash")});
    mainForm->show();
    EXPECT_EQ(mainForm->currentPage, menu);
    // The updater is created by the start timer, not by show().
    EXPECT_EQ(mainForm->Updater(), nullptr) << "not before the start timer";
    ASSERT_TRUE(testsupport::waitFor([&] { return !mainForm->StartTimer->isActive(); }));
    ASSERT_NE(mainForm->Updater(), nullptr);
    EXPECT_TRUE(mainForm->Updater()->started());
    EXPECT_EQ(menu->TabControl->TabIndex(), 0);
    IdleUpdater* updater = Updater();
    // The pointer is taken before the window goes away, so the test can check afterwards that
    // destroying the window finished the thread.
    mainForm.reset();
    EXPECT_TRUE(updater->finished()) << "the main window stops the thread it started";
}

TEST_F(StartupTest, AProjectFileThatCannotBeReadIsShownOnceAndEndsTheProgram)
{
    // While it lives, Popups collects the texts of the messages shown, so the test can count and
    // read them.
    Popups popups;
    CreateForms({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade"), QStringLiteral("-xml"),
                 ProjectPath("missing.xml")});
    int exitCode = -1;
    // exitCode starts at -1, so any code sent by QuitRequested ends the wait below.
    QObject::connect(mainForm.get(), &TMainForm::QuitRequested, [&](int code) { exitCode = code; });
    mainForm->show();
    ASSERT_TRUE(testsupport::waitFor([&] { return exitCode >= 0; }));
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_TRUE(popups.texts[0].contains(QStringLiteral("missing.xml"))) << popups.texts[0].toStdString();
    EXPECT_EQ(mainForm->Updater(), nullptr);
    EXPECT_EQ(global::Data.projectFileName, QString()) << "a file that did not load is not remembered";
}

TEST_F(StartupTest, PreferencesFromTheUserValuesOrTheirDefaults)
{
    const uint16_t userLanguage = platform::userDefaultLanguageId();
    // With no LanguageId stored, the first load picks the file matching the user's default
    // language, here "USR".
    AddLanguage("USR", userLanguage, "[Common]\nBackButton=zurueck\n");
    AddLanguage("ITA", 0x0410, "[Common]\nBackButton=indietro\n");
    // Without DataDir the preference falls back to the documents location.
    RemoveUserValue(QStringLiteral("DataDir"));
    CreateForms();

    mainForm->LoadPreferences();
    EXPECT_EQ(global::Preferences.comPort, QStringLiteral("auto"));
    EXPECT_EQ(global::Preferences.dataDir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_FALSE(global::Preferences.forceFwUpgrade);
    EXPECT_EQ(uiTexts->LanguageId(), userLanguage);
    EXPECT_EQ(menu->BackButton->text(), QStringLiteral("zurueck")) << "the language reached the pages";

    SetUserValue(QStringLiteral("LanguageId"), 0x0410);
    SetUserValue(QStringLiteral("ComPort"), QStringLiteral("ttyUSB3"));
    SetUserValue(QStringLiteral("DataDir"), path("projects"));
    // A stored 2 reads as a true forceFwUpgrade.
    SetUserValue(QStringLiteral("ForceFwUpgrade"), 2);
    mainForm->LoadPreferences();
    EXPECT_EQ(global::Preferences.comPort, QStringLiteral("ttyUSB3"));
    EXPECT_EQ(global::Preferences.dataDir, path("projects"));
    EXPECT_TRUE(global::Preferences.forceFwUpgrade);
    EXPECT_EQ(uiTexts->LanguageId(), 0x0410);
    EXPECT_EQ(menu->BackButton->text(), QStringLiteral("indietro"));

    // The simulated bus's line is the stored port.
    const QString line = Bus().devicePath();
    mainForm->LoadPreferences();
    EXPECT_EQ(global::Preferences.comPort, line);
}

TEST_F(StartupTest, SavePreferencesWritesLanguagePortAndFolderOnly)
{
    // An empty language file is enough for SelectLanguage to switch to it.
    AddLanguage("ITA", 0x0410, "");
    CreateForms();
    uiTexts->SelectLanguage(0x0410, false);
    // The stored 1 differs from the false in memory. If it survives the save, SavePreferences
    // never writes this key.
    SetUserValue(QStringLiteral("ForceFwUpgrade"), 1);
    global::Preferences.comPort = QStringLiteral("ttyACM1");
    global::Preferences.dataDir = path("elsewhere");
    global::Preferences.forceFwUpgrade = false;
    EXPECT_TRUE(mainForm->SavePreferences());
    EXPECT_EQ(UserValue(QStringLiteral("LanguageId")).toInt(), 0x0410);
    EXPECT_EQ(UserValue(QStringLiteral("ComPort")).toString(), QStringLiteral("ttyACM1"));
    EXPECT_EQ(UserValue(QStringLiteral("DataDir")).toString(), path("elsewhere"));
    EXPECT_EQ(UserValue(QStringLiteral("ForceFwUpgrade")).toInt(), 1) << "never written";

    // The user key's folder is a file: nothing can be written.
    QDir(path("user")).removeRecursively();
    // A plain file where the user settings folder was makes the settings unwritable, and
    // SavePreferences reports false.
    QFile blocker(path("user"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(mainForm->SavePreferences());
}

// Other programs' notices reach the main window from the start timer on, with or without a language file.
TEST_F(StartupTest, NoticesAboutThisProductFromAnotherProgramAskForALocalRescan)
{
    // The command line is read and the start timer fired by hand instead of through show(), so the
    // test decides when the receiver appears.
    CreateForms({QStringLiteral("-noswupgrade")});
    // Only TMainForm windows owned by this process are counted, so other programs' windows on the
    // machine do not change the result.
    const auto ownWindows = [] {
        int count = 0;
        for (const platform::WindowEndpoint& w : platform::listWindows(QStringLiteral("TMainForm")))
            count += w.processId == QCoreApplication::applicationPid();
        return count;
    };
    EXPECT_EQ(mainForm->UpdateReceiver(), nullptr);
    EXPECT_EQ(ownWindows(), 0) << "no update thread yet: nobody listens";
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    ASSERT_NE(mainForm->UpdateReceiver(), nullptr);
    EXPECT_EQ(ownWindows(), 1);
    const QString endpoint = mainForm->UpdateReceiver()->EndpointPath();
    IdleUpdater* updater = Updater();

    struct Case {
        const char* what;
        int32_t product, sender, state;
        int size;
        bool rescan;
    };
    // The last row cuts the record one byte short of this full size.
    const int size = TSoftwareUpdaterThread::TUpdateNotification::kSize;
    // A rescan is expected only for product 20, a sender other than 20, a full-size record and the
    // state installer-ready or no-installer. Own notices, other products, errors, checking and
    // short records change nothing.
    const Case cases[] = {
        {"installer ready, from another program", 20, 40, usInstallerReady, size, true},
        {"no newer installer, from another program", 20, 10, usNoInstaller, size, true},
        {"its own notice", 20, 20, usInstallerReady, size, false},
        {"about another product", 10, 40, usInstallerReady, size, false},
        {"product data error", 20, 40, usProductDataError, size, false},
        {"checking", 20, 40, usChecking, size, false},
        {"a record of the wrong size", 20, 40, usInstallerReady, size - 1, false},
    };
    for (const Case& c : cases) {
        // Each row starts from no pending action, 3 targets and the idle state. A rescan shows as
        // uaLocalRescan, 0 targets and the checking state.
        updater->Request(uaNone, 3);
        updater->SetState(usIdle);
        TSoftwareUpdaterThread::TUpdateNotification record;
        record.productId = c.product;
        record.senderProductId = c.sender;
        record.state = c.state;
        const QByteArray bytes = record.ToBytes().left(c.size);
        // The record is sent from another thread while waitFor polls on this one. This lets the
        // main thread handle the message before the send can return.
        auto answer = std::async(std::launch::async, [&] { return platform::sendWindowRecord(endpoint, 1, bytes); });
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        answer.get();
        EXPECT_EQ(updater->PendingAction(), c.rescan ? uaLocalRescan : uaNone) << c.what;
        EXPECT_EQ(updater->NotificationTargets(), c.rescan ? 0 : 3) << c.what;
        EXPECT_EQ(updater->State(), c.rescan ? usChecking : usIdle) << c.what;
    }
}

// The icon message goes to every page once per change of the flag; checking and downloading decide nothing.
TEST_F(StartupTest, UpdateIconMessageOnlyOnAChangeTheFirstDecidedStateAlways)
{
    CreateForms({QStringLiteral("-noswupgrade")});
    mainForm->TopIconsTimerTimer(); // no thread yet: nothing
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    QList<intptr_t> sent;
    // The filter records the lParam of each icon message reaching the menu. It returns false so
    // the page still handles the message.
    struct Spy : QObject {
        QList<intptr_t>* sent;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == kTopIconsMessage)
                sent->append(static_cast<TAppMessage*>(event)->lParam);
            return false;
        }
    } spy;
    spy.sent = &sent;
    menu->installEventFilter(&spy);
    // Traced: checking sends nothing; no-installer is the first decided state and sends 0; idle
    // repeats 0 and sends nothing; downloading+40 decides nothing; installer-ready sends 1, and
    // its repeat sends nothing; checking decides nothing; product-data-error changes the flag back
    // and sends 0.
    const struct {
        int32_t state;
        QList<intptr_t> sent;
    } ticks[] = {
        {usChecking, {}}, {usNoInstaller, {0}}, {usIdle, {0}}, {usDownloading + 40, {0}},
        {usInstallerReady, {0, 1}}, {usInstallerReady, {0, 1}}, {usChecking, {0, 1}}, {usProductDataError, {0, 1, 0}},
    };
    for (const auto& tick : ticks) {
        Updater()->SetState(tick.state);
        mainForm->TopIconsTimerTimer();
        EXPECT_EQ(sent, tick.sent) << tick.state;
    }
    // The last flag sent was 0, so the icon panel is hidden. One installer-ready tick shows it
    // again.
    EXPECT_TRUE(menu->SoftwareUpdateIconPanel->isHidden());
    Updater()->SetState(usInstallerReady);
    mainForm->TopIconsTimerTimer();
    EXPECT_FALSE(menu->SoftwareUpdateIconPanel->isHidden());
    // The filter is removed before the spy goes out of scope.
    menu->removeEventFilter(&spy);
}

} // namespace
