// Pelorn's device search. RTU: addresses 1 to 255 with three meters on the meter line paced at wire speed and a
// reply time-out of 100 ms; model_s is what the line itself costs (the silent addresses' time-outs, every frame's
// wire time and silent interval), model_ratio the wall time over it (1.05 is 5 % over). M-Bus at 2400 baud: a
// search by primary address over 1 to 250 and a wildcard walk over 20 meters, with their time and probes.
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Search.h"

#include "shared/CommLog.h"
#include "tests/peers/Meter.h"
#include "tests/peers/MeterLineSim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace pelorn;
using Clock = std::chrono::steady_clock;

peers::Meter SearchMeter(int unit, uint32_t baud)
{
    peers::Meter m;
    m.unitId = unit;
    m.baudRate = baud;
    m.objectCode = 0x7000;
    m.idCode = 0x1000u + uint32_t(unit);
    m.productName = "P300";
    m.versions = {0x01000100, 0x010203, 0};
    return m;
}

// Runs one search to its final report; the reports are served by this (main) thread's event loop.
double RunSearch(const TModbusClientParams& channel, std::vector<uint8_t> addresses, TFieldStructure& result,
                 int& probes)
{
    TDevices devices;
    TGetFieldStructureData data;
    data.Addresses = std::move(addresses);
    data.Result = &result;
    bool done = false;
    probes = 0;
    data.Progress = [&] {
        if (data.ProgressCode == spProbe || data.ProgressCode == spProbeMask)
            ++probes;
        done = data.ProgressCode >= spDone;
    };
    const auto start = Clock::now();
    devices.SearchDevices(channel, &data);
    // Asleep until the next report: processEvents with a time limit drops WaitForMoreEvents and would spin.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void SearchRtu(benchmark::State& state)
{
    const auto baud = uint32_t(state.range(0));
    constexpr uint32_t timeoutMs = 100;
    peers::MeterLineSim sim;
    peers::Meter meters[] = {SearchMeter(17, baud), SearchMeter(128, baud), SearchMeter(250, baud)};
    for (const auto& m : meters)
        sim.addMeter(m);
    sim.line().setPacing(-1);
    TModbusClientParams channel;
    channel.Protocol = TModbusClientParams::ModbusRtu;
    channel.ComPort = sim.devicePath();
    channel.BaudRate = uint16_t(baud);
    channel.Parity = 0;
    channel.RtuTimeout = timeoutMs;
    std::vector<uint8_t> all;
    for (int a = 1; a <= 255; ++a)
        all.push_back(uint8_t(a));
    auto result = std::make_unique<TFieldStructure>();
    double wall = 0, model = 0;
    int probes = 0;
    for (auto _ : state) {
        sim.line().clearRequests();
        wall = RunSearch(channel, all, *result, probes);
        // Each frame's characters at 10 bits, a silent interval before each request; a silent address adds the
        // time-out, an answered one its reply (the meter's own answer to the same request).
        const double charMs = 10 * 1000.0 / baud;
        model = 0;
        for (const auto& r : sim.line().requests()) {
            model += r.raw.size() * charMs + TModbusRtuClient::SilentIntervalFor(baud);
            peers::Meter* meter = nullptr;
            for (auto& m : meters)
                if (m.unitId == r.unitId)
                    meter = &m;
            const qsizetype reply =
                meter ? meter->answer(r.raw.mid(1, r.raw.size() - 3)).value_or(QByteArray()).size() : -1;
            model += reply >= 0 ? (reply + 3) * charMs : timeoutMs;
        }
        model /= 1000.0;
    }
    state.counters["rows"] = result->Count;
    state.counters["wall_s"] = wall;
    state.counters["model_s"] = model;
    state.counters["model_ratio"] = model > 0 ? wall / model : 0;
}

TModbusClientParams MBusChannel(const QString& port, bool secondary)
{
    TModbusClientParams channel;
    channel.Protocol = TModbusClientParams::MBus;
    channel.ComPort = port;
    channel.BaudRate = 2400;
    channel.Parity = 0;
    channel.SecondaryAddressing = secondary;
    return channel;
}

peers::Meter MBusMeter(uint8_t primary, uint32_t id)
{
    peers::Meter m = SearchMeter(primary, 2400);
    m.mbus.on = true;
    m.mbus.primaryAddress = primary;
    m.mbus.identification = id;
    return m;
}

void SearchMBusPrimary(benchmark::State& state)
{
    peers::MeterLineSim sim;
    sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
    for (uint8_t a : {3, 100, 249})
        sim.addMeter(MBusMeter(a, 0x30000000u + a));
    std::vector<uint8_t> all;
    for (int a = 1; a <= 250; ++a)
        all.push_back(uint8_t(a));
    auto result = std::make_unique<TFieldStructure>();
    int probes = 0;
    double wall = 0;
    for (auto _ : state)
        wall = RunSearch(MBusChannel(sim.devicePath(), false), all, *result, probes);
    state.counters["rows"] = result->Count;
    state.counters["probes"] = probes;
    state.counters["wall_s"] = wall;
}

void SearchMBusWalk(benchmark::State& state)
{
    peers::MeterLineSim sim;
    sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
    // Twenty identification numbers, some sharing long prefixes.
    for (uint32_t i = 0; i < 20; ++i)
        sim.addMeter(MBusMeter(uint8_t(i + 1), 0x12340000u + (i / 4) * 0x100u + (i % 4) * 0x11u));
    auto result = std::make_unique<TFieldStructure>();
    int probes = 0;
    double wall = 0;
    for (auto _ : state)
        wall = RunSearch(MBusChannel(sim.devicePath(), true), {}, *result, probes);
    state.counters["rows"] = result->Count;
    state.counters["probes"] = probes;
    state.counters["wall_s"] = wall;
}

BENCHMARK(SearchRtu)->Arg(4800)->Arg(9600)->Arg(19200)->Arg(38400)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);
BENCHMARK(SearchMBusPrimary)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(SearchMBusWalk)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    pelorn::SetCommLogFolder(folder.path());
    pelorn::SetMBusFirstOpenPause(std::chrono::milliseconds(0));
    pelorn::Models.LoadFromText(QStringLiteral("7000;P300;Parvik\n"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pelorn::CloseCommLog();
    return 0;
}
