// The standard maintenance panel: handing it another meter on the V / A / Hz leaf, one refresh tick on that leaf,
// and a contactor command from the click to the device's acknowledgement on a gateway polling 32 devices.
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Globals.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/TevraInterface.h"
#include "tolvane/field/Variable.h"
#include "tolvane/panels/Mnt_Std.h"
#include "tolvane/shell/MainForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// The model code of the 31 meters; it and kSet match the first field of the two model rows loaded
// in the constructor.
constexpr int32_t kMeter = 3;
constexpr int32_t kSet = 50;
// With the contactor set added as device kMeters + 1, the gateway holds 31 + 1 = 32 devices.
constexpr int kMeters = 31;
// Used as option 1 of the set, as the third byte of the first configuration record and as the key
// of the simulator's configuration, so all three agree.
constexpr uint8_t kInterface = 100;
// The set's unit address; it is also the third byte of the second configuration record.
constexpr uint8_t kSetUnit = 40;

struct Plant {
    Plant()
    {
        // The rows are loaded only when model kSet is not yet known, so a model list already
        // present is not loaded again.
        if (!SensorModels.FindDeviceModel(kSet))
            SensorModels.Load(QStringLiteral("3;2;Meter;Kelm40;Std;;0;0;0;1;0\n50;50;Module set;Tevra;Std;;0;0;0;1;2\n"),
                              0);
        // Set before the gateway and the main form are created, so anything they write goes to the
        // temporary folder.
        app.Config.workDir = folder.path();
        auto owned = std::make_unique<TGateway>(QStringLiteral("Gateway"), QString(),
                                                QStringLiteral("127.0.0.1:%1").arg(sim.port()), 1);
        // The raw pointer is taken before the move at the end of the constructor, which leaves
        // owned empty.
        gateway = owned.get();
        for (int d = 1; d <= kMeters; ++d) {
            TSensor* device = CreateSensor(QStringLiteral("Meter %1").arg(d), uint8_t(d), kMeter, d);
            for (TVariable* v : device->variables) {
                // Each meter shows its own values, for example 205 for Meter 5, so switching
                // meters changes what the panel shows.
                v->SetFloat(200.0 + d);
                v->seen.store(true);
            }
            gateway->AddSensor(device);
            meters.push_back(device);
            // The simulator gets a unit for every meter, so every polled address has something to
            // answer it.
            sim.addUnit(d);
        }
        // A module set with a contactor and its command module.
        set = dynamic_cast<TSensorTevra*>(CreateSensor(QStringLiteral("Contactor"), kSetUnit, kSet, kMeters + 1));
        set->SetOption(1, kInterface);
        // Two 8-byte records; the same bytes go to CheckSet and to the simulator, so the device
        // and the simulated gateway describe the same set.
        const char config[] = {0x10, 0x20, char(kInterface), 1, 0x40, 0, 0, 0,
                               0x10, 0x20, char(kSetUnit),  1, 0x42, 0x0F, 0, 0};
        set->CheckSet(reinterpret_cast<const uint8_t*>(config), int(sizeof config));
        sim.setConfiguration(kInterface, QByteArray(config, sizeof config));
        sim.addUnit(kSetUnit);
        gateway->AddSensor(set);
        app.Gateways.Add(std::move(owned));

        // The main form is created only after the gateway is registered in app, and the panel is
        // created from it.
        mainForm = std::make_unique<TMainForm>(app, texts);
        panel = CreateForm<TMaintenanceStdForm>(*mainForm);
    }
    ~Plant()
    {
        // Communication is stopped before the main form is destroyed.
        app.Gateways.StopAll();
        mainForm.reset();
    }

    // Declared first: the constructor reads sim.port(), and sim is destroyed last, after app and
    // its gateways.
    peers::ModbusGatewaySim sim;
    global::TAppContext app;
    // Must precede texts, whose initializer reads folder.path().
    QTemporaryDir folder;
    TUiTextHandler texts{folder.path(), QStringLiteral("tolvane")};
    TGateway* gateway = nullptr;
    std::vector<TSensor*> meters;
    TSensorTevra* set = nullptr;
    std::unique_ptr<TMainForm> mainForm;
    TMaintenanceStdForm* panel = nullptr;
};

// Reset in main before benchmark::Shutdown, while the QApplication still exists.
std::unique_ptr<Plant> plant;

// The plant is built on the first benchmark that needs it, after main has created the
// QApplication.
Plant& ThePlant()
{
    if (!plant)
        plant = std::make_unique<Plant>();
    return *plant;
}

void BM_ShowAnotherMeter(benchmark::State& state)
{
    Plant& p = ThePlant();
    // The first device and the leaf are chosen once, outside the timed loop.
    p.panel->ShowDevice(p.meters[0]);
    ui::SelectLeafTab(p.panel->MeasureVifTabItem);
    size_t index = 0;
    for (auto _ : state) {
        // The index cycles through all 31 meters: after index 30 it wraps to 0.
        index = (index + 1) % p.meters.size();
        p.panel->ShowDevice(p.meters[index]);
    }
}
BENCHMARK(BM_ShowAnotherMeter)->Unit(benchmark::kMillisecond);

void BM_VifTick(benchmark::State& state)
{
    Plant& p = ThePlant();
    p.panel->ShowDevice(p.meters[0]);
    ui::SelectLeafTab(p.panel->MeasureVifTabItem);
    // The device stays the same, so each iteration times one refresh of the same leaf.
    for (auto _ : state)
        p.panel->UpdateTimerTimer();
}
BENCHMARK(BM_VifTick)->Unit(benchmark::kMillisecond);

// Each click toggles "Energize"; the time is the click's, which returns once the device acknowledged the write.
void BM_CommandToAcknowledgement(benchmark::State& state)
{
    Plant& p = ThePlant();
    // The wait allows up to 1000 × 10 ms = 10 s for the identification; the benchmark goes on even
    // if it never finishes.
    p.gateway->StartCommunication(false);
    for (int i = 0; i < 1000 && p.set->identState.load() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.panel->ShowDevice(p.set);
    ui::SelectLeafTab(p.panel->StateContactorTabItem);
    // The box takes clicks once the device's value has been read.
    for (int i = 0; i < 1000 && !p.panel->ContactorCommandCheckBox->isEnabled(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each wait ends with a panel tick, so the box's state follows what has been read.
        p.panel->UpdateTimerTimer();
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p.panel->ContactorCommandCheckBox->click();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        // SetIterationTime takes seconds, so the milliseconds are divided by 1000; with
        // UseManualTime this is the time that gets reported.
        state.SetIterationTime(took.count() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    // With 40 samples, index 20 is the upper of the two middle values.
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["max_ms"] = times.empty() ? 0.0 : times.back();
    // Stops the polling that was started for this benchmark.
    p.app.Gateways.StopAll();
}
// Forty clicks: 20 energize and 20 de-energize.
BENCHMARK(BM_CommandToAcknowledgement)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the QApplication is created, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    plant.reset();
    benchmark::Shutdown();
    return 0;
}
