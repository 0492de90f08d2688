// Restarts of the program while two meters behind a simulated gateway count at a known rate: the real recorder,
// devices polled over Modbus TCP and a clock set by hand. What the counters counted while the program was stopped
// lands in the first quarter after the start, as after an outage within one run, unless the kept reading cannot
// be trusted; then recording starts from the first reading again and the trace says why.

#include "RecorderFixture.h"

#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Communic.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <functional>
#include <map>
#include <vector>

using namespace tolvane;

using namespace rectest;

namespace {

constexpr int32_t kGeneric = 60, kGenericOther = 61;  // two models of the generic meter family

// A meter behind the gateway: unit and device id, its groups (all are on load 1 "Heating"), its counter at the
// origin and its growth in kWh a minute.
struct MeterSpec {
    int32_t id;
    std::array<int32_t, 5> groups;
    int64_t base;
    int64_t rate;
};
const MeterSpec kMeters[] = {{7, {3, 7, 0, 0, 0}, 100000, 7}, {8, {3, 0, 0, 0, 0}, 50000, 3}};
const MeterSpec& Meter(int32_t id) { return kMeters[id == 7 ? 0 : 1]; }

// How the program is configured at a start.
struct StartSetup {
    std::vector<int32_t> ids{7, 8};   // devices configured
    int32_t model7 = kGeneric;        // device 7's model
    std::map<QString, QString> aux7;  // device 7's aux-data settings
    int64_t maxGapHours = 24;         // machine setting
};

QDateTime NextQuarter(const QDateTime& t)
{
    const QDateTime start(t.date(), QTime(t.time().hour(), t.time().minute() / 15 * 15), Qt::LocalTime);
    return start.addSecs(15 * 60);
}

QString ValueColumnsSum(const QString& table)
{
    QStringList terms;
    if (table.endsWith(u"Daily"))
        for (int slot = 0; slot < 96; ++slot)
            terms << QString::asprintf("IFNULL(h%02dm%02d, 0)", slot / 4, slot % 4 * 15);
    else if (table.endsWith(u"Monthly"))
        for (int day = 1; day <= 31; ++day)
            terms << QString::asprintf("IFNULL(d%02d, 0)", day);
    else
        for (int month = 1; month <= 12; ++month)
            terms << QString::asprintf("IFNULL(m%02d, 0)", month);
    return terms.join(u'+');
}

class RestartTest : public ::testing::Test {
protected:
    // One run of the program: its context with the gateway and devices, the communication thread object that
    // the test drives, the recorder.
    struct Run {
        global::TAppContext app;
        TGateway* gateway = nullptr;
        std::unique_ptr<TCommThread> comm;
        std::unique_ptr<TRecorderThread> recorder;
    };

    void SetUp() override
    {
        if (!SensorModels.FindDeviceModel(kGeneric))
            SensorModels.Load(QStringLiteral("60;60;Generic;GEN;Std;;0;0;0;1;0\n61;60;Generic B;GENB;Std;;0;0;0;1;0\n"),
                              0);
        for (const MeterSpec& m : kMeters)
            sim.addUnit(m.id);
    }

    void TearDown() override { run.reset(); }

    // A work folder of its own for each scenario.
    void FreshWorkFolder()
    {
        run.reset();
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        shift7 = 0;
    }
    QString WorkDir() const { return dir->path(); }

    // The counter as the simulator serves it, at the default register and at 0x100.
    int64_t Counter(const MeterSpec& m, const QDateTime& t) const
    {
        return m.base + m.rate * (kOrigin.secsTo(t) / 60) + (m.id == 7 ? shift7 : 0);
    }
    void ServeCounters(const QDateTime& t)
    {
        for (const MeterSpec& m : kMeters) {
            const auto c = uint32_t(Counter(m, t));
            for (uint16_t address : {0, 0x100})
                sim.setHoldingRegisters(m.id, address, {uint16_t(c >> 16), uint16_t(c)});
        }
    }

    // Every device of the run reads its counter now.
    void Read(const QDateTime& t)
    {
        ServeCounters(t);
        TGateway& gateway = *run->gateway;
        for (int j = 0; j < gateway.SensorCount(); ++j) {
            TSensor* d = gateway.GetSensor(j);
            d->pollFocusMask = fgEnergies;
            for (TVariable* v : d->variables)
                v->readTick = v->readTick.load() - 100000000u;
            d->Poll(run->comm.get());
            ASSERT_TRUE(d->GetVariable(QStringLiteral("Ea+"))->valid.load()) << d->id;
        }
    }

