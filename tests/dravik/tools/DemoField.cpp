#include "tests/dravik/tools/DemoField.h"

#include "tests/peers/BootLoaderSim.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QDir>

#include <memory>

namespace dravik::demo {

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
constexpr uint16_t kPanelDisplay = 0x4701;
constexpr uint16_t kMeterThreeUnits = 0x4901;
constexpr uint16_t kBreakerAdapter = 0x4109;
constexpr uint16_t kAdaptedBreakerCode = 0x1302;
constexpr uint16_t kUniversalState = 0x4201;
constexpr uint16_t kMeterPartId = 0x610E;

// One firmware record as the modules report it: id and version, the version again, the boot loader 1.0.0.
QList<uint32_t> Firmware(int id, uint32_t version) { return {uint32_t(id) << 24 | version, version, 0x010000}; }

// A module with room for every register its model's table may ask for (the configuration export writes some
// above 0x5000), running firmware 1 at 1.2.0 (what the
// catalogue asks of those that name a minimum).
BusUnit Module(bool software, uint64_t id, uint16_t objectCode, uint8_t group)
{
    return BusUnit(id)
        .object(objectCode)
        .group(software ? 254 : group)
        .rotary(software ? 0 : group)
        .dipSwitches(1)
        .versions(Firmware(1, 0x010200))
        .area(BusArea::Coils, 0, 0x8000)
        .area(BusArea::DiscreteInputs, 0, 0x8000)
        .area(BusArea::Holding, 0, 0x8000)
        .area(BusArea::Input, 0, 0x8000);
}

// One record of the alarm table: date and time, group, class 5 (the interface's own alarms) and the code.
QList<uint16_t> Alarm(int year, int month, int day, int hour, int minute, int second, int group, int code)
{
    return {uint16_t((year - 2000) << 8 | month), uint16_t(day << 8 | hour), uint16_t(minute << 8 | second),
            uint16_t(group << 8 | 5), uint16_t(code)};
}

} // namespace

void BuildField(peers::ModuleBusSim& bus, bool software)
{
    const auto module = [software](uint64_t id, uint16_t objectCode, uint8_t group) {
        return Module(software, id, objectCode, group);
    };
    bus.setInterface(BusUnit(0xF8)
                         .object(kInterface)
                         .group(peers::ModuleBusSim::InterfaceSlave)
                         .rotary(software ? 0 : 1)
                         .versions(Firmware(0x11, 0x010400))
                         .area(BusArea::Input, 0x2500, 100)
                         .area(BusArea::Holding, 0x0090, 3));
    // Besides, the registers of their states, commands and measures, which the live views read.
    bus.addUnit(module(kIncomerBreaker, kBreakerState, 1).area(BusArea::DiscreteInputs, 0x4000, 3));
    // The incomer's meter runs firmware 2 at 2.0.0; the firmware folder offers 2.1.0, which its boot loader takes.
    auto meterBoot = std::make_shared<peers::BootLoaderSim>(peers::BootIdentity{kMeter, kMeterPartId},
                                                            QList<peers::BootFirmware>{{2, 0x020000}});
    meterBoot->setNextVersion(2, 0x020100);
    bus.addUnit(module(kIncomerMeter, kMeter, 1).area(BusArea::Input, 0x5000, 0x100).boot(meterBoot));
    bus.addUnit(module(kLightingInputs, kInputs, 2).area(BusArea::DiscreteInputs, 0x1000, 3));
    bus.addUnit(module(kLightingOutputs, kOutputs, 2).area(BusArea::Coils, 0x1100, 2));
    bus.addUnit(module(kSocketsMeter, kMeterSinglePhase, 3).area(BusArea::Input, 0x5000, 0x100));
    bus.addUnit(module(kDisplay, kPanelDisplay, 3).display());
    // One meter of three units, each measuring a feeder of its own group.
    for (uint64_t unit = 0; unit < 3; ++unit)
        bus.addUnit(module(0x1500 + unit, kMeterThreeUnits, uint8_t(4 + unit)).versions({}));
    // A breaker on its adapter: the two answer as one.
    bus.addUnit(module(kAdapter, kBreakerAdapter, 7).versions({}));
    bus.addUnit(module(kAdaptedBreaker, kAdaptedBreakerCode, 7).versions({}));
    // A universal module nobody configured yet, and the object codes its configurations give it.
    bus.addUnit(module(0x1701, kUniversalState, 8).config(255).dipSwitches(0).versions({}));
    const uint16_t universal[16] = {0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C,
                                    0,      0,      0,      0x4206, 0x4205, 0,      0x4209, 0x420D};
    for (uint8_t code = 0; code < 16; ++code)
        if (universal[code] != 0)
            bus.mapConfiguration(code, universal[code]);
    // A breaker state module whose rotary switch was left at 0.
    bus.addUnit(module(0x1801, kBreakerState, 9).group(254).rotary(0).versions(Firmware(1, 0x010000)));
    bus.setGroupName(kDisplay, 1, QStringLiteral("Incomer"));
    bus.setGroupName(kDisplay, 2, QStringLiteral("Lighting"));
    bus.setGroupName(kDisplay, 3, QStringLiteral("Sockets"));
    bus.addLink(kLightingInputs, kLightingOutputs);
    // What the live views show: a closed breaker, an input and an output on, the incomer's currents and energy.
    bus.setValues(kIncomerBreaker, BusArea::DiscreteInputs, 0x4001, {1});
    bus.setValues(kLightingInputs, BusArea::DiscreteInputs, 0x1001, {1});
    bus.setValues(kLightingOutputs, BusArea::Coils, 0x1100, {1});
    bus.setValues(kIncomerMeter, BusArea::Input, 0x5000, {1250, 1190, 1305});
    bus.setValues(kIncomerMeter, BusArea::Input, 0x5034, {0, 48213});

    QList<uint16_t> alarms;
    alarms << Alarm(2026, 3, 14, 8, 15, 30, 2, 3) << Alarm(2026, 3, 15, 10, 2, 5, 1, 6);
    while (alarms.size() < 100)
        alarms << uint16_t(0x8000) << 0 << 0 << 0 << 0;
    bus.setValues(bus.interfaceId(), BusArea::Input, 0x2500, alarms);
}

void WriteFirmwarePackage(const QString& folder)
{
    QDir().mkpath(folder);
    testsupport::writeZip(QDir(folder).filePath(QStringLiteral("meter-2.1.0.fwz")),
                          {{QStringLiteral("fwz.xml"), "<FWZ><HW ID=\"0x3501\"><FW ID=\"2\"><FW_VER>020100</FW_VER>"
                                                       "<NAME>meter.hex</NAME></FW></HW></FWZ>"},
                           {QStringLiteral("meter.hex"), testsupport::intelHex(testsupport::testImage(4096, 7))}});
}

} // namespace dravik::demo
