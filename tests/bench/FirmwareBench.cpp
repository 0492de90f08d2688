// The firmware component against the simulated module bus with 38400-baud wire timing. Transfer: a 128 KiB image
// to a module through the interface's tunnel; counters: the transfer's time, the wire time of every frame that
// crossed (requests and replies, 10 bits a character) and their ratio. Stop: StopUpgrade during the transfer;
// counter: the time until the call returned with its end, against the wire time of one block exchange.
#include "shared/FwPackage.h"
#include "shared/OstrelCore/OstrelCore.h"

#include "tests/peers/ModuleBusSim.h"
#include "tests/support/HexWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kObjectCode = 0x2201;
constexpr int kGroup = 5;

struct Rig {
    QTemporaryDir dir;
    peers::ModuleBusSim bus;
    std::shared_ptr<peers::BootLoaderSim> boot =
        std::make_shared<peers::BootLoaderSim>(peers::BootIdentity{kObjectCode, 0x6101}, QList<peers::BootFirmware>{{1, 0}});
    TOstrelCore core;
    QString hex;

    explicit Rig(int imageSize)
    {
        bus.addUnit(peers::BusUnit(0x77).object(kObjectCode).group(kGroup).boot(boot));
        bus.line().setPacing(38400);
        hex = dir.filePath(QStringLiteral("fw.hex"));
        testsupport::writeFile(hex, testsupport::intelHex(testsupport::testImage(imageSize)));
        core.CommPortName = bus.devicePath();
        core.FileXMLConf = QStringLiteral(SUITE_SOURCE_DIR "/resources/ostrel/DeviceDescription.xml");
        core.PathCommonApplicationData = dir.path();
    }

    int Run()
    {
        // The module keeps its new version; the next run starts from it.
        const QString version = FirmwareVersionText(boot->applicationVersion(1));
        return core.RunActionWithBooloaderVersion(1, version, QStringLiteral("1.0.0"), hex, kObjectCode, 248, kGroup);
    }

    // Wire time of the requests logged and of their replies (the tunnel's acknowledgements).
    double WireMs() const
    {
        double chars = 0;
        for (const peers::BusRequest& r : bus.requests()) {
            // The acknowledgement's length, from the command: identify 15, start 3, block 4, end and restart 2.
            const int command = r.inner.size() >= 2 ? r.inner[1] : 0;
            const int innerReply = command == 1 ? 15 : command == 2 ? 3 : command == 3 ? 4 : 2;
            chars += double(r.pdu.size() + 3) + double(1 + 8 + innerReply + 2);
        }
        return chars * 10.0 / 38400.0 * 1000.0;
    }
};

void Transfer(benchmark::State& state)
{
    Rig rig(128 * 1024);
    if (rig.core.Init() != inOk) {
        state.SkipWithError("Init failed");
        return;
    }
    int ended = 0;
    rig.core.OnTraceActivity = [&](TUPDFRW*, const QString&, int type) { ended = type == 1 ? ended : type; };
    double totalMs = 0, wireMs = 0;
    for (auto _ : state) {
        rig.bus.line().clearRequests();
        const auto start = Clock::now();
        if (rig.Run() != raOk || ended != ttUpgraded) {
            state.SkipWithError("the transfer failed");
            return;
        }
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        wireMs += rig.WireMs();
    }
    state.counters["transfer_s"] = totalMs / 1000 / double(state.iterations());
    state.counters["wire_s"] = wireMs / 1000 / double(state.iterations());
    state.counters["ratio"] = totalMs / wireMs;
}
BENCHMARK(Transfer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void Stop(benchmark::State& state)
{
    Rig rig(16 * 1024);
    if (rig.core.Init() != inOk) {
        state.SkipWithError("Init failed");
        return;
    }
    Clock::time_point stopped;
    int ended = 0;
    rig.core.OnProgressPackUpgrade = [&](TUPDFRW* core, int done, int) {
        if (done == 20) {
            stopped = Clock::now();
            core->StopUpgrade();
        }
    };
    rig.core.OnTraceActivity = [&](TUPDFRW*, const QString&, int type) { ended = type == 1 ? ended : type; };
    double stopMs = 0;
    for (auto _ : state) {
        if (rig.Run() != raOk || ended != ttStopped) {
            state.SkipWithError("the transfer did not stop");
            return;
        }
        stopMs += std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
    }
    // One block exchange: 143 request and 15 reply characters.
    state.counters["stop_ms"] = stopMs / double(state.iterations());
    state.counters["block_wire_ms"] = 158 * 10.0 / 38400.0 * 1000.0;
}
BENCHMARK(Stop)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
