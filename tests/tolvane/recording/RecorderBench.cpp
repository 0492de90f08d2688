// One quarter-hour tick of the recorder for 32 gateways of 32 devices with loads and groups, the two ends of a run
// that keep and take the devices' energy readings, one ten-minute THD tick for the same plant, and the load of one
// device's series for a year.

#include "RecordingPlant.h"

#include "platform/Clock.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Globals.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/recording/Recorder.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace tolvane;

using namespace rectest;

namespace {

const TVariableDef kEnergyTable[] = {
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlEnergies, u"@qty", 1.0, 0},
};

const TVariableDef kStatisticsTable[] = {
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlEnergies, u"@qty", 1.0, 0},
    {u"avg U12", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlStatistics, u"V", 1.0, 0},
    {u"avg U23", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlStatistics, u"V", 1.0, 0},
};

const TVariableDef kPowerQualityTable[] = {
    {u"Ea+", vtUInt, 0, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlEnergies, u"@qty", 1.0, 0},
    {u"THD U12", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlThd, u"%", 1.0, 0},
    {u"H I1 r3", vtDouble, 1, 1.0, 0, 0, 0, rfDerived, 0, 0, 0, 0, 0, rlHarmonics, u"%", 1.0, 0},
};

// What each device records besides its energy counter.
enum class Extra { None, Statistics, PowerQuality };

// An energy meter: what the quarter-hour task records; with statistics, also a statistics row each quarter; with
// power quality, a THD row every ten minutes (and harmonics and THD rows for the gateway's power-quality device).
class EnergyMeter : public TSensor {
public:
    EnergyMeter(int32_t id, Extra extra) : TSensor(QStringLiteral("D%1").arg(id), 1, kElectricModel, id)
    {
        if (extra == Extra::Statistics)
            AddVariables(kStatisticsTable, std::size(kStatisticsTable));
        else if (extra == Extra::PowerQuality)
            AddVariables(kPowerQualityTable, std::size(kPowerQualityTable));
        else
            AddVariables(kEnergyTable, std::size(kEnergyTable));
    }
    void SetEnergy(uint32_t v) { GetVariable(QStringLiteral("Ea+"))->SetUInt(v); }
};

struct Plant {
    explicit Plant(Extra extra = Extra::None)
    {
        LoadTestModels();
        app.Config.workDir = dir.path();
        app.Settings.csvDir = dir.path() + QStringLiteral("/csv");
        app.Settings.csvListSeparator = u';';
        app.Settings.csvDecimalSeparator = u',';
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        QString rows = QStringLiteral(
            "CREATE TABLE load (id INTEGER PRIMARY KEY, name TEXT, sorder INTEGER, visible INTEGER);"
            "CREATE TABLE 'group' (id INTEGER PRIMARY KEY, name TEXT, description TEXT, sorder INTEGER, visible "
            "INTEGER);");
        for (int id : {1, 2, 3, 4, 5, 6, 10, 20, 99})
            rows += QStringLiteral("INSERT INTO load VALUES (%1, 'L%1', %1, 1);").arg(id);
        for (int id = 1; id <= 16; ++id)
            rows += QStringLiteral("INSERT INTO 'group' VALUES (%1, 'G%1', '', %1, 1);").arg(id);
        SqlExec(db, rows);
        app.Loads.LoadFromDatabase(db);
        app.MeasureGroups.LoadFromDatabase(db);
        sqlite3_close(db);
        for (int g = 0; g < 32; ++g) {
            auto gateway = std::make_unique<TGateway>(QStringLiteral("GW%1").arg(g), QString(),
                                                      QStringLiteral("127.0.0.%1").arg(g + 1), g + 1);
            for (int d = 0; d < 32; ++d) {
                auto* device = new EnergyMeter(g * 32 + d + 1, extra);
                device->loadId = 1 + d % 6;
                device->groupIds = {1 + d % 16, 1 + (d + 5) % 16, 0, 0, 0};
                device->SetEnergy(1000);
                gateway->AddSensor(device);
                devices.push_back(device);
            }
            if (extra == Extra::PowerQuality)
                gateway->SetEqSensorId(g * 32 + 1, true);
            app.Gateways.Add(std::move(gateway));
        }
    }

