/*
 * Drives Skarvo's main window end to end over a temporary profile. Each test builds a text handler
 * over the lang folder, then the form with its resource library and an update-thread callback,
 * then calls FormCreate. Progress is followed through the update thread's pending action, and
 * outcomes are read from several places: balloons kept by a recording tray icon, menu actions
 * found by object name, values in the user's settings store, and the arguments file left behind by
 * a shell-script installer. Other programs are played by window-record receivers listening under
 * another caption. Notices arrive either through the platform channel (SendFrom) or are handed
 * straight to WMCopyData. Item and SendFrom need the form, so Create comes first.
 */
#include "tests/skarvo/SkarvoFixture.h"

#include "platform/WindowChannel.h"
#include "shared/UiTextHandler.h"
#include "skarvo/app/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <future>

using namespace skarvo;

namespace {

using Record = TSoftwareUpdaterThread::TUpdateNotification;
using testsupport::waitFor;

// The tray icon as the user would see it: visibility, hint and every balloon shown.
class RecordingTrayIcon final : public TTrayIcon {
public:
    // One call to ShowBalloon as the form made it; balloons keeps them in call order, so an index
    // is the order of showing.
    struct Balloon {
        QString title;
        QString text;
        TBalloonFlags flags;
    };

    void SetIcon(const QIcon&) override {}
    void SetVisible(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void SetHint(const QString& hint) override { m_hint = hint; }
    QString Hint() const override { return m_hint; }
    // The menu is kept public so a test can check that the form handed its own PopupMenu to the
    // tray.
    void SetPopupMenu(QMenu* menu) override { this->menu = menu; }
    void ShowBalloon(const QString& title, const QString& text, TBalloonFlags flags) override
    {
        balloons.push_back({title, text, flags});
    }
    // Plays the user clicking the last balloon by emitting the signal the form reacts to.
    void ClickBalloon() { Q_EMIT BalloonClicked(); }

    std::vector<Balloon> balloons;
    QMenu* menu = nullptr;

private:
    bool m_visible = false;
    QString m_hint;
};

// Skarvo's main window over a temporary profile, its own update thread and a recording tray icon.
class MainFormTest : public SkarvoFixture {
protected:
    // The lang folder must exist before a text handler is built over it; it stays empty unless a
    // test writes a language file into it.
    MainFormTest() { QDir().mkpath(tmpPath(QStringLiteral("lang"))); }

    // An empty argument selects the real resource library. The callback counts how often the form
    // asks for the update thread, so a test can prove it was never asked. The order is text
    // handler, then form, then FormCreate.
    void Create(const QString& library = QString())
    {
        texts = std::make_unique<TUiTextHandler>(tmpPath(QStringLiteral("lang")), QStringLiteral("skarvo"));
        form = std::make_unique<TMainForm>(
            *texts, tray,
            TMainForm::TOptions {library.isEmpty() ? SkarvoLibrary() : library, [this] {
                                     ++threadsAsked;
                                     return thread.get();
                                 }});
        form->FormCreate();
    }

    // findChild gives null when no action has that object name.
    QAction* Item(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }

    // The user's values of Skarvo as stored.
    QSettings UserValues() const
    {
        // A new QSettings over the user-scope INI store on each call. Tests use it to seed values
        // before Create or LoadPreferences, and to read back what the form saved.
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Software/Tevra"),
                         QStringLiteral("Skarvo"));
    }

    // A cycle asked for by action has run to its end, its notices handled.
    bool WaitForCycle() { return waitFor([&] { return thread->PendingAction() == uaNone; }, std::chrono::seconds(30)); }

    // An installer whose start leaves its arguments in a file.
    QString AddRecordingInstaller(const QString& product, const QString& key, const QString& marker)
    {
        // The script writes every argument followed by '|' into a .tmp file, then moves it onto
        // the marker name. The marker therefore appears only once it is complete, and a test
        // polling QFile::exists never reads half a file. A single "/upgrade" argument leaves
        // "/upgrade|".
        const QByteArray script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(marker) + ".tmp'\nmv '"
            + QFile::encodeName(marker) + ".tmp' '" + QFile::encodeName(marker) + "'\nexit 0\n";
        return AddReadyInstaller(product, key, QStringLiteral("1.2.0.0"), script);
    }

