// Conversion of old quarter-hour consumption databases, made with the sqlite3 tool, into yearly summaries.

#include "RecorderFixture.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/ConversionProgress.h"
#include "tolvane/recording/Convert.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using namespace tolvane;

using rectest::Sql;

namespace {

// Stands in for the wait page: each setter only stores what the converter sent, so a test can read
// back the title, maximum, progress and visibility once Convert returns.
class FakeWaitPage : public IConversionProgress {
public:
    void SetTitle(const QString& text) override { title = text; }
    void SetItem(const QString& text) override { item = text; }
    void SetMaximum(double value) override { maximum = value; }
    void SetProgress(double value) override { progress = value; }
    void SetShown(bool value) override
    {
        shown = value;
        // everShown latches: after any SetShown(true) it stays true even when the page is hidden
        // again, which lets a test see a page that was shown for only part of the run.
        everShown = everShown || value;
    }
    bool IsShown() const override { return shown; }
    // The only point where test code runs in the middle of Convert; the batch test uses the hook
    // to move the manual clock and to look at the destination between batches. With no hook set it
    // does nothing.
    void ProcessMessages() override
    {
        if (onMessages)
            onMessages();
    }

    QString title, item;
    double maximum = 0, progress = 0;
    bool shown = false, everShown = false;
    std::function<void()> onMessages;
};

// One source row: the local wall-clock end of the quarter and the ids, NULL where absent.
struct Row {
    QDateTime end;
    const char* ids;  // "sensorId, loadId, group1Id, .., group5Id"
    // Inserted as SQL text exactly as written, so "-0.5" or "12.9" reach the REAL column
    // unchanged.
    const char* value;
};

class ConvertTest : public ::testing::Test {
protected:
    // Points the application's work directory at the temporary directory, so the files the tests
    // create there are the ones Convert finds, and its summaries appear beside them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        app = std::make_unique<global::TAppContext>();
        app->Config.workDir = dir.path();
    }

    QString File(const QString& name) const { return dir.path() + u'/' + name; }

    // Builds one VALUES tuple in column order: the seven ids as given, dt as the Unix time of the
    // local end time, dto as the UTC offset at that instant, then the value. In the fixture's zone
    // a 10 March row gets dto 3600 and a July row 7200, the two offsets the autumn rows expect in
    // the summaries.
    static QString Values(const Row& r)
    {
        const int64_t dt = LocalToUnixTime(r.end);
        return QStringLiteral("(%1, %2, %3, %4)")
            .arg(QLatin1StringView(r.ids))
            .arg(dt)
            .arg(UtcOffsetAt(dt))
            .arg(QLatin1StringView(r.value));
    }

    // An old database as the earlier versions wrote it; extra is more SQL for the sqlite3 tool.
    void MakeSource(const QString& name, const std::vector<Row>& rows, const QString& extra = {})
    {
        // Only a table named data with these ten columns; a source lacking them fails when the
        // converter prepares its SELECT, as the last test expects.
        QString sql = QStringLiteral("CREATE TABLE data (sensorId INTEGER, loadId INTEGER, group1Id INTEGER, "
                                     "group2Id INTEGER, group3Id INTEGER, group4Id INTEGER, group5Id INTEGER, "
                                     "dt INTEGER, dto INTEGER, value REAL);");
        for (const Row& r : rows)
            sql += QStringLiteral("INSERT INTO data VALUES ") + Values(r) + u';';
        // extra runs after the inserts, so it can change rows already there, such as forcing dto
        // on one sensor.
        Sql(File(name), sql + extra);
    }

    // Local wall-clock time in the zone the fixture sets; Values turns it into dt and dto.
    static QDateTime Wall(int y, int mo, int d, int h, int mi)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    }
    // Start of the local day as Unix time, the dt by which the queries below pick daily rows, and
    // monthly rows through the month's first day.
    static qint64 Day(int y, int mo, int d) { return LocalDayStart(QDate(y, mo, d)); }

    // A fixed zone with daylight saving makes the offsets, and the 26 March and 29 October changes
    // of 2023, the same on every machine.
    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    // The manual clock replaces the platform clock for the fixture's lifetime and stands still
    // unless a test advances it, so by itself the converter measures no elapsed time.
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    QTemporaryDir dir;
    std::unique_ptr<global::TAppContext> app;
    // Handed by reference to every converter the tests build.
    FakeWaitPage page;
};

