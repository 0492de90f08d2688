// A simulated Tevra field for trying Dravik by hand: the interface with three module sets, a display, two alarms
// and a link, on a pseudo-terminal. Prints the terminal's path on its first line and serves until SIGTERM or
// SIGINT. Development only (scripts/run dravik --simulated-field).
#include "platform/TerminationSignal.h"
#include "tests/peers/ModuleBusSim.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using peers::BusArea;
using peers::BusUnit;

// Object codes of the shipped catalogue.
constexpr uint16_t kInterface = 0x1001;
constexpr uint16_t kBreakerState = 0x2301;
constexpr uint16_t kInputs = 0x2201;
constexpr uint16_t kOutputs = 0x3001;
constexpr uint16_t kMeter = 0x3501;
constexpr uint16_t kMeterSinglePhase = 0x5001;
constexpr uint16_t kDisplay = 0x4701;

// A module with room for every register its model's table may ask for.
BusUnit Module(uint64_t id, uint16_t objectCode, uint8_t group)
{
    return BusUnit(id)
        .object(objectCode)
        .group(group)
        .rotary(group)
        .versions({0x01020000, 0, 0})
        .area(BusArea::Coils, 0, 256)
        .area(BusArea::DiscreteInputs, 0, 256)
        .area(BusArea::Holding, 0, 4096)
        .area(BusArea::Input, 0, 4096);
}

// One record of the alarm table: date and time, group, class 5 (the interface's own alarms) and the code.
QList<uint16_t> Alarm(int year, int month, int day, int hour, int minute, int second, int group, int code)
{
    return {uint16_t((year - 2000) << 8 | month), uint16_t(day << 8 | hour), uint16_t(minute << 8 | second),
            uint16_t(group << 8 | 5), uint16_t(code)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    peers::ModuleBusSim bus;
    bus.setInterface(BusUnit(0xF8)
                         .object(kInterface)
                         .group(peers::ModuleBusSim::InterfaceSlave)
                         .rotary(1)
                         .versions({0x01040000, 0x00010200, 0x00010000})
                         .area(BusArea::Input, 0x2500, 100)
                         .area(BusArea::Holding, 0x0090, 3));
    // Besides, the registers of their states, commands and measures, which the live views read.
    bus.addUnit(Module(0x0000000000001101, kBreakerState, 1).area(BusArea::DiscreteInputs, 0x4000, 3));
    bus.addUnit(Module(0x0000000000001102, kMeter, 1).area(BusArea::Input, 0x5000, 0x100));
    bus.addUnit(Module(0x0000000000001201, kInputs, 2).area(BusArea::DiscreteInputs, 0x1000, 3));
    bus.addUnit(Module(0x0000000000001202, kOutputs, 2).area(BusArea::Coils, 0x1100, 2));
    bus.addUnit(Module(0x0000000000001301, kMeterSinglePhase, 3).area(BusArea::Input, 0x5000, 0x100));
    bus.addUnit(Module(0x0000000000001401, kDisplay, 3).display());
    bus.setGroupName(0x1401, 1, QStringLiteral("Incomer"));
    bus.setGroupName(0x1401, 2, QStringLiteral("Lighting"));
    bus.setGroupName(0x1401, 3, QStringLiteral("Sockets"));
    bus.addLink(0x1201, 0x1202);
    // What the live views show: a closed breaker, an input and an output on, the incomer's currents and energy.
    bus.setValues(0x1101, BusArea::DiscreteInputs, 0x4001, {1});
    bus.setValues(0x1201, BusArea::DiscreteInputs, 0x1001, {1});
    bus.setValues(0x1202, BusArea::Coils, 0x1100, {1});
    bus.setValues(0x1102, BusArea::Input, 0x5000, {1250, 1190, 1305});
    bus.setValues(0x1102, BusArea::Input, 0x5034, {0, 48213});

    QList<uint16_t> alarms;
    alarms << Alarm(2026, 3, 14, 8, 15, 30, 2, 3) << Alarm(2026, 3, 15, 10, 2, 5, 1, 6);
    while (alarms.size() < 100)
        alarms << uint16_t(0x8000) << 0 << 0 << 0 << 0;
    bus.setValues(bus.interfaceId(), BusArea::Input, 0x2500, alarms);

    std::printf("%s\n", bus.devicePath().toLocal8Bit().constData());
    std::fflush(stdout);
    platform::handleTerminationSignals(&application, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
