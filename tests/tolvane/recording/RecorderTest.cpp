#include "RecorderFixture.h"

#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/KeptEnergy.h"

#include <limits>
#include <mutex>

#include <QFileInfo>

using namespace tolvane;

using namespace rectest;

namespace {

QString DailySlot(const QString& db, int id, const QString& column, const QString& table = QStringLiteral("sensorsDaily"))
{
    return Sql(db, QStringLiteral("SELECT %1 FROM %2 WHERE id = %3;").arg(column, table).arg(id));
}

} // namespace

// 1000 -> 1012 -> 5 (a reset): nothing for the first reading, 12, then 0; loads and groups get the device's share,
// the excluded device only its own rows, the history gateway nothing.
TEST_F(RecorderTest, QuarterEnergiesFollowIncreasesResetsAndExclusions)
{
    meter->SetEnergy(1000);
    excluded->SetEnergy(50);
    gas->SetEnergy(300);
    historyDevice->SetEnergy(70);
    TickAt(Local(2022, 3, 14, 10, 15));
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    ASSERT_TRUE(QFileInfo::exists(db));
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT COUNT(*) FROM sensorsDaily;")), u"0");

    meter->SetEnergy(1012);
    excluded->SetEnergy(53);
    gas->SetEnergy(302);
    historyDevice->SetEnergy(90);
    TickAt(Local(2022, 3, 14, 10, 30));
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("h10m15")), u"12.0");
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("d14"), QStringLiteral("sensorsMonthly")), u"12.0");
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("m03"), QStringLiteral("sensorsYearly")), u"12.0");
    EXPECT_EQ(DailySlot(db, 8, QStringLiteral("h10m15")), u"3.0");
    EXPECT_EQ(DailySlot(db, 1, QStringLiteral("h10m15"), QStringLiteral("loadsDaily")), u"12.0");
    EXPECT_EQ(DailySlot(db, 10, QStringLiteral("h10m15"), QStringLiteral("loadsDaily")), u"2.0");
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT loadId, h10m15 FROM groupsDaily WHERE id = 3 ORDER BY loadId;")),
              u"1|12.0\n10|2.0");
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT loadId, h10m15 FROM groupsDaily WHERE id = 7;")), u"1|12.0");
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT COUNT(*) FROM sensorsDaily WHERE id = 20;")), u"0");
    // The row is keyed by the local midnight and its offset.
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT dt, dto FROM sensorsDaily WHERE id = 7;")),
              QStringLiteral("%1|3600").arg(Local(2022, 3, 14, 0, 0).toSecsSinceEpoch()));

    meter->SetEnergy(5);
    TickAt(Local(2022, 3, 14, 10, 45));
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("h10m30")), u"0.0");
    EXPECT_EQ(meter->lastEnergy.load(), 5.0);
    meter->SetEnergy(9);
    TickAt(Local(2022, 3, 14, 11, 0));
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("h10m45")), u"4.0");
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("d14"), QStringLiteral("sensorsMonthly")), u"16.0");
}

// An invalid reading or a gateway that is not sampled forgets the last reading: the next valid one starts over.
TEST_F(RecorderTest, InvalidReadingsAndUnsampledGatewaysForgetTheLastReading)
{
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    struct Case {
        const char* what;
        std::function<void(bool)> interrupt;
    };
    const Case cases[] = {
        {"invalid", [this](bool on) { on ? meter->var(u"Ea+")->SetInvalid() : meter->SetEnergy(meter->var(u"Ea+")->GetUInt()); }},
        {"gateway not sampled", [this](bool on) { gateway->sampled = !on; }},
        {"device not sampled", [this](bool on) { meter->sampled = !on; }},
    };
    int hour = 1;
    for (const Case& c : cases) {
        meter->SetEnergy(100);
        TickAt(Local(2022, 5, 2, hour, 0));
        meter->SetEnergy(110);
        TickAt(Local(2022, 5, 2, hour, 15));
        c.interrupt(true);
        TickAt(Local(2022, 5, 2, hour, 30));
        EXPECT_TRUE(std::isnan(meter->lastEnergy.load())) << c.what;
        c.interrupt(false);
        meter->SetEnergy(130);
        TickAt(Local(2022, 5, 2, hour, 45));  // no predecessor: nothing
        EXPECT_EQ(DailySlot(db, 7, QString::asprintf("h%02dm00", hour)), u"10.0") << c.what;
        EXPECT_EQ(DailySlot(db, 7, QString::asprintf("h%02dm15", hour)), u"") << c.what;
        EXPECT_EQ(DailySlot(db, 7, QString::asprintf("h%02dm30", hour)), u"") << c.what;
        ++hour;
    }
}

