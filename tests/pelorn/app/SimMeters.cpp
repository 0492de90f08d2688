/*
 * Simulates a set of meters for the application tests and keeps each one on three lines at once:
 * Modbus RTU, M-Bus and a gateway, each with its own boot loader. Add records a meter in m_added
 * and pushes a copy into every line. Update, SetValue, Value and MeterOn then find a meter by the
 * unit it answers to and reach the line copies through updateMeter. SetValue and Value map a
 * variable name through the model's family table onto coils, discrete inputs, holding registers or
 * input registers. OfferFirmware writes one firmware package per upgradable meter and passes the
 * offered version to every line's boot loader for that unit.
 */
#include "tests/pelorn/app/SimMeters.h"

#include "pelorn/field/DeviceTables.h"
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Variable.h"
#include "shared/FwPackage.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QDir>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The id code is 0x24060000 plus the unit in plain binary, so unit 10 gives 0x2406000A, unlike the
// BCD M-Bus identification set in Add.
peers::Meter CatalogueMeter(int unit, uint16_t objectCode, const QByteArray& productName)
{
    peers::Meter m;
    m.unitId = unit;
    m.baudRate = SimMeters::kRtuBaudRate;
    m.objectCode = objectCode;
    m.idCode = 0x24060000u + uint32_t(unit);
    m.productName = productName;
    m.suffix = "EU";
    // Boot loader 1.0.1, firmware 1.2.3, hardware 7.
    m.versions = {0x01000100, 0x010203, 0x00000007};
    m.twoPart = objectCode == SimMeters::kLumaroTwoPart;
    return m;
}

// A boot side as the shipped device description has the model: part id 0x8000 and the object code's low 12 bits,
// blocks of 240 bytes, 128 KiB of flash for the single-phase and three-phase family, 256 KiB for the other.
std::shared_ptr<peers::BootLoaderSim> BootSide(const peers::Meter& meter)
{
    // For example, object code 0x7123 gives part id 0x8123 and 256 KiB, because it is not below
    // 0x7100.
    const uint16_t partId = uint16_t(0x8000 | (meter.objectCode & 0x0FFF));
    const uint32_t flash = meter.objectCode < 0x7100 ? 131072 : 262144;
    return std::make_shared<peers::BootLoaderSim>(
        peers::BootIdentity{meter.objectCode, partId, 0x010000, 240, flash},
        QList<peers::BootFirmware>{{meter.firmwareId(), meter.versions[1]}});
}

} // namespace

QList<peers::Meter> SimMeters::Meters()
{
    // Unit 5 is not in the base set, and units 7 to 10 come only from AddConfigurationMeters.
    return {CatalogueMeter(1, kParvik3ph, "T3-80"), CatalogueMeter(2, kParvik1ph, "S1-40"),
            CatalogueMeter(3, kLumaroBasic, "B10"), CatalogueMeter(4, kLumaroTwoPart, "S24"),
            CatalogueMeter(6, kNoUpgrade, "T3-CTB")};
}

std::shared_ptr<peers::BootLoaderSim> SimMeters::Boot(Channel channel, int unit) const
{
    // Each line has its own boot loader per unit, so flashing through one line acts only on that
    // line's simulator.
    return m_boots[channel].value(unit);
}

SimMeters::SimMeters()
{
    for (const peers::Meter& meter : Meters())
        Add(meter);
    // The code the meters' firmware takes for the switch between M-Bus and Modbus RTU ("MB").
    mbus.setProtocolSwitchCode(0x4D42);
    rtu.line().setPacing(-1);
    mbus.line().setPacing(-1);
}

SimMeters::~SimMeters() = default;

void SimMeters::AddConfigurationMeters()
{
    // The flag keeps a second call from adding units 7 to 10 to m_added and the lines twice.
    if (m_configurationMeters)
        return;
    m_configurationMeters = true;
    Add(CatalogueMeter(7, kParvikTariffOnly, "T3-80T"));
    Add(CatalogueMeter(8, kParvikRatios, "T3-CT"));
    Add(CatalogueMeter(9, kLumaroMaxCurrent, "B30"));
    Add(CatalogueMeter(10, kLumaroStandard, "S20"));
}