    // The program starts at a local time: its devices read the simulator once, then the recorder begins.
    void Start(const QDateTime& local, const StartSetup& setup = {})
    {
        clock.setUtcNow(local.toUTC());
        run = std::make_unique<Run>();
        global::TAppContext& app = run->app;
        app.Config.workDir = WorkDir();
        app.Config.maxEnergyGap = setup.maxGapHours * 3600;
        app.Settings.csvDir = WorkDir() + QStringLiteral("/csv");
        app.Settings.csvListSeparator = u';';
        app.Settings.csvDecimalSeparator = u',';
        ASSERT_NO_FATAL_FAILURE(LoadLoadsAndGroups(app));
        auto gateway = std::make_unique<TGateway>(QStringLiteral("GW1"), QString(),
                                                  QStringLiteral("127.0.0.1:%1").arg(sim.port()), 1);
        run->gateway = gateway.get();
        for (int32_t id : setup.ids) {
            TSensor* d = CreateSensor(QStringLiteral("M%1").arg(id), uint8_t(id), id == 7 ? setup.model7 : kGeneric, id);
            ASSERT_NE(d, nullptr);
            d->loadId = 1;
            d->groupIds = Meter(id).groups;
            if (id == 7)
                for (const auto& [key, value] : setup.aux7)
                    d->SetAuxData(key, value);
            gateway->AddSensor(d);
        }
        app.Gateways.Add(std::move(gateway));
        run->comm = std::make_unique<TCommThread>(true, run->gateway);
        ASSERT_TRUE(run->comm->client->Connect(QStringLiteral("127.0.0.1"), sim.port()));
        ASSERT_NO_FATAL_FAILURE(Read(local));
        run->recorder = std::make_unique<TRecorderThread>(true, app);
        run->recorder->Begin();
        now = local;
    }

    // The program lives until a local time. Only its quarter ticks reach the energy recording: there the devices
    // read their counters and the recorder wakes at a new minute.
    void RunUntil(const QDateTime& end)
    {
        for (QDateTime t = NextQuarter(now); t <= end; t = t.addSecs(15 * 60)) {
            clock.setUtcNow(t.toUTC());
            ASSERT_NO_FATAL_FAILURE(Read(t));
            run->recorder->Step();
        }
        clock.setUtcNow(end.toUTC());
        now = end;
    }

    // A clean stop ends the recorder as the program's shutdown does; a crash just ends.
    void Stop(bool clean = true)
    {
        if (clean)
            run->recorder->End();
        run.reset();
    }

