/*
 * Tests the agent's update thread against the fixture's temporary machine values, installed
 * products and HTTPS update peer. The constructor gives the thread the fixture's agent identity
 * and server settings. UseManagedProducts hands it the products listed under the agent's "Managed
 * products" machine values. Cycle runs one Tick on a separate thread while this one waits, and
 * receivers made by Listen collect the notification records the tick sends. Tests then read the
 * agent's and each product's log files, the peer's recorded requests and the received records. A
 * last test maps menu tags to check periods in days.
 */
#include "tests/skarvo/SkarvoFixture.h"

#include "platform/Settings.h"
#include "platform/WindowChannel.h"

#include <gtest/gtest.h>

#include <future>

using namespace skarvo;

namespace {

using Record = TSoftwareUpdaterThread::TUpdateNotification;
using testsupport::waitFor;

// The agent's update thread, driven tick by tick on a thread of its own while this one serves the windows.
class SkarvoUpdaterTest : public SkarvoFixture {
protected:
    SkarvoUpdaterTest()
    {
        // The identity given here is what every log header shows, such as "Client name: Skarvo
        // 1.00.00" and "Publisher name: Tevra".
        thread.SetProgram(agent);
        // The settings come from the Tevra/Skarvo machine values, where the fixture stored the
        // peer's address and the CA file. The retry delay is cut to 20 ms so a failing check does
        // not stall a test.
        TUpdateServerSettings server = ReadUpdateServerSettings(QStringLiteral("Tevra"), QStringLiteral("Skarvo"));
        server.retryDelayMs = 20;
        thread.SetServer(server);
    }

    // The managed products as the machine values list them.
    void UseManagedProducts()
    {
        // Each value names the managed product and holds its machine key as data, the pair
        // InstallProduct writes as "Managed products/<name>" = key.
        std::vector<TManagedProduct> products;
        const platform::MachineSettings machine(QStringLiteral("Tevra"), QStringLiteral("Skarvo"));
        for (const auto& value : machine.values(QStringLiteral("Managed products")))
            products.push_back({value.name, value.data});
        thread.SetManagedProducts(products);
    }

    // Listens as a main window with that caption and keeps what it receives.
    platform::WindowRecordReceiver* Listen(const QString& caption, std::vector<Record>* received)
    {
        // Every receiver is a child of m_owner, so it is deleted with the fixture. Each received
        // block of Record::kSize bytes is decoded and appended, and the callback answers 0.
        auto* window = new platform::WindowRecordReceiver(
            QStringLiteral("TMainForm"), 1, Record::kSize,
            [received](const QByteArray& bytes) {
                received->push_back(*Record::FromBytes(bytes));
                return 0;
            },
            &m_owner);
        // The caption decides which windows this receiver stands for. The cycle test uses both the
        // agent's own caption and another product's.
        EXPECT_TRUE(window->listen(caption));
        return window;
    }

