// History download against the gateway's web server simulated on loopback.

#include "RecorderFixture.h"

#include "tests/peers/HttpGatewaySim.h"
#include "tests/peers/HttpHistoryTree.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/Download.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace tolvane;

// Readable request lines in failure messages.
static void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << bytes.toStdString(); }
static void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }

using rectest::RecDevice;
using rectest::Sql;

namespace {

// Local wall-clock time in the fixture's zone; minutes and seconds default to zero.
QDateTime Wall(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// A request line as the simulated server logs it.
QByteArray Get(const QByteArray& target) { return "GET " + target + " HTTP/1.1"; }
// The directory command sent before each file: the query "cd b\dataic\" followed by dir, with %20
// for the space and %5C for each backslash, so dir must already be encoded.
QByteArray DirLine(const char* dir) { return Get("/command.xml?cd%20b%5Cdataic%5C" + QByteArray(dir)); }

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rectest::LoadTestModels();
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(tree.isValid());
        app = std::make_unique<global::TAppContext>();
        app->Config.workDir = work.path();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Loads 1 and 99 and group 3 come from an in-memory database; an empty result from
        // LoadFromDatabase means loading succeeded.
        ASSERT_EQ(SqlExec(db, QStringLiteral(
                                  "CREATE TABLE load (id INTEGER PRIMARY KEY, name TEXT, sorder INTEGER, visible INTEGER);"
                                  "INSERT INTO load VALUES (1, 'Heating', 1, 1), (99, 'Others', 2, 1);"
                                  "CREATE TABLE 'group' (id INTEGER PRIMARY KEY, name TEXT, description TEXT, "
                                  "sorder INTEGER, visible INTEGER);"
                                  "INSERT INTO 'group' VALUES (3, 'Floor 1', '', 1, 1);")),
                  SQLITE_OK);
        ASSERT_TRUE(app->Loads.LoadFromDatabase(db).isEmpty());
        ASSERT_TRUE(app->MeasureGroups.LoadFromDatabase(db).isEmpty());
        sqlite3_close(db);

        // One gateway at loopback with flags 1; the scheduler test's third gateway, added without
        // it, is never downloaded.
        auto gw = std::make_unique<TGateway>(QStringLiteral("GW"), QString(), QStringLiteral("127.0.0.1"), 1);
        gateway = gw.get();
        gateway->flags = 1;
        // Remote ids 1, 2 and 3 are the Device IDs in the history files: id 1 is the logged device
        // 11, id 2 the excluded 12, id 3 the unlogged 13; any other id belongs to no device.
        logged = addDevice(QStringLiteral("Main"), 11, 1, 2);
        excluded = addDevice(QStringLiteral("Spare"), 12, 2, 2 | 1);
        unlogged = addDevice(QStringLiteral("Local"), 13, 3, 0);
        app->Gateways.Add(std::move(gw));
    }

    // The context goes while the fixture's zone, locale and simulated server still stand.
    void TearDown() override { app.reset(); }

    RecDevice* addDevice(const QString& name, int32_t id, int32_t remoteId, int32_t flags)
    {
        // Every device gets load 1 and group 3 in its first group slot, with the other four slots
        // 0.
        auto* d = new RecDevice(name, id, rectest::kElectricModel);
        d->remoteId = remoteId;
        d->flags = flags;
        d->loadId = 1;
        d->groupIds = {3, 0, 0, 0, 0};
        gateway->AddSensor(d);
        return d;
    }

    // Daily, monthly and yearly times of the logged devices; the unlogged one stands later so it never holds the
    // walk back.
    void SetTimes(const QDateTime& daily, const QDateTime& monthly, const QDateTime& yearly)
    {
        // lastRemoteUpdate holds the daily, monthly and yearly times in that order, as local
        // date-times turned into doubles.
        for (RecDevice* d : {logged, excluded})
            d->lastRemoteUpdate = {LocalDateTimeToDouble(daily), LocalDateTimeToDouble(monthly),
                                   LocalDateTimeToDouble(yearly)};
        const double later = LocalDateTimeToDouble(Wall(2030, 1, 1, 0));
        unlogged->lastRemoteUpdate = {later, later, later};
    }

