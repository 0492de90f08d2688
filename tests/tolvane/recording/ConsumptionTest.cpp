/*
 * Exercises the consumption recorder's SQLite files, one per year, and the TConsumption series
 * read back from them. The fixture pins a time zone, points the work directory at a temporary
 * directory, and Record reproduces the recorder's write pattern: open the year's file, apply the
 * schema, then run the writes inside one transaction. Tests first write increments with AddDelta,
 * either through plain SQL text or through a TConsumptionStatements set prepared for the
 * connection. They then check the stored rows with SQL, or Load a series and check its slots,
 * sums, costs and period labels.
 */
#include "tolvane/recording/Consumption.h"

#include "RecorderFixture.h"
#include "tolvane/field/TimeFmt.h"

#include <QFileInfo>

#include <cmath>
#include <optional>

using namespace tolvane;

using namespace rectest;

namespace {

// Each test gets its own temporary directory and context, so files written by one test never reach
// another.
class ConsumptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Record and the direct file checks build their paths from the same temporary directory.
        app.Config.workDir = dir.path();
    }

    // Adds increments to a year's file as the recorder does: schema, one transaction.
    void Record(int year, const std::function<void(sqlite3*)>& body)
    {
        sqlite3* db = nullptr;
        const QString path = WorkFilePath(dir.path(), ConsumptionDbFileName(year));
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(SqlExec(db, ConsumptionSchemaScript()), SQLITE_OK);
        // IMMEDIATE takes the write lock before the body runs, so every AddDelta in the body lands
        // in a single transaction, as in the recorder.
        ASSERT_EQ(SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;")), SQLITE_OK);
        body(db);
        ASSERT_EQ(SqlExec(db, QStringLiteral("COMMIT;")), SQLITE_OK);
        sqlite3_close(db);
    }

    static QDateTime At(int y, int mo, int d, int h = 0, int mi = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    }

    // Declared first, so the zone is in effect before the directory and context are built and is
    // restored only after they are destroyed.
    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    QTemporaryDir dir;
    global::TAppContext app;
};

} // namespace

// 5 kWh for device 7 in 10:15-10:30 creates the three rows keyed by their local starts; truncation toward zero.
TEST_F(ConsumptionTest, DeltaWritersCreateAndAddToRows)
{
    Record(2022, [](sqlite3* db) {
        const QDateTime q(QDate(2022, 3, 14), QTime(10, 15), Qt::LocalTime);
        EXPECT_TRUE(TConsumption::AddDelta(db, q, cfSensors, 7, -1, 5));
        EXPECT_TRUE(TConsumption::AddDelta(db, q, cfSensors, 7, -1, 5));
        // Truncation toward zero keeps the total at 12, whether it is applied to each increment
        // (5+5+2+0) or to the sum 12.4.
        EXPECT_TRUE(TConsumption::AddDelta(db, q, cfSensors, 7, -1, 2.9));
        EXPECT_TRUE(TConsumption::AddDelta(db, q, cfSensors, 7, -1, -0.5));
        EXPECT_TRUE(TConsumption::AddDelta(db, q, cfGroups, 3, 1, 4));
        // NaN, infinity and 1e19, which lies beyond the int64 range, are refused; the three rows
        // must still read 12 afterwards.
        for (double bad : {std::nan(""), double(INFINITY), 1e19})
            EXPECT_FALSE(TConsumption::AddDelta(db, q, cfSensors, 7, -1, bad)) << bad;
    });
    const QString db = WorkFilePath(dir.path(), ConsumptionDbFileName(2022));
    // The daily row is keyed by local midnight, dto holds Rome's offset of 3600 s in mid-March,
    // and column h10m15 takes the quarter.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dt, dto, h10m15 FROM sensorsDaily WHERE id = 7;")),
              QStringLiteral("%1|3600|12.0").arg(At(2022, 3, 14).toSecsSinceEpoch()));
    // The same increment feeds the monthly row keyed by the first of the month (column d14) and
    // the yearly row keyed by January 1 (column m03).
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dt, d14 FROM sensorsMonthly WHERE id = 7;")),
              QStringLiteral("%1|12.0").arg(At(2022, 3, 1).toSecsSinceEpoch()));
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dt, m03 FROM sensorsYearly WHERE id = 7;")),
              QStringLiteral("%1|12.0").arg(At(2022, 1, 1).toSecsSinceEpoch()));
    // A group row also stores its loadId, here 1.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT loadId, h10m15 FROM groupsDaily WHERE id = 3;")), u"1|4.0");
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index';")), u"18");
}

