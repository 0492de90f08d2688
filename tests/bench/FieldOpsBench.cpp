// Field operations of the commissioning program against an interface with 247 units on its module bus, on a plain
// pseudo-terminal and with the simulator's 38400-baud wire timing. Counters: the operation's time, the pauses the
// operation itself makes (5 ms per unit), the time per exchange beyond those pauses, and the longest gap between
// two requests (a gap near the 600 ms read time-out would mean a reply was waited out).
#include "dravik/field/Communic.h"
#include "dravik/field/FieldStruct.h"
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"

#include "tests/peers/ModuleBusSim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

constexpr int kUnits = 247;
constexpr uint16_t kObjectCode = 0x1017;   // a model with dip switches

peers::ModuleBusSim& bus(bool paced)
{
    static peers::ModuleBusSim buses[2];
    static const bool filled = [] {
        for (int p = 0; p < 2; ++p) {
            for (int g = 1; g <= kUnits; ++g)
                buses[p].addUnit(peers::BusUnit(0x00A1000000000000ull + uint64_t(g))
                                     .object(kObjectCode)
                                     .group(uint8_t(g))
                                     .rotary(uint8_t(g))
                                     .versions({0x05010203, 0x00020000, 0x00010100})
                                     .dipSwitches(uint8_t(g % 2)));
            buses[p].line().setPacing(p ? 38400 : 0);
        }
        return true;
    }();
    (void)filled;
    return buses[paced ? 1 : 0];
}

double MaxGapMs(const QList<peers::ModbusRtuLine::Request>& requests)
{
    double gap = 0;
    for (int i = 1; i < requests.size(); ++i)
        gap = std::max(gap, std::chrono::duration<double, std::milli>(requests[i].arrival - requests[i - 1].arrival)
                                .count());
    return gap;
}

// op: 0 structure, 1 versions, 2 dip switches.
void FieldOperation(benchmark::State& state)
{
    QTemporaryDir logDir;
    dravik::global::Config.appDataDir = logDir.path();
    peers::ModuleBusSim& b = bus(state.range(1) != 0);
    const QString port = b.devicePath();
    dravik::TModuleFieldStructure structure;
    if (dravik::ModuleSets.GetFieldStructure(structure, port) != 0) {
        state.SkipWithError("reading the field failed");
        return;
    }
    const std::function<uint32_t()> ops[] = {
        [&] {
            dravik::TModuleFieldStructure s;
            return dravik::ModuleSets.GetFieldStructure(s, port);
        },
        [&] { return dravik::ModuleSets.GetFieldVersions(structure, port); },
        [&] { return dravik::ModuleSets.GetFieldDipSwitches(structure, port); },
    };
    const auto& op = ops[state.range(0)];
    double totalMs = 0, maxGap = 0;
    int requests = 0;
    for (auto _ : state) {
        b.line().clearRequests();
        const auto start = std::chrono::steady_clock::now();
        if (op() != 0) {
            state.SkipWithError("operation failed");
            break;
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const QList<peers::ModbusRtuLine::Request> seen = b.line().requests();
        requests += int(seen.size());
        maxGap = std::max(maxGap, MaxGapMs(seen));
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    const double pausesMs = state.range(0) == 0 ? 0 : 5.0 * kUnits;
    state.counters["op_ms"] = totalMs / n;
    state.counters["pauses_ms"] = pausesMs;
    state.counters["requests"] = requests / n;
    state.counters["per_exchange_ms"] = (totalMs / n - pausesMs) / std::max(requests / n, 1.0);
    state.counters["max_gap_ms"] = maxGap;
    dravik::CommLogState().reset();
}

// Arguments: operation (0 GET FIELD STRUCTURE, 1 GET FIELD VERSIONS, 2 GET FIELD DIP-SWITCHES), paced at 38400 baud.
BENCHMARK(FieldOperation)
    ->ArgNames({"op", "paced"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    dravik::ModuleModels.LoadCatalogue(QStringLiteral("23;23;Unit with dip switches;1017;0"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