    void Run(const QDateTime& now)
    {
        // The download runs for this one gateway with now as its current time; waitFor bounds the
        // wait to 20 s, and the object ends with the scope.
        TGatewayDownloadThread download(gateway, now, *app, options());
        ASSERT_TRUE(download.waitFor(std::chrono::seconds(20)));
    }

    // The simulated server's port and 300, the value the terminate test raises to 60000 as the
    // request's time-out; the small value keeps the silent-server case short.
    TDownloadOptions options() const { return {web.port(), 300}; }
    // Every test but the 2013 one writes into the 2024 yearly summary.
    QString ConsDb() const { return work.path() + QStringLiteral("/conssumm_2024.db"); }
    // Holds the remoteUpdate table with each device's last daily and monthly times.
    QString InfoDb() const { return work.path() + QStringLiteral("/consinfo.db"); }
    QDateTime NextDownload() const { return LocalDateTimeFromDouble(gateway->nextDownloadTime.load()); }
    // Empty when there is no row for that day and id, or the cell is NULL.
    QString Daily(const QString& table, const char* column, const QDate& day, int id)
    {
        return Sql(ConsDb(), QStringLiteral("SELECT CAST(%1 AS INTEGER) FROM %2 WHERE dt = %3 AND id = %4")
                                 .arg(QLatin1StringView(column), table)
                                 .arg(LocalDayStart(day))
                                 .arg(id));
    }

    // A fixed zone so that local times and their Unix values match on every machine.
    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    testsupport::ScopedLocale locale{"de_DE"};  // a comma locale: the files' numbers must not follow it
    QTemporaryDir work;
    QTemporaryDir tree;
    // The server logs every request line; history answers directory commands and file requests
    // from the files placed under tree.
    peers::HttpGatewaySim web;
    peers::HttpHistoryTree history{web, tree.path()};
    std::unique_ptr<global::TAppContext> app;
    TGateway* gateway = nullptr;
    RecDevice* logged = nullptr;
    RecDevice* excluded = nullptr;
    RecDevice* unlogged = nullptr;
};