// The quarter 23:45-24:00 of December 31 belongs to the old year's file; the next one to the new file.
TEST_F(RecorderTest, FirstQuarterOfNewYearGoesToNewFile)
{
    meter->SetEnergy(10);
    TickAt(Local(2022, 12, 31, 23, 45));
    meter->SetEnergy(13);
    TickAt(Local(2023, 1, 1, 0, 0));
    meter->SetEnergy(17);
    TickAt(Local(2023, 1, 1, 0, 15));
    const QString old = WorkFile(QStringLiteral("conssumm_2022.db"));
    const QString fresh = WorkFile(QStringLiteral("conssumm_2023.db"));
    EXPECT_EQ(DailySlot(old, 7, QStringLiteral("h23m45")), u"3.0");
    EXPECT_EQ(DailySlot(old, 7, QStringLiteral("m12"), QStringLiteral("sensorsYearly")), u"3.0");
    EXPECT_EQ(DailySlot(fresh, 7, QStringLiteral("h00m00")), u"4.0");
    EXPECT_EQ(Sql(fresh, QStringLiteral("SELECT COUNT(*) FROM sensorsDaily WHERE h23m45 IS NOT NULL;")), u"0");
}

// Another connection holding the file: a refused BEGIN changes nothing, a refused COMMIT rolls back and puts
// the readings and accumulators back, so the next quarter records the whole increase.
TEST_F(RecorderTest, LockedDatabaseLosesNothing)
{
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    const char* blockers[] = {"BEGIN IMMEDIATE;", "BEGIN; SELECT COUNT(*) FROM sensorsDaily;"};
    int hour = 8;
    for (const char* blocker : blockers) {
        meter->SetEnergy(1000);
        TickAt(Local(2022, 6, 1, hour, 0));
        meter->SetEnergy(1004);
        TickAt(Local(2022, 6, 1, hour, 15));  // 4 recorded, accumulators hold 4
        const double loadBefore = app->Loads.FindById(1)->Energy(0);
        ASSERT_EQ(loadBefore, 4.0);

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(SqlExec(other, QString::fromLatin1(blocker)), SQLITE_OK) << blocker;
        meter->SetEnergy(1010);
        TickAt(Local(2022, 6, 1, hour, 30));
        EXPECT_EQ(meter->lastEnergy.load(), 1004.0) << blocker;
        EXPECT_EQ(Sql(db, QStringLiteral("SELECT value FROM sensorsLastEnergy WHERE id = 7;")), u"1004.0") << blocker;
        EXPECT_EQ(meter->quarterEnergy.load(), 4.0) << blocker;
        EXPECT_EQ(app->Loads.FindById(1)->Energy(0), loadBefore) << blocker;
        EXPECT_EQ(app->MeasureGroups.FindById(3)->Energies(0).at(1), 4.0) << blocker;
        ASSERT_EQ(SqlExec(other, QStringLiteral("COMMIT;")), SQLITE_OK);
        sqlite3_close(other);

        meter->SetEnergy(1011);
        TickAt(Local(2022, 6, 1, hour, 45));
        EXPECT_EQ(DailySlot(db, 7, QString::asprintf("h%02dm15", hour)), u"") << blocker;
        EXPECT_EQ(DailySlot(db, 7, QString::asprintf("h%02dm30", hour)), u"7.0") << blocker;
        EXPECT_EQ(DailySlot(db, 1, QString::asprintf("h%02dm30", hour), QStringLiteral("loadsDaily")), u"7.0")
            << blocker;
        ++hour;
    }
}

