/*
 * Exercises the update engine's cycle from outside. Two derived engines drive Tick and the thread
 * start: one only counts its cycles, the other queues a notice and then waits to be told to end.
 * Through them the tests check the named update lock, the check period and requested actions, the
 * notification record and whom it reaches, the link between an engine and its window, the receiver
 * that turns notices into rescans, and starting a ready installer. Calls that send to windows run
 * on another thread while this one waits in waitFor. Each engine is terminated and waited for in
 * its destructor.
 */
#include "tests/shared/SwUpdatrFixture.h"

#include "platform/NamedLock.h"
#include "platform/RuntimeDir.h"
#include "platform/WindowChannel.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Record = TSoftwareUpdaterThread::TUpdateNotification;
using testsupport::waitFor;

// Name of the lock every engine takes around a cycle. The killed-program test opens a file of this
// name in the private runtime folder, so another process holds it with an exclusive flock on that
// file.
const QString kLockName = QStringLiteral("Tevra software updating");

// An engine whose cycle only records that it ran, optionally holding the update lock a while.
class CountingUpdater : public TSoftwareUpdaterThread {
public:
    // With no counter, the cycle only records its arguments and does not sleep; the counter may be
    // shared by several engines so that overlapping cycles show up.
    explicit CountingUpdater(std::atomic<int>* inCycle = nullptr, std::chrono::milliseconds hold = {})
        : m_inCycle(inCycle)
        , m_hold(hold)
    {
    }
    ~CountingUpdater() override
    {
        // Ends the thread before the counters it writes are destroyed; without this, a running
        // cycle could touch freed members.
        terminate();
        waitFor();
    }

    // Raised only after the cycle's work, so a reader that sees it change knows the cycle has
    // returned.
    std::atomic<int> cycles {0};
    std::atomic<int> lastAction {0};
    // Targets as they stand while the cycle runs, which is how the tests see what Request or an
    // automatic check chose.
    std::atomic<int> lastTargets {0};
    std::atomic<int> maxInCycle {0};

protected:
    void RunCycle(std::int32_t action, std::vector<TUpdateNotification>&) override
    {
        lastAction = action;
        lastTargets = NotificationTargets();
        if (m_inCycle) {
            // The counter is shared between engines, so a value of 2 here means two cycles ran at
            // once despite the lock.
            const int now = ++*m_inCycle;
            maxInCycle = std::max(maxInCycle.load(), now);
            std::this_thread::sleep_for(m_hold); // a cycle that takes time, so that the other engine meets the lock
            --*m_inCycle;
        }
        ++cycles;
    }

private:
    std::atomic<int>* m_inCycle;
    std::chrono::milliseconds m_hold;
};

// An engine whose cycle ends with a notice of the update agent about this product (one that asks a window for a
// rescan), and which waits before it until it is told to end: the notices are about to go when its window ends it.
class NotifyingUpdater : public TSoftwareUpdaterThread {
public:
    ~NotifyingUpdater() override
    {
        terminate();
        waitFor();
    }

    std::atomic<bool> inCycle {false};

protected:
    void RunCycle(std::int32_t action, std::vector<TUpdateNotification>& records) override
    {
        // Product 7 with sender 99: a report about this product from someone else, the kind the
        // receiver test turns into a rescan.
        TUpdateNotification record;
        record.SetProductName(QStringLiteral("Tolvane"));
        record.productId = 7;
        record.senderProductId = 99;
        record.state = usInstallerReady;
        record.action = action;
        records.push_back(record);
        // Set only after the record is queued, so once the test sees it the notice is pending and
        // only the sleep stands before it.
        inCycle = true;
        sleepUnlessTerminated(std::chrono::hours(1));
    }
};

using UpdateCycleTest = UpdaterFixture;

