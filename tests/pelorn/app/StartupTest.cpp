// Pelorn's start-up with its resource library beside the program: switches, the project named on the command
// line, machine values, the update thread, the notices of the other programs and the header icon.
#include "tests/pelorn/app/PelornFixture.h"

#include "platform/WindowChannel.h"
#include "tests/support/PackageWriter.h"

#include <QStandardPaths>

#include <future>

using namespace pelorn;

namespace {

class PelornStartupTest : public PelornFixture {};

// Each row a start-up of its own, the start timer run once as it fires.
TEST_F(PelornStartupTest, SwitchesAfterTheMenuIsShown)
{
    const QString project = CopyProject("start.xml");
    enum Opens { menuPage, settingsPage, importDialog, viewPage };
    // opens is the page expected after the start timer, devices the count the project load gives,
    // and checkAsked whether the start-up leaves a user check pending on the update thread.
    struct Case {
        QStringList arguments;
        Opens opens;
        int devices;
        bool checkAsked;
    };
    // Joined "-startView" and an unknown page name both stay on the menu. Slash switches with a
    // colon, as in "/start:IMPORT", open the import dialog. Only "-start softwarecfg" asks for an
    // update check, and only the rows with "-xml" load the project's two devices.
    const Case cases[] = {
        {Strings({"-nosplash", "-noswupgrade"}), menuPage, 0, false},
        {Strings({"-nosplash", "-noswupgrade", "-start", "softwarecfg"}), settingsPage, 0, true},
        {Strings({"/NOSPLASH", "/noswupgrade", "/start:IMPORT"}), importDialog, 0, false},
        {Strings({"-nosplash", "-noswupgrade", "-startView"}), menuPage, 0, false},
        {Strings({"-nosplash", "-noswupgrade", "-start", "nosuchpage"}), menuPage, 0, false},
        {Strings({"-nosplash", "-noswupgrade", "-xml"}) << project, menuPage, 2, false},
        {Strings({"-nosplash", "-noswupgrade", "-start", "View", "-xml"}) << project, viewPage, 2, false},
    };
    for (const Case& c : cases) {
        const std::string row = c.arguments.join(u' ').toStdString();
        // Each row resets the globals first, so a project loaded by the previous row cannot show
        // up in this row's device count or file name.
        ResetGlobals();
        // The process's one update thread: no request pending before this start-up.
        static_cast<IdleUpdater*>(TSoftwareUpdaterThread::GetInstance())->Request(uaNone, 3);
        ShowMainWindow(c.arguments);
        EXPECT_EQ(mainForm->startupError, QString()) << row;
        // The switches take effect only when the start timer runs: before it every row, the
        // project rows included, shows the menu.
        EXPECT_EQ(mainForm->currentPage, menu) << "the menu comes first: " << row;
        RunStartTimer();
        EXPECT_EQ(DeviceCount(), c.devices) << row;
        EXPECT_EQ(global::Data.ProjectFileName, c.devices ? project : QString()) << row;
        EXPECT_EQ(Devices.LoadedFromFile, c.devices > 0) << row;
        EXPECT_EQ(menu->ViewButton->isEnabled(), c.devices > 0) << row;
        // files->seen counts the file dialogs shown; only the IMPORT row opens one.
        EXPECT_EQ(files->seen.size(), c.opens == importDialog ? 1 : 0) << row;
        // The import row ends on the menu behind its dialog, so only the settings and view rows
        // expect another page.
        const ui::PageFrame* opened = c.opens == settingsPage ? static_cast<ui::PageFrame*>(settings)
                                    : c.opens == viewPage   ? static_cast<ui::PageFrame*>(Forms().view)
                                                            : menu;
        EXPECT_EQ(mainForm->currentPage, opened) << row;
        ASSERT_NE(mainForm->Updater(), nullptr) << row;
        // With -noswupgrade the updater object is still made at the timer, but its thread never
        // starts.
        EXPECT_FALSE(mainForm->Updater()->started()) << "noswupgrade: " << row;
        // Every row but softwarecfg keeps the uaNone request set at the top of the loop.
        EXPECT_EQ(Updater().PendingAction(), c.checkAsked ? uaUserCheck : uaNone) << row;
        EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("Tevra - Pelorn")) << row;
        // The window goes before the next row, so each ShowMainWindow builds a new one.
        mainForm.reset();
    }
}