void SimMeters::Add(peers::Meter meter)
{
    // m_added keeps the meter before any boot side is attached; the lookups use it only for unit,
    // object code, name and firmware id.
    m_added.append(meter);
    // Each line gets a fresh BootSide, so the RTU, gateway and M-Bus copies never share a boot
    // loader object.
    meter.boot = BootSide(meter);
    m_boots[Rtu].insert(meter.unitId, meter.boot);
    rtu.addMeter(meter);
    meter.boot = BootSide(meter);
    m_boots[Gateway].insert(meter.unitId, meter.boot);
    gateway.addMeter(meter);
    // On the M-Bus line the same meter speaks M-Bus at its unit id until it is switched to Modbus RTU.
    peers::Meter onMBus = meter;
    // onMBus starts as a copy of the gateway meter, then takes its own boot loader, the M-Bus baud
    // rate and M-Bus addressing.
    onMBus.boot = BootSide(meter);
    m_boots[MBus].insert(meter.unitId, onMBus.boot);
    onMBus.baudRate = kMBusBaudRate;
    onMBus.mbus.on = true;
    onMBus.mbus.primaryAddress = uint8_t(meter.unitId);
    // Identification numbers are BCD: unit 10 is 24060010, which a secondary-address search can reach.
    onMBus.mbus.identification = 0x24060000u + uint32_t(meter.unitId / 10 << 4 | meter.unitId % 10);
    // This uses the same 0x7100 split as the flash size in BootSide.
    onMBus.mbus.manufacturer = meter.objectCode >= 0x7100 ? "KRT" : "HVN";
    mbus.addMeter(onMBus);
}

bool SimMeters::OfferFirmware(const QString& folder)
{
    // A folder that cannot be created fails at once. A failed package write also returns false
    // immediately, and packages already written for earlier meters stay in place.
    if (!QDir().mkpath(folder))
        return false;
    for (const peers::Meter& meter : std::as_const(m_added)) {
        const pelorn::TModelSpec* spec = pelorn::FindModelSpec(meter.objectCode);
        // Meters with no model spec, or marked NoUpgrade, get no package, so their boot loaders
        // are not given a version either.
        if (!spec || spec->NoUpgrade)
            continue;
        // FW_VER gives the three version bytes as two decimal digits each: a version 0x020100
        // reads "020100".
        const QByteArray description = QStringLiteral("<FWZ><HW ID=\"0x%1\"><FW ID=\"%2\"><FW_VER>%3</FW_VER>"
                                                      "<NAME>%4.hex</NAME></FW></HW></FWZ>")
                                           .arg(meter.objectCode, 4, 16, QLatin1Char('0'))
                                           .arg(meter.firmwareId())
                                           .arg(QString::asprintf("%02u%02u%02u", kOfferedVersion >> 16,
                                                                  kOfferedVersion >> 8 & 0xFF, kOfferedVersion & 0xFF))
                                           .arg(QString::fromLatin1(meter.productName))
                                           .toUtf8();
        const QByteArray image = testsupport::testImage(1500, meter.objectCode);
        const QString package = QDir(folder).filePath(
            QStringLiteral("%1-%2.fwz").arg(QString::fromLatin1(meter.productName), FirmwareVersionText(kOfferedVersion)));
        if (!testsupport::writeZip(package, {{QStringLiteral("fwz.xml"), description},
                                             {QString::fromLatin1(meter.productName) + QStringLiteral(".hex"),
                                              testsupport::intelHex(image, 0x08000000, 32)}}))
            return false;
        // Every line's boot loader for this unit is told the offered version, whichever line the
        // test later flashes through.
        for (const auto& boots : m_boots)
            if (const std::shared_ptr<peers::BootLoaderSim> boot = boots.value(meter.unitId))
                boot->setNextVersion(meter.firmwareId(), kOfferedVersion);
    }
    return true;
}

namespace {

// The family table row of a variable the meter reads from registers or bits; null when there is none.
const pelorn::TVariableSpec* ReadRow(uint16_t objectCode, const QString& name)
{
    const pelorn::TModelSpec* spec = pelorn::FindModelSpec(objectCode);
    if (!spec)
        return nullptr;
    const pelorn::TVariableSpec* table = nullptr;
    int count = 0;
    switch (spec->Family) {
    case pelorn::mfParvikThreePhase:
        table = pelorn::Parvik3phTable, count = pelorn::Parvik3phRowCount;
        break;
    case pelorn::mfParvikSinglePhase:
        table = pelorn::Parvik1phTable, count = pelorn::Parvik1phRowCount;
        break;
    case pelorn::mfLumaroBasic:
        table = pelorn::LumaroBasicTable, count = pelorn::LumaroBasicRowCount;
        break;
    case pelorn::mfLumaroStandard:
        table = pelorn::LumaroStandardTable, count = pelorn::LumaroStandardRowCount;
        break;
    default:
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        const pelorn::TVariableSpec& row = table[i];
        // A row qualifies only if it has a read function in the low seven bits and a format
        // ordered before vfDerived; the first row with the matching name wins.
        if (QString::fromUtf16(row.Name) == name && (row.ReadFunction & 0x7F) != 0 && row.Format < pelorn::vfDerived)
            return &row;
    }
    return nullptr;
}

pelorn::TVariableValue ValueOfType(const pelorn::TVariableSpec& row, double value)
{
    switch (row.ValueType) {
    case pelorn::vtUInt:
        // Converting through int64_t lets negative values wrap, so -1 becomes 0xFFFFFFFF.
        return pelorn::TVariableValue::FromUInt(uint32_t(int64_t(value)));
    case pelorn::vtInt:
        return pelorn::TVariableValue::FromInt(int32_t(value));
    case pelorn::vtByte:
        return pelorn::TVariableValue::FromByte(uint8_t(value));
    default:
        return pelorn::TVariableValue::FromDouble(value);
    }
}

} // namespace

