// Firmware upgrade of meters. Transfer: a 128 KiB image through RunAction to a meter on the RTU line paced at
// 9600 and 115200 baud, and behind the gateway over Modbus TCP; counters: the transfer's time, the wire time of
// every frame that crossed (requests and replies, 10 bits a character) and their ratio. Stop: StopUpgrade during a
// transfer at 115200 baud; counter: the time until the end event, against the wire time of one block exchange.
// StateStep: a tick of the firmware page that neither talks nor pauses (the states an RTU meter passes through
// around its transfer), on the real main window with a component that ends at once.
#include "pelorn/app/Forms.h"
#include "pelorn/app/FwUpgrad.h"
#include "pelorn/app/Main.h"
#include "shared/FwPackage.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/UiTextHandler.h"
#include "tests/bench/BenchSupport.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

using namespace pelorn;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kObjectCode = 0x7100;
constexpr int kUnit = 3;
constexpr int kImage = 128 * 1024;

peers::Meter BootMeter(uint32_t baudRate)
{
    peers::Meter m;
    m.unitId = kUnit;
    m.baudRate = baudRate;
    m.objectCode = kObjectCode;
    m.versions = {0x01000100, 0x010203, 7};
    m.boot = std::make_shared<peers::BootLoaderSim>(peers::BootIdentity{kObjectCode, 0x8100, 0x010000, 240, 262144},
                                                    QList<peers::BootFirmware>{{1, 0x010203}});
    return m;
}

struct Rig {
    QTemporaryDir dir;
    TOstrelCore core;
    QString hex;
    std::shared_ptr<peers::BootLoaderSim> boot;
    int ended = 0;

    explicit Rig(int imageSize)
    {
        hex = dir.filePath(QStringLiteral("fw.hex"));
        testsupport::writeFile(hex, testsupport::intelHex(testsupport::testImage(imageSize)));
        core.FileXMLConf = QStringLiteral(SUITE_SOURCE_DIR "/resources/ostrel/DeviceDescription.xml");
        core.PathCommonApplicationData = dir.path();
        core.OnTraceActivity = [this](TUPDFRW*, const QString&, int type) { ended = type == 1 ? ended : type; };
    }