TEST_F(DownloadTest, DayOfHourlyFilesThenOnlyWhatIsNew)
{
    // Remote ids 1, 2, 3 and 9 with 10, 3, 100 and 7.
    const QByteArray hour = peers::HttpHistoryTree::values({{1, "10"}, {2, "3"}, {3, "100"}, {9, "7"}});
    // Hour files 09 to 23 of 16 May and 00 to 11 of 17 May; those after the current time must not
    // be fetched.
    for (int h = 9; h <= 23; ++h)
        history.addFile(QString::asprintf("2024/05/16/ich%02d.xml", h), hour);
    for (int h = 0; h <= 11; ++h)
        history.addFile(QString::asprintf("2024/05/17/ich%02d.xml", h), hour);
    history.addFile(QStringLiteral("2024/05/icd16.xml"), peers::HttpHistoryTree::values({{1, "500"}}));
    // Daily time 16 May 08:00, so the first hour file asked for is ich09.
    SetTimes(Wall(2024, 5, 16, 8), Wall(2024, 5, 15, 0), Wall(2024, 4, 1, 0));

    // At 10:37:12 the last whole hour is 09:00 to 10:00, so ich09 of 17 May is the last file.
    Run(Wall(2024, 5, 17, 10, 37, 12));

    const QList<QByteArray> lines = web.requestLines();
    ASSERT_EQ(lines.size(), 52);
    EXPECT_EQ(lines[0], DirLine("2024%5C05%5C16%5C"));
    EXPECT_EQ(lines[1], Get("/SD/dataic/2024/05/16/ich09.xml"));
    // Midnight closes the day: the day file first, then the last hour of the day.
    EXPECT_EQ(lines[28], DirLine("2024%5C05%5C"));
    EXPECT_EQ(lines[29], Get("/SD/dataic/2024/05/icd16.xml"));
    EXPECT_EQ(lines[30], DirLine("2024%5C05%5C16%5C"));
    EXPECT_EQ(lines[31], Get("/SD/dataic/2024/05/16/ich23.xml"));
    EXPECT_EQ(lines[51], Get("/SD/dataic/2024/05/17/ich09.xml"));

    const QDate d16(2024, 5, 16), d17(2024, 5, 17);
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h08m00", d16, 11), QString());
    // Each hour file's value lands in that hour's m00 cell, h09m00 for ich09.
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h09m00", d16, 11), QStringLiteral("10"));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h23m00", d16, 11), QStringLiteral("10"));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h09m00", d17, 11), QStringLiteral("10"));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h10m00", d17, 11), QString());
    // Device 12 gets remote id 2's 3 in its own daily row.
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h12m00", d16, 12), QStringLiteral("3"));
    // The excluded device stays out of its load and group; the unlogged one and the unknown id are not written.
    EXPECT_EQ(Daily(QStringLiteral("loadsDaily"), "h12m00", d16, 1), QStringLiteral("10"));
    EXPECT_EQ(Sql(ConsDb(), QStringLiteral("SELECT CAST(h12m00 AS INTEGER), loadId FROM groupsDaily WHERE id = 3 AND dt = %1")
                                .arg(LocalDayStart(d16))),
              QStringLiteral("10|1"));
    // Neither the unlogged device 13 nor the unknown id 9 gets a row.
    EXPECT_EQ(Sql(ConsDb(), QStringLiteral("SELECT COUNT(*) FROM sensorsDaily WHERE id NOT IN (11, 12)")),
              QStringLiteral("0"));
    // The day file's 500 goes into d16 of May's monthly row.
    EXPECT_EQ(Sql(ConsDb(), QStringLiteral("SELECT CAST(d16 AS INTEGER) FROM sensorsMonthly WHERE id = 11 AND dt = %1")
                                .arg(LocalDayStart(QDate(2024, 5, 1)))),
              QStringLiteral("500"));
    // Device 11's daily time reaches 17 May 09:00 and its monthly time 16 May; icd16 holds a value
    // only for remote id 1, and device 12's monthly time reads 0.
    EXPECT_EQ(Sql(InfoDb(), QStringLiteral("SELECT sensorId, lastDailyDt, lastMonthlyDt FROM remoteUpdate "
                                           "ORDER BY sensorId")),
              QStringLiteral("11|%1|%2\n12|%1|0")
                  .arg(LocalToUnixTime(Wall(2024, 5, 17, 9)))
                  .arg(LocalToUnixTime(Wall(2024, 5, 16, 0))));
    // Next run: the hour after the current one plus five minutes, seconds kept, so 10:37:12 gives
    // 11:05:12.
    EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 11, 5, 12));

    web.clearLog();
    // By 12:20 hours 10 and 11 of 17 May are whole; only they are fetched, each after its
    // directory command.
    Run(Wall(2024, 5, 17, 12, 20));
    EXPECT_EQ(web.requestLines(),
              (QList<QByteArray>{DirLine("2024%5C05%5C17%5C"), Get("/SD/dataic/2024/05/17/ich10.xml"),
                                 DirLine("2024%5C05%5C17%5C"), Get("/SD/dataic/2024/05/17/ich11.xml")}));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h11m00", d17, 11), QStringLiteral("10"));
    // 12:20:00 gives 13:05:00.
    EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 13, 5));
}

