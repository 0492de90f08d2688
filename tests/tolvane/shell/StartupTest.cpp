#include "ShellFixture.h"

#include "shared/ui/Controls.h"

#include "shared/SwUpdatr.h"
#include "shared/ui/Splash.h"
#include "tolvane/recording/Download.h"

#include "platform/Thread.h"
#include "platform/WindowChannel.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

class StartupTest : public ShellFixture {
protected:
    void SetMachineValue(const char* name, const QString& value)
    {
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/TestCo"),
                          QStringLiteral("Tolvane"));
        machine.setValue(QString::fromLatin1(name), value);
        machine.sync();
    }
    QString DefaultWorkDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvane");
    }
};

// Counts how often a window was shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// The test binary has no resource library beside it: the start-up fails at its first step.
TEST_F(StartupTest, WithoutResourceLibraryTheLoginPageThenTheErrorThenExitCodeOne)
{
    CreateForms({QStringLiteral("-nosplash")});
    TSplashForm splash([this] { return app->Config.productName; });
    ShowCounter splashShows;
    splash.installEventFilter(&splashShows);
    mainForm->SetForms(&splash, menu, login, logout, nullptr);

    QString error;
    ui::PageFrame* pageUnderError = nullptr;
    OnNextPopup(mainForm.get(), [&](QDialog& popup) {
        error = PopupText(popup);
        pageUnderError = mainForm->currentPage;
        PressPopupButton(popup, "buttonOk");
    });
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&] { loop.exit(99); });
    QObject::connect(mainForm.get(), &TMainForm::QuitRequested, &loop, &QEventLoop::exit);
    mainForm->show();
    EXPECT_EQ(mainForm->currentPage, login);
    EXPECT_EQ(loop.exec(), 1);

    EXPECT_EQ(error, QStringLiteral("An error occured reading Resource DLL.\nPlease retry or reinstall the software"));
    EXPECT_EQ(pageUnderError, login);
    EXPECT_EQ(splashShows.shows, 0);
    EXPECT_EQ(app->SystemDb, nullptr);
    EXPECT_EQ(app->RecorderThread, nullptr);
    EXPECT_EQ(mainForm->Updater(), nullptr);
    EXPECT_TRUE(app->CmdLineSwitches.nosplash);
    QDirIterator files(path(""), {QStringLiteral("*.db")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

TEST_F(StartupTest, WorkFolderFromTheMachineValueOrTheDefaultOne)
{
    CreateForms();
    QDir().mkpath(path("data dir"));
    SetMachineValue("DataDir", path("data dir"));
    SetMachineValue("AllowInternal", QStringLiteral("1"));
    ASSERT_TRUE(mainForm->InitWorkDirectory());
    EXPECT_EQ(app->Config.workDir, path("data dir"));
    EXPECT_EQ(app->Config.channelFlags, 2u);

    SetMachineValue("DataDir", path("missing"));
    SetMachineValue("AllowPreRelease", QStringLiteral("7"));
    ASSERT_TRUE(mainForm->InitWorkDirectory());
    EXPECT_EQ(app->Config.workDir, DefaultWorkDir());
    EXPECT_TRUE(QFileInfo(DefaultWorkDir()).isDir());
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
    EXPECT_EQ(app->Config.channelFlags, 3u);
}

TEST_F(StartupTest, AWorkFolderThatCannotBeMadeEndsTheStart)
{
    CreateForms();
    QDir().mkpath(QFileInfo(DefaultWorkDir()).path());
    QFile blocker(DefaultWorkDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(mainForm->InitWorkDirectory());
    EXPECT_EQ(mainForm->startupError, QStringLiteral("Unable to access work dir.\nProgram will be terminated."));
}

// The start timer creates the recorder and the update thread in every case and starts them as the switches say;
// the main window stops what was started when it goes.
TEST_F(StartupTest, StartTimerHonoursTheSwitchesAndShutdownStopsTheThreads)
{
    CreateForms({QStringLiteral("-norecord"), QStringLiteral("-noswupgrade"), QStringLiteral("-nodownload")});
    OpenDatabase();
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    ASSERT_NE(app->RecorderThread, nullptr);
    EXPECT_FALSE(app->RecorderThread->started());
    ASSERT_NE(app->DownloaderThread, nullptr);
    EXPECT_FALSE(app->DownloaderThread->started());
    ASSERT_NE(mainForm->Updater(), nullptr);
    EXPECT_FALSE(mainForm->Updater()->started());
    EXPECT_EQ(mainForm->windowTitle(), QStringLiteral("TestCo - Tolvane"));
    EXPECT_FALSE(mainForm->UpdateReceiver()->EndpointPath().isEmpty());
    mainForm.reset();
    EXPECT_EQ(app->RecorderThread, nullptr);
    EXPECT_EQ(app->DownloaderThread, nullptr);
    EXPECT_EQ(app->SystemDb, nullptr);
}

// The gateways' communication threads end with the others when the main window goes, before the records and the
// window's pages they could reach: nothing of the program runs on after it.
TEST_F(StartupTest, TheMainWindowsEndStopsTheGatewaysThreadsWithTheOthers)
{
    CreateForms();
    OpenDatabase();
    TGateway* gateway = Plant().Gateway(QStringLiteral("gw"));
    Plant().Device(gateway, QStringLiteral("meter"), TPlant::kMeterModel, 1);
    gateway->StartCommunication(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return Plant().Modbus(gateway).requestCount() > 0; }));
    ASSERT_GE(platform::Thread::runningCount(), 1);

    mainForm.reset();
    EXPECT_EQ(platform::Thread::runningCount(), 0);
    EXPECT_EQ(app->Gateways.Count(), 1) << "the gateways stay until the records go";
}

// The main window's end tells every thread to end before it waits for the first: the update thread, the recorder,
// the history download with the download it runs, and every gateway's communication thread. It then waits for
// them in that order, so that their ends overlap rather than follow one another.
TEST_F(StartupTest, TheMainWindowsEndTellsEveryThreadBeforeItWaitsForAny)
{
    CreateForms({QStringLiteral("-nodownload")});
    OpenDatabase();
    TGateway* polled = Plant().Gateway(QStringLiteral("gw"));
    Plant().Device(polled, QStringLiteral("meter"), TPlant::kMeterModel, 1);
    // It keeps its own history, and its web server never answers.
    TGateway* historian = Plant().Gateway(QStringLiteral("history"));
    historian->flags = 1;
    Plant().Web(historian).setSilent(true);
    polled->StartCommunication(false);
    historian->StartCommunication(false);
    // The update thread runs without a cycle to make.
    TSoftwareUpdaterThread::GetInstance()->SetCheckPeriod(0);
    TSoftwareUpdaterThread::GetInstance()->Request(uaNone, 0);
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    app->DownloaderThread = std::make_unique<TDownloaderThread>(
        false, *app, TDownloadOptions {Plant().Web(historian).port(), 60000});
    ASSERT_TRUE(testsupport::waitFor([&] { return Plant().Web(historian).requestLines().size() == 1; }));

    std::map<const platform::Thread*, std::string> names {
        {mainForm->Updater(), "update"},          {app->RecorderThread.get(), "recorder"},
        {app->DownloaderThread.get(), "downloader"}, {app->Gateways.Get(0)->thread.get(), "gateway 1"},
        {app->Gateways.Get(1)->thread.get(), "gateway 2"}};
    for (const auto& [thread, name] : names)
        ASSERT_TRUE(thread && thread->started()) << name;
    // The words and waits of every thread in one order; the waits that count are the window's own (the downloader
    // waits for its download on its own thread meanwhile).
    using Event = platform::Thread::Event;
    struct Seen {
        std::string name;
        Event event;
        bool byWindow;
    };
    const std::thread::id windowThread = std::this_thread::get_id();
    std::mutex seenMutex;
    std::vector<Seen> seen;
    // The download is known by its address: its base's destructor tells it once more, when it is no longer one.
    std::set<const platform::Thread*> downloads;
    platform::Thread::setWatcher([&](const platform::Thread& thread, Event event) {
        std::lock_guard lock(seenMutex);
        if (dynamic_cast<const TGatewayDownloadThread*>(&thread))
            downloads.insert(&thread);
        const bool download = downloads.contains(&thread);
        const auto named = names.find(&thread);
        seen.push_back({download ? "download" : named != names.end() ? named->second : "other", event,
                        std::this_thread::get_id() == windowThread});
    });
    mainForm.reset();
    platform::Thread::setWatcher({});
    EXPECT_EQ(platform::Thread::runningCount(), 0);

    std::set<std::string> toldFirst;
    std::vector<std::string> waits;
    for (const Seen& s : seen) {
        if (s.event == Event::Terminate && waits.empty())
            toldFirst.insert(s.name);
        if (s.event == Event::Wait && s.byWindow && std::find(waits.begin(), waits.end(), s.name) == waits.end())
            waits.push_back(s.name);
    }
    EXPECT_EQ(toldFirst, (std::set<std::string> {"update", "recorder", "downloader", "download", "gateway 1",
                                                 "gateway 2"}));
    EXPECT_EQ(waits, (std::vector<std::string> {"update", "recorder", "downloader", "gateway 1", "gateway 2"}));
}

// Another program's notice about this product, in a settled state, asks the update thread for a local rescan.
TEST_F(StartupTest, UpdateNoticeFromAnotherProgramAsksForALocalRescan)
{
    app->Config.productId = 10;
    CreateForms({QStringLiteral("-norecord"), QStringLiteral("-noswupgrade"), QStringLiteral("-nodownload")});
    OpenDatabase();
    mainForm->ReadCommandLine();
    mainForm->StartTimerTimer();
    TSoftwareUpdaterThread* updater = mainForm->Updater();
    const QString endpoint = mainForm->UpdateReceiver()->EndpointPath();
    ASSERT_FALSE(endpoint.isEmpty());

    const auto send = [&](int32_t sender, int32_t state) {
        updater->Request(uaNone, 3);
        TSoftwareUpdaterThread::TUpdateNotification record;
        record.productId = 10;
        record.senderProductId = sender;
        record.state = state;
        auto answer = std::async(std::launch::async, [&] {
            return platform::sendWindowRecord(endpoint, 1, record.ToBytes());
        });
        testsupport::waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    };
    EXPECT_EQ(send(20, usInstallerReady), 0);
    EXPECT_EQ(updater->PendingAction(), uaLocalRescan);
    EXPECT_EQ(updater->NotificationTargets(), 0);
    EXPECT_EQ(updater->State(), usChecking);
    // its own notice, or one in an unsettled state, changes nothing
    for (const auto& [sender, state] : {std::pair{10, int(usInstallerReady)}, std::pair{20, int(usChecking)}}) {
        send(sender, state);
        EXPECT_EQ(updater->PendingAction(), uaNone);
        EXPECT_EQ(updater->NotificationTargets(), 3);
    }
}

// The header icons: the first tick sends the download state, later ticks only its changes.
TEST_F(StartupTest, TopIconsTimerSendsChangesOnly)
{
    CreateForms();
    SendToAllForms(kTopIconsMessage, 0, 1);
    mainForm->TopIconsTimerTimer();
    EXPECT_TRUE(menu->RemoteUpdateIconPanel->isHidden());
    SendToAllForms(kTopIconsMessage, 0, 1);
    mainForm->TopIconsTimerTimer();
    EXPECT_FALSE(menu->RemoteUpdateIconPanel->isHidden());

    RunningDownloadCount = 1;
    SendToAllForms(kTopIconsMessage, 0, 0);
    mainForm->TopIconsTimerTimer();
    RunningDownloadCount = 0;
    EXPECT_FALSE(menu->RemoteUpdateIconPanel->isHidden());
    mainForm->TopIconsTimerTimer();
    EXPECT_TRUE(menu->RemoteUpdateIconPanel->isHidden());
}

} // namespace