TEST_F(ConsumptionTest, LoadsEachPeriodKindWithItsPreviousPeriod)
{
    Record(2021, [](sqlite3* db) {
        TConsumption::AddDelta(db, At(2021, 12, 31, 23, 45), cfSensors, 7, -1, 6);
        TConsumption::AddDelta(db, At(2021, 5, 3, 8, 0), cfSensors, 7, -1, 9);
    });
    Record(2022, [](sqlite3* db) {
        TConsumption::AddDelta(db, At(2022, 1, 1, 0, 0), cfSensors, 7, -1, 1);
        TConsumption::AddDelta(db, At(2022, 1, 1, 0, 45), cfSensors, 7, -1, 2);
        TConsumption::AddDelta(db, At(2022, 1, 20, 13, 30), cfSensors, 7, -1, 4);
        // Device 8 and the group's loadId 10 share the same quarter, so leaks between ids or loads
        // would show in the cases below.
        TConsumption::AddDelta(db, At(2022, 1, 20, 13, 30), cfSensors, 8, -1, 100);
        TConsumption::AddDelta(db, At(2022, 1, 20, 13, 30), cfGroups, 3, 1, 7);
        TConsumption::AddDelta(db, At(2022, 1, 20, 13, 30), cfGroups, 3, 10, 70);
    });
    struct Case {
        int kind;
        QDateTime date;
        int family, id, loadId;
        std::vector<std::pair<int, double>> current;   // slot, value; other slots of the kind are 0
        std::vector<std::pair<int, double>> previous;  // empty: series 1 all NaN
        bool previousRow;
    };
    // Traced: 00:00 and 00:45 both fall in hour 0 (1+2=3) but in quarters 0 and 3; January sums
    // 1+2+4=7; the 2021 file gives 23:45 on December 31 as hour 23, quarter 95, day slot 30 and
    // month slot 11.
    const Case cases[] = {
        {0, At(2022, 1, 1), cfSensors, 7, -1, {{0, 3}}, {{23, 6}}, true},          // day by hours, previous year
        {3, At(2022, 1, 1), cfSensors, 7, -1, {{0, 1}, {3, 2}}, {{95, 6}}, true},  // day by quarters
        {0, At(2022, 1, 20), cfSensors, 7, -1, {{13, 4}}, {}, false},              // day before: no row
        {1, At(2022, 1, 20), cfSensors, 7, -1, {{0, 3}, {19, 4}}, {{30, 6}}, true}, // December from the 2021 file
        {2, At(2022, 6, 1), cfSensors, 7, -1, {{0, 7}}, {{4, 9}, {11, 6}}, true},   // the year before, always
        {0, At(2022, 1, 20), cfGroups, 3, 10, {{13, 70}}, {}, false},
    };
    for (const Case& c : cases) {
        TConsumption series(c.kind, 0);
        QString error;
        ASSERT_TRUE(series.Load(c.date, c.family, c.id, c.loadId, &error)) << error.toStdString();
        const int slots = TConsumption::SlotCount(c.kind);
        for (int slot = 0; slot < TConsumption::kMaxSlots; ++slot) {
            // Slots past the kind's count must read NaN, and slots inside it read 0 unless a case
            // lists them.
            double expected = slot < slots ? 0.0 : NAN;
            for (const auto& [s, v] : c.current)
                if (s == slot)
                    expected = v;
            const double got = series.GetValue(0, slot);
            // NaN never equals itself, so NaN expectations are checked with isnan.
            EXPECT_TRUE(std::isnan(expected) ? std::isnan(got) : got == expected)
                << "kind " << c.kind << " slot " << slot << " got " << got;
            // Without a previous row, even the in-range slots of series 1 stay NaN.
            double previous = c.previousRow && slot < slots ? 0.0 : NAN;
            for (const auto& [s, v] : c.previous)
                if (s == slot)
                    previous = v;
            const double gotPrevious = series.GetValue(1, slot);
            EXPECT_TRUE(std::isnan(previous) ? std::isnan(gotPrevious) : gotPrevious == previous)
                << "kind " << c.kind << " previous slot " << slot << " got " << gotPrevious;
        }
    }
}