// Two steps (periods 08:00 and 09:00); each case breaks the first file or the line.
TEST_F(DownloadTest, FailuresLeaveNothingHalfStored)
{
    struct Case {
        const char* name;
        QByteArray file08;  // empty: no such file (404)
        bool file09;
        // silent: the server never answers; hard: the next run is expected five minutes after now
        // instead of at the regular time.
        bool silent;
        bool hard;
        const char* h08;  // the logged device's values after the download
        const char* h09;
        int lastHour;     // its daily time after the download
        const char* sabotage = nullptr;  // SQL run on the yearly database before the download
    };
    const QByteArray good = peers::HttpHistoryTree::values({{1, "10"}, {2, "4"}});
    // lastHour 7 means the daily time did not move, 8 that only the first step was taken, 9 both.
    // An absent 08 file is passed over and 09 still stored; malformed XML, a document type
    // declaration and a time-out store nothing.
    const Case cases[] = {
        {"missing file", {}, true, false, false, "", "10", 9},
        {"malformed XML", "<values><Device ID=\"1\"><Ea>5</Ea></Device>", true, false, true, "", "", 7},
        {"document type",
         "<!DOCTYPE values [<!ENTITY e \"5\">]><values><Device ID=\"1\"><Ea>&e;</Ea></Device></values>", true,
         false, true, "", "", 7},
        // The second device's row cannot be written: the first device's row and time go back too.
        {"store fails", good, false, false, false, "", "", 7,
         "CREATE TRIGGER refuse BEFORE INSERT ON sensorsDaily WHEN NEW.id = 12 BEGIN SELECT RAISE(ABORT, 'no'); END;"},
        // A value no series cell holds is no value for its device only.
        {"energy out of range", peers::HttpHistoryTree::values({{2, "9.2e18"}, {1, "10"}}), false, false, false,
         "10", "", 8},
        {"time-out", good, true, true, true, "", "", 7},
        {"stored", good, true, false, false, "10", "10", 9},
    };
    // With the daily time at 07:00 the steps are the periods 08:00 and 09:00, both over by
    // 10:37:12.
    const QDateTime now = Wall(2024, 5, 17, 10, 37, 12);
    const QDate day(2024, 5, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty history tree, fresh times and no databases.
        QDir(tree.path() + QStringLiteral("/dataic")).removeRecursively();
        if (!c.file08.isEmpty())
            history.addFile(QStringLiteral("2024/05/17/ich08.xml"), c.file08);
        if (c.file09)
            history.addFile(QStringLiteral("2024/05/17/ich09.xml"), good);
        SetTimes(Wall(2024, 5, 17, 7), Wall(2024, 5, 16, 0), Wall(2024, 5, 1, 0));
        QFile::remove(ConsDb());
        QFile::remove(InfoDb());
        // The schema comes first, so the trigger has a sensorsDaily table to attach to, and the
        // download finds the tables already there.
        if (c.sabotage)
            Sql(ConsDb(), ConsumptionSchemaScript() + QString::fromLatin1(c.sabotage));
        web.clearLog();
        // A silent server lets the request run into the 300 time-out.
        web.setSilent(c.silent);
        {
            TGatewayDownloadThread download(gateway, now, *app, options());
            EXPECT_EQ(RunningDownloadCount.load(), 1);
            EXPECT_TRUE(gateway->busy);
            ASSERT_TRUE(download.waitFor(std::chrono::seconds(20)));
        }
        web.setSilent(false);
        EXPECT_EQ(RunningDownloadCount.load(), 0);
        EXPECT_FALSE(gateway->busy);
        // Hard failures retry five minutes after now, at 10:42:12; the others wait for the regular
        // 11:05:12.
        EXPECT_EQ(NextDownload(), c.hard ? Wall(2024, 5, 17, 10, 42, 12) : Wall(2024, 5, 17, 11, 5, 12));
        EXPECT_EQ(LocalDateTimeFromDouble(logged->lastRemoteUpdate[0]), Wall(2024, 5, 17, c.lastHour));
        // After a time-out not even the summary file exists.
        if (c.silent) {
            EXPECT_FALSE(QFile::exists(ConsDb()));
            continue;
        }
        EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h08m00", day, 11), QLatin1StringView(c.h08));
        EXPECT_EQ(Daily(QStringLiteral("loadsDaily"), "h08m00", day, 1), QLatin1StringView(c.h08));
        EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h09m00", day, 11), QLatin1StringView(c.h09));
        // While the time stays at 07:00 no remoteUpdate row is written; otherwise the row holds
        // the new daily time.
        EXPECT_EQ(Sql(InfoDb(), QStringLiteral("SELECT lastDailyDt FROM remoteUpdate WHERE sensorId = 11")),
                  c.lastHour == 7 ? QString() : QString::number(LocalToUnixTime(Wall(2024, 5, 17, c.lastHour))));
    }
}