TEST_F(ConvertTest, RowsOfTheYearAddUpInTheSummaryTables)
{
    // Sensor 6 ends at 03:30 on 26 March, which is 01:30 UTC; the UPDATE in extra gives it dto
    // 3600, placing its wall time at 02:30, inside the hour the clocks skip. The 10:07 row is off
    // the quarter grid and the 1 January 00:00 row closes a 2022 quarter, so neither adds to the
    // 2023 sums checked below.
    MakeSource(QStringLiteral("consdata_2023.db"),
               {
                   {Wall(2023, 3, 10, 10, 15), "5, 1, 3, 7, 8, NULL, NULL", "12.9"},
                   {Wall(2023, 3, 10, 10, 15), "5, 1, 3, 7, 8, NULL, NULL", "3.2"},  // same quarter: adds up
                   {Wall(2023, 3, 10, 10, 30), "5, NULL, NULL, NULL, NULL, NULL, NULL", "-0.5"},
                   {Wall(2023, 3, 10, 10, 7), "5, 1, NULL, NULL, NULL, NULL, NULL", "50"},   // misaligned
                   {Wall(2023, 1, 1, 0, 0), "5, 1, NULL, NULL, NULL, NULL, NULL", "60"},     // belongs to 2022
                   {Wall(2024, 1, 1, 0, 0), "5, NULL, NULL, NULL, NULL, NULL, NULL", "70"},  // last quarter of 2023
                   // The old offset kept across the spring change: the wall time lands in the gap.
                   {Wall(2023, 3, 26, 3, 30), "6, NULL, NULL, NULL, NULL, NULL, NULL", "8"},
                   // Both sides of the autumn change: one row per UTC offset in every table.
                   {Wall(2023, 10, 29, 1, 15), "9, NULL, NULL, NULL, NULL, NULL, NULL", "4"},
                   {Wall(2023, 10, 29, 4, 15), "9, NULL, NULL, NULL, NULL, NULL, NULL", "5"},
               },
               QStringLiteral("UPDATE data SET dto = 3600 WHERE sensorId = 6;"));
    // A stale log beside a missing destination must not be replayed into the new file.
    sqlite3* other = nullptr;
    // A second database in WAL mode with checkpoints off keeps its committed table only in
    // other.db-wal; the log is copied while the connection is still open, since closing the last
    // connection would checkpoint it into the main file.
    ASSERT_EQ(sqlite3_open(File(QStringLiteral("other.db")).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                                  "CREATE TABLE sensorsDaily (x); INSERT INTO sensorsDaily VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The copied log sits beside a conssumm_2023.db that does not exist; the queries below reach
    // the converter's tables with their quarter columns, not the log's one-column sensorsDaily.
    ASSERT_TRUE(QFile::copy(File(QStringLiteral("other.db-wal")), File(QStringLiteral("conssumm_2023.db-wal"))));
    sqlite3_close(other);
    // An existing .~1 already takes that name, so the converted source has to be kept aside as
    // .~2, as checked below.
    QFile(File(QStringLiteral("consdata_2023.db.~1"))).open(QIODevice::WriteOnly);
    QFile(File(QStringLiteral("consdata_abcd.db"))).open(QIODevice::WriteOnly);  // not a year: ignored

    ConsumptionConverter converter(page);
    // An empty string is the success result; failures return the message text checked in the last
    // test.
    EXPECT_EQ(converter.Convert(), QString());

    const QString db = File(QStringLiteral("conssumm_2023.db"));
    // 15 rather than 16: 12.9 and 3.2 enter as their whole parts, 12 + 3. The -0.5 of 10:30 leaves
    // h10m15 at 0, and the 50 of the 10:07 row is not in the cell.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dt, dto, CAST(h10m00 AS INTEGER), CAST(h10m15 AS INTEGER) "
                                     "FROM sensorsDaily WHERE id = 5 AND h10m00 IS NOT NULL")),
              QStringLiteral("%1|3600|15|0").arg(Day(2023, 3, 10)));
    // The monthly cell of day 10 holds the same 15 as the day's quarters.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT CAST(d10 AS INTEGER) FROM sensorsMonthly WHERE id = 5 AND dt = %1")
                          .arg(Day(2023, 3, 1))),
              QStringLiteral("15"));
    // m12 gets the 70 of the 2024-01-01 00:00 row, since that row ends the last quarter of 2023.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT CAST(m03 AS INTEGER), CAST(m12 AS INTEGER) FROM sensorsYearly "
                                     "WHERE id = 5")),
              QStringLiteral("15|70"));
    // That 70 is filed as h23m45 of 31 December, the quarter that starts at 23:45.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT CAST(h23m45 AS INTEGER) FROM sensorsDaily WHERE id = 5 AND dt = %1")
                          .arg(Day(2023, 12, 31))),
              QStringLiteral("70"));
    // Load 1 and groups 3, 7 and 8 get the sensor's h10m00 sum; the groups rows also carry loadId
    // 1 from the same source rows.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT id, CAST(h10m00 AS INTEGER) FROM loadsDaily")), QStringLiteral("1|15"));
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT id, loadId, CAST(h10m00 AS INTEGER) FROM groupsDaily ORDER BY id")),
              QStringLiteral("3|1|15\n7|1|15\n8|1|15"));
    // The gap quarter goes to the last quarter before it, keyed with that quarter's offset.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dto, CAST(h01m45 AS INTEGER) FROM sensorsDaily WHERE id = 6")),
              QStringLiteral("3600|8"));
    // Sensor 9's rows at 01:15 (still +2 h) and 04:15 (already +1 h) on 29 October each give a row
    // keyed by their own offset, in the daily, monthly and yearly table alike.
    for (const char* table : {"sensorsDaily", "sensorsMonthly", "sensorsYearly"})
        EXPECT_EQ(Sql(db, QStringLiteral("SELECT dto FROM %1 WHERE id = 9 ORDER BY dto").arg(QLatin1StringView(table))),
                  QStringLiteral("3600\n7200"))
            << table;
    // Only 10 March and 31 December; the 10:07 and 1 January rows give sensor 5 no daily row in
    // this file.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT COUNT(*) FROM sensorsDaily WHERE id = 5")), QStringLiteral("2"));

    // The converted source is renamed aside, not deleted.
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("consdata_2023.db"))));
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2023.db.~2"))));
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_abcd.db"))));
    EXPECT_FALSE(page.everShown);  // no time passed: the estimate stays below two seconds
    EXPECT_EQ(page.title, QStringLiteral("Consumption DB conversion... please wait"));
    // The maximum is the source's row count: the nine rows inserted above.
    EXPECT_EQ(page.maximum, 9.0);
}