    // The send runs on its own thread with the endpoint path captured first. This thread waits
    // until the future is ready. The value the form's handler returned comes back as the optional.
    std::optional<qint32> SendFrom(const Record& record)
    {
        auto sent = std::async(std::launch::async, [&, path = form->EndpointPath()] {
            return platform::sendWindowRecord(path, 1, record.ToBytes());
        });
        EXPECT_TRUE(waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return sent.get();
    }

    // Members are destroyed in reverse order, so the form goes first, before the tray icon, the
    // texts and the thread it was given.
    std::unique_ptr<TSkarvoUpdaterThread> thread = std::make_unique<TSkarvoUpdaterThread>();
    std::unique_ptr<TUiTextHandler> texts;
    RecordingTrayIcon tray;
    std::unique_ptr<TMainForm> form;
    int threadsAsked = 0;
};

// The resource library is looked for in a folder that does not exist. The form must ask to quit
// without ever asking for the thread, and without showing the tray, the window, an endpoint or a
// modal box.
TEST_F(MainFormTest, WithoutItsResourceLibraryTheAgentEndsSilently)
{
    texts = std::make_unique<TUiTextHandler>(tmpPath(QStringLiteral("lang")), QStringLiteral("skarvo"));
    form = std::make_unique<TMainForm>(*texts, tray,
                                       TMainForm::TOptions {tmpPath(QStringLiteral("none/SkarvoR.rcc")), [this] {
                                                                ++threadsAsked;
                                                                return thread.get();
                                                            }});
    int quit = 0;
    // The count is polled rather than read right after FormCreate, and it must be exactly 1.
    QObject::connect(form.get(), &TMainForm::QuitRequested, form.get(), [&quit] { ++quit; });
    form->FormCreate();
    ASSERT_TRUE(waitFor([&] { return quit == 1; }));
    EXPECT_EQ(threadsAsked, 0);
    EXPECT_FALSE(thread->started());
    EXPECT_FALSE(tray.Visible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->EndpointPath().isEmpty());
    EXPECT_TRUE(platform::listWindows(QStringLiteral("TMainForm")).empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// 5 matches no menu choice. The stored number is kept in UpdateCheckPeriod, the every-day item
// stays marked, and the thread is given period 0.
TEST_F(MainFormTest, UnknownPeriodKeepsEveryDayMarkedAndTurnsPeriodicChecksOff)
{
    {
        QSettings user = UserValues();
        user.setValue(QStringLiteral("UpdateCheckPeriod"), 5);
    }
    Create();
    EXPECT_TRUE(Item("Check1DayMenuItem")->isChecked());
    EXPECT_EQ(form->UpdateCheckPeriod, 5);
    EXPECT_EQ(thread->CheckPeriod(), 0);
    EXPECT_TRUE(thread->started());
    EXPECT_TRUE(tray.Visible());
    // The tray's menu is the form's own PopupMenu.
    EXPECT_EQ(tray.menu, form->PopupMenu);

    // No language file: the built-in texts stay, and the window listens under its built-in caption.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tevra Software updater agent"));
    EXPECT_EQ(tray.Hint(), QStringLiteral("Tevra Software updater agent"));
    const std::pair<const char*, const char*> captions[] = {
        {"CheckPeriodMenuItem", "Check for updates"}, {"Check1DayMenuItem", "every day"},
        {"Check1WeekMenuItem", "once a week"},        {"Check1MonthMenuItem", "once a month"},
        {"CheckNeverMenuItem", "never"},              {"CheckNowMenuItem", "Check now"},
        {"ExitMenuItem", "Exit"},
    };
    // Every item, the submenu's own title included, must keep its built-in English caption.
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(Item(name)->text(), QString::fromLatin1(caption)) << name;
    const auto windows = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, QStringLiteral("Tevra Software updater agent"));
    EXPECT_FALSE(form->isVisible());
}

// Once the main loop is over the window takes no notices: the update thread that the main thread then waits for
// finds nobody to notify rather than wait for it.
TEST_F(MainFormTest, TheEndOfTheMainLoopClosesTheWindowToNotices)
{
    Create();
    ASSERT_EQ(platform::listWindows(QStringLiteral("TMainForm")).size(), 1u);
    // The queued exit makes exec return at once. After the loop, no TMainForm window is listed any
    // more, and the endpoint path is empty.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(platform::listWindows(QStringLiteral("TMainForm")).empty());
    EXPECT_TRUE(form->EndpointPath().isEmpty());
}

TEST_F(MainFormTest, LanguageOfTheUserNamesTheMenuAndTheCaption)
{
    // The de_DE locale selects skarvo.DEU.lng. The file gives only CheckNow and Exit, so the other
    // items keep their English defaults while the caption becomes "Tevra - Skarvo".
    testsupport::ScopedLocale locale("de_DE");
    WriteFile(tmpPath(QStringLiteral("lang/skarvo.DEU.lng")),
              "[Identification]\nLanguageId=1031\nLanguageName=Deutsch\n[PopupMenu]\nCheckNow=Jetzt suchen\n"
              "Exit=Beenden\n");
    Create();
    EXPECT_EQ(Item("CheckNowMenuItem")->text(), QStringLiteral("Jetzt suchen"));
    EXPECT_EQ(Item("ExitMenuItem")->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(Item("Check1WeekMenuItem")->text(), QStringLiteral("once a week"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tevra - Skarvo"));
    EXPECT_EQ(tray.Hint(), QStringLiteral("Tevra - Skarvo"));
    const auto windows = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, QStringLiteral("Tevra - Skarvo"));
}

TEST_F(MainFormTest, CycleOverTwoProductsOffersTheirInstallers)
{
    InstallProduct(QStringLiteral("Alpha"), QStringLiteral("AlphaKey"), "Alpha;11;alpha");
    InstallProduct(QStringLiteral("Beta"), QStringLiteral("BetaKey"), "Beta;12;beta");
    const QString marker = tmpPath(QStringLiteral("args"));
    AddRecordingInstaller(QStringLiteral("Alpha"), QStringLiteral("alpha"), marker);
    AddRecordingInstaller(QStringLiteral("Beta"), QStringLiteral("beta"), marker);
    std::vector<Record> other;
    QObject owner;
    // A receiver of the same window class under the caption "Tevra - Tolvane" plays another
    // program. It decodes each record and answers 0, and it is deleted with owner at the end of
    // the test.
    auto* tolvane = new platform::WindowRecordReceiver(
        QStringLiteral("TMainForm"), 1, Record::kSize,
        [&](const QByteArray& bytes) {
            other.push_back(*Record::FromBytes(bytes));
            return 0;
        },
        &owner);
    ASSERT_TRUE(tolvane->listen(QStringLiteral("Tevra - Tolvane")));

    Create();
    // The first cycle runs at the first tick, whatever the period.
    ASSERT_TRUE(waitFor([&] { return tray.balloons.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForCycle());
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0].ProductName(), QStringLiteral("Alpha"));
    EXPECT_EQ(other[1].ProductName(), QStringLiteral("Beta"));

    QAction* alphaItem = Item("InstallMenuItem0");
    QAction* betaItem = Item("InstallMenuItem1");
    const QList<QAction*> items = form->PopupMenu->actions();
    // The install items sit right after SeparatorMenuItem1, in product order: Alpha at index 0,
    // Beta at index 1.
    ASSERT_EQ(items.indexOf(alphaItem), items.indexOf(form->SeparatorMenuItem1) + 1);
    ASSERT_EQ(items.indexOf(betaItem), items.indexOf(form->SeparatorMenuItem1) + 2);
    EXPECT_TRUE(alphaItem->isVisible());
    EXPECT_EQ(alphaItem->text(), QStringLiteral("Install Alpha 1.02.00..."));
    EXPECT_TRUE(betaItem->isVisible());
    EXPECT_TRUE(form->SeparatorMenuItem1->isVisible());
    EXPECT_EQ(tray.balloons[0].title, QStringLiteral("Alpha"));
    EXPECT_EQ(tray.balloons[1].title, QStringLiteral("Beta"));
    EXPECT_EQ(tray.balloons[1].text,
              QStringLiteral("Version 1.02.00 is available and ready to be installed.\nClick to continue."));
    EXPECT_EQ(tray.balloons[1].flags, TTrayIcon::bfInfo);
    // The tray's Tag holds 1, Beta's index, because Beta's balloon was the last shown; the balloon
    // click below installs that product.
    EXPECT_EQ(tray.Tag, 1);
    // Each product's noted version is kept under "Notified versions". These notes keep the later
    // rescan from showing the balloons again.
    EXPECT_EQ(UserValues().value(QStringLiteral("Notified versions/Alpha")).toString(), QStringLiteral("1.02.00.00-1"));
    EXPECT_EQ(UserValues().value(QStringLiteral("Notified versions/Beta")).toString(), QStringLiteral("1.02.00.00-1"));

    // A click on the balloon installs the last one's product; an install item its own; "/upgrade" alone.
    tray.ClickBalloon();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_EQ(ReadFile(marker), QByteArray("/upgrade|"));
    // The click makes only Beta's installer executable. Alpha's stays as it was until its own menu
    // item is triggered.
    EXPECT_TRUE(QFileInfo(AppData(QStringLiteral("Tevra Beta/swupdate/setup-beta.exe"))).isExecutable());
    EXPECT_FALSE(QFileInfo(AppData(QStringLiteral("Tevra Alpha/swupdate/setup-alpha.exe"))).isExecutable());
    QFile::remove(marker);
    alphaItem->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_EQ(ReadFile(marker), QByteArray("/upgrade|"));
    EXPECT_TRUE(QFileInfo(AppData(QStringLiteral("Tevra Alpha/swupdate/setup-alpha.exe"))).isExecutable());

    // Another program's notice: a local rescan that tells Skarvo alone; the versions were noted, so no balloon.
    const std::size_t requests = m_peer.requests().size();
    // From here on the other program must receive nothing and the server peer must see no new
    // request.
    other.clear();
    Record fromTolvane;
    fromTolvane.SetProductName(QStringLiteral("Tolvane"));
    fromTolvane.productId = 10;
    fromTolvane.senderProductId = 10;
    fromTolvane.state = usNoInstaller;
    // The form answers 0 and turns another program's notice into a pending local rescan with a
    // single notification target.
    EXPECT_EQ(SendFrom(fromTolvane), std::optional<qint32>(0));
    EXPECT_EQ(thread->PendingAction(), uaLocalRescan);
    EXPECT_EQ(thread->NotificationTargets(), 1);
    ASSERT_TRUE(WaitForCycle());
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(m_peer.requests().size(), requests);
    EXPECT_EQ(tray.balloons.size(), 2u);

    // "Check now" shows the balloons again and tells the other programs too.
    Item("CheckNowMenuItem")->trigger();
    EXPECT_EQ(thread->PendingAction(), uaUserCheck);
    // "Check now" queues a user check for 3 targets. Its cycle makes two server requests, one per
    // product, sends the other program two records, and shows both balloons again even though the
    // versions were noted.
    EXPECT_EQ(thread->NotificationTargets(), 3);
    ASSERT_TRUE(WaitForCycle());
    EXPECT_EQ(tray.balloons.size(), 4u);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_EQ(m_peer.requests().size(), requests + 2);
}

TEST_F(MainFormTest, RescanWithoutInstallersHidesEveryInstallItemWithoutABalloon)
{
    InstallProduct(QStringLiteral("Alpha"), QStringLiteral("AlphaKey"), "Alpha;11;alpha");
    const QString installer = AddReadyInstaller(QStringLiteral("Alpha"), QStringLiteral("alpha"),
                                                QStringLiteral("1.2.0.0"));
    Create();
    ASSERT_TRUE(waitFor([&] { return tray.balloons.size() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForCycle());
    ASSERT_TRUE(Item("InstallMenuItem0")->isVisible());

    std::vector<Record> own;
    // The spy is owned by the form, so it is deleted with it.
    auto* spy = new platform::WindowRecordReceiver(
        QStringLiteral("TMainForm"), 1, Record::kSize,
        [&](const QByteArray& bytes) {
            own.push_back(*Record::FromBytes(bytes));
            return 0;
        },
        form.get());
    ASSERT_TRUE(spy->listen(QStringLiteral("Tevra - Tolvane")));
    // With the installer file gone, the rescan finds nothing ready: the state becomes
    // usNoInstaller and the check result 0.
    QFile::remove(installer);
    // The second argument 1 matches the single notification target a local rescan had above.
    thread->Request(uaLocalRescan, 1);
    ASSERT_TRUE(WaitForCycle());
    EXPECT_TRUE(own.empty()) << "a rescan tells Skarvo alone";
    EXPECT_EQ(thread->State(), usNoInstaller);
    EXPECT_EQ(thread->CheckResult(), 0);
    EXPECT_FALSE(Item("InstallMenuItem0")->isVisible());
    EXPECT_FALSE(form->SeparatorMenuItem1->isVisible());
    EXPECT_EQ(tray.balloons.size(), 1u);
}

// Notices are given straight to WMCopyData. Only named managed products in the installer-ready
// state may show an item; summaries speak only for checks the user asked for.
TEST_F(MainFormTest, OwnNoticesDriveItemsAndBalloons)
{
    InstallProduct(QStringLiteral("Alpha"), QStringLiteral("AlphaKey"), "Alpha;11;alpha");
    // A 404 for every update check means the first cycle finds no installer; the period is set to
    // 0 before the form starts the thread.
    m_peer.setReplies("update/check", {peers::HttpReply::withStatus(404, "Not Found")});
    thread->SetCheckPeriod(0);
    Create();
    ASSERT_TRUE(WaitForCycle()); // no installer: the summary of the first cycle, which shows nothing

    // An empty product name marks a summary, with productId -1. A named product gets 11, and the
    // sender defaults to 40.
    const auto notice = [](const char* product, std::int32_t state, std::int32_t action, std::int32_t sender = 40) {
        Record record;
        record.SetProductName(QString::fromLatin1(product));
        record.productId = product[0] ? 11 : -1;
        record.senderProductId = sender;
        record.state = state;
        record.action = action;
        return record;
    };
    struct Case {
        const char* what;
        Record record;
        bool alphaVisible;
        std::vector<std::pair<QString, TTrayIcon::TBalloonFlags>> balloons;
    };
    // Up to date gives an info balloon. usIdle after a user check means the server was unreachable
    // and gives an error balloon. A periodic summary, an unmanaged product and a product still
    // checking show nothing.
    const Case cases[] = {
        {"summary of a periodic check", notice("", usNoInstaller, uaFullCheck), false, {}},
        {"summary of a check asked for, up to date", notice("", usNoInstaller, uaUserCheck), false,
         {{QStringLiteral("No newer version found"), TTrayIcon::bfInfo}}},
        {"summary of a check asked for, server unreachable", notice("", usIdle, uaUserCheck), false,
         {{QStringLiteral("No newer versions are available"), TTrayIcon::bfError}}},
        {"a product that is not managed", notice("Tolvane", usInstallerReady, uaUserCheck), false, {}},
        {"a product in another state", notice("alpha", usChecking, uaUserCheck), false, {}},
    };
    for (const Case& c : cases) {
        tray.balloons.clear();
        // Each case resets the balloons first, and the handler must answer 0 whatever the record
        // holds.
        EXPECT_EQ(form->WMCopyData(c.record.ToBytes()), 0) << c.what;
        EXPECT_EQ(Item("InstallMenuItem0")->isVisible(), c.alphaVisible) << c.what;
        EXPECT_EQ(form->SeparatorMenuItem1->isVisible(), c.alphaVisible) << c.what;
        ASSERT_EQ(tray.balloons.size(), c.balloons.size()) << c.what;
        for (std::size_t i = 0; i < c.balloons.size(); ++i) {
            EXPECT_EQ(tray.balloons[i].title, c.balloons[i].first) << c.what;
            EXPECT_EQ(tray.balloons[i].flags, c.balloons[i].second) << c.what;
        }
    }
    EXPECT_EQ(thread->PendingAction(), uaNone);
    // A record of another size never reaches the handler's logic.
    EXPECT_EQ(form->WMCopyData(notice("", usNoInstaller, uaUserCheck).ToBytes().left(539)), 0);

    // A click on a summary balloon installs the tray icon's product only when it has an installer ready.
    const QString marker = tmpPath(QStringLiteral("args"));
    // At the first click no installer is ready, so nothing runs. Then a recording installer is
    // added, and a local rescan makes Alpha's item visible, so the second click runs it with
    // "/upgrade".
    tray.ClickBalloon();
    AddRecordingInstaller(QStringLiteral("Alpha"), QStringLiteral("alpha"), marker);
    thread->Request(uaLocalRescan, 1);
    ASSERT_TRUE(WaitForCycle());
    EXPECT_FALSE(QFile::exists(marker)) << "nothing was ready at the first click";
    ASSERT_TRUE(Item("InstallMenuItem0")->isVisible());
    tray.ClickBalloon();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }));
    EXPECT_EQ(ReadFile(marker), QByteArray("/upgrade|"));
}

// The store keeps the choice (3 for once a month) while the thread is given 30.
TEST_F(MainFormTest, PeriodChoiceIsSavedOrLeftAsItWas)
{
    Create();
    Item("Check1MonthMenuItem")->trigger();
    EXPECT_TRUE(Item("Check1MonthMenuItem")->isChecked());
    EXPECT_EQ(thread->CheckPeriod(), 30);
    EXPECT_EQ(UserValues().value(QStringLiteral("UpdateCheckPeriod")).toInt(), 3);

    // A user store that cannot be written: the period in force and its mark stay.
    ASSERT_TRUE(QDir(tmpPath(QStringLiteral("user/Software"))).removeRecursively());
    WriteFile(tmpPath(QStringLiteral("user/Software")), "blocks the store");
    Item("CheckNeverMenuItem")->trigger();
    EXPECT_TRUE(Item("Check1MonthMenuItem")->isChecked());
    EXPECT_FALSE(Item("CheckNeverMenuItem")->isChecked());
    EXPECT_EQ(form->UpdateCheckPeriod, 3);
    EXPECT_EQ(thread->CheckPeriod(), 30);
}

TEST_F(MainFormTest, PreferencesKeepTheLastCheckAsLocalIsoTime)
{
    // 14:37:05.120 UTC gives 16:37 in Rome (+02:00 in May) and 12:07 in St John's (-02:30), each
    // with milliseconds kept.
    const QDateTime utc(QDate(2022, 5, 17), QTime(14, 37, 5, 120), Qt::UTC);
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "2022-05-17T14:37:05.120Z"},
        {"Europe/Rome", "2022-05-17T16:37:05.120+02:00"},
        {"America/St_Johns", "2022-05-17T12:07:05.120-02:30"},
    };
    for (const auto& [zone, text] : zones) {
        testsupport::ScopedTimeZone local(zone);
        EXPECT_EQ(LocalIsoText(utc), QString::fromLatin1(text)) << zone;
        // Parsing each text back with its offset must give the same instant.
        EXPECT_EQ(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs), utc) << zone;
    }