// A file cut off for good on the gateway: each download fails at it and retries in five minutes, until the third
// in a row passes over it and the walk takes the later history.
TEST_F(DownloadTest, MalformedFileIsPassedOverAfterThreeDownloads)
{
    history.addFile(QStringLiteral("2024/05/17/ich08.xml"), "<values><Device ID=\"1\"><Ea>5</Ea>");
    history.addFile(QStringLiteral("2024/05/17/ich09.xml"), peers::HttpHistoryTree::values({{1, "10"}, {2, "4"}}));
    SetTimes(Wall(2024, 5, 17, 7), Wall(2024, 5, 16, 0), Wall(2024, 5, 1, 0));
    const QDateTime now = Wall(2024, 5, 17, 10, 37, 12);
    // Two runs at the same time: each fails at ich08, retries at 10:42:12 and leaves the daily
    // time at 07:00.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Run(now);
        EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 10, 42, 12));
        EXPECT_EQ(LocalDateTimeFromDouble(logged->lastRemoteUpdate[0]), Wall(2024, 5, 17, 7));
    }
    // The third run passes over ich08: nothing stored for 08, 09 stored, the time at 09:00 and the
    // regular schedule back.
    Run(now);
    EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 11, 5, 12));
    EXPECT_EQ(LocalDateTimeFromDouble(logged->lastRemoteUpdate[0]), Wall(2024, 5, 17, 9));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h08m00", QDate(2024, 5, 17), 11), QString());
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h09m00", QDate(2024, 5, 17), 11), QStringLiteral("10"));


    // A file caught while the gateway still writes it is fetched again and stored once it is whole.
    const QDateTime later = Wall(2024, 5, 17, 11, 20);
    history.addFile(QStringLiteral("2024/05/17/ich10.xml"), "<values><Device ID=\"1\"><Ea>5");
    // Both runs fail on the cut file and retry at 11:25, five minutes after 11:20.
    for (int run = 1; run <= 2; ++run) {
        Run(later);
        EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 11, 25)) << run;
    }
    // Whole before a third run, so it is stored rather than passed over.
    history.addFile(QStringLiteral("2024/05/17/ich10.xml"), peers::HttpHistoryTree::values({{1, "5"}}));
    Run(later);
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h10m00", QDate(2024, 5, 17), 11), QStringLiteral("5"));
    EXPECT_EQ(LocalDateTimeFromDouble(logged->lastRemoteUpdate[0]), Wall(2024, 5, 17, 10));
}

// "Ea" is machine data whatever the workstation's locale.
TEST_F(DownloadTest, EnergyTextsAreReadInTheCLocale)
{
    // Under de_DE "1.234" would read as 1234 with the dot as thousands separator; read in C it is
    // 1.234 and stored as 1. "1234.9" gives 1234, spaces around " 7 " are accepted, and "1,5",
    // "-5", "nan", "inf" and an empty text give no value.
    const std::pair<QByteArray, const char*> cases[] = {
        {"1.234", "1"}, {"1234.9", "1234"}, {" 7 ", "7"}, {"1,5", ""}, {"-5", ""}, {"nan", ""}, {"inf", ""}, {"", ""},
    };
    // At 09:10 only the 08:00 period is over, so each run fetches ich08 alone.
    const QDateTime now = Wall(2024, 5, 17, 9, 10);
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        history.addFile(QStringLiteral("2024/05/17/ich08.xml"), peers::HttpHistoryTree::values({{1, text}}));
        // The daily time and the summary are reset in each case, so every run reads the same
        // period anew.
        SetTimes(Wall(2024, 5, 17, 7), Wall(2024, 5, 16, 0), Wall(2024, 5, 1, 0));
        QFile::remove(ConsDb());
        Run(now);
        EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h08m00", QDate(2024, 5, 17), 11),
                  QLatin1StringView(expected));
        // With or without a value the period is taken.
        EXPECT_EQ(LocalDateTimeFromDouble(logged->lastRemoteUpdate[0]), Wall(2024, 5, 17, 8));
    }
}

