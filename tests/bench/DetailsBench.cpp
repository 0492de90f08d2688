// The device detail page over 32 gateways of 32 devices: the "(all devices)" list built, the one-second tick on the
// Protection tab, a change of device, and the time from showing the Protection tab to the first protection read
// that a gateway simulator receives.
#include "tests/bench/PageBench.h"

#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/panels/Details.h"

#include <QElapsedTimer>
#include <QThread>

using namespace tolvane;

namespace {

constexpr int kGateways = 32;
constexpr int kDevicesPerGateway = 32;
// The device model used for every device, loaded below when absent.
constexpr int32_t kBreaker = 30;

struct Plant : TPageBench {
    Plant()
    {
        // The model is loaded only when it is missing, so a catalogue that already holds model 30
        // is left as it is.
        if (!SensorModels.FindDeviceModel(kBreaker))
            SensorModels.Load(QStringLiteral("30;30;Breaker;Harvu3;Std;;0;0;0;1;1\n"), 0);
        // Every gateway points at this one simulator, so units 1 to 32 answer for each of them.
        for (int unit = 1; unit <= kDevicesPerGateway; ++unit)
            sim.addUnit(unit);
        for (int g = 0; g < kGateways; ++g) {
            auto gateway = std::make_unique<TGateway>(QStringLiteral("Gateway %1").arg(g), QString(),
                                                      QStringLiteral("127.0.0.1:%1").arg(sim.port()), g + 1);
            gateway->commState = 1;
            for (int d = 0; d < kDevicesPerGateway; ++d) {
                // The id is unique across gateways; for example, gateway 2, device 0 gets 2*32+0+1
                // = 65.
                const int id = g * kDevicesPerGateway + d + 1;
                // Scrambles the list order: id 1 gives "Feeder 919" and id 2 "Feeder 838". Names
                // can repeat, since ids 1 and 1001 both give 919.
                TSensor* device = CreateSensor(QStringLiteral("Feeder %1").arg((id * 7919) % 1000),
                                               uint8_t(d + 1), kBreaker, id);
                device->commState = 1;
                device->GetVariable(QStringLiteral("State"))->SetInt(1);
                gateway->AddSensor(device);
            }
            app.Gateways.Add(std::move(gateway));
        }
        CreateMainWindow();
        page = CreateForm<TViewDetailsForm>(*mainForm);
        ShowPage(*page);
    }
    // Runs before the simulator member is destroyed, so gateways stop while their peer still
    // answers.
    ~Plant() override { app.Gateways.StopAll(); }

    peers::ModbusGatewaySim sim;
    TViewDetailsForm* page = nullptr;
};

// Reset by main's cleanUp while the application still exists.
std::unique_ptr<Plant> plant;

Plant& ThePlant() { return Shared(plant); }

void BM_AllDevicesListBuilt(benchmark::State& state)
{
    // The list of 1,024 entries.
    ChooseAllDevicesAgain(state, *ThePlant().page);
}
BENCHMARK(BM_AllDevicesListBuilt)->Unit(benchmark::kMillisecond);

void BM_OneSecondTickOnTheProtectionTab(benchmark::State& state)
{
    TViewDetailsForm& page = *ThePlant().page;
    page.ListBox->SetItemIndex(0);
    page.TabControl->SetActiveItem(page.ProtectionTabItem);
    // Lets the tab switch's events settle, so only the tick is timed.
    Idle();
    for (auto _ : state)
        page.MeasuresUpdateTimerTimer();
}
BENCHMARK(BM_OneSecondTickOnTheProtectionTab)->Unit(benchmark::kMillisecond);

void BM_DeviceSwitch(benchmark::State& state)
{
    TViewDetailsForm& page = *ThePlant().page;
    page.TabControl->SetActiveItem(page.GeneralTabItem);
    SelectEachDeviceInTurn(state, page);
}
BENCHMARK(BM_DeviceSwitch)->Unit(benchmark::kMillisecond);

// From the Protection tab shown to the first request for the shown device's protection registers.
void BM_ProtectionTabToFirstProtectionRead(benchmark::State& state)
{
    Plant& plant = ThePlant();
    TViewDetailsForm& page = *plant.page;
    TGateway* gateway = plant.app.Gateways.Get(0);
    // Only the first gateway communicates; the others stay idle.
    gateway->StartCommunication(false);
    const TVariable* alarm = gateway->GetSensor(0)->GetVariable(QStringLiteral("Alarm O"));
    const auto protectionRead = [&plant, alarm, gateway] {
        // A match is a request to the device's unit with the variable's read function (bit 7
        // masked off) whose range covers the register: for example, address 100 with count 10
        // covers 100 to 109.
        for (const auto& r : plant.sim.requests())
            if (r.unitId == gateway->GetSensor(0)->unitId && r.function == (alarm->ReadFunction() & 0x7F)
                && r.address <= alarm->RegisterAddress() && alarm->RegisterAddress() < r.address + r.count)
                return true;
        return false;
    };
    for (auto _ : state) {
        page.TabControl->SetActiveItem(page.GeneralTabItem);
        // Selects the list item tagged with the first gateway's first device.
        for (int i = 0; i < page.ListBox->Count(); ++i)
            if (ui::TagObject<TSensor>(page.ListBox->ItemAt(i)) == gateway->GetSensor(0))
                page.ListBox->SetItemIndex(i);
        plant.app.Gateways.SetFocusedSensor(nullptr, 0);
        // Let the first reads of every variable pass, so what follows is the focus alone.
        QThread::msleep(1500);
        // Only requests that arrive after the tab switch count.
        plant.sim.clearRequests();
        QElapsedTimer clock;
        clock.start();
        page.TabControl->SetActiveItem(page.ProtectionTabItem);
        // The wait is capped at 5 s, so an iteration near 5000 ms means no matching read was seen.
        while (!protectionRead() && clock.elapsed() < 5000)
            QThread::msleep(1);
        // Manual time is given in seconds.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    plant.app.Gateways.StopAll();
}
BENCHMARK(BM_ProtectionTabToFirstProtectionRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // cleanUp drops the plant, stopping gateways and the simulator before the application goes.
    return RunPageBenchmarks(argc, argv, [] { plant.reset(); });
}
