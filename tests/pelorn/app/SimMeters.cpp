#include "tests/pelorn/app/SimMeters.h"

namespace {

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
    const uint16_t partId = uint16_t(0x8000 | (meter.objectCode & 0x0FFF));
    const uint32_t flash = meter.objectCode < 0x7100 ? 131072 : 262144;
    return std::make_shared<peers::BootLoaderSim>(
        peers::BootIdentity{meter.objectCode, partId, 0x010000, 240, flash},
        QList<peers::BootFirmware>{{meter.firmwareId(), meter.versions[1]}});
}

} // namespace

QList<peers::Meter> SimMeters::Meters()
{
    return {CatalogueMeter(1, kParvik3ph, "T3-80"), CatalogueMeter(2, kParvik1ph, "S1-40"),
            CatalogueMeter(3, kLumaroBasic, "B10"), CatalogueMeter(4, kLumaroTwoPart, "S24"),
            CatalogueMeter(6, kNoUpgrade, "T3-CTB")};
}

std::shared_ptr<peers::BootLoaderSim> SimMeters::Boot(Channel channel, int unit) const
{
    return m_boots[channel].value(unit);
}

SimMeters::SimMeters()
{
    QList<peers::Meter> meters = Meters();
    for (peers::Meter& meter : meters) {
        meter.boot = BootSide(meter);
        m_boots[Rtu].insert(meter.unitId, meter.boot);
        rtu.addMeter(meter);
        meter.boot = BootSide(meter);
        m_boots[Gateway].insert(meter.unitId, meter.boot);
        gateway.addMeter(meter);
        // On the M-Bus line the same meter speaks M-Bus at its unit id until it is switched to Modbus RTU.
        peers::Meter onMBus = meter;
        onMBus.boot = BootSide(meter);
        m_boots[MBus].insert(meter.unitId, onMBus.boot);
        onMBus.baudRate = kMBusBaudRate;
        onMBus.mbus.on = true;
        onMBus.mbus.primaryAddress = uint8_t(meter.unitId);
        onMBus.mbus.identification = 0x24060000u + uint32_t(meter.unitId);
        onMBus.mbus.manufacturer = meter.objectCode >= 0x7100 ? "KRT" : "HVN";
        mbus.addMeter(onMBus);
    }
    // The code the meters' firmware takes for the switch between M-Bus and Modbus RTU ("MB").
    mbus.setProtocolSwitchCode(0x4D42);
    rtu.line().setPacing(-1);
    mbus.line().setPacing(-1);
}

SimMeters::~SimMeters() = default;
