// The maintenance page over 32 gateways of 32 devices: "(all devices)" built (chosen again, and with the page opened
// from the menu), the page's one-second tick, the
// I/O and transfer-switch panel's refresh, and an output switched from its box to the device's acknowledgement on a
// gateway simulator whose gateway polls its 32 devices.
#include "tests/bench/PageBench.h"

#include "shared/ui/ListBox.h"
#include "shared/ui/Tabs.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/peers/OutputReactions.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/SensorModels.h"
#include "tolvane/field/Variable.h"
#include "tolvane/panels/Maintenc.h"
#include "tolvane/panels/Mnt_Vokra.h"

#include <QElapsedTimer>
#include <QThread>

using namespace tolvane;

namespace {

constexpr int kGateways = 32;
constexpr int kDevicesPerGateway = 32;
// Each gateway: an I/O module at unit 1, a transfer switch at unit 2, breakers at the other units.
constexpr int32_t kIo = 100, kSwitch = 103, kBreaker = 30;

int32_t ModelOfUnit(int unit) { return unit == 1 ? kIo : unit == 2 ? kSwitch : kBreaker; }

struct Plant : TPageBench {
    Plant()
    {
        // The models link to the panel form, so it comes first.
        CreateMainWindow();
        page = CreateForm<TMaintenanceForm>(*mainForm);
        panel = CreateForm<TMaintenanceVokraForm>(*mainForm);
        SensorModels.SetFormFinder([this](const QString& name) -> QObject* {
            return name.compare(panel->objectName(), Qt::CaseInsensitive) == 0 ? panel : nullptr;
        });
        SensorModels.Load(QStringLiteral("30;30;Breaker;Harvu3;Std;;0;0;0;1;1\n"
                                         "100;100;I/O module;IO;Vokra;;-1;0;0;1;0\n"
                                         "103;103;Transfer switch;Rilm;Vokra;;-1;0;0;1;0\n"),
                          0);
        SensorModels.SetFormFinder({});
        for (int unit = 1; unit <= kDevicesPerGateway; ++unit)
            sim.addUnit(unit);
        for (int g = 0; g < kGateways; ++g) {
            auto gateway = std::make_unique<TGateway>(QStringLiteral("Gateway %1").arg(g), QString(),
                                                      QStringLiteral("127.0.0.1:%1").arg(sim.port()), g + 1);
            gateway->commState = 1;
            for (int unit = 1; unit <= kDevicesPerGateway; ++unit) {
                const int id = g * kDevicesPerGateway + unit;
                TSensor* device = CreateSensor(QStringLiteral("Device %1").arg((id * 7919) % 1000), uint8_t(unit),
                                               ModelOfUnit(unit), id);
                device->commState = 1;
                gateway->AddSensor(device);
            }
            app.Gateways.Add(std::move(gateway));
        }
        // The I/O modules' output word follows their coils, as the device's does.
        const TSensor& io = *Device(0, 1);
        std::vector<uint16_t> coils;
        for (int n = 1; n <= 6; ++n)
            coils.push_back(io.GetVariable(QStringLiteral("DO%1").arg(n))->RegisterAddress());
        sim.onWrite(io.unitId,
                    peers::OutputWordFollowsCoils(coils, io.GetVariable(QStringLiteral("DOG1"))->RegisterAddress()));
        ShowPage(*page);
    }
    ~Plant() override
    {
        app.Gateways.StopAll();
        SensorModels.Clear();
    }

    TSensor* Device(int gateway, int unit) const { return app.Gateways.Get(gateway)->GetSensor(unit - 1); }

    // Selects the device's entry of the list, as a click would.
    void Select(const TSensor* device)
    {
        for (int i = 0; i < page->ListBox->Count(); ++i)
            if (ui::TagObject<TSensor>(page->ListBox->ItemAt(i)) == device)
                page->ListBox->SetItemIndex(i);
    }

    peers::ModbusGatewaySim sim;
    TMaintenanceForm* page = nullptr;
    TMaintenanceVokraForm* panel = nullptr;
};

std::unique_ptr<Plant> plant;

Plant& ThePlant() { return Shared(plant); }

void BM_AllDevicesListBuilt(benchmark::State& state)
{
    // The list of 1,024 entries, and the first device's panel embedded.
    ChooseAllDevicesAgain(state, *ThePlant().page);
}
BENCHMARK(BM_AllDevicesListBuilt)->Unit(benchmark::kMillisecond);

// The page opened from another: the remembered "(all devices)" listed and the first device's panel embedded.
void BM_PageOpened(benchmark::State& state)
{
    Plant& plant = ThePlant();
    auto* other = CreateForm<TPage>(*plant.mainForm, QStringLiteral("OtherForm"), QStringLiteral("RootViewStyle"),
                                    THeader::None);
    for (auto _ : state) {
        state.PauseTiming();
        plant.mainForm->ShowPage(other->vgScene);
        Idle();
        state.ResumeTiming();
        plant.mainForm->ShowPage(plant.page->vgScene);
    }
    Idle();
}
BENCHMARK(BM_PageOpened)->Unit(benchmark::kMillisecond);

void BM_PageTick(benchmark::State& state)
{
    TMaintenanceForm& page = *ThePlant().page;
    Idle();
    for (auto _ : state)
        page.UpdateTimerTimer();
}
BENCHMARK(BM_PageTick)->Unit(benchmark::kMillisecond);

// The panel's once-a-second refresh: an I/O module on its inputs tab (the most labels), a transfer switch on its
// measures.
void BM_PanelRefresh(benchmark::State& state)
{
    Plant& plant = ThePlant();
    const bool transfer = state.range(0) == 1;
    const TSensor* device = plant.Device(1, transfer ? 2 : 1);
    for (TVariable* variable : device->variables) {
        if (variable->def->valueType == vtDouble)
            variable->SetFloat(230.5);
        else
            variable->SetUInt(0x55);
    }
    plant.Select(device);
    ui::SelectLeafTab(transfer ? plant.panel->RilmMeasureTabItem : plant.panel->IoDiTabItem);
    Idle();
    for (auto _ : state)
        plant.panel->UpdateTimerTimer(plant.panel->UpdateTimer);
    state.SetLabel(transfer ? "transfer switch" : "I/O module");
}
BENCHMARK(BM_PanelRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One click of an output box until the device has acknowledged the write, on the first gateway's thread while it
// polls its 32 devices; each repetition is one click.
void BM_OutputSwitchRoundTrip(benchmark::State& state)
{
    Plant& plant = ThePlant();
    TSensor* io = plant.Device(0, 1);
    TMaintenanceVokraForm& panel = *plant.panel;
    if (panel.Device() != io) {
        plant.Select(io);
        ui::SelectLeafTab(panel.IoDoTabItem);
        plant.app.Gateways.Get(0)->StartCommunication(false);
        QElapsedTimer clock;
        clock.start();
        const TVariable* config = io->GetVariable(QStringLiteral("DO1 Cfg"));
        while (!(panel.IoDoCheckBoxes[0]->isEnabled() && config->valid.load()) && clock.elapsed() < 10000) {
            QThread::msleep(10);
            panel.UpdateTimerTimer(nullptr);
        }
    }
    for (auto _ : state) {
        const double before = panel.WriteTimes[1];
        QElapsedTimer clock;
        clock.start();
        panel.IoDoCheckBoxes[0]->click();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (panel.WriteTimes[1] == before)
            state.SkipWithError("the write was not acknowledged");
    }
}
BENCHMARK(BM_OutputSwitchRoundTrip)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunPageBenchmarks(argc, argv, [] { plant.reset(); });
}