TEST_F(DownloadTest, DirectoryRepliesDecideTheWalk)
{
    // 16 May has no folder: the rest of that day is skipped up to the first hour of the next.
    history.addFile(QStringLiteral("2024/05/17/ich00.xml"), peers::HttpHistoryTree::values({{1, "6"}, {2, "1"}}));
    history.addFile(QStringLiteral("2024/05/17/ich01.xml"), peers::HttpHistoryTree::values({{1, "6"}, {2, "1"}}));
    // Daily time 20:00 on the 16th and now 02:30 on the 17th: hours 00 and 01 of the 17th are
    // whole, 02 is not.
    SetTimes(Wall(2024, 5, 16, 20), Wall(2024, 5, 16, 0), Wall(2024, 5, 1, 0));
    Run(Wall(2024, 5, 17, 2, 30));
    EXPECT_EQ(web.requestLines(),
              (QList<QByteArray>{DirLine("2024%5C05%5C16%5C"), DirLine("2024%5C05%5C17%5C"),
                                 Get("/SD/dataic/2024/05/17/ich00.xml"), DirLine("2024%5C05%5C17%5C"),
                                 Get("/SD/dataic/2024/05/17/ich01.xml")}));
    EXPECT_EQ(Daily(QStringLiteral("sensorsDaily"), "h01m00", QDate(2024, 5, 17), 11), QStringLiteral("6"));

    // An error status on the command ends the step alone: the next hour is asked again.
    web.clearLog();
    // Every directory command for 17 May now gets status 500 with the body busy.
    web.setReply("/command.xml?cd%20b%5Cdataic%5C2024%5C05%5C17%5C", 500, "busy");
    // At 04:00 the steps for 02:00 and 03:00 each send the command once and fetch nothing.
    Run(Wall(2024, 5, 17, 4, 0));
    EXPECT_EQ(web.requestLines(),
              (QList<QByteArray>{DirLine("2024%5C05%5C17%5C"), DirLine("2024%5C05%5C17%5C")}));
    // A status error is not a hard failure: the next run is at the regular 05:05, not five minutes
    // after now.
    EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 5, 5));
}

TEST_F(DownloadTest, NoHistoryYetStartsWithJanuary2013)
{
    // All three times at the Unix epoch: no history recorded yet.
    SetTimes(Wall(1970, 1, 1, 0), Wall(1970, 1, 1, 0), Wall(1970, 1, 1, 0));
    // Every directory command gets this reply, whatever folder it names.
    history.setDirReply("ResDIR: no such folder");
    history.addFile(QStringLiteral("2013/icm01.xml"), peers::HttpHistoryTree::values({{1, "1"}}));
    // At 00:30 on 1 March the last whole hour is 23:00 on 28 February, which the last line's
    // folder matches.
    Run(Wall(2013, 3, 1, 0, 30));
    const QList<QByteArray> lines = web.requestLines();
    ASSERT_FALSE(lines.isEmpty());
    // Hour files reach back to 1 February only, day files to the year before: January 2013 comes as a month.
    EXPECT_EQ(lines.first(), DirLine("2013%5C"));
    EXPECT_EQ(lines.back(), DirLine("2013%5C02%5C28%5C"));
    // The '+' and the space in the path become %2B and %20, while the '+' in the query stays and
    // its space still becomes %20.
    EXPECT_TRUE(EncodeGatewayUrl(QStringLiteral("http://h/a+b?c+d e")) == "http://h/a%2Bb?c+d%20e");
}