// While another holder keeps the lock, a tick runs no cycle and changes nothing: the full check
// stays pending, no check time is set and not even the log file is created.
TEST_F(UpdateCycleTest, LockHeldElsewhereDefersTheCycleUntilItIsFree)
{
    CountingUpdater engine;
    engine.SetProgram(program);
    platform::NamedLock other(kLockName);
    ASSERT_EQ(other.tryLock(), platform::NamedLock::Result::Acquired);

    EXPECT_FALSE(engine.Tick());
    EXPECT_EQ(engine.cycles, 0);
    EXPECT_EQ(engine.PendingAction(), uaFullCheck);
    EXPECT_FALSE(engine.LastCheck().isValid());
    EXPECT_FALSE(QFile::exists(QDir(repo()).filePath(QStringLiteral("swupdlog.txt"))));

    other.unlock();
    EXPECT_TRUE(engine.Tick());
    EXPECT_EQ(engine.cycles, 1);
    EXPECT_EQ(engine.PendingAction(), uaNone);
    EXPECT_EQ(engine.LastCheck(), m_clock.localNow());
    // The same lock object can take the lock again, which holds only if the cycle released it on
    // its way out.
    EXPECT_EQ(other.tryLock(), platform::NamedLock::Result::Acquired) << "the cycle let go of the lock";
}