// The prepared writers store what the text writers store, step for step: new and found rows of every family,
// offsets changing between rows, truncation, a refused increment, and a column that does not exist, whose row
// is inserted before the update fails; the statements stay usable after a failure.
TEST_F(ConsumptionTest, PreparedWritersStoreWhatTextWritersStore)
{
    struct Case {
        QDateTime quarter;
        int32_t family, id, loadId;
        double increment;
        bool ok;
    };
    const Case cases[] = {
        {At(2022, 3, 14, 10, 15), cfSensors, 7, -1, 5, true},
        {At(2022, 3, 14, 10, 15), cfSensors, 7, -1, 2.9, true},
        {At(2022, 3, 14, 10, 30), cfSensors, 7, -1, -0.5, true},
        {At(2022, 3, 15, 0, 0), cfSensors, 7, -1, 1, true},
        {At(2022, 3, 27, 3, 0), cfLoads, 1, -1, 4, true},
        {At(2022, 10, 30, 23, 45), cfGroups, 3, 1, 6, true},
        {At(2022, 10, 30, 23, 45), cfGroups, 3, 10, 7, true},
        {At(2022, 12, 1, 12, 0), cfGroups, 3, 1, 8, true},
        {At(2022, 3, 14, 10, 15), cfSensors, 8, -1, std::nan(""), false},
        {At(2022, 5, 2, 10, 7), cfSensors, 9, -1, 1, false},
        {At(2022, 3, 14, 10, 15), cfSensors, 7, -1, 3, true},
    };
    const auto write = [&](int fileYear, bool prepared) {
        Record(fileYear, [&](sqlite3* db) {
            // The optional keeps the statement set alive for exactly the writes of one run; it is
            // destroyed before Record commits.
            std::optional<TConsumptionStatements> statements;
            if (prepared)
                statements.emplace(db);
            for (const Case& c : cases)
                EXPECT_EQ(TConsumption::AddDelta(db, c.quarter, c.family, c.id, c.loadId, c.increment), c.ok)
                    << c.quarter.toString(Qt::ISODate).toStdString() << " prepared " << prepared;
        });
        // A full dump compares schema and rows. The 2023 file holds the same 2022 keys, because
        // the keys come from the quarter, not the file.
        return Sql(WorkFilePath(dir.path(), ConsumptionDbFileName(fileYear)), QStringLiteral(".dump"));
    };
    const QString text = write(2022, false);
    // Makes sure the dump holds group data, so equal dumps mean more than two empty files.
    EXPECT_TRUE(text.contains(u"INSERT INTO groupsMonthly"));
    EXPECT_EQ(write(2023, true), text);
}

// A set of statements serves only its own connection: writes to another one, also while a set of that one is
// nested inside, go to the right file, and a connection outlives the set that served it.
TEST_F(ConsumptionTest, StatementsServeOnlyTheirConnection)
{
    // No Record here: both files stay in autocommit, and each write commits on its own.
    sqlite3* dbs[2] = {};
    for (int i = 0; i < 2; ++i) {
        const QString path = WorkFilePath(dir.path(), ConsumptionDbFileName(2022 + i));
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &dbs[i]), SQLITE_OK);
        ASSERT_EQ(SqlExec(dbs[i], ConsumptionSchemaScript()), SQLITE_OK);
    }
    const QDateTime q = At(2022, 6, 1, 8, 0);
    {
        TConsumptionStatements outer(dbs[0]);
        EXPECT_TRUE(TConsumption::AddDelta(dbs[1], q, cfSensors, 7, -1, 1));
        {
            TConsumptionStatements inner(dbs[1]);
            EXPECT_TRUE(TConsumption::AddDelta(dbs[0], q, cfSensors, 7, -1, 10));
            EXPECT_TRUE(TConsumption::AddDelta(dbs[1], q, cfSensors, 7, -1, 2));
        }
        // Once inner is gone, writes to dbs[1] must still work while outer serves only dbs[0]; the
        // totals become 10+20+40=70 and 1+2+4=7.
        EXPECT_TRUE(TConsumption::AddDelta(dbs[1], q, cfSensors, 7, -1, 4));
        EXPECT_TRUE(TConsumption::AddDelta(dbs[0], q, cfSensors, 7, -1, 20));
    }
    // A connection whose set is destroyed falls back to the text writers.
    EXPECT_TRUE(TConsumption::AddDelta(dbs[0], q, cfSensors, 7, -1, 40));
    for (sqlite3* db : dbs)
        EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // nothing left prepared on either
    EXPECT_EQ(Sql(WorkFilePath(dir.path(), ConsumptionDbFileName(2022)),
                  QStringLiteral("SELECT h08m00 FROM sensorsDaily WHERE id = 7;")),
              u"70.0");
    EXPECT_EQ(Sql(WorkFilePath(dir.path(), ConsumptionDbFileName(2023)),
                  QStringLiteral("SELECT h08m00 FROM sensorsDaily WHERE id = 7;")),
              u"7.0");
}