    // One transfer, its end waited for in the event loop; the end's type.
    int Run()
    {
        ended = 0;
        // The meter keeps its new version; the next run starts from it.
        const QString version = FirmwareVersionText(boot->applicationVersion(1));
        if (core.RunAction(1, version, hex, kObjectCode, kUnit, 0) != raOk)
            return 0;
        // Asleep until the next event: processEvents with a time limit drops WaitForMoreEvents and would spin.
        while (ended == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return ended;
    }
};

// Wire characters of the requests of a paced line and of the meter's replies to them.
double WireCharacters(const QList<peers::ModbusRtuLine::Request>& requests)
{
    double chars = 0;
    for (const auto& r : requests) {
        // The acknowledgement's PDU, from the command: identify 15, start 3, block 4, end and restart 2.
        const int command = r.raw.size() > 2 ? uint8_t(r.raw[2]) : 0;
        const int reply = command == 1 ? 15 : command == 2 ? 3 : command == 3 ? 4 : 2;
        chars += double(r.raw.size()) + double(reply + 3);
    }
    return chars;
}

void BM_TransferRtu(benchmark::State& state)
{
    const auto baud = uint32_t(state.range(0));
    peers::MeterLineSim line;
    const peers::Meter meter = BootMeter(baud);
    line.addMeter(meter);
    line.line().setPacing(-1);
    Rig rig(kImage);
    rig.boot = meter.boot;
    rig.core.CommPortName = line.devicePath();
    rig.core.BaudRate = int(baud);
    if (rig.core.Init() != inOk) {
        state.SkipWithError("Init failed");
        return;
    }
    double totalMs = 0, wireMs = 0;
    for (auto _ : state) {
        line.line().clearRequests();
        const auto start = Clock::now();
        if (rig.Run() != ttUpgraded) {
            state.SkipWithError("the transfer failed");
            return;
        }
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        wireMs += WireCharacters(line.line().requests()) * 10.0 / double(baud) * 1000.0;
    }
    state.counters["transfer_s"] = totalMs / 1000 / double(state.iterations());
    state.counters["wire_s"] = wireMs / 1000 / double(state.iterations());
    state.counters["ratio"] = totalMs / wireMs;
}
BENCHMARK(BM_TransferRtu)->Arg(9600)->Arg(115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TransferTcp(benchmark::State& state)
{
    peers::ModbusGatewaySim gateway;
    const peers::Meter meter = BootMeter(9600);
    gateway.addMeter(meter);
    Rig rig(kImage);
    rig.boot = meter.boot;
    rig.core.MediaType = mtModbusTcp;
    rig.core.IPAddress = QStringLiteral("127.0.0.1");
    rig.core.IPPortModBus = gateway.port();
    if (rig.core.Init() != inOk) {
        state.SkipWithError("Init failed");
        return;
    }
    for (auto _ : state) {
        if (rig.Run() != ttUpgraded) {
            state.SkipWithError("the transfer failed");
            return;
        }
    }
}
BENCHMARK(BM_TransferTcp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stop(benchmark::State& state)
{
    constexpr uint32_t baud = 115200;
    peers::MeterLineSim line;
    const peers::Meter meter = BootMeter(baud);
    line.addMeter(meter);
    line.line().setPacing(-1);
    Rig rig(32 * 1024);
    rig.boot = meter.boot;
    rig.core.CommPortName = line.devicePath();
    rig.core.BaudRate = int(baud);
    if (rig.core.Init() != inOk) {
        state.SkipWithError("Init failed");
        return;
    }
    Clock::time_point stopped;
    rig.core.OnProgressPackUpgrade = [&](TUPDFRW* core, int done, int) {
        if (done == 20) {
            stopped = Clock::now();
            core->StopUpgrade();
        }
    };
    double stopMs = 0;
    for (auto _ : state) {
        if (rig.Run() != ttStopped) {
            state.SkipWithError("the transfer did not stop");
            return;
        }
        stopMs += std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
    }
    // One block exchange: 247 request and 7 reply characters.
    state.counters["stop_ms"] = stopMs / double(state.iterations());
    state.counters["block_wire_ms"] = 254 * 10.0 / double(baud) * 1000.0;
}
BENCHMARK(BM_Stop)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A component whose transfers end as soon as they are asked for.
class InstantComponent final : public TUPDFRW {
public:
    int Init() override { return inOk; }
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        return raUnknown;
    }
    int RunAction(int, const QString&, const QString&, int, int, int) override
    {
        OnTraceActivity(this, QStringLiteral("Firmware upgraded"), ttUpgraded);
        return raOk;
    }
    bool StopUpgrade() override { return false; }
    bool CleanUp() override { return true; }
};

void BM_StateStep(benchmark::State& state)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("machine")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    global::Config.appDataDir = dir.filePath(QStringLiteral("appdata"));
    TUiTextHandler texts(dir.filePath(QStringLiteral("lang")), QStringLiteral("pelorn"));
    auto mainForm = std::make_unique<TMainForm>(texts, QStringList{QStringLiteral("-nosplash")});
    CreateForms(*mainForm);
    TFirmwareUpgradeForm& form = *Forms().firmwareUpgrade;
    FirmwareUpgradePauses() = {{}, {}, {}, {}, {}};
    SetUPDFRWFactory([]() -> std::unique_ptr<TUPDFRW> { return std::make_unique<InstantComponent>(); });
    const QString package = dir.filePath(QStringLiteral("meters.fwz"));
    testsupport::writeZip(package, {{QStringLiteral("fw.hex"), QByteArray(4096, 'h')}});
    std::vector<TFirmwareUpgradeForm::TFirmwareToUpgrade> list(1000);
    for (auto& e : list) {
        e.Name = QStringLiteral("B10");
        e.Address = kUnit;
        e.PackagePath = package;
        e.EntryName = QStringLiteral("fw.hex");
        e.Size = 4096;
    }
    TModbusClientParams channel;
    channel.ComPort = QStringLiteral("COM3");
    form.Initialize(channel, false, list);
    form.show();
    form.UpgradeTimer->stop();
    double steps = 0;
    double stepMs = 0;
    for (auto _ : state) {
        // Extraction (state 1) writes a file and the run (state 5) asks the component: not timed.
        if (form.State() == 1 || form.State() == 5) {
            form.UpgradeTimerTimer();
            form.UpgradeTimer->stop();
            continue;
        }
        const auto start = Clock::now();
        form.UpgradeTimerTimer();
        stepMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++steps;
        form.UpgradeTimer->stop();
        if (!form.OkButton->isHidden())
            break;
    }
    state.counters["step_ms"] = steps > 0 ? stepMs / steps : 0;
    form.hide();
    SetUPDFRWFactory({});
    FirmwareUpgradePauses() = TFirmwareUpgradePauses();
    mainForm.reset();
}
BENCHMARK(BM_StateStep)->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
