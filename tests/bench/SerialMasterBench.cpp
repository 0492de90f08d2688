// Function 3 transactions on a pseudo-terminal: Dravik's serial master (with the buffered communication log of
// normal use) and libmodbus's RTU master side by side against the same slave simulator, with and without the
// simulator's 38400-baud wire timing.
#include "dravik/field/Communic.h"
#include "dravik/field/Globals.h"

#include "tests/peers/ModbusRtuSlaveSim.h"

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kSlave = 1;
constexpr uint16_t kAddress = 100;

// One simulator per pacing, filled once.
peers::ModbusRtuSlaveSim& simulator(bool paced)
{
    // Index 0 is unpaced and index 1 is paced at 38400. Static initialisation runs the filling
    // lambda once, whichever simulator is asked for first. Register 100 + i holds i * 7, so
    // register 102 holds 14.
    static peers::ModbusRtuSlaveSim sims[2];
    static const bool filled = [] {
        QList<uint16_t> values;
        for (int i = 0; i < 125; ++i)
            values.append(uint16_t(i * 7));
        for (int p = 0; p < 2; ++p) {
            sims[p].setHoldingRegisters(kSlave, kAddress, values);
            sims[p].line().setPacing(p ? 38400 : 0);
        }
        return true;
    }();
    (void)filled;
    return sims[paced ? 1 : 0];
}

void Ours(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir logDir;
    // The log directory is set before the client is made, so the communication log goes into this
    // run's temporary directory.
    dravik::global::Config.appDataDir = logDir.path();
    dravik::TModbusClient client;
    client.SetPort(simulator(state.range(1)).devicePath());
    if (!client.Open()) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        // Reads with function 3. Any result other than mbOk ends the run with an error.
        if (client.ReadRegisters(kSlave, 3, kAddress, uint16_t(count), regs.data()) != dravik::mbOk) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    client.Close();
    // The log is closed and its state reset before logDir is deleted on return, so the next run
    // starts a fresh log in its own directory.
    dravik::CloseCommLog();
    dravik::CommLogState().reset();
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Libmodbus(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QByteArray device = simulator(state.range(1)).devicePath().toLocal8Bit();
    // Uses 38400 baud, no parity, 8 data bits and 1 stop bit. The deleter closes the context
    // before freeing it. unique_ptr does not call it on a null pointer.
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_rtu(device.constData(), 38400, 'N', 8, 1),
                                                      [](modbus_t* c) { modbus_close(c); modbus_free(c); });
    if (!ctx || modbus_set_slave(ctx.get(), kSlave) != 0 || modbus_connect(ctx.get()) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint16_t> regs(static_cast<size_t>(count));
    for (auto _ : state) {
        // modbus_read_registers returns the number of registers read, or -1 on failure, so any
        // other value than count is an error.
        if (modbus_read_registers(ctx.get(), kAddress, count, regs.data()) != count) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(regs.data());
    }
    state.counters["transactions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: registers, paced at 38400 baud.
BENCHMARK(Ours)->ArgNames({"regs", "paced"})->Args({2, 0})->Args({125, 0})->Args({2, 1})->Args({125, 1})->UseRealTime();
// Real time is used because the wait on the pseudo-terminal is not CPU time.
BENCHMARK(Libmodbus)->ArgNames({"regs", "paced"})->Args({2, 0})->Args({125, 0})->Args({2, 1})->Args({125, 1})->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Serial ports set up read notifiers, which need the application's event dispatcher.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Arguments left over after Initialize are reported, and the program exits with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
