// 32 gateways with 32 devices each, served by simulators on loopback: CPU of the communication threads (share of
// one core) and resident memory of the whole process while they poll.

#include "tests/peers/ModbusGatewaySim.h"
#include "tolvane/field/Gateway.h"
#include "tolvane/field/Gateways.h"
#include "tolvane/field/MeterTables.h"
#include "tolvane/field/Sensor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kGateways = 32;
constexpr int kDevices = 32;

// A meter with the largest register table of the meter families.
class BenchMeter : public TSensor {
public:
    BenchMeter(uint8_t unitId) : TSensor(QStringLiteral("m%1").arg(unitId), unitId, 0, unitId)
    {
        AddVariables(kKelm40Kelm60Table, std::size(kKelm40Kelm60Table));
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

void BM_PollingGateways(benchmark::State& state)
{
    std::vector<std::unique_ptr<peers::ModbusGatewaySim>> sims;
    TGateways gateways;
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
    // Let the first round of reads (every variable is due at start) pass before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const auto window = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        const double cpuBefore = CommThreadsCpuSeconds();
        int requestsBefore = 0;
        for (const auto& sim : sims)
            requestsBefore += sim->requestCount();
        std::this_thread::sleep_for(window);
        int requests = -requestsBefore;
        for (const auto& sim : sims)
            requests += sim->requestCount();
        const double seconds = std::chrono::duration<double>(window).count();
        state.counters["comm_cpu_percent_of_core"] = 100.0 * (CommThreadsCpuSeconds() - cpuBefore) / seconds;
        state.counters["requests_per_s"] = requests / seconds;
        state.counters["rss_mb"] = ResidentMegabytes();
    }
}

BENCHMARK(BM_PollingGateways)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