// Quarters land on the local slots that began them: in spring 02:00-02:45 stay empty, in autumn each of them
// receives both quarters of the repeated hour; all in one row keyed by the midnight's offset.
TEST_F(RecorderTest, DaylightSavingDaysInRome)
{
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    struct Day {
        QDate date;
        const char* expected;
    };
    const Day days[] = {
        {QDate(2022, 3, 27), "1.0|1.0|||||1.0|1.0|1.0"},
        {QDate(2022, 10, 30), "1.0|1.0|2.0|2.0|2.0|2.0|1.0|1.0|1.0"},
    };
    for (const Day& day : days) {
        const QDateTime start(day.date, QTime(1, 0), Qt::LocalTime);
        uint32_t energy = 100;
        for (QDateTime utc = start.toUTC(); utc <= start.toUTC().addSecs(4 * 3600); utc = utc.addSecs(900)) {
            meter->SetEnergy(energy++);
            TickAtUtc(utc);
        }
        const QString row = Sql(db, QStringLiteral("SELECT h01m00, h01m30, h02m00, h02m15, h02m30, h02m45, h03m00, "
                                                   "h03m15, h03m30 FROM sensorsDaily WHERE id = 7 AND dt = %1;")
                                        .arg(QDateTime(day.date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch()));
        EXPECT_EQ(row, QString::fromLatin1(day.expected)) << day.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(Sql(db, QStringLiteral("SELECT COUNT(*) FROM sensorsDaily WHERE id = 7 AND dt >= %1 AND dt < %2;")
                              .arg(QDateTime(day.date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch())
                              .arg(QDateTime(day.date.addDays(1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch())),
                  u"1");
    }
}

// Statistics, THD and harmonics rows with NULL for an invalid variable; a device-data file of an older
// version is moved aside, and a taken "-104" name is never replaced.
TEST_F(RecorderTest, MonthlyDatabasesAndTheVersionMove)
{
    const QString devdata = WorkFile(QStringLiteral("devdata_2022-05.db"));
    ASSERT_TRUE(Sql(devdata, QStringLiteral("PRAGMA user_version = 104; CREATE TABLE old(a);")).isEmpty());
    gateway->SetEqSensorId(7, true);
    meter->var(u"avg U12")->SetFloat(230.5);
    meter->var(u"THD U12")->SetFloat(2.5);
    meter->var(u"H I1 r3")->SetFloat(1.25);
    TickAt(Local(2022, 5, 1, 0, 0));

    EXPECT_EQ(Sql(WorkFile(QStringLiteral("devdata_2022-05-104.db")), QStringLiteral("PRAGMA user_version;")), u"104");
    EXPECT_EQ(Sql(devdata, QStringLiteral("PRAGMA user_version;")), u"106");
    EXPECT_EQ(Sql(devdata, QStringLiteral("SELECT sensorId, \"avg U12\", IFNULL(\"avg U23\", 'null') FROM stat "
                                          "ORDER BY sensorId;")),
              u"7|230.5|null\n8||null\n9||null");
    EXPECT_EQ(Sql(devdata, QStringLiteral("SELECT COUNT(*) FROM thd;")), u"3");
    const QString eqdata = WorkFile(QStringLiteral("eqdata_2022-05.db"));
    EXPECT_EQ(Sql(eqdata, QStringLiteral("SELECT sensorId, \"H I1 r3\" FROM harmonic;")), u"7|1.25");
    EXPECT_EQ(Sql(eqdata, QStringLiteral("SELECT dt, dto FROM thd;")),
              QStringLiteral("%1|7200").arg(Local(2022, 5, 1, 0, 0).toSecsSinceEpoch()));

    // June: an old file whose moved-aside name is already taken stays where it is, and nothing is written.
    const QString june = WorkFile(QStringLiteral("devdata_2022-06.db"));
    const QString taken = WorkFile(QStringLiteral("devdata_2022-06-104.db"));
    ASSERT_TRUE(Sql(june, QStringLiteral("PRAGMA user_version = 104; CREATE TABLE old(a);")).isEmpty());
    ASSERT_TRUE(Sql(taken, QStringLiteral("CREATE TABLE keep(a); INSERT INTO keep VALUES (1);")).isEmpty());
    TickAt(Local(2022, 6, 1, 0, 0));
    EXPECT_EQ(Sql(june, QStringLiteral("PRAGMA user_version;")), u"104");
    EXPECT_EQ(Sql(taken, QStringLiteral("SELECT a FROM keep;")), u"1");
}

// Ten-minute EN 50160 samples go into the week of their ten minutes; the first tick of a week evaluates the
// week before and writes its CSV line.
TEST_F(RecorderTest, EqCheckSamplesAndWeeklyResult)
{
    gateway->SetEqSensorId(7, true);
    auto feed = [this](double thd) {
        std::lock_guard guard(meter->eqLock);
        meter->thdCount = 10;
        meter->thdSum = 10 * thd;
    };
    feed(9.0);
    TickAt(Local(2022, 5, 1, 23, 50));  // Sunday, ISO week 17
    feed(1.0);
    TickAt(Local(2022, 5, 2, 0, 0));    // Monday 00:00: the sample still belongs to week 17
    const QString week17 = WorkFile(QStringLiteral("eqcheck_2022-17.db"));
    EXPECT_EQ(Sql(week17, QStringLiteral("SELECT result FROM data ORDER BY dt;")), u"1\n0");
    // The same tick began ISO week 18 and evaluated week 17: half of its samples failed THD.
    EXPECT_EQ(meter->eqResult.load(), 1);

    // A week without samples of the device gives no result.
    TickAt(Local(2022, 5, 9, 0, 0));
    EXPECT_EQ(meter->eqResult.load(), -1);
    QFile csv(CsvFile(QStringLiteral("Check Energy Quality/CheckEQ_2022.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), QByteArray("\xEF\xBB\xBFWEEK;DEVICE;CHECK EN50160\r\n17;7_M/1;KO (THD)\r\n18;7_M/1;\r\n"));
}

// Ten-minute results: at least ten samples per check, strict comparisons, accumulators reset in any case.
TEST_F(RecorderTest, EqCheckSampleResults)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(SqlExec(db, EqCheckTableScript()), SQLITE_OK);
    struct Case {
        const char* what;
        int thdCount;
        double thdAverage;
        int h5Count;
        double h5Average;
        const char* expected;  // "" = no row
    };
    const Case cases[] = {
        {"nine THD, ten of H5 at its limit", 9, 20.0, 10, 6.0, "0"},
        {"H5 above its limit", 0, 0.0, 10, 6.01, "2"},
        {"THD above, H5 too", 10, 8.5, 12, 7.0, "3"},
        {"THD at its limit", 10, 8.0, 0, 0.0, "0"},
        {"no sample", 0, 0.0, 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard guard(meter->eqLock);
            meter->thdCount = c.thdCount;
            meter->thdSum = c.thdCount * c.thdAverage;
            meter->harmonicCounts[1] = c.h5Count;
            meter->harmonicSums[1] = c.h5Count * c.h5Average;
        }
        ASSERT_EQ(SqlExec(db, QStringLiteral("DELETE FROM data;")), SQLITE_OK);
        meter->InsertEqCheckSample(1000, 3600, db);
        int32_t value = -1;
        SqlQueryInt(db, QStringLiteral("SELECT result FROM data WHERE sensorId = 7;"), value);
        EXPECT_EQ(value < 0 ? QString() : QString::number(value), QString::fromLatin1(c.expected)) << c.what;
        std::lock_guard guard(meter->eqLock);
        EXPECT_EQ(meter->thdCount + meter->harmonicCounts[1], 0) << c.what;
    }
    sqlite3_close(db);
}

// A downloaded period is stored once: an equal or older period adds nothing; the device's and its load's rows
// get it, and the remote-update pair records it.
TEST_F(RecorderTest, RemoteEnergiesAreStoredOnce)
{
    const QString path = WorkFile(QStringLiteral("conssumm_2022.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(SqlExec(db, ConsumptionSchemaScript()), SQLITE_OK);
    ASSERT_EQ(SqlExec(db, QStringLiteral("CREATE TABLE remoteUpdate (sensorId INTEGER NOT NULL, lastDailyDt INTEGER "
                                         "DEFAULT(0), lastDailyDto INTEGER DEFAULT(0), lastMonthlyDt INTEGER DEFAULT(0), "
                                         "lastMonthlyDto INTEGER DEFAULT(0), lastYearlyDt INTEGER DEFAULT(0), "
                                         "lastYearlyDto INTEGER DEFAULT(0), PRIMARY KEY (sensorId));")),
              SQLITE_OK);
    const QDateTime period = Local(2022, 7, 4, 14, 0);
    const double when = LocalDateTimeToDouble(period);
    app->Loads.ResetEnergy(1);
    EXPECT_TRUE(historyDevice->AddRemoteEnergy(db, when, caDaily, 8));
    EXPECT_TRUE(historyDevice->AddRemoteEnergy(db, when, caDaily, 8));
    EXPECT_TRUE(historyDevice->SaveRemoteUpdate(db, when, caDaily));
    EXPECT_EQ(historyDevice->LastRemoteUpdate(), when);
    EXPECT_TRUE(app->Loads.SaveRemoteEnergy(db, period, caDaily));
    sqlite3_close(db);
    EXPECT_EQ(DailySlot(path, 20, QStringLiteral("h14m00")), u"8.0");
    EXPECT_EQ(DailySlot(path, 1, QStringLiteral("h14m00"), QStringLiteral("loadsDaily")), u"8.0");
    EXPECT_EQ(Sql(path, QStringLiteral("SELECT lastDailyDt, lastDailyDto, lastMonthlyDt FROM remoteUpdate;")),
              QStringLiteral("%1|7200|0").arg(period.toSecsSinceEpoch()));
}

// The statistics rows of a tick are committed by the tick: the device-data file, which the recorder keeps open,
// is left with no transaction, so another writer gets it at once and sees every row.
TEST_F(RecorderTest, StatisticsTickLeavesNoTransactionOpen)
{
    const QString devdata = WorkFile(QStringLiteral("devdata_2022-05.db"));
    for (const QDateTime& t : {Local(2022, 5, 3, 10, 15), Local(2022, 5, 3, 10, 45)}) {
        TickAt(t);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(devdata.toUtf8().constData(), &other), SQLITE_OK);
        EXPECT_EQ(SqlExec(other, QStringLiteral("BEGIN IMMEDIATE;")), SQLITE_OK);
        int32_t rows = 0;
        EXPECT_EQ(SqlQueryInt(other, QStringLiteral("SELECT COUNT(*) FROM stat WHERE dt = %1;").arg(t.toSecsSinceEpoch()),
                              rows),
                  SQLITE_OK);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(SqlExec(other, QStringLiteral("COMMIT;")), SQLITE_OK);
        sqlite3_close(other);
    }
}

// The THD and harmonics rows of a tick are committed by the tick: the device-data and power-quality files, which
// the recorder keeps open, are left with no transaction, so another writer gets them at once and sees every row.
TEST_F(RecorderTest, ThdTickLeavesNoTransactionOpen)
{
    gateway->SetEqSensorId(7, true);
    meter->var(u"THD U12")->SetFloat(2.5);
    meter->var(u"H I1 r3")->SetFloat(1.25);
    const QString devdata = WorkFile(QStringLiteral("devdata_2022-05.db"));
    const QString eqdata = WorkFile(QStringLiteral("eqdata_2022-05.db"));
    struct Expected {
        const QString& file;
        const char* table;
        int32_t rows;
    };
    const Expected expected[] = {{devdata, "thd", 3}, {eqdata, "thd", 1}, {eqdata, "harmonic", 1}};
    for (const QDateTime& t : {Local(2022, 5, 3, 10, 10), Local(2022, 5, 3, 10, 20)}) {
        TickAt(t);
        for (const Expected& e : expected) {
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(e.file.toUtf8().constData(), &other), SQLITE_OK);
            EXPECT_EQ(SqlExec(other, QStringLiteral("BEGIN IMMEDIATE;")), SQLITE_OK) << e.table;
            int32_t rows = 0;
            EXPECT_EQ(SqlQueryInt(other,
                                  QStringLiteral("SELECT COUNT(*) FROM %1 WHERE dt = %2;")
                                      .arg(QLatin1String(e.table))
                                      .arg(t.toSecsSinceEpoch()),
                                  rows),
                      SQLITE_OK);
            EXPECT_EQ(rows, e.rows) << e.table;
            EXPECT_EQ(SqlExec(other, QStringLiteral("COMMIT;")), SQLITE_OK);
            sqlite3_close(other);
        }
    }
}

// A yearly database as an earlier version left it (the nine tables, version 0) is upgraded at the first quarter:
// its rows stay, the quarter adds to them, and each recorded device's reading is kept with the rows.
TEST_F(RecorderTest, OlderConsumptionDatabaseIsUpgraded)
{
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &old), SQLITE_OK);
        ASSERT_EQ(SqlExec(old, ConsumptionSchemaScript()), SQLITE_OK);
        ASSERT_TRUE(TConsumption::AddDelta(old, Local(2022, 3, 14, 10, 0), cfSensors, 7, -1, 5));
        sqlite3_close(old);
    }
    ASSERT_EQ(Sql(db, QStringLiteral("PRAGMA user_version;")), u"0");
    meter->SetEnergy(1000);
    TickAt(Local(2022, 3, 14, 10, 15));
    meter->SetEnergy(1012);
    meter->sampled = false;
    TickAt(Local(2022, 3, 14, 10, 30));

    EXPECT_EQ(Sql(db, QStringLiteral("PRAGMA user_version;")), QString::number(kConsumptionDbVersion));
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("h10m00")), u"5.0");
    EXPECT_EQ(DailySlot(db, 8, QStringLiteral("h10m00")), u"");
    // Device 7 is not sampled any more: it keeps no reading. 8 was never valid; the history gateway's device is
    // not the recorder's.
    const qint64 tick = Local(2022, 3, 14, 10, 30).toSecsSinceEpoch();
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT id, model, counterModel, counter, scale, IFNULL(value, 'none'), dt, dto "
                                     "FROM sensorsLastEnergy ORDER BY id;")),
              QStringLiteral("7|9001|-1|Ea+ 0/0/0|1.0|none|%1|3600\n"
                             "8|9001|-1|Ea+ 0/0/0|1.0|none|%1|3600\n"
                             "9|9002|-1|Ea+ 0/0/0|1.0|none|%1|3600")
                  .arg(tick));

    meter->sampled = true;
    TickAt(Local(2022, 3, 14, 10, 45));
    EXPECT_EQ(Sql(db, QStringLiteral("SELECT value, dt FROM sensorsLastEnergy WHERE id = 7;")),
              QStringLiteral("1012.0|%1").arg(Local(2022, 3, 14, 10, 45).toSecsSinceEpoch()));
}

