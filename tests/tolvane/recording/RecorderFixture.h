/*
 * RecorderTest builds a fresh application context and plant in SetUp for every test and creates
 * the TRecorderThread only on the first call to Recorder. From then on every tick of a test goes
 * to the same recorder instance. Tests drive time only through the manual clock, which the
 * ScopedClock member installs for the whole test. They read results back either with the sqlite3
 * tool through Sql or through WorkFile and CsvFile paths. Members are declared in an order that
 * creates the time zone and locale first and destroys them last.
 */
#pragma once

// A small plant for the recording tests: an application context on a temporary work folder, three loads, two
// groups, a recorded gateway and one that keeps its own history, devices with an "Ea+" counter and a few
// recording-list variables, and a clock the tests set by hand.

#include "RecordingPlant.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/Recorder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

namespace tolvane {

namespace rectest {

// Runs the sqlite3 tool on a file; its output trimmed.
inline QString Sql(const QString& path, const QString& sql)
{
    QByteArray out;
    // The SQL text is attached to a failure message so the failing query shows in the output. The
    // trimmed output joins several result rows with newlines, and a NULL result gives an empty
    // string.
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("sqlite3"), {path, sql}, &out), 0) << sql.toStdString();
    return QString::fromUtf8(out).trimmed();
}

// Loads 1 "Heating", 10 "Gas" and 99 "Others"; groups 3 "Floor 1" and 7 "Floor 2".
inline void LoadLoadsAndGroups(global::TAppContext& app)
{
    sqlite3* db = nullptr;
    // These ASSERTs return only from this function, which is why SetUp wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(SqlExec(db, QStringLiteral(
                              "CREATE TABLE load (id INTEGER PRIMARY KEY, name TEXT, sorder INTEGER, visible INTEGER);"
                              "INSERT INTO load VALUES (1, 'Heating', 1, 1), (10, 'Gas', 2, 1), (99, 'Others', 3, 1);"
                              "CREATE TABLE 'group' (id INTEGER PRIMARY KEY, name TEXT, description TEXT, "
                              "sorder INTEGER, visible INTEGER);"
                              "INSERT INTO 'group' VALUES (3, 'Floor 1', '', 1, 1), (7, 'Floor 2', '', 2, 1);")),
              SQLITE_OK);
    // An empty return value is taken as success.
    ASSERT_TRUE(app.Loads.LoadFromDatabase(db).isEmpty());
    ASSERT_TRUE(app.MeasureGroups.LoadFromDatabase(db).isEmpty());
    sqlite3_close(db);
}

inline QDateTime Local(int y, int mo, int d, int h, int mi)
{
    // The local time resolves in the fixture's Europe/Rome zone, with an offset of 3600 in winter
    // and 7200 in summer.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTestModels();
        ASSERT_TRUE(dir.isValid());
        app = std::make_unique<global::TAppContext>();
        app->Config.workDir = dir.path();
        app->Settings.csvDir = dir.path() + QStringLiteral("/csv");
        app->Settings.csvListSeparator = u';';
        app->Settings.csvDecimalSeparator = u',';
        app->Settings.kWhCost = 0.25;
        app->Settings.currencySymbol = QStringLiteral("€");

        ASSERT_NO_FATAL_FAILURE(LoadLoadsAndGroups(*app));

        auto gw = std::make_unique<TGateway>(QStringLiteral("GW1"), QString(), QStringLiteral("127.0.0.1"), 1);
        // The raw pointer stays valid after the move, because moving the unique_ptr does not move
        // the gateway object itself.
        gateway = gw.get();
        meter = addDevice(*gateway, QStringLiteral("Main"), 7, kElectricModel, 1, {3, 7, 0, 0, 0});
        excluded = addDevice(*gateway, QStringLiteral("Spare"), 8, kElectricModel, 1, {3, 0, 0, 0, 0});
        // The recording tests expect this device to get its own rows but no share in its load or
        // groups.
        excluded->flags = 1;
        gas = addDevice(*gateway, QStringLiteral("Boiler"), 9, kGasModel, 10, {3, 0, 0, 0, 0});
        app->Gateways.Add(std::move(gw));

        auto hist = std::make_unique<TGateway>(QStringLiteral("GW2"), QString(), QStringLiteral("127.0.0.2"), 2);
        // The tests expect nothing recorded for this gateway's device by the recorder.
        hist->flags = 1;
        historyDevice = addDevice(*hist, QStringLiteral("Remote"), 20, kElectricModel, 1, {3, 0, 0, 0, 0});
        app->Gateways.Add(std::move(hist));
    }

    void TearDown() override
    {
        // The recorder is destroyed first, while the context it was constructed with still exists.
        recorder.reset();
        app.reset();
    }

    RecDevice* addDevice(TGateway& gw, const QString& name, int32_t id, int32_t model, int32_t loadId,
                         std::array<int32_t, 5> groups)
    {
        // The fixture keeps only this raw pointer and never deletes it.
        auto* d = new RecDevice(name, id, model);
        d->loadId = loadId;
        d->groupIds = groups;
        gw.AddSensor(d);
        return d;
    }

    TRecorderThread& Recorder()
    {
        // The recorder is created lazily, so a test can set up the plant or reset recorder to
        // begin a new run.
        if (!recorder)
            recorder = std::make_unique<TRecorderThread>(true, *app);
        return *recorder;
    }

    // One wake-up at a local wall-clock time that begins a new minute.
    void TickAt(const QDateTime& local) { TickAtUtc(local.toUTC()); }
    void TickAtUtc(const QDateTime& utc)
    {
        TRecorderThread& r = Recorder();
        // Begin runs with the clock 60 seconds earlier, and Step then runs at the given time
        // itself. Each tick calls Begin again on the same recorder.
        clock.setUtcNow(utc.addSecs(-60));
        r.Begin();
        clock.setUtcNow(utc);
        r.Step();
    }

    QString WorkFile(const QString& name) const { return dir.path() + u'/' + name; }
    QString CsvFile(const QString& relative) const { return app->Settings.csvDir + u'/' + relative; }

    testsupport::ScopedTimeZone zone{"Europe/Rome"};
    testsupport::ScopedLocale locale{"en_GB"};
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    QTemporaryDir dir;
    std::unique_ptr<global::TAppContext> app;
    std::unique_ptr<TRecorderThread> recorder;
    TGateway* gateway = nullptr;
    RecDevice* meter = nullptr;
    RecDevice* excluded = nullptr;
    RecDevice* gas = nullptr;
    RecDevice* historyDevice = nullptr;
};

} // namespace rectest

} // namespace tolvane
