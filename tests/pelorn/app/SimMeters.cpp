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

} // namespace

QList<peers::Meter> SimMeters::Meters()
{
    return {CatalogueMeter(1, kParvik3ph, "T3-80"), CatalogueMeter(2, kParvik1ph, "S1-40"),
            CatalogueMeter(3, kLumaroBasic, "B10"), CatalogueMeter(4, kLumaroTwoPart, "S24"),
            CatalogueMeter(6, kNoUpgrade, "T3-CTB")};
}

SimMeters::SimMeters()
{
    const QList<peers::Meter> meters = Meters();
    for (const peers::Meter& meter : meters) {
        rtu.addMeter(meter);
        gateway.addMeter(meter);
        // On the M-Bus line the same meter speaks M-Bus at its unit id until it is switched to Modbus RTU.
        peers::Meter onMBus = meter;
        onMBus.baudRate = kMBusBaudRate;
        onMBus.mbus.on = true;
        onMBus.mbus.primaryAddress = uint8_t(meter.unitId);
        onMBus.mbus.identification = 0x24060000u + uint32_t(meter.unitId);
        onMBus.mbus.manufacturer = meter.objectCode >= 0x7100 ? "KRT" : "HVN";
        mbus.addMeter(onMBus);
    }
    rtu.line().setPacing(-1);
    mbus.line().setPacing(-1);
}

SimMeters::~SimMeters() = default;