TEST_F(ConsumptionTest, MissingFileIsNaNAndBrokenFileReportsTheError)
{
    TConsumption series(1, 0);
    QString error;
    // A year with no file is no error: the load succeeds, error stays null and both series are all
    // NaN.
    EXPECT_TRUE(series.Load(At(2030, 3, 3), cfSensors, 7, -1, &error));
    EXPECT_TRUE(error.isNull());
    for (int slot = 0; slot < TConsumption::kMaxSlots; ++slot)
        ASSERT_TRUE(std::isnan(series.GetValue(0, slot)) && std::isnan(series.GetValue(1, slot)));

    QFile broken(WorkFilePath(dir.path(), ConsumptionDbFileName(2031)));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' cannot be a SQLite database, so the same series object must now fail and
    // report why.
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    EXPECT_FALSE(series.Load(At(2031, 3, 3), cfSensors, 7, -1, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ConsumptionTest, SumsMaximaCostsAndAddition)
{
    TConsumption empty(0, 0);
    // An unloaded series sums and peaks to 0 even though its slots read NaN, as slot 3 does later.
    EXPECT_EQ(empty.GetSum(0), 0.0);
    EXPECT_EQ(empty.GetMax(0), 0.0);
    TConsumption negative(2, 0);
    negative.SetValue(0, 1, -4);
    // The maximum never drops below 0, while the sum keeps the negative value.
    EXPECT_EQ(negative.GetMax(0), 0.0);
    EXPECT_EQ(negative.GetSum(0), -4.0);

    TConsumption series(0, 1);
    series.SetValue(0, 2, 10);
    series.SetValue(0, 5, 30);
    series.SetValue(0, 30, 1000);  // beyond the kind's 24 slots: not counted
    EXPECT_EQ(series.GetSum(0), 40.0);
    EXPECT_EQ(series.GetMax(0), 30.0);

    // Measure type 1 uses the second cost: 10 × 0.5 = 5.
    TConsumption::SetUnitCosts(0.2, 0.5, 2.0);
    series.ConvertToCost();
    // Converting twice must not apply the cost twice; measureType becomes -2 and marks the series
    // as cost.
    series.ConvertToCost();
    EXPECT_EQ(series.measureType, -2);
    EXPECT_EQ(series.GetValue(0, 2), 5.0);
    // Slot 30 lies outside the kind's slots and is left as 1000; unset slot 3 stays NaN.
    EXPECT_EQ(series.GetValue(0, 30), 1000.0);
    EXPECT_TRUE(std::isnan(series.GetValue(0, 3)));
    TConsumption none(0, -1);
    none.SetValue(1, 4, 8);
    none.ConvertToCost();
    // Measure type -1 has no unit cost, and its values become 0.
    EXPECT_EQ(none.GetValue(1, 4), 0.0);

    TConsumption quarters(3, 0);
    quarters.SetValue(0, 40, 1);
    quarters.SetValue(0, 1, 2);
    TConsumption hours(0, 2);
    hours.SetValue(0, 1, 3);
    // Add works slot by slot: slot 1 becomes 2+3, unset slot 0 becomes 0, slot 40 turns NaN and
    // the measure type becomes 2.
    quarters.Add(hours);
    EXPECT_EQ(quarters.GetValue(0, 1), 5.0);
    EXPECT_EQ(quarters.GetValue(0, 0), 0.0);
    EXPECT_TRUE(std::isnan(quarters.GetValue(0, 40)));
    EXPECT_EQ(quarters.measureType, 2);
}

// A day whose midnight does not exist starts at its first instant; the writer and the reader agree on it.
TEST_F(ConsumptionTest, MissingMidnightStartsAtTheFirstInstant)
{
    testsupport::ScopedTimeZone santiago("America/Santiago");
    const QDate day(2022, 9, 11);  // clocks go from 00:00 to 01:00
    // The day starts at 01:00 local, UTC−3, because midnight is skipped.
    const int64_t start = LocalDayStart(day);
    EXPECT_EQ(UnixToLocalTime(start).time(), QTime(1, 0));
    EXPECT_EQ(UtcOffsetAt(start), -3 * 3600);
    Record(2022, [&](sqlite3* db) {
        EXPECT_TRUE(TConsumption::AddDelta(db, QDateTime(day, QTime(9, 0), Qt::LocalTime), cfSensors, 7, -1, 3));
    });
    TConsumption series(0, 0);
    QString error;
    ASSERT_TRUE(series.Load(QDateTime(day, QTime(12, 0), Qt::LocalTime), cfSensors, 7, -1, &error));
    // Hour slots follow the local clock: 09:00 is slot 9, not 8, even though the day starts at
    // 01:00.
    EXPECT_EQ(series.GetValue(0, 9), 3.0);
}

TEST_F(ConsumptionTest, PeriodTextNamesThePreviousMonth)
{
    TConsumption monthly(1, 0);
    // With true the label names the previous period, here the month across the year boundary:
    // December 2021.
    const QString previous = monthly.PeriodText(At(2022, 1, 20), true, 0x0409);
    EXPECT_TRUE(previous.contains(u"December")) << previous.toStdString();
    EXPECT_TRUE(previous.contains(u"2021")) << previous.toStdString();
    TConsumption yearly(2, 0);
    // With false a yearly series is labelled by its year alone.
    EXPECT_EQ(yearly.PeriodText(At(2022, 1, 20), false, 0x0409), u"2022");
}
