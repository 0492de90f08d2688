// 32 gateways with 32 devices each, served by simulators on loopback: CPU of the communication threads (share of
// one core) and resident memory of the whole process while they poll; the same with one device in focus; and the
// time from a page's write call to the request on the simulator's wire while every gateway is idle.

#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/MeterTables.h"
#include "tolvane/field/Sensor.h"
#include "tolvane/field/Variable.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

constexpr int kGateways = 32;
constexpr int kDevices = 32;
constexpr uint32_t kAllGroups = fgInstant | fgEnergies | fgAverages | fgThd | fgCurrentHarmonics;
constexpr uint16_t kCommandRegister = 60000;

// A command register a page writes; read back at the table's usual interval.
const TVariableDef kCommandRow[] = {
    {u"Cmd", vtUInt, 0, 1.0, 3, 6, kCommandRegister, rfUInt16, 1, 180, fgStates, 1, 0, 0, u"", 1.0, 0},
};

// A meter with the largest register table of the meter families, and a writable register.
class BenchMeter : public TSensor {
public:
    BenchMeter(uint8_t unitId) : TSensor(QStringLiteral("m%1").arg(unitId), unitId, 0, unitId)
    {
        AddVariables(kKelm40Kelm60Table, std::size(kKelm40Kelm60Table));
        AddVariables(kCommandRow, std::size(kCommandRow));
    }
};

// Seconds of CPU used so far by the threads named "CommThread ...".
double CommThreadsCpuSeconds()
{
    double ticks = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || !line.mid(open + 1, close - open - 1).startsWith("CommThread"))
            continue;
        // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The 32 x 32 installation, polling, once its first round of reads is over.
class Installation {
public:
    Installation()
    {
        for (int g = 0; g < kGateways; ++g) {
            sims.push_back(std::make_unique<peers::ModbusGatewaySim>());
            auto gateway = std::make_unique<TGateway>(QStringLiteral("g%1").arg(g), QString(),
                                                      QStringLiteral("127.0.0.1:%1").arg(sims.back()->port()), g + 1);
            for (int u = 1; u <= kDevices; ++u) {
                sims.back()->addUnit(u);
                gateway->AddSensor(new BenchMeter(static_cast<uint8_t>(u)));
            }
            gateway->StartCommunication(false);
            gateways.Add(std::move(gateway));
        }
        // Every variable is due at start: measure once that first round of reads is over.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int last = -1; Requests() != last && std::chrono::steady_clock::now() < deadline;) {
            last = Requests();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }

    int Requests() const
    {
        int n = 0;
        for (const auto& sim : sims)
            n += sim->requestCount();
        return n;
    }

    // Runs for window and reports the communication threads' CPU, the request rate and the resident memory.
    void Measure(benchmark::State& state, std::chrono::seconds window) const
    {
        const double cpuBefore = CommThreadsCpuSeconds();
        const int requestsBefore = Requests();
        std::this_thread::sleep_for(window);
        const double seconds = std::chrono::duration<double>(window).count();
        state.counters["comm_cpu_percent_of_core"] = 100.0 * (CommThreadsCpuSeconds() - cpuBefore) / seconds;
        state.counters["requests_per_s"] = (Requests() - requestsBefore) / seconds;
        state.counters["rss_mb"] = ResidentMegabytes();
    }

    std::vector<std::unique_ptr<peers::ModbusGatewaySim>> sims;
    TGateways gateways;
};

void BM_PollingGateways(benchmark::State& state)
{
    Installation installation;
    for (auto _ : state)
        installation.Measure(state, std::chrono::seconds(state.range(0)));
}

// One device shown on its page with every group of its table in focus: its blocks at the focus interval.
void BM_FocusedDevice(benchmark::State& state)
{
    Installation installation;
    installation.gateways.SetFocusedSensor(installation.gateways.Get(0)->GetSensor(0), kAllGroups);
    for (auto _ : state)
        installation.Measure(state, std::chrono::seconds(state.range(0)));
    // The blocks in focus, each read at its focus interval.
    double expected = 0;
    for (const TVariable* v : installation.gateways.Get(0)->GetSensor(0)->variables) {
        if (v->def->blockCount > 0 && (v->def->focusMask & kAllGroups) != 0)
            expected += 1.0 / v->def->focusInterval;
    }
    state.counters["expected_requests_per_s"] = expected;
}

// From the page's write call to the request on the wire, with every gateway asleep.
void BM_WriteLatency(benchmark::State& state)
{
    Installation installation;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            // A different gateway and device each time, each one idle for a while.
            const int g = i % kGateways;
            peers::ModbusGatewaySim& sim = *installation.sims[g];
            TSensor* device = installation.gateways.Get(g)->GetSensor(i % kDevices);
            TVariable* command = device->GetVariable(QStringLiteral("Cmd"));
            const int before = sim.requestCount();
            const auto called = std::chrono::steady_clock::now();
            if (!command->WriteUInt(static_cast<uint32_t>(i), 0xFFFF)) {
                state.SkipWithError("write failed");
                return;
            }
            const QList<peers::ModbusGatewaySim::Request> log = sim.requests();
            for (qsizetype r = before; r < log.size(); ++r) {
                if (log[r].function == 6 && log[r].address == kCommandRegister) {
                    latencies.push_back(std::chrono::duration<double, std::milli>(log[r].arrived - called).count());
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["max_ms"] = latencies.back();
}

BENCHMARK(BM_PollingGateways)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FocusedDevice)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WriteLatency)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
