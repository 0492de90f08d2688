// The CSV download of 32 electricity meters at 15 minutes over a month and over the whole year (35,040 lines), with
// the peak resident memory after each, which must not grow with the range; a monthly general report of 32 loads
// and 32 measure groups and a monthly detailed report of the 32 meters, each written as a PDF file.
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/field/TimeFmt.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/PageStyles.h"
#include "platform/report/ReportDocument.h"
#include "tolvane/views/Export.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <memory>

using namespace tolvane;

namespace {

constexpr int kDevices = 32;
constexpr int kYear = 2023;

// One temporary working directory with a system database, one gateway of 32 meters and a full year
// of daily rows, plus a main form and the export page. It is built by the first benchmark that
// runs and shared by all of them.
struct Plant {
    Plant()
    {
        // Settings, databases and downloads all go under the temporary directory.
        app.Config.workDir = dir.path();
        app.Config.companyName = QStringLiteral("BenchCo");
        app.Config.registryKeyName = QStringLiteral("Tolvane");
        // Both settings scopes are pointed into the temporary directory, so the values written
        // below stay there.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/BenchCo"),
                          QStringLiteral("Tolvane"));
        for (const char* key : {"InitialPinAdministrator", "InitialPinInstaller", "InitialPinUser"})
            machine.setValue(QString::fromLatin1(key), QStringLiteral("12345"));
        machine.sync();
        // Passing nosample as 1 keeps the meters from being sampled while the benchmarks run.
        app.CmdLineSwitches.nosample = 1;
        // The CSV is written with a semicolon between fields and a decimal comma.
        app.Settings.csvListSeparator = u';';
        app.Settings.csvDecimalSeparator = u',';
        QString error;
        if (!OpenSystemDatabase(app, error))
            qFatal("%s", qPrintable(error));
        // Model 902 is loaded only if it is not already known, so a second Plant does not add it
        // twice.
        if (!SensorModels.FindDeviceModel(902))
            SensorModels.Load(QStringLiteral("902;1;Meter;M1;Std;;0;0;0;1;0\n"), 0);
        auto gateway = std::make_unique<TGateway>(QStringLiteral("Main"), QString(), QStringLiteral("127.0.0.1"), -1);
        TGateway* kept = gateway.get();
        app.Gateways.Insert(gateway, app.SystemDb);
        // Devices are given unit numbers 1 to 32, and the rows written by Record use ids 1 to 32.
        for (int i = 0; i < kDevices; ++i) {
            std::unique_ptr<TSensor> device(CreateSensor(QStringLiteral("Meter %1").arg(i), uint8_t(i + 1), 902, -1));
            kept->InsertSensor(device, app.SystemDb, app.Gateways);
        }
        Record();
        mainForm = std::make_unique<TMainForm>(app, texts);
        page = CreateForm<TExportForm>(*mainForm);
        page->FormShow();
        // Every list entry is checked, so each download covers all 32 meters.
        for (int i = 0; i < page->ListBox->Count(); ++i)
            page->ListBox->ItemAt(i)->SetChecked(true);
        page->DownloadFolder = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(page->DownloadFolder);
    }

