// Register-read round trips against the gateway simulator on loopback: our client and libmodbus side by side,
// same simulator, same reads, so the difference is the client's own cost per transaction.
#include "tolvane/field/Communic.h"

#include "tests/peers/ModbusGatewaySim.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// Both clients read the same unit and the same registers.
constexpr int kUnit = 1;
constexpr uint16_t kAddress = 1000;

// The simulator is built once, on the first call; the static lambda fills 125 registers with i ×
// 3, so for example register 1010 holds 30.
peers::ModbusGatewaySim& gateway()
{
    static peers::ModbusGatewaySim sim;
    static const bool filled = [] {
        QList<uint16_t> values;
        for (int i = 0; i < 125; ++i)
            values.append(uint16_t(i * 3));
        sim.setHoldingRegisters(kUnit, kAddress, values);
        return true;
    }();
    (void)filled;
    return sim;
}

void OurClient(benchmark::State& state)
{
    const int count = int(state.range(0));
    TModbusClient client(QStringLiteral("127.0.0.1"), gateway().port());
    if (!client.Connect(QStringLiteral("127.0.0.1"), gateway().port())) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        // Function code 3 reads holding registers; any result other than mbOk ends the run.
        if (client.ReadRegisters(kUnit, 3, kAddress, uint16_t(count), regs.data()) != mbOk) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    // kIsRate divides the iteration count by the elapsed time, which gives transactions per
    // second.
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Libmodbus(benchmark::State& state)
{
    const int count = int(state.range(0));
    // The deleter closes the connection before freeing the context.
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_tcp("127.0.0.1", gateway().port()),
                                                      [](modbus_t* c) { modbus_close(c); modbus_free(c); });
    if (!ctx || modbus_set_slave(ctx.get(), kUnit) != 0 || modbus_connect(ctx.get()) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    // The response timeout is 1 s + 500000 µs = 1.5 s.
    modbus_set_response_timeout(ctx.get(), 1, 500000);
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        // modbus_read_registers returns the number of registers it read, so any other value counts
        // as a failure.
        if (modbus_read_registers(ctx.get(), kAddress, count, regs.data()) != count) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Both clients run with 1, 10 and 125 registers; the real time is used because waiting on the
// socket is part of each round trip.
BENCHMARK(OurClient)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();
BENCHMARK(Libmodbus)->Arg(1)->Arg(10)->Arg(125)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The simulator's thread runs a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments left over after Initialize end the program with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