void SimMeters::Update(int unit, const std::function<void(peers::Meter&)>& change)
{
    for (const peers::Meter& meter : std::as_const(m_added)) {
        // Only the first added meter that answers to the unit is changed, on all three lines; if
        // none answers, nothing changes.
        if (!meter.answersTo(unit))
            continue;
        rtu.updateMeter(meter.unitId, change);
        mbus.updateMeter(meter.unitId, change);
        gateway.updateMeter(meter.unitId, change);
        return;
    }
}

bool SimMeters::SetValue(int unit, const QString& name, double value)
{
    const peers::Meter meter = MeterOn(unit);
    const pelorn::TVariableSpec* row = ReadRow(meter.objectCode, name);
    // Returns false when no meter answers to the unit or its model has no readable row with that
    // name.
    if (meter.objectCode == 0 || !row)
        return false;
    const uint8_t function = row->ReadFunction & 0x7F;
    // Function codes 1 and 2 are coils and discrete inputs; 3 writes holding registers, and any
    // other code writes input registers.
    if (function <= 2) {
        const bool bit = value != 0;
        Update(unit, [&](peers::Meter& m) {
            (function == 1 ? m.image.coils : m.image.discreteInputs)[row->Register] = bit;
        });
        return true;
    }
    pelorn::TVariable variable(row, nullptr);
    variable.SetValueToWrite(ValueOfType(*row, value));
    // Bytes are packed high byte first: encoded bytes 12 34 56 78 put 0x1234 at the row's register
    // and 0x5678 at the next one. An odd last byte is dropped.
    std::vector<uint8_t> bytes(size_t(variable.GetByteSize()));
    variable.Encode(bytes.data());
    Update(unit, [&](peers::Meter& m) {
        QHash<uint16_t, uint16_t>& area = function == 3 ? m.image.holding : m.image.input;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            area[uint16_t(row->Register + i / 2)] = uint16_t(bytes[i] << 8 | bytes[i + 1]);
    });
    return true;
}

double SimMeters::Value(int unit, const QString& name, Channel channel)
{
    // NaN marks a missing meter, a missing row or a value that did not decode as valid.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // Each line holds its own copy of the meter, so the same unit can read differently on
    // different lines.
    peers::Meter meter = MeterOn(unit, channel);
    const pelorn::TVariableSpec* row = ReadRow(meter.objectCode, name);
    if (meter.objectCode == 0 || !row)
        return none;
    const uint8_t function = row->ReadFunction & 0x7F;
    if (function <= 2)
        return (function == 1 ? meter.image.coils : meter.image.discreteInputs).value(row->Register) ? 1 : 0;
    pelorn::TVariable variable(row, nullptr);
    const QHash<uint16_t, uint16_t>& area = function == 3 ? meter.image.holding : meter.image.input;
    std::vector<uint8_t> bytes;
    // Words missing from the register map read as 0, and the words are unpacked high byte first,
    // matching SetValue.
    for (int i = 0; i < variable.GetByteSize() / 2; ++i) {
        const uint16_t word = area.value(uint16_t(row->Register + i));
        bytes.push_back(uint8_t(word >> 8));
        bytes.push_back(uint8_t(word));
    }
    variable.Decode(bytes.data(), int(bytes.size()));
    return variable.IsValid() ? variable.GetFloat() : none;
}

peers::Meter SimMeters::MeterOn(int unit, Channel channel)
{
    for (const peers::Meter& added : std::as_const(m_added)) {
        if (!added.answersTo(unit))
            continue;
        peers::Meter copy;
        // Calling updateMeter with a lambda that only copies the meter serves as a read of the
        // line's current state.
        const auto take = [&](peers::Meter& m) { copy = m; };
        switch (channel) {
        case Rtu:
            rtu.updateMeter(added.unitId, take);
            break;
        case MBus:
            mbus.updateMeter(added.unitId, take);
            break;
        case Gateway:
            gateway.updateMeter(added.unitId, take);
            break;
        }
        return copy;
    }
    // This default meter is returned when no added meter answers to the unit.
    return peers::Meter();
}