    // A full day row for every device on every day of the year.
    void Record()
    {
        // The year's consumption database is filled directly with SQLite, in one transaction,
        // which keeps 365 × 32 inserts from committing one by one.
        sqlite3* db = nullptr;
        sqlite3_open(WorkFilePath(dir.path(), ConsumptionDbFileName(kYear)).toUtf8().constData(), &db);
        sqlite3_exec(db, ConsumptionSchemaScript().toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // 99 parameters: start of the local day, its UTC offset, device id, then 96 quarter hours.
        QString sql = QStringLiteral("INSERT INTO sensorsDaily VALUES (?, ?, ?");
        for (int q = 0; q < 96; ++q)
            sql += QStringLiteral(", ?");
        sql += u')';
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &insert, nullptr);
        // Stepping a day at a time until the year changes covers 365 days in 2023.
        for (QDate day(kYear, 1, 1); day.year() == kYear; day = day.addDays(1)) {
            const int64_t dt = LocalDayStart(day);
            for (int id = 1; id <= kDevices; ++id) {
                sqlite3_bind_int64(insert, 1, dt);
                // The offset is taken at the day's start, so days on either side of a clock change
                // carry different offsets.
                sqlite3_bind_int(insert, 2, UtcOffsetAt(dt));
                sqlite3_bind_int(insert, 3, id);
                // Values cycle from 0 to 39: id 1 gives 13 at quarter 0, and 0 at quarter 27
                // because 40 % 40 is 0.
                for (int q = 0; q < 96; ++q)
                    sqlite3_bind_double(insert, 4 + q, (id * 13 + q) % 40);
                // Reset after each step lets the one prepared statement be bound again for the
                // next row.
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    QTemporaryDir dir;
    global::TAppContext app;
    TUiTextHandler texts;
    std::unique_ptr<TMainForm> mainForm;
    TExportForm* page = nullptr;
};

// Made by the first run, gone before the application ends.
std::unique_ptr<Plant> g_plant;

void BM_DownloadQuarterHours(benchmark::State& state)
{
    if (!g_plant)
        g_plant = std::make_unique<Plant>();
    Plant& plant = *g_plant;
    const QDate from(kYear, 1, 1);
    const QDate to = from.addDays(state.range(0));
    for (auto _ : state) {
        // Removing the previous iteration's files is not timed, so only the export is measured.
        state.PauseTiming();
        for (const QString& name : QDir(plant.page->DownloadFolder).entryList(QDir::Files))
            QFile::remove(QDir(plant.page->DownloadFolder).filePath(name));
        state.ResumeTiming();
        benchmark::DoNotOptimize(plant.page->ExportDevicesCsv(from, to, from, to, 3));
    }
    // ru_maxrss is the process's peak since it started, so the value for 365 days also covers
    // everything that ran before.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // 96 quarter hours per day of the range, so 365 days give the 35,040 lines named above.
    state.counters["lines"] = double(from.daysTo(to) * 96);
    state.counters["peakRssKiB"] = double(usage.ru_maxrss);
}
BENCHMARK(BM_DownloadQuarterHours)->Arg(31)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(3);

// 32 visible loads and 32 groups of two loads each, with a quarter hour recorded on every day of the month and the
// month before.
void AddReportPlant(Plant& plant)
{
    global::TAppContext& app = plant.app;
    // Loads are added until there are 32, counting any that already exist; i only numbers their
    // names.
    for (int i = 0; app.Loads.Count() < 32; ++i) {
        auto load = std::make_unique<TLoad>(QStringLiteral("Load %1").arg(i), -1);
        app.Loads.Insert(load, app.SystemDb);
    }
    for (int g = 0; g < 32; ++g) {
        // Each group is later given two loads, g and g + 7 modulo the load count, so group 30
        // takes loads 30 and 5.
        auto group = std::make_unique<TMeasureGroup>(QStringLiteral("Group %1").arg(g), QString(), -1, app.Loads);
        app.MeasureGroups.Insert(group, app.SystemDb);
    }
    sqlite3* db = nullptr;
    sqlite3_open(WorkFilePath(plant.dir.path(), ConsumptionDbFileName(kYear)).toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // From April 1 until the date reaches June, one quarter hour at 10:00 per day for each load
    // and each group load.
    for (QDate day(kYear, 4, 1); day.month() <= 5; day = day.addDays(1)) {
        const QDateTime quarter(day, QTime(10, 0));
        for (int i = 0; i < app.Loads.Count(); ++i)
            TConsumption::AddDelta(db, quarter, cfLoads, app.Loads.Get(i)->id, -1, 10 + i);
        for (int g = 0; g < app.MeasureGroups.Count(); ++g)
            for (int i : {g % app.Loads.Count(), (g + 7) % app.Loads.Count()})
                TConsumption::AddDelta(db, quarter, cfGroups, app.MeasureGroups.Get(g)->id, app.Loads.Get(i)->id, 5 + g);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_MonthlyGeneralReport(benchmark::State& state)
{
    if (!g_plant)
        g_plant = std::make_unique<Plant>();
    Plant& plant = *g_plant;
    // The count of groups is 0 only before the first run, so the report plant is added once per
    // process.
    if (plant.app.MeasureGroups.Count() == 0)
        AddReportPlant(plant);
    plant.page->ReportMonthly = true;
    plant.page->ReportDate = QDateTime(QDate(kYear, 5, 1), QTime(0, 0));
    const QString path = plant.dir.filePath(QStringLiteral("Monthly report 05-2023.pdf"));
    for (auto _ : state)
        plant.page->CreateGeneralReport(path);
    // The page count of the last prepared report, read after the timed loop.
    state.counters["pages"] = double(plant.page->GeneralReport->prepared().pageCount());
}
BENCHMARK(BM_MonthlyGeneralReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every meter's quarter hour at 10:00 on every day of the month and the month before, through the recorder's writer.
void AddDeviceMonths(Plant& plant)
{
    sqlite3* db = nullptr;
    sqlite3_open(WorkFilePath(plant.dir.path(), ConsumptionDbFileName(kYear)).toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Amounts are 10 + id + day of month, so meter 1 on May 3 records 14.
    for (QDate day(kYear, 4, 1); day.month() <= 5; day = day.addDays(1))
        for (int id = 1; id <= kDevices; ++id)
            TConsumption::AddDelta(db, QDateTime(day, QTime(10, 0)), cfSensors, id, -1, 10 + id + day.day());
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The monthly detailed report of the 32 meters: a read and a section each (under 3 s wanted).
void BM_MonthlyDetailedReport(benchmark::State& state)
{
    if (!g_plant)
        g_plant = std::make_unique<Plant>();
    Plant& plant = *g_plant;
    // A function-local static runs AddDeviceMonths once per process, however many times this
    // benchmark is entered.
    static const bool recorded = (AddDeviceMonths(plant), true);
    benchmark::DoNotOptimize(recorded);
    plant.page->ReportMonthly = true;
    plant.page->ReportDate = QDateTime(QDate(kYear, 5, 1), QTime(0, 0));
    const QString path = plant.dir.filePath(QStringLiteral("Detailed monthly report 05-2023.pdf"));
    for (auto _ : state)
        plant.page->CreateDetailedReport(path);
    state.counters["pages"] = double(plant.page->DetailedReport->prepared().pageCount());
}
BENCHMARK(BM_MonthlyDetailedReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be set before QApplication is made, so forms can be built
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The page styles are declared before any form is created by the benchmarks.
    DeclarePageStyles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_plant.reset();
    return 0;
}
