// Pelorn's configuration page and project view: 255 meters shown, a device shown, a refresh tick, a project-view
// device switch; on a paced RTU line of 32 Parvik meters at 9600 Bd, the configuration read and a full save against
// their wire time, and a newly selected meter's first value in the project view.
#include "pelorn/app/CfgDevs.h"
#include "pelorn/app/DeviceList.h"
#include "pelorn/app/Forms.h"
#include "pelorn/app/Main.h"
#include "pelorn/app/Menu.h"
#include "pelorn/app/View.h"
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"
#include "shared/UiTextHandler.h"
#include "shared/ui/Controls.h"
#include "shared/ui/ListBox.h"
#include "tests/bench/BenchSupport.h"
#include "tests/peers/MeterLineSim.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace pelorn;

namespace {

struct Profile {
    // Only the settings paths are redirected here; no firmware folder is prepared.
    Profile()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// The benchmarks share it through Shared(g_profile), and main's cleanup resets it.
std::unique_ptr<Profile> g_profile;

// The program started up to the menu, with the shipped model list.
struct Program {
    // Models is emptied before the main form is built, so every Program starts without models left
    // by a previous one.
    Program()
    {
        Models.Clear();
        mainForm = std::make_unique<TMainForm>(texts, QStringList{QStringLiteral("-nosplash"),
                                                                  QStringLiteral("-noswupgrade")});
        CreateForms(*mainForm);
        mainForm->show();
    }
    ~Program()
    {
        mainForm->ShowMainMenu();
        Devices.ClearDevices(true);
        mainForm.reset();
        Idle();
    }
    TUiTextHandler texts{Shared(g_profile).path("lang"), QStringLiteral("pelorn")};
    std::unique_ptr<TMainForm> mainForm;
};

// count meters of the catalogue (Parvik and Lumaro by turns unless parvikOnly) at addresses 1.., on an RTU
// channel: the simulated line when one is given, else a port that does not exist (every exchange fails at once).
void BuildProject(int count, bool parvikOnly, const QString& port, uint32_t baudRate)
{
    Devices.ClearDevices(true);
    // The channel is reset to its defaults before its fields are set, so nothing from a previous
    // benchmark's channel remains.
    Devices.Channel = TModbusClientParams();
    Devices.Channel.Protocol = 0;
    Devices.Channel.ComPort = port;
    // baudRate is narrowed to uint16_t; the 19200 and 9600 used in this file both fit.
    Devices.Channel.BaudRate = uint16_t(baudRate);
    Devices.Channel.Parity = 0;
    Devices.Channel.RtuTimeout = 200;
    // Without parvikOnly, the four codes repeat every four meters; addresses are i + 1, so 255
    // meters take addresses 1..255.
    const uint16_t codes[] = {0x7000, 0x7112, 0x700D, 0x7102};
    for (int i = 0; i < count; ++i)
        Devices.AddDevice(TDevice::Create(QStringLiteral("Meter %1").arg(i + 1),
                                          Models.Find(parvikOnly ? 0x7000 : codes[i % 4]), uint8_t(i + 1), 0, 0, 0),
                          true);
}

// With no port at this path, each exchange fails at once, so the page benchmarks that use it run
// without line traffic.
const QString kNoPort = QStringLiteral("/nonexistent/ttyBench");

void BM_ConfigurationPageShown255(benchmark::State& state)
{
    Program program;
    BuildProject(255, false, kNoPort, 19200);
    TConfigurationForm* page = Forms().configuration;
    for (auto _ : state) {
        program.mainForm->ShowPage(page->vgScene);
        // The count check and the return to the menu run untimed, so each iteration times one
        // fresh show of the page with 255 devices.
        state.PauseTiming();
        if (page->ListBox->Count() != 255)
            state.SkipWithError("not every device listed");
        program.mainForm->ShowPage(Forms().menu->vgScene);
        Idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfigurationPageShown255)->Unit(benchmark::kMillisecond);

void BM_ShowDevice(benchmark::State& state)
{
    Program program;
    BuildProject(255, false, kNoPort, 19200);
    TConfigurationForm* page = Forms().configuration;
    program.mainForm->ShowPage(page->vgScene);
    int index = 0;
    for (auto _ : state) {
        // Every model in turn: each show rebuilds the lists that differ.
        page->ShowDevice(DeviceOfItem(page->ListBox->ItemAt(index++ % 4)));
    }
}
BENCHMARK(BM_ShowDevice)->Unit(benchmark::kMillisecond);

void BM_ConfigurationTick255(benchmark::State& state)
{
    Program program;
    BuildProject(255, false, kNoPort, 19200);
    TConfigurationForm* page = Forms().configuration;
    program.mainForm->ShowPage(page->vgScene);
    // The refresh handler is called directly, once per iteration, on the page already shown.
    for (auto _ : state)
        page->UpdateTimerTimer();
}
BENCHMARK(BM_ConfigurationTick255)->Unit(benchmark::kMillisecond);

void BM_ProjectViewSwitch255(benchmark::State& state)
{
    Program program;
    BuildProject(255, false, kNoPort, 19200);
    TViewForm* view = Forms().view;
    program.mainForm->ShowPage(view->vgScene);
    // Because index is pre-incremented, the selection goes 1, 0, 1, 0 from the first iteration on.
    int index = 0;
    for (auto _ : state) {
        // Parvik and Lumaro by turns: the layouts change hands at every switch.
        view->ListBox->SetItemIndex(++index % 2);
    }
}
BENCHMARK(BM_ProjectViewSwitch255)->Unit(benchmark::kMillisecond);

// 32 Parvik meters at 9600 Bd on a line paced at wire speed.
struct PacedLine {
    PacedLine()
    {
        // Units 1..32 all answer at 9600 Bd with the same preset holding registers.
        for (int unit = 1; unit <= 32; ++unit) {
            peers::Meter m;
            m.unitId = unit;
            m.baudRate = 9600;
            m.objectCode = 0x7000;
            m.image.holding[0x5000] = 0x4300;
            m.image.holding[0x5001] = 5;
            m.image.holding[0x5004] = 100;
            m.image.holding[0x5005] = 15;
            m.image.holding[0x1001] = 0x40;
            m.image.holding[0x7400] = 1;
            m.image.holding[0x7401] = 100;
            line.addMeter(m);
        }
        // Pacing the line at 9600 makes each exchange take its real wire time.
        line.line().setPacing(9600);
    }
    // The time the exchanges logged since the last call take on a 9600 Bd line (10 bits a character, 3.5
    // characters of silence before each frame), in ms.
    double WireMs()
    {
        // Each logged request counts its raw bytes, plus a reply of 5 + 2 × count characters for
        // functions 3 and 4, 8 for function 16 and 5 otherwise, plus 3.5 characters of silence
        // before each of the two frames; an 8-byte function 3 request for 10 registers gives 8 +
        // 25 + 7 = 40 characters, and 40 × 10 × 1000 / 9600 ≈ 41.7 ms.
        double characters = 0;
        for (const auto& r : line.line().requests()) {
            int reply = 0;
            switch (r.function) {
            case 3:
            case 4:
                reply = 5 + 2 * r.count;
                break;
            case 16:
                reply = 8;
                break;
            default:
                reply = 5;
                break;
            }
            characters += r.raw.size() + reply + 2 * 3.5;
        }
        // The log is cleared, so the next call counts only the exchanges made after this one.
        line.line().clearRequests();
        return characters * 10 * 1000 / 9600;
    }
    peers::MeterLineSim line;
};

void BM_LoadFromDevices32AtWireSpeed(benchmark::State& state)
{
    Program program;
    PacedLine paced;
    BuildProject(32, true, paced.line.devicePath(), 9600);
    TConfigurationForm* page = Forms().configuration;
    double wire = 0, taken = 0;
    for (auto _ : state) {
        // A separate clock measures only LoadFromDevices, so x_wire compares that time alone with
        // the wire time.
        QElapsedTimer clock;
        clock.start();
        page->LoadFromDevices();
        taken += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        // Runs untimed after the load, together with the wire-time tally.
        Devices.SetVariablesLoop(false, false, false);
        wire += paced.WireMs();
        state.ResumeTiming();
    }
    // wire_ms is the mean wire time per iteration, and x_wire is the measured time divided by the
    // wire time; 600 ms taken over 400 ms of wire gives 1.5.
    state.counters["wire_ms"] = wire / double(state.iterations());
    state.counters["x_wire"] = taken / wire;
}
// A small, fixed iteration count, since every pass is paced at real line speed.
BENCHMARK(BM_LoadFromDevices32AtWireSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullSaveAtWireSpeed(benchmark::State& state)
{
    Program program;
    PacedLine paced;
    BuildProject(32, true, paced.line.devicePath(), 9600);
    TConfigurationForm* page = Forms().configuration;
    // The configuration is read once before the loop, outside any timing.
    page->LoadFromDevices();
    program.mainForm->ShowPage(page->vgScene);
    Devices.SetPollFlags(nullptr, 0);
    double wire = 0, taken = 0;
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration selects the next of the 32 meters, and the WireMs call then discards that
        // selection's traffic, so only the save's exchanges are tallied.
        page->ListBox->SetItemIndex(index++ % 32);
        paced.WireMs();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // The Save button is enabled before the click, and a save that leaves it enabled counts as
        // failed.
        page->SaveButton->setEnabled(true);
        page->SaveButtonClick();
        taken += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (page->SaveButton->isEnabled())
            state.SkipWithError("the save failed");
        wire += paced.WireMs();
        state.ResumeTiming();
    }
    state.counters["wire_ms"] = wire / double(state.iterations());
    state.counters["x_wire"] = taken / wire;
}
BENCHMARK(BM_FullSaveAtWireSpeed)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProjectViewFirstValue32(benchmark::State& state)
{
    Program program;
    PacedLine paced;
    BuildProject(32, true, paced.line.devicePath(), 9600);
    TViewForm* view = Forms().view;
    program.mainForm->ShowPage(view->vgScene);
    int index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // index runs 1..31 and then 0; the voltage's last read time is taken before the switch, so
        // the wait below can recognise a newer read.
        TDevice* device = DeviceOfItem(view->ListBox->ItemAt(++index % 32));
        const TVariable* voltage = device->GetVariable(QStringLiteral("V1"));
        const uint32_t before = voltage->GetState().LastReadTime;
        state.ResumeTiming();
        view->ListBox->SetItemIndex(index % 32);
        QElapsedTimer clock;
        clock.start();
        // The wait ends when the read time differs from the earlier one and ReadStatus is 1; Idle
        // keeps events running meanwhile, and after 10 s the iteration stops with an error.
        while (!(voltage->GetState().LastReadTime != before && voltage->GetState().ReadStatus == 1)) {
            if (clock.elapsed() > 10000) {
                state.SkipWithError("no value within 10 s");
                break;
            }
            Idle();
        }
    }
}
// Five fixed iterations, each of which waits on the paced line.
BENCHMARK(BM_ProjectViewFirstValue32)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Qt's data folders then point to its test locations instead of the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    // The cleanup lambda resets g_profile, which removes its temporary folder.
    return RunPageBenchmarks(argc, argv, [] { g_profile.reset(); });
}