// The kept readings of a start: the later of this year's and last year's files per device; a latest row without
// reading keeps nothing; a file without the table, or no database at all, gives nothing.
TEST_F(RecorderTest, KeptReadingsOfTheLastTwoYears)
{
    const auto write = [this](int year, const QString& rows) {
        const QString path = WorkFile(ConsumptionDbFileName(year));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(SqlExec(db, ConsumptionSchemaScript()), SQLITE_OK);
        ASSERT_EQ(UpgradeConsumptionDb(db), SQLITE_OK);
        ASSERT_EQ(SqlExec(db, QStringLiteral("INSERT INTO sensorsLastEnergy VALUES ") + rows), SQLITE_OK);
        sqlite3_close(db);
    };
    write(2022, QStringLiteral("(1, 9001, -1, 'Ea+', 1, 100, 1000, 3600), (2, 9001, -1, 'Ea+', 1, 200, 5000, 3600), "
                               "(3, 9001, -1, 'Ea+', 1, 300, 1000, 3600);"));
    write(2023, QStringLiteral("(1, 9001, -1, 'Ea+', 1, 110, 2000, 3600), (2, 9001, -1, 'Ea+', 1, 150, 4000, 3600), "
                               "(3, 9001, -1, 'Ea+', 1, NULL, 2000, 3600);"));
    const auto kept = LoadKeptEnergies(dir.path(), QDate(2023, 1, 1));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.at(1).value, 110.0);
    EXPECT_EQ(kept.at(2).value, 200.0);
    EXPECT_TRUE(LoadKeptEnergies(dir.path(), QDate(2025, 6, 1)).empty());

    ASSERT_TRUE(Sql(WorkFile(ConsumptionDbFileName(2030)), ConsumptionSchemaScript()).isEmpty());
    QFile garbage(WorkFile(ConsumptionDbFileName(2031)));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_TRUE(LoadKeptEnergies(dir.path(), QDate(2031, 6, 1)).empty());
}