TEST_F(DownloadTest, DeletedGatewayEndsTheWalkWithoutFailure)
{
    SetTimes(Wall(2024, 5, 16, 8), Wall(2024, 5, 15, 0), Wall(2024, 4, 1, 0));
    // Set only around the run and cleared afterwards, so the gateway is normal again for the rest
    // of the test.
    gateway->deleted = true;
    Run(Wall(2024, 5, 17, 10, 37, 12));
    gateway->deleted = false;
    // A deleted gateway sends no request, yet its next download time is still set to 11:05:12.
    EXPECT_TRUE(web.requestLines().isEmpty());
    EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 11, 5, 12));
}

// A download told to end breaks off the request its gateway never answers, well within the request's time-out, and
// tries no more.
TEST_F(DownloadTest, ToldToEndItBreaksOffItsRequestAndTriesNoMore)
{
    SetTimes(Wall(2024, 5, 16, 8), Wall(2024, 5, 15, 0), Wall(2024, 4, 1, 0));
    web.setSilent(true);
    // With a 60000 time-out the 20-second wait below passes only if terminate breaks the request
    // off.
    TGatewayDownloadThread download(gateway, Wall(2024, 5, 17, 10, 37, 12), *app, {web.port(), 60000});
    // Waits until the silent server holds the first request before the download is told to end.
    ASSERT_TRUE(testsupport::waitFor([&] { return web.requestLines().size() == 1; }));
    download.terminate();
    EXPECT_TRUE(download.waitFor(std::chrono::seconds(20)));
    // Still one: no request follows terminate.
    EXPECT_EQ(web.requestLines().size(), 1);
}

TEST_F(DownloadTest, SchedulerServesOneDueGatewayPerSlot)
{
    // GW2 has flags 1 like the fixture's gateway; GW3 has none.
    auto second = std::make_unique<TGateway>(QStringLiteral("GW2"), QString(), QStringLiteral("127.0.0.1"), 2);
    TGateway* gw2 = second.get();
    gw2->flags = 1;
    app->Gateways.Add(std::move(second));
    auto third = std::make_unique<TGateway>(QStringLiteral("GW3"), QString(), QStringLiteral("127.0.0.1"), 3);
    TGateway* recorded = third.get();  // recorded by the recorder: never downloaded
    app->Gateways.Add(std::move(third));
    SetTimes(Wall(2024, 5, 17, 9), Wall(2024, 5, 16, 0), Wall(2024, 5, 1, 0));
    // No folders, so each download ends at once with nothing fetched.
    history.setDirReply("ResDIR: none");

    // From here the scheduler reads the manual clock, set to 10:37:00 local.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    clock.setUtcNow(Wall(2024, 5, 17, 10, 37, 0).toUTC());
    {
        TDownloaderThread scheduler(false, *app, options());
        // First the fixture's gateway must be given a time, then its download must end before that
        // time is checked.
        ASSERT_TRUE(testsupport::waitFor([&] { return gateway->nextDownloadTime.load() != 0.0; }));
        ASSERT_TRUE(testsupport::waitFor([&] { return RunningDownloadCount.load() == 0; }));
        EXPECT_EQ(NextDownload(), Wall(2024, 5, 17, 11, 5));
        // Still zero: only one due gateway is served in a slot.
        EXPECT_EQ(gw2->nextDownloadTime.load(), 0.0);  // same slot

        // Moving the clock by 15000 opens the next slot; GW2's time keeps the 15 seconds, so
        // 10:37:15 gives 11:05:15.
        clock.advance(15000);
        ASSERT_TRUE(testsupport::waitFor([&] { return gw2->nextDownloadTime.load() != 0.0; }));
        EXPECT_EQ(LocalDateTimeFromDouble(gw2->nextDownloadTime.load()), Wall(2024, 5, 17, 11, 5, 15));
    }
    // Even after the scheduler is gone, GW3 has never been given a time.
    EXPECT_EQ(recorded->nextDownloadTime.load(), 0.0);
    EXPECT_EQ(RunningDownloadCount.load(), 0);
}

} // namespace