    // Returns what Tick returns: true when a cycle ran. If the 30 s wait runs out, the expectation
    // fails and get() still blocks until the tick ends.
    bool Cycle()
    {
        // The lambda refers to the fixture's thread by reference. get() below waits for it before
        // Cycle returns.
        auto cycle = std::async(std::launch::async, [&] { return thread.Tick(); });
        EXPECT_TRUE(waitFor([&] { return cycle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            std::chrono::seconds(30)));
        return cycle.get();
    }

    // Declared before the thread, so it is destroyed after it, along with every receiver Listen
    // created.
    QObject m_owner;
    TSkarvoUpdaterThread thread;
};

// Each case sets up one faulty product P under key P. GatherProductInfo must then fail with the
// product-data error state and the line "-> KO, <reason>" in the agent's log.
TEST_F(SkarvoUpdaterTest, ProductDataErrorsAreLoggedInTheAgentsLogAndSkipTheProduct)
{
    struct Case {
        const char* what;
        std::function<QString()> install; // returns the install folder, for the expected text
        QString expected;                  // %1 the install folder
    };
    const Case cases[] = {
        {"no install folder value", [] { return QString(); }, QStringLiteral("invalid install dir")},
        {"no runnable file without extension",
         [this] {
             const QString dir = InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;1;p");
             QFile::remove(dir + QStringLiteral("/p"));
             WriteVersioned(dir + QStringLiteral("/p.exe"), QStringLiteral("x"), QStringLiteral("1.0.0.0"),
                            QStringLiteral("1"));
             QFile::setPermissions(dir + QStringLiteral("/p.exe"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             WriteFile(dir + QStringLiteral("/readme"), "not runnable");
             return dir;
         },
         QStringLiteral("executable not found in %1")},
        {"executable without version",
         [this] {
             const QString dir = InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;1;p");
             // Overwrites the executable with a script that carries no version block.
             WriteFile(dir + QStringLiteral("/p"), "#!/bin/sh\n");
             return dir;
         },
         QStringLiteral("product version not found or invalid")},
        {"no library beside the executable",
         [this] {
             const QString dir = InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;1;p");
             // The new name differs by more than case, so no library matches the executable's
             // name.
             QFile::rename(dir + QStringLiteral("/pR.rcc"), dir + QStringLiteral("/qR.rcc"));
             return dir;
         },
         QStringLiteral("resource DLL not found in %1")},
        {"damaged library",
         [this] {
             const QString dir = InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;1;p");
             // Begins like a binary resource file but cannot be read as one.
             WriteFile(dir + QStringLiteral("/pR.rcc"), "qres but not really");
             return dir;
         },
         QStringLiteral("error reading resource DLL (%1/pR.rcc)")},
        {"two fields", [this] { return InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;1"); },
         QStringLiteral("invalid product info (P;1)")},
        {"id not a number", [this] { return InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "P;one;p"); },
         QStringLiteral("invalid product info (P;one;p)")},
        {"name leaving its folder",
         [this] { return InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "../P;1;p"); },
         QStringLiteral("invalid product info (../P;1;p)")},
        {"name with a separator",
         [this] { return InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "a/b;1;p"); },
         QStringLiteral("invalid product info (a/b;1;p)")},
        {"empty name", [this] { return InstallProduct(QStringLiteral("P"), QStringLiteral("P"), ";1;p"); },
         QStringLiteral("invalid product info (;1;p)")},
        {"repository folder blocked by a file",
         [this] {
             // The product name Blocked sends the repository to "Tevra Blocked/swupdate". A plain
             // file at "Tevra Blocked" prevents that folder from being made.
             const QString dir = InstallProduct(QStringLiteral("P"), QStringLiteral("P"), "Blocked;1;p");
             WriteFile(AppData(QStringLiteral("Tevra Blocked")), "a file where the folder belongs");
             return dir;
         },
         QStringLiteral("error creating storage dir (%1)")},
    };
    // Each case starts clean: no install tree, no values under key P and no agent log. The
    // "contains" check then sees only this case's text. The first case relies on the cleared
    // InstallDir value.
    for (const Case& c : cases) {
        QDir(tmpPath(QStringLiteral("install"))).removeRecursively();
        QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/Tevra"), QStringLiteral("P"))
            .clear();
        QFile::remove(agent.repositoryDir + QStringLiteral("/swupdlog.txt"));
        const QString dir = c.install();
        // %1 becomes the install folder, giving for example "error reading resource DLL
        // (<tmp>/install/P/pR.rcc)". The storage case is different: it names the blocked
        // repository path instead.
        const QString expected = QString(c.expected)
                                     .replace(QStringLiteral("%1"), c.expected.startsWith(QStringLiteral("error creating"))
                                                                        ? AppData(QStringLiteral("Tevra Blocked/swupdate"))
                                                                        : dir);

        // Called directly with the managed name and the key, with no cycle and no server involved.
        EXPECT_FALSE(thread.GatherProductInfo(QStringLiteral("P"), QStringLiteral("P"))) << c.what;
        EXPECT_EQ(thread.State(), usProductDataError) << c.what;
        EXPECT_EQ(thread.StateText(), QStringLiteral("Unable to get product data")) << c.what;
        EXPECT_TRUE(AgentLog().contains(QStringLiteral("Gathering info for product P\n") + Indented(QStringLiteral("-> KO, "))
                                        + expected + u'\n'))
            << c.what << "\n" << AgentLog().toStdString();
    }
}

TEST_F(SkarvoUpdaterTest, ProductDataComesFromTheInstallation)
{
    // The info has a fourth field, which is accepted. Only name, id and update key reach the log.
    const QString dir = InstallProduct(QStringLiteral("Pelorn"), QStringLiteral("PelornKey"),
                                       "Pelorn;30;pelorn;extra field", QStringLiteral("2.1.4.0"));
    // The first runnable file by name is the executable; the library's name is matched without regard to case.
    WriteVersioned(dir + QStringLiteral("/zz-helper"), QStringLiteral("x"), QStringLiteral("9.0.0.0"),
                   QStringLiteral("1"));
    QFile::setPermissions(dir + QStringLiteral("/zz-helper"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Only the case of the name changes, so the library is still found.
    QFile::rename(dir + QStringLiteral("/pelornkeyR.rcc"), dir + QStringLiteral("/PELORNKEYr.RCC"));
    // These values sit under the product's own machine key, not the agent's.
    SetMachineValue(QStringLiteral("PelornKey"), QStringLiteral("AllowPreRelease"), QStringLiteral("1"));
    SetMachineValue(QStringLiteral("PelornKey"), QStringLiteral("AllowInternal"), QStringLiteral("1"));

    ASSERT_TRUE(thread.GatherProductInfo(QStringLiteral("Pelorn"), QStringLiteral("PelornKey")));
    EXPECT_TRUE(AgentLog().contains(QStringLiteral("Gathering info for product Pelorn\n")
                                    + Indented(QStringLiteral("-> Pelorn/30/pelorn, 2.01.04.00-20220101, 03\n"))))
        << AgentLog().toStdString();
    // The repository folder is named after the product name from the library, not after the
    // machine key.
    EXPECT_TRUE(QFileInfo(AppData(QStringLiteral("Tevra Pelorn/swupdate"))).isDir());
}

TEST_F(SkarvoUpdaterTest, CycleOverTwoProductsLogsAndNotifiesEach)
{
    InstallProduct(QStringLiteral("Alpha"), QStringLiteral("AlphaKey"), "Alpha;11;alpha");
    InstallProduct(QStringLiteral("Beta"), QStringLiteral("BetaKey"), "Beta;12;beta");
    // Two-field info, so this product fails gathering and is skipped.
    InstallProduct(QStringLiteral("Broken"), QStringLiteral("BrokenKey"), "Broken;13");
    AddReadyInstaller(QStringLiteral("Beta"), QStringLiteral("beta"), QStringLiteral("1.2.0.0"));
    UseManagedProducts();
    std::vector<Record> own;
    std::vector<Record> other;
    // Only the own window's endpoint is given to the thread, yet both listeners are expected to
    // receive the same two records.
    thread.SetOwnWindow(Listen(QStringLiteral("Tevra Software updater agent"), &own)->endpointPath());
    Listen(QStringLiteral("Tevra - Tolvane"), &other);

    ASSERT_TRUE(Cycle());
    EXPECT_EQ(thread.CheckResult(), 1);
    // Broken never reaches the server, so only Alpha and Beta make a check.
    EXPECT_EQ(m_peer.requests().size(), 2u) << "one server check per usable product";

    const QString header = QStringLiteral("***** Software update thread execution *****\n")
        + Indented(QStringLiteral("Client name: Skarvo 1.00.00\n")) + Indented(QStringLiteral("Publisher name: Tevra\n"));
    // The header appears once in the agent's log and once in each usable product's log.
    EXPECT_EQ(AgentLog().count(header), 1);
    EXPECT_TRUE(AgentLog().contains(QStringLiteral("-> KO, invalid product info (Broken;13)")));
    for (const char* product : {"Alpha", "Beta"})
        EXPECT_EQ(ProductLog(QString::fromLatin1(product)).count(header), 1) << product;
    // Broken's info was rejected before any repository folder was made.
    EXPECT_FALSE(QFileInfo::exists(AppData(QStringLiteral("Tevra Broken"))));

    // Beta has an installer ready, so no summary; both products notify both windows in list order.
    for (const std::vector<Record>* received : {&own, &other}) {
        ASSERT_EQ(received->size(), 2u);
        EXPECT_EQ((*received)[0].ProductName(), QStringLiteral("Alpha"));
        EXPECT_EQ((*received)[0].productId, 11);
        EXPECT_EQ((*received)[0].state, usNoInstaller);
        EXPECT_EQ((*received)[1].ProductName(), QStringLiteral("Beta"));
        EXPECT_EQ((*received)[1].state, usInstallerReady);
        EXPECT_EQ((*received)[1].senderProductId, 40);
        EXPECT_EQ((*received)[1].action, uaFullCheck);
    }
    EXPECT_EQ(thread.GetInstallerVersionText(QStringLiteral("beta"), 2), QStringLiteral("1.02.00.00-1"));
    // Alpha has no installer, so no version text.
    EXPECT_TRUE(thread.GetInstallerVersionText(QStringLiteral("Alpha"), 2).isEmpty());
}

TEST_F(SkarvoUpdaterTest, SummaryNoticeHeadsTheCycleWhenNoInstallerIsReadyOrTheLastServerCheckFailed)
{
    InstallProduct(QStringLiteral("Alpha"), QStringLiteral("AlphaKey"), "Alpha;11;alpha");
    InstallProduct(QStringLiteral("Beta"), QStringLiteral("BetaKey"), "Beta;12;beta");
    UseManagedProducts();
    std::vector<Record> own;
    thread.SetOwnWindow(Listen(QStringLiteral("Tevra - Skarvo"), &own)->endpointPath());
    const auto notFound = peers::HttpReply::withStatus(404, "Not Found");
    const auto upToDate = peers::HttpReply::withStatus(204, "No Content");

    struct Case {
        const char* what;
        std::vector<peers::HttpReply> checks; // Alpha's, then Beta's
        bool betaReady;
        std::int32_t action;
        bool summary;
        std::int32_t state;
        std::int32_t checkResult;
    };
    // A summary comes first when no installer is ready or Beta's check (the last) failed. The
    // first case has neither, so there are only two records. The last check failing gives state
    // usIdle with result 2 even with an installer ready. A local rescan gets no replies queued and
    // reports 0.
    const Case cases[] = {
        {"first check fails, last succeeds, an installer ready", {notFound, upToDate}, true, uaFullCheck, false, 0, 0},
        {"first check fails, last succeeds, nothing ready", {notFound, upToDate}, false, uaUserCheck, true,
         usNoInstaller, 1},
        {"last check fails", {upToDate, notFound}, true, uaUserCheck, true, usIdle, 2},
        {"local rescan, nothing ready", {}, false, uaLocalRescan, true, usNoInstaller, 0},
    };
    for (const Case& c : cases) {
        // Only the installer file is removed. Its index entry stays and is rewritten when the case
        // adds the installer again.
        const QString ready = AppData(QStringLiteral("Tevra Beta/swupdate/setup-beta.exe"));
        QFile::remove(ready);
        if (c.betaReady)
            AddReadyInstaller(QStringLiteral("Beta"), QStringLiteral("beta"), QStringLiteral("1.2.0.0"));
        m_peer.setReplies("update/check", c.checks);
        own.clear();
        // The summary is expected to echo this action.
        thread.Request(c.action, 1);
        ASSERT_TRUE(Cycle()) << c.what;

        ASSERT_EQ(own.size(), c.summary ? 3u : 2u) << c.what;
        if (c.summary) {
            EXPECT_TRUE(own[0].ProductName().isEmpty()) << c.what;
            EXPECT_EQ(own[0].productId, -1) << c.what;
            EXPECT_EQ(own[0].senderProductId, 40) << c.what;
            EXPECT_EQ(own[0].state, c.state) << c.what;
            EXPECT_EQ(own[0].action, c.action) << c.what;
            EXPECT_EQ(own[0].checkResult, c.checkResult) << c.what;
        }
        // Beta is always the last record, after any summary and Alpha.
        EXPECT_EQ(own.back().ProductName(), QStringLiteral("Beta")) << c.what;
    }
}

TEST_F(SkarvoUpdaterTest, WithoutManagedProductsOnlyTheHeaderAndTheSummary)
{
    std::vector<Record> own;
    thread.SetOwnWindow(Listen(QStringLiteral("Tevra - Skarvo"), &own)->endpointPath());
    ASSERT_TRUE(Cycle());
    // With no products, the cycle asked for at creation yields just the summary, with no server
    // request.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].state, usNoInstaller);
    EXPECT_EQ(own[0].checkResult, 0);
    EXPECT_EQ(own[0].action, uaFullCheck);
    EXPECT_TRUE(m_peer.requests().empty());
    EXPECT_TRUE(AgentLog().contains(QStringLiteral("***** Software update thread execution *****")));
}

TEST_F(SkarvoUpdaterTest, PeriodNeverRunsTheFirstCycleAndThenOnlyWhenAsked)
{
    // Tag 0 means a period of 0 days, as the last test shows.
    TSkarvoUpdaterThread::SetCheckPeriod(&thread, 0);
    EXPECT_TRUE(Cycle()) << "the cycle asked for at creation";
    // 40 days in milliseconds: 40 × 24 × 3600 × 1000.
    m_clock.advance(40LL * 24 * 3600 * 1000);
    // Called on this thread, without Cycle, because no cycle is due and nothing is sent.
    EXPECT_FALSE(thread.Tick());
    thread.Request(uaUserCheck, 3);
    EXPECT_TRUE(Cycle());
    EXPECT_EQ(AgentLog().count(QStringLiteral("***** Software update thread execution *****")), 2);
}

TEST(SkarvoCheckPeriodTest, MenuTagsGiveDays)
{
    // Pairs of tag and days: tags 1, 2 and 3 give 1, 7 and 30 days. Tags 0, 5 and -1 all give 0.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 7}, {3, 30}, {0, 0}, {5, 0}, {-1, 0}};
    TSkarvoUpdaterThread thread;
    for (const auto& [tag, days] : cases) {
        TSkarvoUpdaterThread::SetCheckPeriod(&thread, tag);
        EXPECT_EQ(thread.CheckPeriod(), days) << tag;
    }
}

} // namespace