    // The sum of every value of one item in a table, over all yearly databases of the work folder.
    double Recorded(const QString& table, int32_t id, int32_t loadId = -1) const
    {
        double total = 0;
        for (const QString& file : QDir(WorkDir()).entryList({QStringLiteral("conssumm_*.db")})) {
            sqlite3* db = nullptr;
            sqlite3_stmt* stmt = nullptr;
            const QString sql = QStringLiteral("SELECT IFNULL(SUM(%1), 0) FROM %2 WHERE id = ?1 AND (?2 < 0 OR %3 = ?2);")
                                    .arg(ValueColumnsSum(table), table,
                                         table.startsWith(u"groups") ? QStringLiteral("loadId") : QStringLiteral("-1"));
            EXPECT_EQ(sqlite3_open_v2((WorkDir() + u'/' + file).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr), SQLITE_OK) << file.toStdString();
            sqlite3_bind_int(stmt, 1, id);
            sqlite3_bind_int(stmt, 2, loadId);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                total += sqlite3_column_double(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
        return total;
    }

    // The sum of each column over the rows of the files of a CSV folder whose names start with prefix, by title.
    std::map<QString, double> CsvTotals(const QString& folder, const QString& prefix) const
    {
        std::map<QString, double> totals;
        const QString path = WorkDir() + QStringLiteral("/csv/") + folder;
        for (const QString& file : QDir(path).entryList({prefix + QStringLiteral("*.csv")})) {
            const QList<QStringList> rows = testsupport::readCsvWithPython(path + u'/' + file, u';');
            for (qsizetype r = 1; r < rows.size(); ++r)
                for (qsizetype column = 1; column < rows[r].size(); ++column)
                    totals[rows[0].value(column)] += rows[r][column].toDouble();
        }
        return totals;
    }

    // Everything the recording keeps of the two meters: devices, load, groups and days, in the databases and,
    // when asked, in the CSV tree.
    void ExpectRecorded(double meter7, double meter8, bool csv = true) const
    {
        for (const QString& table : {u"sensorsDaily"_qs, u"sensorsMonthly"_qs, u"sensorsYearly"_qs}) {
            EXPECT_EQ(Recorded(table, 7), meter7) << table.toStdString();
            EXPECT_EQ(Recorded(table, 8), meter8) << table.toStdString();
        }
        EXPECT_EQ(Recorded(u"loadsDaily"_qs, 1), meter7 + meter8);
        EXPECT_EQ(Recorded(u"loadsYearly"_qs, 1), meter7 + meter8);
        EXPECT_EQ(Recorded(u"groupsDaily"_qs, 3, 1), meter7 + meter8);
        EXPECT_EQ(Recorded(u"groupsDaily"_qs, 7, 1), meter7);
        if (!csv)
            return;
        const std::map<QString, double> devices = CsvTotals(u"Energies"_qs, u"Devices_"_qs);
        const std::map<QString, double> loads = CsvTotals(u"Energies"_qs, u"Loads_"_qs);
        const std::map<QString, double> groups = CsvTotals(u"Energies"_qs, u"Groups_"_qs);
        EXPECT_EQ(devices.contains(u"7_GEN [kWh]"_qs) ? devices.at(u"7_GEN [kWh]"_qs) : 0.0, meter7);
        EXPECT_EQ(devices.at(u"8_GEN [kWh]"_qs), meter8);
        EXPECT_EQ(loads.at(u"Heating [kWh]"_qs), meter7 + meter8);
        EXPECT_EQ(groups.at(u"Floor 1 [kWh]"_qs), meter7 + meter8);
        EXPECT_EQ(groups.at(u"Floor 2 [kWh]"_qs), meter7);
    }

    const QDateTime kOrigin = Local(2022, 1, 1, 0, 0);
    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    testsupport::ScopedLocale locale{"en_GB"};
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    peers::ModbusGatewaySim sim;
    peers::ScopedGatewayReplyWait replyWait;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Run> run;
    QDateTime now;
    int64_t shift7 = 0;  // what a replaced meter 7 counts less
};

// A refused kept reading of device 7, and the trace line that says why (empty: the reading is trusted).
struct Refusal {
    const char* what;
    std::function<void(StartSetup&)> change;  // of the configuration at the start
    int64_t stoppedMinutes;
    int64_t shift;  // meter 7 replaced by one that counts this much less
    double scale;   // of device 7's readings after the start
    bool both;      // device 8's reading is refused too
    std::vector<const char*> trace;  // a part of each trace line about device 7 or 8, in order
};

const std::vector<Refusal>& Refusals()
{
    static const std::vector<Refusal> cases = {
        {"the same meter (trusted)", {}, 10, 0, 1, false, {}},
        {"replaced by another model", [](StartSetup& s) { s.model7 = kGenericOther; }, 10, 0, 1, false,
         {"Energy of device 7 recorded from its first reading: kept for model 60, now model 61"}},
        {"counter lower than kept", {}, 10, -90000, 1, false,
         {"Energy of device 7 recorded from its first reading: counter "}},
        {"gap over the bound", {}, 25 * 60, 0, 1, true,
         {"device 7 recorded from its first reading: 90300 s from the kept reading, allowed 0 to 86400 s",
          "device 8 recorded from its first reading: 90300 s from the kept reading, allowed 0 to 86400 s"}},
        {"gap over the machine's bound", [](StartSetup& s) { s.maxGapHours = 1; }, 2 * 60, 0, 1, true,
         {"device 7 recorded from its first reading: 7500 s from the kept reading, allowed 0 to 3600 s",
          "device 8 recorded from its first reading: 7500 s"}},
        {"another scale", [](StartSetup& s) { s.aux7[u"Ea+ mult factor"_qs] = u"10"_qs; }, 10, 0, 10, false,
         {"device 7 recorded from its first reading: kept from Ea+ 3/0/6 at scale 1, now Ea+ 3/0/6 at scale 10"}},
        {"another register", [](StartSetup& s) { s.aux7[u"EA+ ADDRESS"_qs] = u"0x100"_qs; }, 10, 0, 1, false,
         {"device 7 recorded from its first reading: kept from Ea+ 3/0/6 at scale 1, now Ea+ 3/256/6 at scale 1"}},
        {"device deleted", [](StartSetup& s) { s.ids = {8}; }, 10, 0, 0, false,
         {"Kept energy reading of device 7 unused: no such recorded device"}},
    };
    return cases;
}

} // namespace

// Stopped across a quarter tick, inside one quarter, across midnight into a new year; cleanly or by a crash.
// The quarter after the start takes the whole gap, and every total equals what the simulator's counters counted.
TEST_F(RestartTest, EnergyOfTheStopLandsInTheFirstQuarterAfterTheStart)
{
    struct Case {
        const char* what;
        QDateTime start, stop, restart, end;
        bool clean;
        const char* catchUpFile;
        QDate catchUpDay;
        const char* catchUpColumn;
        int64_t catchUpMinutes;  // the span the quarter after the start covers
    };
    const Case cases[] = {
        {"across a quarter tick", Local(2022, 3, 14, 9, 58), Local(2022, 3, 14, 10, 25), Local(2022, 3, 14, 10, 35),
         Local(2022, 3, 14, 11, 0), true, "conssumm_2022.db", QDate(2022, 3, 14), "h10m30", 30},
        {"across a quarter tick after a crash", Local(2022, 3, 14, 9, 58), Local(2022, 3, 14, 10, 25),
         Local(2022, 3, 14, 10, 35), Local(2022, 3, 14, 11, 0), false, "conssumm_2022.db", QDate(2022, 3, 14),
         "h10m30", 30},
        {"inside one quarter", Local(2022, 3, 14, 9, 58), Local(2022, 3, 14, 10, 5), Local(2022, 3, 14, 10, 8),
         Local(2022, 3, 14, 10, 30), true, "conssumm_2022.db", QDate(2022, 3, 14), "h10m00", 15},
        {"across midnight into a new year", Local(2022, 12, 31, 23, 28), Local(2022, 12, 31, 23, 50),
         Local(2023, 1, 1, 0, 20), Local(2023, 1, 1, 0, 45), true, "conssumm_2023.db", QDate(2023, 1, 1), "h00m15", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(FreshWorkFolder());
        ASSERT_NO_FATAL_FAILURE(Start(c.start));
        ASSERT_NO_FATAL_FAILURE(RunUntil(c.stop));
        Stop(c.clean);
        ASSERT_NO_FATAL_FAILURE(Start(c.restart));
        ASSERT_NO_FATAL_FAILURE(RunUntil(c.end));
        Stop();

        for (const MeterSpec& m : kMeters) {
            const QString slot = Sql(WorkDir() + u'/' + QLatin1String(c.catchUpFile),
                                     QStringLiteral("SELECT %1 FROM sensorsDaily WHERE id = %2 AND dt = %3;")
                                         .arg(QLatin1String(c.catchUpColumn))
                                         .arg(m.id)
                                         .arg(QDateTime(c.catchUpDay, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch()));
            EXPECT_EQ(slot.toDouble(), double(m.rate * c.catchUpMinutes)) << m.id;
        }
        ExpectRecorded(double(Counter(kMeters[0], c.end) - Counter(kMeters[0], c.start)),
                       double(Counter(kMeters[1], c.end) - Counter(kMeters[1], c.start)));
    }
}

// A kept reading that cannot stand for the device's counter is not used: the device's recording starts from its
// first reading after the start, as for a device read for the first time; the other device catches up.
TEST_F(RestartTest, RefusedKeptReadingsRecordFromTheFirstReading)
{
    const QDateTime start = Local(2022, 3, 14, 9, 58), stop = Local(2022, 3, 14, 10, 20);
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(FreshWorkFolder());
        ASSERT_NO_FATAL_FAILURE(Start(start));
        ASSERT_NO_FATAL_FAILURE(RunUntil(stop));
        Stop();
        const QDateTime restart = stop.addSecs(c.stoppedMinutes * 60);
        const QDateTime end = NextQuarter(restart).addSecs(15 * 60);
        shift7 = c.shift;
        StartSetup setup;
        if (c.change)
            c.change(setup);
        ASSERT_NO_FATAL_FAILURE(Start(restart, setup));
        ASSERT_NO_FATAL_FAILURE(RunUntil(end));
        Stop();

        // Before the stop up to the last quarter tick; after the start from the kept reading, or from the first
        // reading when the kept one was refused.
        const QDateTime lastTick = Local(2022, 3, 14, 10, 15);
        const auto recorded = [&](const MeterSpec& m, bool refused, double scale) {
            const double before = double(Counter(m, lastTick) - Counter(m, start));
            return before + (refused ? scale * double(Counter(m, end) - Counter(m, restart))
                                     : double(Counter(m, end) - Counter(m, lastTick)));
        };
        // The CSV rows come from the same quarter figures; the scenarios above read them back.
        ExpectRecorded(recorded(kMeters[0], !c.trace.empty(), c.scale), recorded(kMeters[1], c.both, 1), false);
    }
}

// The trace says why each refused reading was not used, one line per refusal, and nothing for a trusted one.
TEST(KeptEnergyTrace, EachRefusalIsTraced)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RestartTest.RefusedKeptReadingsRecordFromTheFirstReading")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(child.readAllStandardError()).split(u'\n'))
        if (line.contains(u"device 7") || line.contains(u"device 8"))
            lines << line;
    QStringList expected;
    for (const Refusal& c : Refusals())
        for (const char* part : c.trace)
            expected << QString::fromUtf8(part);
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(u"Tolvane: ")) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
    }
}