// A device not read yet after a start keeps its kept reading waiting, in memory and in the file, for as many
// quarters as it stays silent; its first reading then takes the whole gap.
TEST_F(RecorderTest, KeptReadingWaitsForTheFirstReading)
{
    const QString db = WorkFile(QStringLiteral("conssumm_2022.db"));
    meter->SetEnergy(1000);
    TickAt(Local(2022, 3, 14, 10, 0));
    meter->SetEnergy(1010);
    TickAt(Local(2022, 3, 14, 10, 15));
    Recorder().End();

    // The next run: the device is new and silent for two quarters.
    recorder.reset();
    meter->lastEnergy = std::numeric_limits<double>::quiet_NaN();
    meter->var(u"Ea+")->SetInvalid();
    const QString kept = QStringLiteral("1010.0|%1").arg(Local(2022, 3, 14, 10, 15).toSecsSinceEpoch());
    for (int minute : {45, 0}) {
        TickAt(Local(2022, 3, 14, minute ? 10 : 11, minute));
        EXPECT_EQ(Sql(db, QStringLiteral("SELECT value, dt FROM sensorsLastEnergy WHERE id = 7;")), kept);
    }
    meter->SetEnergy(1050);
    meter->OnVariableRead(meter->var(u"Ea+"));
    meter->SetEnergy(1060);
    TickAt(Local(2022, 3, 14, 11, 15));
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("h11m00")), u"50.0");
    EXPECT_EQ(DailySlot(db, 7, QStringLiteral("d14"), QStringLiteral("sensorsMonthly")), u"60.0");
}
