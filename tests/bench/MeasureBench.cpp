// The measure tabs of the device detail page: the one-second refresh on the Harmonics sub-tab (120 bars and three
// tables), an offscreen paint of that page, the consumption refresh of a meter with two recorded years, and a
// change of device on the Energy sub-tab.
#include "tests/bench/PageBench.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tolvane/field/DbRout.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"
#include "tolvane/panels/Details.h"
#include "tolvane/recording/Consumption.h"
#include "tolvane/shell/MainForm.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace tolvane;

namespace {

constexpr int32_t kMeter = 913;
constexpr int kMeters = 4;

struct Plant {
    Plant()
    {
        if (!SensorModels.FindDeviceModel(kMeter))
            SensorModels.Load(QStringLiteral("913;2;Meter;Kelm40;;;0;0;0;1;0\n"), 0);
        app.CmdLineSwitches.nosample = 1;
        auto gateway = std::make_unique<TGateway>(QStringLiteral("Gateway"), QString(),
                                                  QStringLiteral("127.0.0.1:1"), 1);
        gateway->commState = 1;
        for (int d = 1; d <= kMeters; ++d) {
            TSensor* device = CreateSensor(QStringLiteral("Meter %1").arg(d), uint8_t(d), kMeter, d);
            device->commState = 1;
            for (TVariable* v : device->variables) {
                v->SetFloat(1.5 + d);
                v->seen.store(true);
            }
            gateway->AddSensor(device);
        }
        app.Gateways.Add(std::move(gateway));
        mainForm = std::make_unique<TMainForm>(app, texts);
        page = CreateForm<TViewDetailsForm>(*mainForm);
        mainForm->show();
        // No start-up: it would stop on the missing resource library with a modal pop-up.
        mainForm->StartTimer->stop();
        mainForm->TopIconsTimer->stop();
        // After showing: a start-up that got as far as the work folder would have put its own there.
        app.Config.workDir = folder.path();
        Record();
        mainForm->ShowPage(page->vgScene);
        page->ListBox->SetItemIndex(0);
        page->TabControl->SetActiveItem(page->MeasureTabItem);
    }
    ~Plant() { mainForm.reset(); }

    // Every hour of this year and last year, for every meter.
    void Record()
    {
        const QDate today = QDate::currentDate();
        for (int year = today.year() - 1; year <= today.year(); ++year) {
            sqlite3* db = nullptr;
            sqlite3_open(WorkFilePath(app.Config.workDir, ConsumptionDbFileName(year)).toUtf8().constData(), &db);
            SqlExec(db, QStringLiteral("PRAGMA journal_mode = WAL;") + ConsumptionSchemaScript());
            SqlExec(db, QStringLiteral("BEGIN IMMEDIATE;"));
            for (QDate day(year, 1, 1); day.year() == year && day <= today; day = day.addDays(1))
                for (int h = 0; h < 24; h += 3)
                    for (int d = 1; d <= kMeters; ++d)
                        TConsumption::AddDelta(db, QDateTime(day, QTime(h, 0)), cfSensors, d, 0, 5.0 + h);
            SqlExec(db, QStringLiteral("COMMIT;"));
            sqlite3_close(db);
        }
    }

    global::TAppContext app;
    QTemporaryDir folder;
    TUiTextHandler texts{folder.path(), QStringLiteral("tolvane")};
    std::unique_ptr<TMainForm> mainForm;
    TViewDetailsForm* page = nullptr;
};

std::unique_ptr<Plant> plant;

Plant& ThePlant() { return Shared(plant); }

void BM_HarmonicsTick(benchmark::State& state)
{
    TViewDetailsForm& page = *ThePlant().page;
    page.MeasureTabControl->SetActiveItem(page.MeasureHarmonicsTabItem);
    Idle();
    for (auto _ : state)
        page.MeasuresUpdateTimerTimer();
}
BENCHMARK(BM_HarmonicsTick)->Unit(benchmark::kMillisecond);

void BM_HarmonicsPaint(benchmark::State& state)
{
    Plant& p = ThePlant();
    p.page->MeasureTabControl->SetActiveItem(p.page->MeasureHarmonicsTabItem);
    p.page->MeasuresUpdateTimerTimer();
    Idle();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.page->vgScene->grab());
}
BENCHMARK(BM_HarmonicsPaint)->Unit(benchmark::kMillisecond);

void BM_ConsumptionRefresh(benchmark::State& state)
{
    TViewDetailsForm& page = *ThePlant().page;
    page.MeasureTabControl->SetActiveItem(page.MeasureEnergyTabItem);
    Idle();
    for (auto _ : state)
        page.EnergyUpdateTimerTimer();
}
BENCHMARK(BM_ConsumptionRefresh)->Unit(benchmark::kMillisecond);

void BM_DeviceSwitchOnEnergy(benchmark::State& state)
{
    TViewDetailsForm& page = *ThePlant().page;
    page.MeasureTabControl->SetActiveItem(page.MeasureEnergyTabItem);
    SelectEachDeviceInTurn(state, page);
}
BENCHMARK(BM_DeviceSwitchOnEnergy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The page is drawn as the program draws it, with the page style of its resource library (read from the
    // source tree: a library beside this program would let the start-up open the user's own work folder).
    QFile style(QStringLiteral(PAGE_STYLE_FILE));
    if (!style.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "no page style at %s\n", PAGE_STYLE_FILE);
        return 1;
    }
    application.setStyleSheet(QString::fromUtf8(style.readAll()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    plant.reset();
    benchmark::Shutdown();
    return 0;
}
