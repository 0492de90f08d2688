// Pelorn's meter link: register reads of a simulated meter over Modbus TCP on loopback, our client and libmodbus
// side by side against the same gateway simulator, so the difference is the client's own cost per transaction.
// Our client writes the communication log as it does in the program (into a temporary folder).
#include "pelorn/field/ModbusTcpClient.h"

#include "tests/peers/Meter.h"
#include "tests/peers/ModbusGatewaySim.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QTemporaryDir>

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

void PelornTcp(benchmark::State& state)
{
    const int count = int(state.range(0));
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

BENCHMARK(PelornTcp)->Arg(1)->Arg(125)->UseRealTime();
BENCHMARK(LibmodbusTcp)->Arg(1)->Arg(125)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir logFolder;
    pelorn::SetCommLogFolder(logFolder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pelorn::CloseCommLog();
    return 0;
}