    Create();
    EXPECT_FALSE(form->LastUpdateCheck.isValid());
    // Closing saves the preferences; with no check ever made, no LastUpdateCheck value is written
    // at all.
    form->close();
    EXPECT_EQ(UserValues().value(QStringLiteral("LastUpdateCheck")), QVariant()) << "never checked: no value";

    // A date that is not ISO 8601 ends the reading: what came before it stays, what follows is not read.
    {
        QSettings user = UserValues();
        user.setValue(QStringLiteral("UpdateCheckPeriod"), 2);
        user.setValue(QStringLiteral("LastUpdateCheck"), QStringLiteral("17/05/2022"));
        user.setValue(QStringLiteral("Notified versions/Alpha"), QStringLiteral("1.02.00.00-1"));
    }
    // LoadPreferences still returns true. The period read before the bad date is kept, and the
    // notified versions after it stay empty.
    ASSERT_TRUE(form->LoadPreferences());
    EXPECT_EQ(form->UpdateCheckPeriod, 2);
    EXPECT_FALSE(form->LastUpdateCheck.isValid());
    EXPECT_TRUE(form->NotifiedVersions.empty());

    // A valid ISO text with an offset loads as the same instant as utc, and reading now goes on to
    // the notified versions.
    UserValues().setValue(QStringLiteral("LastUpdateCheck"), QStringLiteral("2022-05-17T16:37:05.120+02:00"));
    ASSERT_TRUE(form->LoadPreferences());
    EXPECT_EQ(form->LastUpdateCheck, utc);
    ASSERT_EQ(form->NotifiedVersions.size(), 1u);
    EXPECT_EQ(form->NotifiedVersions[0], std::make_pair(QStringLiteral("Alpha"), QStringLiteral("1.02.00.00-1")));
}

} // namespace
