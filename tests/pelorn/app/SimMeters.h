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
#include <functional>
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

    // The meters of the configuration pages, added by AddConfigurationMeters: unit ids 7 to 10.
    static constexpr uint16_t kParvikTariffOnly = 0x7001;
    static constexpr uint16_t kParvikRatios = 0x7006;
    static constexpr uint16_t kLumaroMaxCurrent = 0x7102;
    static constexpr uint16_t kLumaroStandard = 0x7112;

    // The version of the firmware packages OfferFirmware writes; the meters run 1.2.3.
    static constexpr uint32_t kOfferedVersion = 0x010300;

    // The meters as each channel serves them: unit ids 1 to 6 (the two-part meter at 4 and 5).
    static QList<peers::Meter> Meters();
    // Adds 0x7001 (unit 7), 0x7006 (8), 0x7102 (9) and 0x7112 (10) to the three channels; once.
    void AddConfigurationMeters();

    // Writes into folder one firmware package of kOfferedVersion for each model added so far that takes firmware
    // (not kNoUpgrade nor kParvikTariffOnly), as the maker ships them, and makes those meters run that version after an upgrade on every channel; false when
    // a package cannot be written.
    bool OfferFirmware(const QString& folder);

    QString RtuPort() const { return rtu.devicePath(); }
    QString MBusPort() const { return mbus.devicePath(); }
    uint16_t GatewayPort() const { return gateway.port(); }
    // Both lines' paths, for the port lists (platform::setExtraSerialPorts).
    QStringList SerialPorts() const { return {RtuPort(), MBusPort()}; }

    enum Channel { Rtu, MBus, Gateway };
    // The boot side of the meter at unit id (its first part) on a channel; null for another unit id.
    std::shared_ptr<peers::BootLoaderSim> Boot(Channel channel, int unit) const;

    // Sets the registers (or bit) of the variable of that name, as the meter's family table places and scales it,
    // on every channel; false (nothing set) when the meter or a read row of that name is unknown.
    bool SetValue(int unit, const QString& name, double value);
    // The value of the variable as the meter holds it on that channel, decoded as the family table says; NaN
    // when the meter or the row is unknown or the registers hold the not-available marker.
    double Value(int unit, const QString& name, Channel channel = Rtu);
    // The meter answering that unit id, as it stands now on the channel.
    peers::Meter MeterOn(int unit, Channel channel = Rtu);

    peers::MeterLineSim rtu;
    peers::MeterLineSim mbus;
    peers::ModbusGatewaySim gateway;

private:
    void Add(peers::Meter meter);
    // Runs change on the meter answering unit on each channel.
    void Update(int unit, const std::function<void(peers::Meter&)>& change);

    QHash<int, std::shared_ptr<peers::BootLoaderSim>> m_boots[3];
    QList<peers::Meter> m_added;  // as added, for the unit ids and object codes
    bool m_configurationMeters = false;
};