    QTemporaryDir dir;
    global::TAppContext app;
    std::vector<EnergyMeter*> devices;
};

// Argument 0: the databases alone; 1: with the CSV tree; 2: the databases alone with a statistics row per device.
void QuarterTick(benchmark::State& state)
{
    Plant plant(state.range(0) == 2 ? Extra::Statistics : Extra::None);
    if (state.range(0) != 1)
        plant.app.Settings.csvDir.clear();
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    TRecorderThread recorder(true, plant.app);
    QDateTime t = QDateTime(QDate(2022, 3, 14), QTime(10, 0), Qt::LocalTime).toUTC();
    uint32_t energy = 1000;
    for (auto _ : state) {
        energy += 3;
        for (EnergyMeter* d : plant.devices)
            d->SetEnergy(energy);
        t = t.addSecs(900);
        clock.setUtcNow(t.addSecs(-60));
        recorder.Begin();
        clock.setUtcNow(t);
        recorder.Step();
    }
}

// The two ends of a run for the same plant: 0 the recorder's first Begin, which takes the readings the run before
// kept (on the recorder's thread, after the first page is shown); 1 its End, which keeps them.
void KeptEnergies(benchmark::State& state)
{
    Plant plant;
    plant.app.Settings.csvDir.clear();
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    clock.setUtcNow(QDateTime(QDate(2022, 3, 14), QTime(10, 20), Qt::LocalTime).toUTC());
    for (EnergyMeter* d : plant.devices)
        d->lastEnergy = 1000;
    TRecorderThread(true, plant.app).End();
    for (auto _ : state) {
        TRecorderThread recorder(true, plant.app);
        if (state.range(0) == 0)
            recorder.Begin();
        else
            recorder.End();
    }
}

// The ten-minute tick that is not a quarter: a THD row per device, and harmonics and THD rows for the
// power-quality device of each gateway.
void ThdTick(benchmark::State& state)
{
    Plant plant(Extra::PowerQuality);
    plant.app.Settings.csvDir.clear();
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    TRecorderThread recorder(true, plant.app);
    QDateTime t = QDateTime(QDate(2022, 3, 14), QTime(10, 0), Qt::LocalTime).toUTC();
    for (auto _ : state) {
        t = t.addSecs(600);
        if (t.time().minute() % 15 == 0)
            t = t.addSecs(600);
        clock.setUtcNow(t.addSecs(-60));
        recorder.Begin();
        clock.setUtcNow(t);
        recorder.Step();
    }
}

void YearSeries(benchmark::State& state)
{
    QTemporaryDir dir;
    global::TAppContext app;
    app.Config.workDir = dir.path();
    sqlite3* db = nullptr;
    sqlite3_open(WorkFilePath(dir.path(), ConsumptionDbFileName(2022)).toUtf8().constData(), &db);
    SqlExec(db, ConsumptionSchemaScript());
    SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"));
    for (QDate day(2022, 1, 1); day.year() == 2022; day = day.addDays(1))
        for (int device = 1; device <= 32; ++device)
            for (int hour = 0; hour < 24; hour += 6)
                TConsumption::AddDelta(db, QDateTime(day, QTime(hour, 0), Qt::LocalTime), cfSensors, device, -1, 2);
    SqlExec(db, QStringLiteral("COMMIT;"));
    sqlite3_close(db);
    for (auto _ : state) {
        TConsumption series(2, 0);
        QString error;
        benchmark::DoNotOptimize(series.Load(QDateTime(QDate(2022, 7, 1), QTime(12, 0), Qt::LocalTime), cfSensors,
                                             7, -1, &error));
    }
}

} // namespace

BENCHMARK(QuarterTick)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeptEnergies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThdTick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(YearSeries)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
