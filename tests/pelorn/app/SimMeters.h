#pragma once

// Pelorn's meters for tests and for trying the program by hand: catalogue meters that identify themselves (object
// code, id code, product name, firmware versions) and accept the service sessions, on three channels.

#include "tests/peers/Meter.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// Three channels with the same meters behind them: a Modbus RTU line and an M-Bus line on pseudo-terminals (8N1,
// the line speed of the search defaults: 19200 and 2400), and a Modbus TCP gateway on 127.0.0.1. Every meter takes
// firmware 1 over its link: each channel's meter has a boot side of its own (Boot()).
//
//     SimMeters meters;
//     platform::setExtraSerialPorts(meters.SerialPorts());
class SimMeters {
public:
    // Object codes of the catalogue meters, one per family, a two-part meter and one without a firmware package.
    static constexpr uint16_t kParvik3ph = 0x7000;
    static constexpr uint16_t kParvik1ph = 0x700D;
    static constexpr uint16_t kLumaroBasic = 0x7100;
    static constexpr uint16_t kLumaroTwoPart = 0x7114;   // answers at its address and the next
    static constexpr uint16_t kNoUpgrade = 0x7007;
    static constexpr uint32_t kRtuBaudRate = 19200;
    static constexpr uint32_t kMBusBaudRate = 2400;

    SimMeters();
    ~SimMeters();
    SimMeters(const SimMeters&) = delete;
    SimMeters& operator=(const SimMeters&) = delete;

    // The meters as each channel serves them: unit ids 1 to 6 (the two-part meter at 4 and 5).
    static QList<peers::Meter> Meters();

    QString RtuPort() const { return rtu.devicePath(); }
    QString MBusPort() const { return mbus.devicePath(); }
    uint16_t GatewayPort() const { return gateway.port(); }
    // Both lines' paths, for the port lists (platform::setExtraSerialPorts).
    QStringList SerialPorts() const { return {RtuPort(), MBusPort()}; }

    enum Channel { Rtu, MBus, Gateway };
    // The boot side of the meter at unit id (its first part) on a channel; null for another unit id.
    std::shared_ptr<peers::BootLoaderSim> Boot(Channel channel, int unit) const;

    peers::MeterLineSim rtu;
    peers::MeterLineSim mbus;
    peers::ModbusGatewaySim gateway;

private:
    QHash<int, std::shared_ptr<peers::BootLoaderSim>> m_boots[3];
};
