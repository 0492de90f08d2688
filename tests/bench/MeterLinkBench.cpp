// Pelorn's meter link. TCP: register reads of a simulated meter on loopback, our client and libmodbus side by side
// against the same gateway simulator, so the difference is the client's own cost per transaction. RTU: reads on
// the meter line paced at wire speed; the counter overhead_ms is the time per transaction beyond the frames' wire
// time and the silent interval. Our client writes the communication log as in the program (a temporary folder).
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/ModbusTcpClient.h"

#include "shared/CommLog.h"
#include "tests/peers/Meter.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kUnit = 4;
constexpr uint16_t kAddress = 0x1000;

peers::ModbusGatewaySim& gateway()
{
    static peers::ModbusGatewaySim sim;
    static const bool filled = [] {
        peers::Meter m;
        m.unitId = kUnit;
        for (int i = 0; i < 125; ++i)
            m.image.holding[uint16_t(kAddress + i)] = uint16_t(i * 3);
        sim.addMeter(m);
        return true;
    }();
    (void)filled;
    return sim;
}

QString& logFolder()
{
    static QString folder;
    return folder;
}

// Second argument 1: with the communication log, as in the program; 0: without, the client alone.
void PelornTcp(benchmark::State& state)
{
    const int count = int(state.range(0));
    pelorn::TheCommLog().reset();
    pelorn::SetCommLogFolder(state.range(1) ? logFolder() : QString());
    pelorn::TModbusTcpClient client(QStringLiteral("127.0.0.1"), gateway().port(), 1000);
    if (!client.Open()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        if (client.ReadRegisters(kUnit, 3, kAddress, uint16_t(count), regs.data()) != pelorn::mbOk) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void LibmodbusTcp(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_tcp("127.0.0.1", gateway().port()),
                                                      [](modbus_t* c) { modbus_close(c); modbus_free(c); });
    if (!ctx || modbus_set_slave(ctx.get(), kUnit) != 0 || modbus_connect(ctx.get()) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    modbus_set_response_timeout(ctx.get(), 1, 0);
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        if (modbus_read_registers(ctx.get(), kAddress, count, regs.data()) != count) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void PelornRtu(benchmark::State& state)
{
    const auto baud = uint32_t(state.range(0));
    constexpr int count = 2;
    peers::MeterLineSim line;
    peers::Meter m;
    m.unitId = kUnit;
    m.baudRate = baud;
    for (int i = 0; i < count; ++i)
        m.image.holding[uint16_t(kAddress + i)] = uint16_t(i);
    line.addMeter(m);
    line.line().setPacing(-1);
    pelorn::TModbusRtuClient client(line.devicePath(), baud, 0, 1000);
    if (!client.Open()) {
        state.SkipWithError("open failed");
        return;
    }
    uint16_t regs[count];
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (client.ReadRegisters(kUnit, 3, kAddress, count, regs) != pelorn::mbOk) {
            state.SkipWithError("read failed");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    // Request 8 bytes, reply 5 + 2 x count, 10 bits a character on an 8N1 line; the silent interval before each.
    const double wireMs = (8 + 5 + 2 * count) * 10 * 1000.0 / baud;
    state.counters["median_overhead_ms"] =
        ms[ms.size() / 2] - wireMs - pelorn::TModbusRtuClient::SilentIntervalFor(baud);
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(PelornRtu)->Arg(9600)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PelornTcp)->Args({1, 1})->Args({125, 1})->Args({1, 0})->Args({125, 0})->UseRealTime();
BENCHMARK(LibmodbusTcp)->Arg(1)->Arg(125)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    logFolder() = folder.path();
    pelorn::SetCommLogFolder(folder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pelorn::CloseCommLog();
    return 0;
}