TEST_F(PelornStartupTest, WithoutNoswupgradeTheThreadRunsAfterTheStartTimerAndStopsWithTheWindow)
{
    ShowMainWindow();
    // Without -noswupgrade the updater is made by the start timer, not by the window.
    EXPECT_EQ(mainForm->Updater(), nullptr) << "not before the start timer";
    RunStartTimer();
    ASSERT_NE(mainForm->Updater(), nullptr);
    EXPECT_TRUE(mainForm->Updater()->started());
    // The updater is taken before the window is reset, so it can still be checked once mainForm is
    // gone.
    IdleUpdater* updater = &Updater();
    mainForm.reset();
    EXPECT_TRUE(updater->finished());
}

TEST_F(PelornStartupTest, AProjectThatCannotBeLoadedIsShownBareAndEndsTheProgram)
{
    QFile bad(ProjectPath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // An unclosed element, so the project loader fails while the window is built and sets
    // startupError before the timer.
    bad.write("<devices><item>");
    bad.close();
    Popups popups;
    int exitCode = -1;
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-xml"), ProjectPath("bad.xml")});
    // Connected before the timer runs, because QuitRequested comes from the timer's handling of
    // the failed load; -1 marks "no request yet".
    QObject::connect(mainForm.get(), &TMainForm::QuitRequested, [&](int code) { exitCode = code; });
    EXPECT_NE(mainForm->startupError, QString());
    RunStartTimer();
    ASSERT_TRUE(testsupport::waitFor([&] { return exitCode >= 0; }));
    EXPECT_EQ(exitCode, 1);
    // One popup only, with the loader's text: an import error does not add a second message.
    ASSERT_EQ(popups.texts.size(), 1);
    EXPECT_EQ(popups.texts[0], mainForm->startupError) << "the loader's message, without the import error";
    // This run has no -noswupgrade, yet no updater is made: the failed start-up quits before the
    // update thread.
    EXPECT_EQ(mainForm->Updater(), nullptr);
    EXPECT_EQ(global::Data.ProjectFileName, QString());
}

// The firmware folder is the machine's FirmwareDir, else Documents/<string 103>, whose packages reach the
// catalogue; the update channel is read from the same key.
TEST_F(PelornStartupTest, MachineValuesFirmwareFolderAndChannelFlags)
{
    // Each package names hardware 0x7000 with firmware 1 at version 010300. Both folders get one,
    // so the folder of the package the model takes shows which folder was read.
    const auto writePackage = [](const QString& folder) {
        QDir().mkpath(folder);
        const QByteArray description = "<?xml version=\"1.0\"?>\n<FWZ><HW ID=\"0x7000\"><FW ID=\"1\" "
                                       "FW_VER=\"010300\" NAME=\"fw.hex\"/></HW></FWZ>\n";
        ASSERT_TRUE(testsupport::writeZip(folder + QStringLiteral("/p.fwz"),
                                          {{QStringLiteral("fwz.xml"), description},
                                           {QStringLiteral("fw.hex"), QByteArray(100, 'h')}}));
    };
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    writePackage(documents + QStringLiteral("/Pelorn"));
    writePackage(path("firmware"));

    struct Case {
        const char* what;
        QList<std::pair<const char*, QVariant>> values;
        QString folder;
        uint32_t flags;
    };
    // Flags: any nonzero AllowPreRelease gives bit 1 and any nonzero AllowInternal bit 2. So
    // AllowInternal=7 gives 2, AllowPreRelease=2 with AllowInternal=1 gives 3, and AllowInternal=0
    // adds nothing. Only the row with FirmwareDir moves the folder off Documents/Pelorn.
    const Case cases[] = {
        {"no machine key", {}, documents + QStringLiteral("/Pelorn"), 0},
        {"FirmwareDir and pre-releases",
         {{"FirmwareDir", path("firmware")}, {"AllowPreRelease", 1}, {"AllowInternal", 0}}, path("firmware"), 1},
        {"internal only", {{"AllowInternal", 7}}, documents + QStringLiteral("/Pelorn"), 2},
        {"both", {{"AllowPreRelease", 2}, {"AllowInternal", 1}}, documents + QStringLiteral("/Pelorn"), 3},
    };
    for (const Case& c : cases) {
        // The machine file is removed before each row, so a row sees only its own machine values.
        QFile::remove(path("machine/Software/Tevra/Pelorn.ini"));
        for (const auto& [name, value] : c.values)
            SetMachineValue(QString::fromLatin1(name), value);
        ResetGlobals();
        ShowMainWindow();
        ASSERT_EQ(mainForm->startupError, QString()) << c.what;
        const TModel* model = Models.Find(0x7000);
        ASSERT_NE(model, nullptr) << "the shipped model list: " << c.what;
        ASSERT_NE(model->GetFirmware(), nullptr) << c.what;
        // The package path's folder shows which of the two folders' packages reached the
        // catalogue.
        EXPECT_EQ(QFileInfo(model->GetFirmware()->PackagePath).absolutePath(), c.folder) << c.what;
        EXPECT_EQ(global::Config.channelFlags, c.flags) << c.what;
        mainForm.reset();
    }
}

TEST_F(PelornStartupTest, IdentityVersionAndFoldersFromTheLibrary)
{
    ResetGlobals();
    ShowMainWindow();
    const global::TConfig& config = global::Config;
    EXPECT_EQ(config.companyName, QStringLiteral("Tevra"));
    EXPECT_EQ(config.companyNumber, 1);
    EXPECT_EQ(config.productName, QStringLiteral("Pelorn"));
    EXPECT_EQ(config.productId, 30);
    EXPECT_EQ(config.productUpdateKey, QStringLiteral("pelorn"));
    EXPECT_EQ(config.registryKeyName, QStringLiteral("Pelorn"));
    EXPECT_EQ(config.defaultFolderName, QStringLiteral("Pelorn"));
    EXPECT_TRUE(config.repositoryDir.endsWith(QStringLiteral("/Tevra Pelorn/swupdate")));
    EXPECT_TRUE(QFileInfo(config.repositoryDir).isDir());
    EXPECT_GT(Models.Count(), 20);
    // The title is the window's own until texts are applied; the library's product name reaches it
    // only with them, as the start-up rows' title shows.
    EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("Kestor Configurator")) << "no texts applied yet";
    EXPECT_EQ(mainForm->size(), QSize(890, 640));
}

