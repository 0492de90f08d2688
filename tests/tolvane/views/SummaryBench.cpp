// An Electricity refresh of the grand total: three reads for each of 32 enabled electric loads over two yearly
// databases whose every row is filled (all days, months and the year of each load). Target: under 200 ms.
#include "platform/Clock.h"
#include "shared/UiTextHandler.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/SystemDb.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/views/Summary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace tolvane;

namespace {

// One year's file: a daily row per day, a monthly row per month and the yearly row of each load, every cell set.
void FillYear(const QString& workDir, int year, const std::vector<int32_t>& loadIds)
{
    sqlite3* db = nullptr;
    sqlite3_open(WorkFilePath(workDir, ConsumptionDbFileName(year)).toUtf8().constData(), &db);
    // WAL mode and the schema are set up before the transaction opens, the same way
    // RecordConsumption prepares its files.
    SqlExec(db, QStringLiteral("PRAGMA journal_mode = WAL;") + ConsumptionSchemaScript());
    SqlExec(db, QStringLiteral("BEGIN;"));
    // Cell values run from 1 to 13 as 1 + (slot * 7 + id) % 13. For id 3, slot 0 gets 4 and slot 1
    // gets 11, so every cell is nonzero and loads differ.
    const auto insert = [&](const QString& table, int slots, const QDate& start, int32_t id) {
        QStringList values;
        for (int s = 0; s < slots; ++s)
            values << QString::number(1 + (s * 7 + id) % 13);
        // The row's dt is the local start of the day, with UtcOffsetAt's offset beside it. dt +
        // dto then lands on the local date, which is the condition SqliteSums queries on.
        const int64_t dt = LocalDayStart(start);
        SqlExec(db, QStringLiteral("INSERT INTO %1 VALUES(%2, %3, %4, %5);")
                        .arg(table).arg(dt).arg(UtcOffsetAt(dt)).arg(id).arg(values.join(QLatin1Char(','))));
    };
    // Each load gets 365 daily rows (2025 and 2026 are not leap years), 12 monthly rows and 1
    // yearly row.
    for (int32_t id : loadIds) {
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
            insert(QStringLiteral("loadsDaily"), 96, day, id);
        for (int month = 1; month <= 12; ++month)
            insert(QStringLiteral("loadsMonthly"), 31, QDate(year, month, 1), id);
        insert(QStringLiteral("loadsYearly"), 12, QDate(year, 1, 1), id);
    }
    // All of a year's inserts share one transaction, so the fill does not commit row by row.
    SqlExec(db, QStringLiteral("COMMIT;"));
    sqlite3_close(db);
}

// Sets up the work directory, settings, system database, loads and filled years once. The summary
// page is then built on a fixed clock. Members are constructed before the body runs, so dir, clock
// and app already exist when it uses them.
struct Plant {
    Plant()
    {
        app.Config.workDir = dir.path();
        app.Config.companyName = QStringLiteral("BenchCo");
        app.Config.registryKeyName = QStringLiteral("Tolvane");
        // The system database's users take their first PINs from the machine values.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings machine(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Software/BenchCo"),
                          QStringLiteral("Tolvane"));
        const char* const pins[][2] = {{"InitialPinAdministrator", "11111"}, {"InitialPinInstaller", "22222"},
                                       {"InitialPinUser", "33333"}};
        for (const auto& [key, pin] : pins)
            machine.setValue(QString::fromLatin1(key), QString::fromLatin1(pin));
        machine.sync();
        QString error;
        // A failure to open is only printed; the benchmark still goes on.
        if (!OpenSystemDatabase(app, error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        // Custom loads are added until the list holds 34. Together with the standard loads that
        // the comment names, that makes the 32 electric loads the benchmark counts.
        while (app.Loads.Count() < 34) {  // 7 electric standard loads, gas and water, then custom ones
            auto load = std::make_unique<TLoad>(QStringLiteral("Line %1").arg(app.Loads.Count()), -1);
            app.Loads.Insert(load, app.SystemDb);
        }
        std::vector<int32_t> ids;
        // LoadMeasureType 0 selects the electric loads, the only ones the yearly files are filled
        // for.
        for (int i = 0; i < app.Loads.Count(); ++i)
            if (LoadMeasureType(app.Loads.Get(i)->id) == 0)
                ids.push_back(app.Loads.Get(i)->id);
        // The printed count lets a run confirm that 32 loads were read.
        std::fprintf(stderr, "%zu electric loads\n", ids.size());
        FillYear(dir.path(), 2025, ids);
        FillYear(dir.path(), 2026, ids);
        // The clock is fixed at mid-June 2026, so today, yesterday, this and last month and this
        // year fall in 2026, and last year falls in 2025. Both of those years are filled.
        clock.setUtcNow(QDateTime(QDate(2026, 6, 15), QTime(10, 7, 30), Qt::LocalTime).toUTC());
        // The form and page are created only after the data and the clock are in place.
        mainForm = std::make_unique<TMainForm>(app, uiTexts);
        page = CreateForm<TViewSummaryForm>(*mainForm);
    }

    QTemporaryDir dir;
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    global::TAppContext app;
    TUiTextHandler uiTexts;
    std::unique_ptr<TMainForm> mainForm;
    TViewSummaryForm* page = nullptr;
};

void BM_ElectricityRefresh(benchmark::State& state)
{
    // Static, so the costly fill runs once and is shared by every iteration.
    static Plant plant;
    for (auto _ : state)
        plant.page->RefreshElectricity();
    // Using the first total's text keeps the refresh's result from being optimised away.
    benchmark::DoNotOptimize(plant.page->Totals[0].Consumption1->text());
}
BENCHMARK(BM_ElectricityRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be chosen before QApplication is constructed, so no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
