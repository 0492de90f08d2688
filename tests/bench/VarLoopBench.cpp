// The variables loop of the commissioning program over 32 module sets on the module bus (each a type-35 meter and
// modules of types 22, 24, 25, 30 and 34 on one group address), on a plain pseudo-terminal and with the
// simulator's 38400-baud wire timing: the periodic loop (read once 0, reread all 1, poll mask 0x3) for a few
// seconds, and one read-once pass of the configuration registers (mask 0x100); then the periodic loop's steady state
// with the line up and with the interface gone. Counters: requests, the time per request beyond the loop's 10 ms
// pause, a plain exchange's time on the same line, how far a 10 ms sleep overshoots on the machine now, what is left
// for the loop itself, and the loop thread's share of one core (from /proc, so the simulator's thread is not
// counted).
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"

#include "tests/dravik/field/TableUnit.h"
#include "tests/dravik/field/TestCatalogue.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSets = 32;
constexpr int kTypes[] = {35, 22, 24, 25, 30, 34};

peers::ModuleBusSim& bus(bool paced)
{
    static peers::ModuleBusSim buses[2];
    static const bool filled = [] {
        for (int p = 0; p < 2; ++p) {
            uint64_t id = 0x00B1000000000000ull;
            for (int g = 1; g <= kSets; ++g)
                for (int type : kTypes)
                    buses[p].addUnit(TableUnit(type, uint8_t(g), ++id));
            buses[p].line().setPacing(p ? 38400 : 0);
        }
        return true;
    }();
    (void)filled;
    return buses[paced ? 1 : 0];
}

void BuildProject()
{
    using namespace dravik;
    if (!ModuleSets.Sets.empty())
        return;
    uint64_t id = 0x00B1000000000000ull;
    for (int g = 1; g <= kSets; ++g) {
        auto* set = new TModuleSet;
        set->Name = QStringLiteral("Set %1").arg(g);
        set->Address = uint8_t(g);
        for (int type : kTypes) {
            auto* module = new TModule;
            module->SetModel(ModuleModels.FindByType(type), false);
            module->IdCode = ++id;
            set->AddModule(module);
        }
        ModuleSets.AddSet(set);
    }
    ModuleSets.InterfaceAddress = 248;
}

// CPU seconds of the thread named CommThread so far; 0 when none is found.
double LoopThreadCpu()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "CommThread")
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// Milliseconds of one plain exchange of the size the loop sends most (nine configuration registers of a module),
// so the loop's own share can be told from the line's.
double ExchangeMs(peers::ModuleBusSim& b)
{
    dravik::TModbusClient client;
    client.SetPort(b.devicePath());
    if (!client.Open())
        return 0;
    uint16_t words[9];
    constexpr int kTimes = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimes; ++i)
        client.ReadRegisters(1, 3, 0x1000, 9, words);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    client.Close();
    return ms / kTimes;
}

// Milliseconds a 10 ms sleep overshoots on this machine now: the scheduler's share of each pause.
double SleepOvershootMs()
{
    constexpr int kTimes = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kTimes - 10;
}

// Arguments: mode (0 periodic for 3 s, 1 one read-once pass), paced at 38400 baud.
void VariablesLoop(benchmark::State& state)
{
    using namespace dravik;
    QTemporaryDir logDir;
    global::Config.appDataDir = logDir.path();
    BuildProject();
    peers::ModuleBusSim& b = bus(state.range(1) != 0);
    const bool readOnce = state.range(0) == 1;
    const double exchange = ExchangeMs(b);
    const double overshoot = SleepOvershootMs();
    double seconds = 0, cpuSeconds = 0, cpu = 0;
    int requests = 0;
    for (auto _ : state) {
        ModuleSets.SetPolling(nullptr, readOnce ? pmConfiguration : pmLiveStates | pmMeasures);
        b.line().clearRequests();
        const auto start = std::chrono::steady_clock::now();
        ModuleSets.VariablesLoop(true, readOnce ? 1 : 0, 1, b.devicePath());
        if (readOnce) {
            while (ModuleSets.LoopFirstPass.load() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        cpu += LoopThreadCpu();
        cpuSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // From the first request to the last: the thread's start and the port's opening are no request's.
        const QList<peers::ModbusRtuLine::Request> seen = b.line().requests();
        if (seen.size() > 1) {
            requests += int(seen.size()) - 1;
            seconds += std::chrono::duration<double>(seen.back().arrival - seen.front().arrival).count();
        }
        ModuleSets.VariablesLoop(false, 0, 0, QString());
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["requests"] = requests / n + 1;
    state.counters["ms_per_request_beyond_pause"] = 1000 * seconds / std::max(requests, 1) - 10;
    state.counters["exchange_ms"] = exchange;
    state.counters["sleep_overshoot_ms"] = overshoot;
    state.counters["loop_ms_per_request"] = 1000 * seconds / std::max(requests, 1) - 10 - exchange - overshoot;
    state.counters["loop_cpu_percent"] = 100 * cpu / std::max(cpuSeconds, 1e-9);
    CommLogState().reset();
}

BENCHMARK(VariablesLoop)
    ->ArgNames({"readonce", "paced"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The loop thread's share of one core over 5 s of the live view's steady state, paced at 38400 baud: the first set in
// focus, the others polled at their own intervals. Argument 0 the line up once the first pass is over, 1 the
// interface gone (its port name leads nowhere).
void VariablesLoopSteady(benchmark::State& state)
{
    using namespace dravik;
    QTemporaryDir logDir;
    global::Config.appDataDir = logDir.path();
    BuildProject();
    const bool gone = state.range(0) == 1;
    const QString port = gone ? logDir.filePath(QStringLiteral("unplugged")) : bus(true).devicePath();
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        ModuleSets.SetPolling(ModuleSets.Sets.front(), pmLiveStates | pmMeasures);
        ModuleSets.VariablesLoop(true, 0, 1, port);
        while (ModuleSets.LoopFirstPass.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double before = LoopThreadCpu();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cpu += LoopThreadCpu() - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ModuleSets.VariablesLoop(false, 0, 0, QString());
    }
    state.counters["loop_cpu_percent"] = 100 * cpu / std::max(seconds, 1e-9);
    CommLogState().reset();
}

BENCHMARK(VariablesLoopSteady)
    ->ArgNames({"gone"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LoadTestCatalogue();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dravik::ModuleSets.VariablesLoop(false, 0, 0, QString());
    return 0;
}