// Another process holds the lock file, then dies by SIGKILL without unlocking; the kernel drops
// its flock, so the next tick must succeed.
TEST_F(UpdateCycleTest, LockOfAKilledProgramDoesNotBlock)
{
    CountingUpdater engine;
    engine.SetProgram(program);
    // Same path the named lock uses, under the private runtime folder that the fixture points at
    // its temporary folder.
    const QByteArray path = QFile::encodeName(platform::privateRuntimeDir() + QLatin1Char('/') + kLockName);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes one byte once it holds the lock, or 0 if open or flock failed, then sleeps
    // until killed so that only its death frees the lock.
    if (child == 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
        (void)::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    // Blocks until the child has reported, so the first tick surely meets a held lock.
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(engine.Tick());

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(engine.Tick());
}

// Both engines run as threads with a 400 ms cycle. The lock must serialise them, so the shared
// counter never exceeds 1, and both still run their first full check.
TEST_F(UpdateCycleTest, TwoRunningEnginesTakeTurns)
{
    std::atomic<int> inCycle {0};
    CountingUpdater first(&inCycle, std::chrono::milliseconds(400));
    CountingUpdater second(&inCycle, std::chrono::milliseconds(400));
    for (CountingUpdater* engine : {&first, &second}) {
        engine->SetProgram(program);
        engine->SetCheckPeriod(0); // the first cycle runs all the same, and no other follows
        engine->start();
    }
    ASSERT_TRUE(waitFor([&] { return first.cycles == 1 && second.cycles == 1; }));
    EXPECT_EQ(std::max(first.maxInCycle.load(), second.maxInCycle.load()), 1);
    EXPECT_EQ(first.lastAction, uaFullCheck);
    EXPECT_EQ(second.lastAction, uaFullCheck);
}

// Default period of 1 (as the instance test shows), traced in whole days: a check at 17 May 10:00
// is due again at 18 May 10:00 and not one second earlier. A clock moved back to 17 May 09:00 also
// triggers a check. With the period 0, a month later brings no check, but a user request does,
// with its own action and targets, making four cycles.
TEST_F(UpdateCycleTest, AutomaticChecksFollowTheCheckPeriod)
{
    CountingUpdater engine;
    engine.SetProgram(program);
    m_clock.setUtcNow(QDateTime(QDate(2022, 5, 17), QTime(10, 0), Qt::UTC));
    ASSERT_TRUE(engine.Tick());

    m_clock.setUtcNow(QDateTime(QDate(2022, 5, 18), QTime(9, 59, 59), Qt::UTC));
    EXPECT_FALSE(engine.Tick());
    m_clock.setUtcNow(QDateTime(QDate(2022, 5, 18), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(engine.Tick());
    EXPECT_EQ(engine.lastAction, uaFullCheck);
    EXPECT_EQ(engine.lastTargets, 3);

    // A clock set back by a day counts as well.
    m_clock.setUtcNow(QDateTime(QDate(2022, 5, 17), QTime(9, 0), Qt::UTC));
    EXPECT_TRUE(engine.Tick());

    engine.SetCheckPeriod(0);
    m_clock.setUtcNow(QDateTime(QDate(2022, 6, 30), QTime(9, 0), Qt::UTC));
    EXPECT_FALSE(engine.Tick());
    engine.Request(uaUserCheck, 2);
    // Request alone already shows the checking state, before any tick runs.
    EXPECT_EQ(engine.State(), usChecking);
    EXPECT_TRUE(engine.Tick());
    EXPECT_EQ(engine.lastAction, uaUserCheck);
    EXPECT_EQ(engine.lastTargets, 2);
    EXPECT_EQ(engine.cycles, 4);
}

TEST_F(UpdateCycleTest, LocalRescanContactsNoServerAndNotifiesNobody)
{
    QObject owner;
    std::vector<QByteArray> received;
    auto* window = new platform::WindowRecordReceiver(QStringLiteral("TMainForm"), 1, Record::kSize,
                                                      [&](const QByteArray& r) { received.push_back(r); return 0; },
                                                      &owner);
    ASSERT_TRUE(window->listen(QStringLiteral("Tevra - Tolvane")));
    updater.SetOwnWindow(window->endpointPath());
    const QString path = AddInstaller(QStringLiteral("setup.exe"), QStringLiteral("1.18.0.0"));
    Index(QStringLiteral("setup.exe"), Md5(path));

    updater.Request(uaLocalRescan, 0);
    // Tick runs on another thread so this one stays free while it waits; a notice sent to the
    // window would therefore have arrived.
    auto cycle = std::async(std::launch::async, [&] { return updater.Tick(); });
    ASSERT_TRUE(waitFor([&] { return cycle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(cycle.get());
    EXPECT_EQ(updater.State(), usInstallerReady);
    EXPECT_EQ(updater.CheckResult(), 0);
    EXPECT_FALSE(LogText().contains(QStringLiteral("remote storage")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("sanitizing")));
    EXPECT_TRUE(received.empty());
}

// A folder named like the index cannot be read as a file. The cycle ends with a product data error
// and clears the pending action, yet Tick still reports a cycle and the lock is free again.
TEST_F(UpdateCycleTest, UnreadableIndexEndsTheCycleButNotTheThreadOrTheLock)
{
    QDir(repo()).mkdir(QStringLiteral("contents.ini"));
    updater.Request(uaLocalRescan, 0);
    EXPECT_TRUE(updater.Tick());
    EXPECT_EQ(updater.State(), usProductDataError);
    EXPECT_EQ(updater.StateText(), QStringLiteral("Unable to access local repository"));
    EXPECT_EQ(updater.PendingAction(), uaNone);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Update cycle aborted (Exception: Unable to read index file")));
    platform::NamedLock lock(kLockName);
    EXPECT_EQ(lock.tryLock(), platform::NamedLock::Result::Acquired);
}

// The process-wide instance is created on first use and returned again unchanged, not started,
// with a full check pending for targets 3, period 1 and no last check.
TEST(UpdateInstanceTest, OneThreadPerProcessCreatedWithItsInitialValues)
{
    TSoftwareUpdaterThread* thread = TSoftwareUpdaterThread::GetInstance();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(TSoftwareUpdaterThread::GetInstance(), thread);
    EXPECT_FALSE(thread->started());
    EXPECT_EQ(thread->State(), usIdle);
    EXPECT_EQ(thread->CheckResult(), 0);
    EXPECT_EQ(thread->PendingAction(), uaFullCheck);
    EXPECT_EQ(thread->NotificationTargets(), 3);
    EXPECT_EQ(thread->CheckPeriod(), 1);
    EXPECT_FALSE(thread->LastCheck().isValid());
    EXPECT_TRUE(thread->GetInstallerVersionText(QString(), 0).isEmpty());
}

// The record is 540 bytes: the product name as UTF-16LE in 520 bytes (260 units, the last always
// zero), then five little-endian 32-bit fields at 520, 524, 528, 532 and 536, holding product id,
// sender id, state, action and check result. "Tolvanè" takes 7 units plus a zero, hence 16 bytes,
// and the rest of the name field is zero. FromBytes accepts exactly 540 bytes, no fewer and no
// more.
TEST(UpdateNotificationTest, RecordLayoutIsExact)
{
    Record record;
    record.SetProductName(QStringLiteral("Tolvan\u00e8"));
    record.productId = 7;
    record.senderProductId = -2;
    record.state = usInstallerReady;
    record.action = uaUserCheck;
    record.checkResult = 1;
    const QByteArray bytes = record.ToBytes();
    ASSERT_EQ(bytes.size(), 540);
    EXPECT_EQ(bytes.left(16), QByteArray("T\0o\0l\0v\0a\0n\0\xe8\0\0\0", 16));
    EXPECT_EQ(bytes.mid(16, 504), QByteArray(504, '\0'));
    const auto at = [&](int offset) { return qFromLittleEndian<qint32>(bytes.constData() + offset); };
    EXPECT_EQ(at(520), 7);
    EXPECT_EQ(at(524), -2);
    EXPECT_EQ(at(528), 4);
    EXPECT_EQ(at(532), 2);
    EXPECT_EQ(at(536), 1);

    const auto back = Record::FromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ProductName(), QStringLiteral("Tolvan\u00e8"));
    EXPECT_EQ(back->ToBytes(), bytes);
    EXPECT_FALSE(Record::FromBytes(bytes.left(539)).has_value());
    EXPECT_FALSE(Record::FromBytes(bytes + '\0').has_value());

    // A longer name keeps 259 characters and the terminating zero.
    record.SetProductName(QString(300, QLatin1Char('n')));
    const QByteArray longName = record.ToBytes();
    EXPECT_EQ(Record::FromBytes(longName)->ProductName(), QString(259, QLatin1Char('n')));
    // Bytes 518 and 519 are the 260th unit, kept zero after 259 characters.
    EXPECT_EQ(longName.mid(518, 2), QByteArray(2, '\0'));
}

// Main windows of three programs in the private runtime folder; this engine's own is "Tevra - Tolvane".
class NotificationTest : public UpdaterFixture {
protected:
    // Three windows of class TMainForm are registered under their captions, each recording what it
    // receives along with its caption. The engine's own window is the Tolvane one.
    NotificationTest()
    {
        for (const char* caption : {"Tevra - Tolvane", "Tevra - Dravik", "Other - Tool"}) {
            const QString name = QString::fromLatin1(caption);
            auto* window = new platform::WindowRecordReceiver(
                QStringLiteral("TMainForm"), 1, Record::kSize,
                [this, name](const QByteArray& bytes) {
                    received.emplace_back(name, bytes);
                    return 0;
                },
                &m_owner);
            EXPECT_TRUE(window->listen(name));
            windows[name] = window;
        }
        updater.SetOwnWindow(windows[QStringLiteral("Tevra - Tolvane")]->endpointPath());
    }

    // Runs on another thread, as the update thread does, while this one serves the windows.
    void Notify(const Record& record, bool own, bool others)
    {
        // The call blocks until delivered, so it runs apart from this thread, which serves the
        // windows while it waits.
        auto done = std::async(std::launch::async, [&] { updater.NotifyMainForms(record, own, others); });
        ASSERT_TRUE(waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }

    // Sorted, so the comparison does not depend on the order of delivery.
    QStringList ReceivedBy() const
    {
        QStringList names;
        for (const auto& item : received)
            names << item.first;
        names.sort();
        return names;
    }

    QObject m_owner;
    std::map<QString, platform::WindowRecordReceiver*> windows;
    std::vector<std::pair<QString, QByteArray>> received;
};

// Own selects the engine's own window and others the other windows of the same company, never
// "Other - Tool" while the company is "Tevra". Each receiver gets the record byte for byte.
TEST_F(NotificationTest, TargetsPickTheOwnWindowTheOthersOrBoth)
{
    Record record;
    record.SetProductName(QStringLiteral("Tolvane"));
    record.productId = 7;
    record.senderProductId = 7;
    record.state = usInstallerReady;
    record.action = uaFullCheck;

    struct Case {
        bool own;
        bool others;
        QStringList expected;
    };
    const Case cases[] = {
        {true, false, {QStringLiteral("Tevra - Tolvane")}},
        {false, true, {QStringLiteral("Tevra - Dravik")}},
        {true, true, {QStringLiteral("Tevra - Dravik"), QStringLiteral("Tevra - Tolvane")}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        received.clear();
        Notify(record, c.own, c.others);
        EXPECT_EQ(ReceivedBy(), c.expected) << c.own << c.others;
        for (const auto& [name, bytes] : received)
            EXPECT_EQ(bytes, record.ToBytes()) << name.toStdString();
    }

    // The company name is compared with regard to case; an empty one matches every main window.
    program.companyName = QStringLiteral("tevra");
    updater.SetProgram(program);
    received.clear();
    Notify(record, true, true);
    EXPECT_TRUE(received.empty());
    program.companyName.clear();
    updater.SetProgram(program);
    Notify(record, true, true);
    EXPECT_EQ(ReceivedBy(), QStringList({QStringLiteral("Other - Tool"), QStringLiteral("Tevra - Dravik"),
                                         QStringLiteral("Tevra - Tolvane")}));
}

// Told to end while its cycle is about to notify, the thread sends nothing: neither to its own window, whose thread
// waits for it (as this one does here, serving no window meanwhile), nor to the others. A notice sent after the stop
// is the first that each window receives.
TEST_F(NotificationTest, AThreadToldToEndSendsNoNotice)
{
    // The engine's cycle has queued its notice and sleeps. After terminate and waitFor, a fresh
    // notice reaches both Tevra windows and is the only record in each, so nothing from the ended
    // cycle was delivered or left queued.
    NotifyingUpdater engine;
    engine.SetProgram(program);
    engine.SetOwnWindow(windows[QStringLiteral("Tevra - Tolvane")]->endpointPath());
    engine.start();
    ASSERT_TRUE(waitFor([&] { return engine.inCycle.load(); }));
    engine.terminate();
    engine.waitFor();

    Record after;
    after.SetProductName(QStringLiteral("after the stop"));
    Notify(after, true, true);
    EXPECT_EQ(ReceivedBy(), QStringList({QStringLiteral("Tevra - Dravik"), QStringLiteral("Tevra - Tolvane")}));
    for (const auto& [name, bytes] : received)
        EXPECT_EQ(bytes, after.ToBytes()) << name.toStdString();
}

// The window ending the thread stops receiving notices before it waits, and does not listen again.
TEST_F(UpdateCycleTest, TheWindowStopsListeningBeforeItWaitsForTheThread)
{
    // The link attaches the engine to a window and registers it as TMainForm. Terminate both ends
    // the thread and removes the window at once, while the cycle still waits. A later Listen
    // registers nothing, and Stop waits for the thread to finish.
    NotifyingUpdater engine;
    QObject window;
    TUpdaterLink link;
    link.Attach(&engine, program, TUpdateServerSettings {}, &window);
    link.Listen(QStringLiteral("Tevra - Tolvane"));
    ASSERT_EQ(platform::listWindows(QStringLiteral("TMainForm")).size(), 1u);
    link.Run();
    ASSERT_TRUE(waitFor([&] { return engine.inCycle.load(); }));

    link.Terminate();
    EXPECT_TRUE(engine.terminated());
    EXPECT_TRUE(platform::listWindows(QStringLiteral("TMainForm")).empty());
    link.Listen(QStringLiteral("Tevra - Tolvane"));
    EXPECT_TRUE(platform::listWindows(QStringLiteral("TMainForm")).empty());
    link.Stop();
    EXPECT_TRUE(engine.finished());
}

// The receiver for product 7 asks for a local rescan with targets 0 only when the record is about
// product 7, comes from a different sender and reports installer ready or no installer. Checking
// and product data error leave the request untouched.
TEST_F(UpdateCycleTest, ReceiverAsksForARescanOnlyForReportsOnItsProductFromOthers)
{
    QObject owner;
    auto* receiver = new TUpdateNotificationReceiver(&updater, 7, &owner);
    ASSERT_TRUE(receiver->Listen(QStringLiteral("Tevra - Tolvane")));
    struct Case {
        const char* what;
        std::int32_t productId;
        std::int32_t senderProductId;
        std::int32_t state;
        bool rescan;
    };
    const Case cases[] = {
        {"installer ready, reported by the agent", 7, 99, usInstallerReady, true},
        {"up to date, reported by another program", 7, 3, usNoInstaller, true},
        {"its own record", 7, 7, usInstallerReady, false},
        {"about another product", 3, 99, usInstallerReady, false},
        {"not a settled state", 7, 99, usChecking, false},
        {"product data error", 7, 99, usProductDataError, false},
    };
    for (const Case& c : cases) {
        // Resets the pending action and targets before each case, so a rescan seen afterwards
        // comes from this record alone.
        updater.Request(uaNone, 1);
        Record record;
        record.productId = c.productId;
        record.senderProductId = c.senderProductId;
        record.state = c.state;
        auto sent = std::async(std::launch::async, [&] {
            return platform::sendWindowRecord(receiver->EndpointPath(), 1, record.ToBytes());
        });
        ASSERT_TRUE(waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // The receiver answers every record with 0, whether or not it asks for a rescan.
        EXPECT_EQ(sent.get(), std::optional<qint32>(0)) << c.what;
        EXPECT_EQ(updater.PendingAction(), c.rescan ? uaLocalRescan : uaNone) << c.what;
        EXPECT_EQ(updater.NotificationTargets(), c.rescan ? 0 : 1) << c.what;
    }
}

TEST_F(UpdateCycleTest, RunInstallerStartsTheReadyInstallerWithItsArguments)
{
    // Before any scan there is no ready installer, so nothing is started.
    EXPECT_FALSE(updater.RunInstaller(QString(), true)) << "no installer entry";

    const QString marker = tmpPath(QStringLiteral("args"));
    // The script writes its arguments to a temporary file and then renames it, so the marker
    // appears only complete.
    const QByteArray script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(marker) + ".tmp'\nmv '"
        + QFile::encodeName(marker) + ".tmp' '" + QFile::encodeName(marker) + "'\nexit 0\n";
    const QString path = QDir(repo()).filePath(QStringLiteral("setup.exe"));
    WriteFile(path, Versioned(QStringLiteral("Tevra;tolvane"), QStringLiteral("1.18.0.0"), QStringLiteral("1"), script));
    Index(QStringLiteral("setup.exe"), Md5(path));
    updater.Request(uaLocalRescan, 0);
    ASSERT_TRUE(updater.Tick());
    ASSERT_EQ(updater.State(), usInstallerReady);
    // The installer is stored without the owner's execute bit; RunInstaller must set it before
    // starting the file.
    EXPECT_FALSE(QFileInfo(path).permissions() & QFileDevice::ExeOwner);

    // Running afterwards adds /run after /upgrade; otherwise only /upgrade is passed.
    for (const auto& [runAfterwards, arguments] :
         {std::pair {true, QByteArray("/upgrade|/run|")}, std::pair {false, QByteArray("/upgrade|")}}) {
        QFile::remove(marker);
        ASSERT_TRUE(updater.RunInstaller(QStringLiteral("tolvane"), runAfterwards));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }));
        EXPECT_EQ(ReadFile(marker), arguments);
    }
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ExeOwner);
}

} // namespace
