// Pelorn's variables loop. Time is driven by hand, so one step of the clock makes exactly one pass's blocks due.
// TCP: 32 Lumaro standard meters behind the gateway simulator, every group in focus; requests_per_pass must equal
// due_blocks, pass_ms is the time of one pass; LoopIdle reports the loop thread's share of one core when nothing
// is due (the loop sleeps until a block is due), LoopWrite the time until a write handed to the idle loop reaches the
// gateway (median over the writes). RTU: 8 Parvik meters on the meter line paced at wire
// speed; wire_ratio is a pass's time over its frames' wire time plus the silent intervals (1.10 is 10 % over), and
// overhead_ms_per_exchange what each exchange took beyond them.
#include "pelorn/field/Device.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Variable.h"
#include "platform/Clock.h"

#include "shared/CommLog.h"
#include "tests/peers/Meter.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace pelorn;
using Clock = std::chrono::steady_clock;

void LoadCatalogue()
{
    static const bool loaded = [] {
        Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n7112;L200;Lumaro\n"));
        return true;
    }();
    (void)loaded;
}

// Blocks of a device that its poll flags make due at every focus step.
int DueBlocks(const TDevice& device)
{
    int n = 0;
    for (const auto& v : device.Variables)
        if (v->Spec->BlockCount > 0 && (v->Spec->PollGroups & device.PollFlags) && v->Spec->FocusInterval > 0)
            ++n;
    return n;
}

// Every block head in focus was read at the clock's tick: the pass's blocks are done, wherever the loop's own
// passes began and ended around the clock's step.
bool WaitPassEnd(const TDevices& devices, const platform::ManualClock& clock, std::chrono::seconds limit)
{
    std::vector<const TVariable*> heads;
    for (const auto& d : devices.List())
        for (const auto& v : d->Variables)
            if (v->Spec->BlockCount > 0 && (v->Spec->PollGroups & d->PollFlags))
                heads.push_back(v.get());
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const auto late = std::find_if(heads.rbegin(), heads.rend(), [&](const TVariable* v) {
            const TVariableState s = v->GetState();
            return s.ReadStatus == 0 || s.LastReadTime != clock.tickCount();
        });
        if (late == heads.rend())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TcpProject {
    peers::ModbusGatewaySim sim;
    platform::ManualClock clock;
    TDevices devices;

    TcpProject()
    {
        LoadCatalogue();
        platform::setCurrentClock(&clock);
        devices.Channel.Protocol = TModbusClientParams::ModbusTcp;
        devices.Channel.IpAddress = QStringLiteral("127.0.0.1");
        devices.Channel.TcpPort = sim.port();
        devices.Channel.TcpTimeout = 1000;
        for (int unit = 1; unit <= 32; ++unit) {
            peers::Meter m;
            m.unitId = unit;
            sim.addMeter(m);
            devices.AddDevice(TDevice::Create(QString(), Models.Find(0x7112), uint8_t(unit), 0, 0, 0), true);
        }
        devices.SetPollFlags(nullptr, 0xFFFF);
    }
    ~TcpProject()
    {
        devices.SetVariablesLoop(false, false, false);
        platform::setCurrentClock(nullptr);
    }
};

void LoopPassTcp(benchmark::State& state)
{
    TcpProject p;
    int due = 0;
    for (const auto& d : p.devices.List())
        due += DueBlocks(*d);
    p.devices.SetVariablesLoop(true, false, false);
    if (!WaitPassEnd(p.devices, p.clock, std::chrono::seconds(30))) {
        state.SkipWithError("first pass did not end");
        return;
    }
    double requests = 0, ms = 0;
    for (auto _ : state) {
        const int before = p.sim.requestCount();
        const auto start = Clock::now();
        p.clock.advance(1000);
        if (!WaitPassEnd(p.devices, p.clock, std::chrono::seconds(30))) {
            state.SkipWithError("pass did not end");
            break;
        }
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        requests += p.sim.requestCount() - before;
    }
    state.counters["due_blocks"] = due;
    const double passes = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["requests_per_pass"] = requests / passes;
    state.counters["pass_ms"] = ms / passes;
}

void LoopIdle(benchmark::State& state)
{
    TcpProject p;
    p.devices.SetVariablesLoop(true, false, false);
    if (!WaitPassEnd(p.devices, p.clock, std::chrono::seconds(30))) {
        state.SkipWithError("first pass did not end");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpu += CpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(Clock::now() - wall0).count();
    }
    state.counters["loop_core_share"] = wall > 0 ? cpu / wall : 0;
}

void LoopWrite(benchmark::State& state)
{
    TcpProject p;
    p.devices.SetVariablesLoop(true, false, false);
    if (!WaitPassEnd(p.devices, p.clock, std::chrono::seconds(30))) {
        state.SkipWithError("first pass did not end");
        return;
    }
    TVariable* hours = p.devices.List()[0]->GetVariable(QStringLiteral("Run hours"));
    std::vector<double> ms;
    uint32_t value = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!hours->WriteBits(++value, 0xFFFFFFFFu, nullptr)) {
            state.SkipWithError("write failed");
            break;
        }
        const auto requests = p.sim.requests();
        ms.push_back(std::chrono::duration<double, std::milli>(requests.constLast().arrived - start).count());
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["to_gateway_ms_median"] = ms[ms.size() / 2];
}

