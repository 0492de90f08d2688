// The device list of the device pages: 1,024 entries filled in name order, and the once-a-second icon pass over
// them with no change and with every icon changing.
#include "shared/ui/ListBox.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/shell/ListPage.h"
#include "tolvane/shell/PageStyles.h"
#include "tolvane/shell/SensorIcons.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// The 1,024 sensors are created once and shared by every benchmark in this file.
constexpr int kDevices = 1024;

struct Plant {
    Plant()
    {
        // The model with code 907 is loaded only when it is not already known, so CreateSensor
        // below can find it.
        if (!SensorModels.FindDeviceModel(907))
            SensorModels.Load(QStringLiteral("907;30;Breaker;B3;Std;;0;0;0;1;0\n"), 0);
        gateway->sampled = true;
        gateway->commState = 1;
        // Names come from (i * 7919) % 1000, which repeats every 1,000 steps: i = 1 gives Feeder
        // 919, i = 2 gives Feeder 838, and i = 1000 gives Feeder 0 again, so the last 24 sensors
        // share their names with the first 24.
        for (int i = 0; i < kDevices; ++i) {
            // Names out of order, with repeats, as users type them.
            const QString name = QStringLiteral("Feeder %1").arg((i * 7919) % 1000);
            // Unit addresses run 1..247 and then wrap: i = 246 gets 247, and i = 247 gets 1.
            devices.emplace_back(CreateSensor(name, uint8_t(i % 247 + 1), 907, i + 1));
            devices.back()->gateway = gateway.get();
            devices.back()->commState = 1;
            devices.back()->configState = 1;
        }
    }
    // Puts every sensor into one comm state and one State value, so each benchmark starts from a
    // known state whatever the previous one left.
    void SetStates(int commState, int breakerState)
    {
        for (auto& device : devices) {
            device->commState = commState;
            device->GetVariable(QStringLiteral("State"))->SetInt(breakerState);
        }
    }
    std::unique_ptr<TGateway> gateway =
        std::make_unique<TGateway>(QStringLiteral("gw"), QString(), QStringLiteral("127.0.0.1"), 1);
    std::vector<std::unique_ptr<TSensor>> devices;
};

// Built on the first call, which comes after main has created the QApplication; every benchmark
// then works on the same sensors.
Plant& ThePlant()
{
    static Plant plant;
    return plant;
}

// Each item is tagged with its sensor, bound and given its icons, then placed by name, so the list
// ends in name order although the sensors arrive out of order.
void Fill(ui::ListBox& list)
{
    list.BeginUpdate();
    for (auto& device : ThePlant().devices) {
        auto* item = new ui::ListBoxItem(&list);
        ui::SetTagObject(item, device.get());
        item->SetStyleName(QStringLiteral("ListItemSensorStyle"));
        item->SetBinding(QStringLiteral("name"), device->name);
        item->SetBinding(QStringLiteral("auxtext"), device->AddressText());
        UpdateSensorIcons(*item);
        PlaceByName<TSensor>(item);
    }
    list.EndUpdate();
}

void BM_FillDeviceListInNameOrder(benchmark::State& state)
{
    // Resets the states that the changing icon pass may have left at 2 and 0.
    ThePlant().SetStates(1, 1);
    for (auto _ : state) {
        ui::ListBox list;
        list.resize(321, 394);
        Fill(list);
        benchmark::DoNotOptimize(list.Count());
        // Clearing the 1,024 items is left out of the timing, so only building them is measured.
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillDeviceListInNameOrder)->Unit(benchmark::kMillisecond);

// The list is filled and shown once, before the loop; each timed pass runs UpdateSensorIcons on
// every item and sums what it returns.
void IconPass(benchmark::State& state, bool everyIconChanges)
{
    ui::ListBox list;
    list.resize(321, 394);
    ThePlant().SetStates(1, 1);
    Fill(list);
    list.show();
    int round = 0;
    for (auto _ : state) {
        if (everyIconChanges) {
            state.PauseTiming();
            ++round;
            // Odd rounds set comm 2 and State 0, and even rounds set comm 1 and State 1, so each
            // pass meets states that differ from the last ones; round 1 already differs from the
            // 1, 1 the list was filled with.
            ThePlant().SetStates(round % 2 ? 2 : 1, round % 2 ? 0 : 1);
            state.ResumeTiming();
        }
        int applied = 0;
        for (int i = 0; i < list.Count(); ++i)
            applied += UpdateSensorIcons(*list.ItemAt(i));
        benchmark::DoNotOptimize(applied);
    }
}

void BM_IconPassNoChange(benchmark::State& state) { IconPass(state, false); }
BENCHMARK(BM_IconPassNoChange)->Unit(benchmark::kMillisecond);

void BM_IconPassEveryIconChanges(benchmark::State& state) { IconPass(state, true); }
BENCHMARK(BM_IconPassEveryIconChanges)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks the platform when QApplication is constructed, so this setting must come first; the
    // benchmarks then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    DeclarePageStyles();
    // Runs after QApplication, which may remove the Qt options it knows from argv, leaving the
    // rest for the benchmark flags.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