// Preferences come through Preferences.h; the start-up adds the forced firmware upgrade of the device set.
TEST_F(PelornStartupTest, ForcedFirmwareUpgradeReachesTheDeviceSet)
{
    // The user value is written before each fresh start-up, and 0 comes after 1. This shows the
    // device set's flag follows the value read, and is not left on from the run before.
    for (const int value : {1, 0}) {
        SetUserValue(QStringLiteral("ForceFwUpgrade"), value);
        ResetGlobals();
        ShowMainWindow();
        EXPECT_EQ(Devices.ForceFwUpgrade.load(), value != 0);
        mainForm.reset();
    }
}

// Other programs' notices about Pelorn ask its update thread for a local rescan; nothing else does.
TEST_F(PelornStartupTest, NoticesAboutPelornFromAnotherProgramAskForALocalRescan)
{
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    // The receiver is made by the start timer even under -noswupgrade, which only keeps the update
    // thread from starting.
    EXPECT_EQ(mainForm->UpdateReceiver(), nullptr) << "nobody listens before the start timer";
    RunStartTimer();
    ASSERT_NE(mainForm->UpdateReceiver(), nullptr);
    const QString endpoint = mainForm->UpdateReceiver()->EndpointPath();
    struct Case {
        const char* what;
        int32_t product, sender, state;
        int size;
        bool rescan;
    };
    // The full record length; the last row cuts one byte off and must be ignored.
    const int size = TSoftwareUpdaterThread::TUpdateNotification::kSize;
    // A rescan follows only when the notice is about product 30 (Pelorn's own id), comes from
    // another sender, carries installer-ready or no-installer, and is full length. Its own notice,
    // another product, a checking state or a short record leave the thread untouched.
    const Case cases[] = {
        {"installer ready, from another program", 30, 40, usInstallerReady, size, true},
        {"no newer installer, from another program", 30, 10, usNoInstaller, size, true},
        {"its own notice", 30, 30, usInstallerReady, size, false},
        {"about another product", 20, 40, usInstallerReady, size, false},
        {"checking", 30, 40, usChecking, size, false},
        {"a short record", 30, 40, usInstallerReady, size - 1, false},
    };
    for (const Case& c : cases) {
        // Each row starts from no request with targets 3 and an idle state. A rescan request
        // replaces them with targets 0 and the checking state, as the expectations below show.
        Updater().Request(uaNone, 3);
        Updater().SetState(usIdle);
        TSoftwareUpdaterThread::TUpdateNotification record;
        record.productId = c.product;
        record.senderProductId = c.sender;
        record.state = c.state;
        const QByteArray bytes = record.ToBytes().left(c.size);
        // The record is sent from another thread, so this one stays free to take it in while
        // waitFor polls for the send to return.
        auto answer = std::async(std::launch::async, [&] { return platform::sendWindowRecord(endpoint, 1, bytes); });
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        answer.get();
        EXPECT_EQ(Updater().PendingAction(), c.rescan ? uaLocalRescan : uaNone) << c.what;
        EXPECT_EQ(Updater().NotificationTargets(), c.rescan ? 0 : 3) << c.what;
        EXPECT_EQ(Updater().State(), c.rescan ? usChecking : usIdle) << c.what;
    }
}