TEST_F(ConvertTest, SummaryOlderThanItsSourceIsReplacedAndKeptAside)
{
    // The same single row goes into both years' sources; only the 2022 one is converted, as the
    // maximum of 1 at the end confirms.
    const std::vector<Row> rows = {{Wall(2022, 5, 1, 12, 15), "5, NULL, NULL, NULL, NULL, NULL, NULL", "9"}};
    MakeSource(QStringLiteral("consdata_2022.db"), rows);
    MakeSource(QStringLiteral("consdata_2021.db"), rows);
    // What was recorded into 2022's summary is still in its write-ahead log: it must move aside with the file.
    sqlite3* live = nullptr;
    ASSERT_EQ(sqlite3_open(File(QStringLiteral("live.db")).toUtf8().constData(), &live), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(live, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE recorded (x);"
                                 "INSERT INTO recorded VALUES (42);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Both files are copied while the WAL connection is open, so conssumm_2022.db's 42 lives only
    // in its -wal copy; finding 42 in conssumm_2022.db.~1 shows the log moved along with the file.
    for (const char* suffix : {"", "-wal"})
        ASSERT_TRUE(QFile::copy(File(QStringLiteral("live.db")) + QLatin1StringView(suffix),
                                File(QStringLiteral("conssumm_2022.db")) + QLatin1StringView(suffix)));
    sqlite3_close(live);
    // The 2021 summary is written through Sql with no log kept beside it; its 42 must still be
    // there after Convert.
    Sql(File(QStringLiteral("conssumm_2021.db")), QStringLiteral("CREATE TABLE recorded (x); INSERT INTO recorded VALUES (42);"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    // 2022's summary is newer than its source: converted anew; 2021's source is the newer file: left alone.
    auto setTime = [](const QString& path, const QDateTime& t) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
    };
    // Only these two files are backdated, by two days; the other two keep the current time.
    setTime(File(QStringLiteral("consdata_2022.db")), old);
    setTime(File(QStringLiteral("conssumm_2021.db")), old);

    ConsumptionConverter converter(page);
    EXPECT_EQ(converter.Convert(), QString());

    // The row ending at 12:15 on 1 May gives d01 = 9 in the rebuilt 2022 summary.
    EXPECT_EQ(Sql(File(QStringLiteral("conssumm_2022.db")), QStringLiteral("SELECT CAST(d01 AS INTEGER) FROM sensorsMonthly")),
              QStringLiteral("9"));
    EXPECT_EQ(Sql(File(QStringLiteral("conssumm_2022.db.~1")), QStringLiteral("SELECT x FROM recorded")),
              QStringLiteral("42"));
    // The 2022 source is kept aside as .~1, while the 2021 source keeps its name.
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2022.db.~1"))));
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2021.db"))));
    EXPECT_EQ(Sql(File(QStringLiteral("conssumm_2021.db")), QStringLiteral("SELECT x FROM recorded")), QStringLiteral("42"));
    EXPECT_EQ(page.maximum, 1.0);
}

// 1200 rows of a device, a load and a group: 10800 value applications, committed after the first 10000.
TEST_F(ConvertTest, CommitsInBatchesAndShowsThePageOnlyForLongRuns)
{
    // Row i ends 900 s after the previous one, so the 1200 rows cover 00:00 on 2 January to 12:00
    // on 14 January, thirteen days of quarters.
    const qint64 first = LocalToUnixTime(Wall(2023, 1, 2, 0, 15));
    // Every row is sensor 5, load 1, group 3, dto 3600, value 1.
    const QString rows = QStringLiteral(
                             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1199) "
                             "INSERT INTO data SELECT 5, 1, 3, NULL, NULL, NULL, NULL, %1 + 900 * i, 3600, 1 FROM n;")
                             .arg(first);
    const QString destination = File(QStringLiteral("conssumm_2023.db"));
    struct Case {
        int msPerBatch;
        bool shown;
    };
    // The manual clock moves only inside ProcessMessages, so msPerBatch alone decides how slow the
    // run looks to the converter: 100 ms keeps the page hidden, 200 ms shows it.
    for (const Case c : {Case{100, false}, Case{200, true}}) {
        SCOPED_TRACE(c.msPerBatch);
        // Clears what the previous case left: the summary, and the source the first case renamed
        // to .~1, so the second case again converts consdata_2023.db and keeps it aside as .~1.
        QFile::remove(destination);
        QFile::remove(File(QStringLiteral("consdata_2023.db.~1")));
        MakeSource(QStringLiteral("consdata_2023.db"), {}, rows);
        // A fresh page resets the latched everShown between cases.
        page = FakeWaitPage();
        std::vector<int> committed;
        page.onMessages = [&] {
            clock.advance(c.msPerBatch);
            sqlite3* reader = nullptr;
            int count = -1;
            // A separate read-only connection sees only committed data; count stays -1 if the file
            // or its table cannot be read.
            sqlite3_open_v2(destination.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM sensorsDaily", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(reader);
            committed.push_back(count);
        };

        ConsumptionConverter converter(page);
        EXPECT_EQ(converter.Convert(), QString());
        // Ten calls: the first nine find no committed daily row, the last finds 12. The first
        // 10000 applications are about 1111 rows, ending on 13 January, so the days 2 to 13
        // January are committed while the 14th is not yet.
        EXPECT_EQ(committed, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 12}));
        // 1200 quarters of value 1, all in January.
        EXPECT_EQ(Sql(destination, QStringLiteral("SELECT CAST(m01 AS INTEGER) FROM sensorsYearly")),
                  QStringLiteral("1200"));
        // Only group 3 is set, so the groups' yearly sum is the same 1200.
        EXPECT_EQ(Sql(destination, QStringLiteral("SELECT CAST(SUM(m01) AS INTEGER) FROM groupsYearly")),
                  QStringLiteral("1200"));
        EXPECT_EQ(page.everShown, c.shown);
        // The page is hidden again by the time Convert returns.
        EXPECT_FALSE(page.shown);
        if (c.shown) {
            EXPECT_EQ(page.item, QStringLiteral("consdata_2023.db"));
            // Progress ends at the source's row count.
            EXPECT_EQ(page.progress, 1200.0);
        }
    }
}

TEST_F(ConvertTest, FailuresNameTheFileAndStopTheConversion)
{
    // No old file: nothing to do and nothing shown.
    ConsumptionConverter idle(page);
    // With no source files the page never gets a title, let alone shown.
    EXPECT_EQ(idle.Convert(), QString());
    EXPECT_TRUE(page.title.isEmpty());

    // A file named like a 2020 source but holding plain text: counting its rows fails before any
    // file is converted, so the valid 2021 source gets no summary and keeps its name.
    QFile bad(File(QStringLiteral("consdata_2020.db")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a database, it only has the name of one");
    bad.close();
    MakeSource(QStringLiteral("consdata_2021.db"), {{Wall(2021, 5, 1, 12, 15), "5, NULL, NULL, NULL, NULL, NULL, NULL", "9"}});
    ConsumptionConverter converter(page);
    // The message is the fixed heading, the reason and the failing file's path, one per line.
    EXPECT_EQ(converter.Convert(), QStringLiteral("Error converting consumption DB.\nUnable to count consumption "
                                                  "records\n") +
                                       File(QStringLiteral("consdata_2020.db")));
    EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("conssumm_2021.db"))));
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2021.db"))));

    // A source whose rows cannot be read fails while converting; the file before it stays converted.
    bad.remove();
    // A data table with only sensorId lets the count pass but not the converter's SELECT of the
    // full row, so this failure comes during conversion.
    Sql(File(QStringLiteral("consdata_2022.db")), QStringLiteral("CREATE TABLE data (sensorId INTEGER);"));
    // A new converter for each run.
    const QString text = ConsumptionConverter(page).Convert();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error converting consumption DB.\nError converting consumption "
                                               "(preparing source DB SELECT statement)\n")))
        << text.toStdString();
    // A failure during conversion names both the source and the destination path.
    EXPECT_TRUE(text.endsWith(u'\n' + File(QStringLiteral("consdata_2022.db")) + u'\n' +
                              File(QStringLiteral("conssumm_2022.db"))));
    // 2021 comes before 2022 and stays converted: its source is kept aside and its summary holds
    // d01 = 9, while the failing 2022 source keeps its name.
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2021.db.~1"))));
    EXPECT_TRUE(QFileInfo::exists(File(QStringLiteral("consdata_2022.db"))));
    EXPECT_EQ(Sql(File(QStringLiteral("conssumm_2021.db")), QStringLiteral("SELECT CAST(d01 AS INTEGER) FROM sensorsMonthly")),
              QStringLiteral("9"));
}

} // namespace