void LoopPassRtu(benchmark::State& state)
{
    LoadCatalogue();
    const uint32_t baud = 38400;
    peers::MeterLineSim sim;
    platform::ManualClock clock;
    platform::setCurrentClock(&clock);
    sim.line().setPacing(-1);
    {
        TDevices devices;
        devices.Channel.Protocol = TModbusClientParams::ModbusRtu;
        devices.Channel.ComPort = sim.devicePath();
        devices.Channel.BaudRate = baud;
        devices.Channel.Parity = 0;
        devices.Channel.RtuTimeout = 1000;
        for (int unit = 1; unit <= 8; ++unit) {
            peers::Meter m;
            m.unitId = unit;
            m.baudRate = baud;
            sim.addMeter(m);
            devices.AddDevice(TDevice::Create(QString(), Models.Find(0x7000), uint8_t(unit), 0, 0, 0), true);
        }
        devices.SetPollFlags(nullptr, 0x100);
        devices.SetVariablesLoop(true, false, false);
        if (!WaitPassEnd(devices, clock, std::chrono::seconds(30))) {
            state.SkipWithError("first pass did not end");
        } else {
            double ratio = 0, overhead = 0;
            for (auto _ : state) {
                const int before = sim.line().requestCount();
                const auto start = Clock::now();
                clock.advance(1000);
                if (!WaitPassEnd(devices, clock, std::chrono::seconds(30))) {
                    state.SkipWithError("pass did not end");
                    break;
                }
                const double passMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // Frames on an 8N1 line: 10 bits a character; each exchange waits a silent interval first.
                double wireMs = 0;
                const auto requests = sim.line().requests();
                for (int i = before; i < requests.size(); ++i) {
                    const auto& r = requests[i];
                    const int reply = r.function <= 2 ? 5 + (r.count + 7) / 8 : r.function <= 4 ? 5 + 2 * r.count : 8;
                    wireMs += (r.raw.size() + reply) * 10 * 1000.0 / baud + TModbusRtuClient::SilentIntervalFor(baud);
                }
                ratio += passMs / wireMs;
                overhead += (passMs - wireMs) / double(std::max<qsizetype>(requests.size() - before, 1));
            }
            const double passes = double(std::max<int64_t>(state.iterations(), 1));
            state.counters["wire_ratio"] = ratio / passes;
            // Compare with meter_link_bench's median_overhead_ms of the bare client at the same rate.
            state.counters["overhead_ms_per_exchange"] = overhead / passes;
        }
        devices.SetVariablesLoop(false, false, false);
    }
    platform::setCurrentClock(nullptr);
}

BENCHMARK(LoopPassTcp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoopIdle)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoopWrite)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoopPassRtu)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    pelorn::SetCommLogFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pelorn::CloseCommLog();
    return 0;
}