// The header icon follows the thread's state: 4 shows it, 0-2 hide it, checking and downloading decide nothing;
// the message goes out only on a change, and another wParam leaves the icon alone.
TEST_F(PelornStartupTest, HeaderIconMessageOnlyOnAChange)
{
    ShowMainWindow({QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    mainForm->TopIconsTimerTimer(); // no thread yet: nothing
    RunStartTimer();
    QList<intptr_t> sent;
    // The spy records the lParam of every icon message reaching the menu and returns false, so the
    // message still reaches the menu and the icon changes.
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
    // Trace: checking and a downloading state send nothing and leave the icon hidden. The first
    // installer-ready sends 1, and a repeat sends nothing. Checking keeps it shown. Idle sends 0,
    // and no-installer and a data error send nothing more because it is already hidden.
    // Installer-ready then sends 1 again.
    const struct {
        int32_t state;
        QList<intptr_t> sent;
        bool iconShown;
    } ticks[] = {
        {usChecking, {}, false},           {usDownloading + 40, {}, false},  {usInstallerReady, {1}, true},
        {usInstallerReady, {1}, true},     {usChecking, {1}, true},          {usIdle, {1, 0}, false},
        {usNoInstaller, {1, 0}, false},    {usProductDataError, {1, 0}, false}, {usInstallerReady, {1, 0, 1}, true},
    };
    for (const auto& tick : ticks) {
        Updater().SetState(tick.state);
        mainForm->TopIconsTimerTimer();
        EXPECT_EQ(sent, tick.sent) << tick.state;
        EXPECT_EQ(menu->SoftwareUpdateIconPanel->isVisibleTo(menu), tick.iconShown) << tick.state;
        EXPECT_EQ(settings->SoftwareUpdateIconPanel->isVisibleTo(settings), tick.iconShown) << tick.state;
    }
    // The spy is removed before the direct messages, which would otherwise be recorded too.
    menu->removeEventFilter(&spy);
    // The last tick left the icon shown; a hide (lParam 0) with wParam 0 or 2 leaves it shown.
    for (const intptr_t wParam : {0, 2}) {
        SendToAllForms(kTopIconsMessage, wParam, 0);
        EXPECT_TRUE(menu->SoftwareUpdateIconPanel->isVisibleTo(menu)) << wParam;
    }
}

} // namespace
