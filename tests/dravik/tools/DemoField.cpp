#include "tests/dravik/tools/DemoField.h"

#include "shared/OstrelCore/DeviceDescription.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "tests/dravik/field/TableUnit.h"
#include "tests/peers/BootLoaderSim.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QDir>
#include <QDebug>

#include <memory>
#include <stdexcept>

namespace dravik::demo {

namespace {

using peers::BusArea;
using peers::BusUnit;

// Object codes of the shipped catalogue, and the model types of its units.
constexpr uint16_t kInterface = 0x1001;
struct Model {
    uint16_t objectCode;
    int32_t type;
};
constexpr Model kBreakerState{0x2301, 23};
constexpr Model kInputs{0x2201, 22};
constexpr Model kOutputs{0x3001, 30};
constexpr Model kMeter{0x5001, 50};
constexpr Model kMeterSinglePhase{0x3501, 35};
constexpr Model kPanelDisplay{0x4701, 47};
constexpr Model kMeterThreeUnits{0x4901, 49};
constexpr Model kBreakerAdapter{0x4109, 55};
constexpr Model kAdaptedBreakerModel{0x1302, 1000};
constexpr Model kUniversalState{0x4201, 23};
// The object codes a universal module takes by its configuration code (0 for none), and their model types.
constexpr uint16_t kUniversalCodes[16] = {0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C,
                                          0,      0,      0,      0x4206, 0x4205, 0,      0x4209, 0x420D};
constexpr int32_t kUniversalTypes[] = {23, 25, 24, 22, 46, 37, 29};

// One firmware record as the modules report it: id and version, the version again, the boot loader 1.0.0.
QList<uint32_t> Firmware(int id, uint32_t version) { return {uint32_t(id) << 24 | version, version, 0x010000}; }

// A boot loader (1.0.0) that identifies itself as the firmware component's description says the model does, so
// that the component takes it for what it is; the description is the one the program ships.
std::shared_ptr<peers::BootLoaderSim> BootLoader(const ostrel::TDeviceDescription& description, Model model,
                                                 QList<peers::BootFirmware> firmware)
{
    const std::optional<ostrel::TDeviceEntry> entry = description.Find(model.objectCode);
    if (!entry) {
        const QString code = QString::number(model.objectCode, 16).toUpper();
        throw std::runtime_error(
            QStringLiteral("%1 has no object code %2").arg(ProgramDeviceDescriptionPath(), code).toStdString());
    }
    return std::make_shared<peers::BootLoaderSim>(
        peers::BootIdentity{model.objectCode, entry->PartId, 0x010000, entry->BlockSize, entry->FlashSize},
        std::move(firmware));
}

// A module with the registers and bits of its model's table and no others, as a real one: the units of a set share
// its group address, and a request reaches the one that has what it asks. It runs firmware 1 at 1.2.0 (what the
// catalogue asks of those that name a minimum).
BusUnit Module(bool software, uint64_t id, Model model, uint8_t group)
{
    return TableUnit(model.type, group, id)
        .object(model.objectCode)
        .group(software ? 254 : group)
        .rotary(software ? 0 : group)
        .dipSwitches(1)
        .versions(Firmware(1, 0x010200));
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
    const ostrel::TDeviceDescription description = ostrel::TDeviceDescription::Read(ProgramDeviceDescriptionPath());
    const auto module = [software](uint64_t id, Model model, uint8_t group) {
        return Module(software, id, model, group);
    };
    bus.setInterface(BusUnit(0xF8)
                         .object(kInterface)
                         .group(peers::ModuleBusSim::InterfaceSlave)
                         .rotary(software ? 0 : 1)
                         .versions(Firmware(0x11, 0x010400))
                         .area(BusArea::Input, 0x2500, 100)
                         .area(BusArea::Holding, 0x0090, 3));
    bus.addUnit(module(kIncomerBreaker, kBreakerState, 1));
    // The incomer's meter runs firmware 2 at 2.0.0; the firmware folder offers 2.1.0, which its boot loader takes.
    auto meterBoot = BootLoader(description, kMeter, {{2, 0x020000}});
    meterBoot->setNextVersion(2, 0x020100);
    bus.addUnit(module(kIncomerMeter, kMeter, 1).boot(meterBoot));
    bus.addUnit(module(kLightingInputs, kInputs, 2));
    bus.addUnit(module(kLightingOutputs, kOutputs, 2));
    bus.addUnit(module(kSocketsMeter, kMeterSinglePhase, 3));
    bus.addUnit(module(kDisplay, kPanelDisplay, 3).display());
    // One meter of three units, each measuring a feeder of its own group.
    for (uint64_t unit = 0; unit < 3; ++unit)
        bus.addUnit(module(0x1500 + unit, kMeterThreeUnits, uint8_t(4 + unit)).versions({}));
    // A breaker on its adapter: the two answer as one, the breaker with its protection.
    bus.addUnit(module(kAdapter, kBreakerAdapter, 7).versions({}));
    bus.addUnit(module(kAdaptedBreaker, kAdaptedBreakerModel, 7).versions({}));
    // A universal module nobody configured yet: it answers for whatever its configurations make of it.
    BusUnit universal = module(0x1701, kUniversalState, 8).config(255).dipSwitches(0).versions({});
    for (int32_t type : kUniversalTypes)
        universal.areas.append(TableUnit(type, 8, 0x1701).areas);
    bus.addUnit(universal);
    for (uint8_t code = 0; code < 16; ++code)
        if (kUniversalCodes[code] != 0)
            bus.mapConfiguration(code, kUniversalCodes[code]);
    // A breaker state module whose rotary switch was left at 0.
    bus.addUnit(module(0x1801, kBreakerState, 9).group(254).rotary(0).versions(Firmware(1, 0x010000)));
    bus.setGroupName(kDisplay, 1, QStringLiteral("Incomer"));
    bus.setGroupName(kDisplay, 2, QStringLiteral("Lighting"));
    bus.setGroupName(kDisplay, 3, QStringLiteral("Sockets"));
    bus.addLink(kLightingInputs, kLightingOutputs);

    // What the live views show, as the modules hold it (registers, bits as 0 and 1): the incomer's breaker closed
    // and its meter's measures, energies and harmonics; an input and an output of the lighting on; the sockets'
    // meter; the adapted breaker closed, with its protection settings, a prealarm and its trips.
    struct Value {
        uint64_t id;
        int32_t type;
        const char* name;
        QList<uint16_t> words;
    };
    const QList<Value> values = {
        {kIncomerBreaker, kBreakerState.type, "Closed", {1}},
        // The meters' network (bits 8-15: 3P + N for the incomer's, 2P for the single-phase one) on their advanced
        // settings; their divisors: currents and voltages in tenths, powers in hundredths, energies as they are.
        {kIncomerMeter, kMeter.type, "Options", {0x3400}},
        {kSocketsMeter, kMeterSinglePhase.type, "Options", {0x1100}},
        {kIncomerMeter, kMeter.type, "V factor", {10}},
        {kIncomerMeter, kMeter.type, "I factor", {10}},
        {kIncomerMeter, kMeter.type, "3P factor", {100}},
        {kIncomerMeter, kMeter.type, "P factor", {100}},
        {kIncomerMeter, kMeter.type, "3E factor", {1}},
        {kIncomerMeter, kMeter.type, "E factor", {1}},
        {kIncomerMeter, kMeter.type, "I1", {1250, 1190, 1305, 85}},
        {kIncomerMeter, kMeter.type, "V1", {2304, 2298, 2311, 3991, 3985, 4002}},
        {kIncomerMeter, kMeter.type, "THD I1", {18, 16, 19, 21, 5, 5, 4, 4, 4, 4}},
        {kIncomerMeter, kMeter.type, "P", {8420, 1850}},
        {kIncomerMeter, kMeter.type, "S", {8621, 98}},
        {kIncomerMeter, kMeter.type, "f", {5001}},
        {kIncomerMeter, kMeter.type, "Ea+", {0, 48213, 0, 12}},
        {kIncomerMeter, kMeter.type, "Er+", {0, 10372, 0, 0}},
        {kIncomerMeter, kMeter.type, "P1", {2810, 2790, 2820, 620, 610, 620}},
        {kIncomerMeter, kMeter.type, "S1", {2878, 2856, 2887}},
        {kIncomerMeter, kMeter.type, "Ea1+", {0, 16071, 0, 16010, 0, 16132, 0, 4, 0, 4, 0, 4,
                                               0, 3457, 0, 3450, 0, 3465, 0, 0, 0, 0, 0, 0}},
        // Harmonics 3 to 15 in %, order by order: I1, I2, I3, IN, then V1, V2, V3.
        {kIncomerMeter, kMeter.type, "H I1 r3", {14, 12, 15, 18, 9, 8, 10, 3, 6, 5, 6, 2, 3, 2, 3, 7, 3, 2, 3, 1,
                                                  2, 2, 2, 1, 1, 1, 1, 3}},
        {kIncomerMeter, kMeter.type, "H V1 r3", {2, 2, 2, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {kLightingInputs, kInputs.type, "Input 2", {1}},
        {kLightingOutputs, kOutputs.type, "Output 1", {1}},
        {kSocketsMeter, kMeterSinglePhase.type, "V factor", {10}},
        {kSocketsMeter, kMeterSinglePhase.type, "I factor", {10}},
        {kSocketsMeter, kMeterSinglePhase.type, "3P factor", {100}},
        {kSocketsMeter, kMeterSinglePhase.type, "3E factor", {1}},
        {kSocketsMeter, kMeterSinglePhase.type, "I1", {162}},
        {kSocketsMeter, kMeterSinglePhase.type, "V1", {2301}},
        {kSocketsMeter, kMeterSinglePhase.type, "P", {372, 41}},
        {kSocketsMeter, kMeterSinglePhase.type, "S", {374, 97}},
        {kSocketsMeter, kMeterSinglePhase.type, "f", {5000}},
        {kSocketsMeter, kMeterSinglePhase.type, "Ea+", {0, 3127}},
        // The adapted breaker: In 160 A; overload at 80 % of In, short circuits at 600 % of Ir and 2400 A,
        // earth fault at 30 % of In, neutral at 50 %; it tripped last on an overload of 180 A.
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "Closed", {1}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "I1", {98, 104, 95, 7, 0}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "Inom", {160}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "*OvLoad Th",
         {80, 12000, 0, /* DShCi */ 0, 600, 100, 0, /* IShCi */ 0, 2400, 10, 2, /* DevPr */ 0, 0, 0, 1,
          /* EaFlt */ 30, 400, 0, /* NePr */ 50, 0, 0, /* OvTemp */ 85}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "Temp", {41}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "pAlarm OvLoad", {1, 0}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "Trips OvLoad", {2, 1, 0, 0, 1, 0}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "*Trip D2", {0x0002, 0xBF20}},
        {kAdaptedBreaker, kAdaptedBreakerModel.type, "*Trip D1", {0, 0x0001}},
    };
    for (const Value& v : values)
        if (!SetTableValue(bus, v.id, v.type, v.name, v.words))
            qWarning("The development field has no variable \"%s\" in model type %d", v.name, int(v.type));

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
                          {{QStringLiteral("fwz.xml"), "<FWZ><HW ID=\"0x5001\"><FW ID=\"2\"><FW_VER>020100</FW_VER>"
                                                       "<NAME>meter.hex</NAME></FW></HW></FWZ>"},
                           {QStringLiteral("meter.hex"), testsupport::intelHex(testsupport::testImage(4096, 7))}});
}

} // namespace dravik::demo
