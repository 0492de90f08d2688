#pragma once

#include "tests/peers/BootLoaderSim.h"
#include "tests/peers/ModbusSlaveImage.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace peers {

// One simulated energy meter as the meter line and the gateway serve it: its unit id and line speed, its
// identity (function 104: 2 id code, 3 object code, 5 versions, 6 product name and suffix), its sessions
// (function 100 service, function 104 sub-function 0 diagnostic) and its register images.
//
//     peers::Meter m;
//     m.unitId = 4;
//     m.productName = "PX300";
//     m.image.holding[0x1000] = 230;
struct Meter {
    enum class SessionBehaviour {
        Accept,        // echoes function and flag
        Exception16,   // answers exception 16
        Refuse,        // echoes the function with the flag 0xFF
    };
    // Standard requests of `function` that touch [first, last] are answered with exception 2.
    struct Range {
        uint8_t function;
        uint16_t first;
        uint16_t last;
    };

    // A meter on an M-Bus line speaks M-Bus until it is switched to Modbus RTU; it then answers at its primary
    // address (or 253 when it was selected by its secondary address), plus one for its second part.
    struct MBus {
        bool on = false;
        uint8_t primaryAddress = 0;
        uint32_t identification = 0;     // 8 BCD digits, the hexadecimal digits of this value
        QByteArray manufacturer = "HVN";
        uint8_t version = 1;
        uint8_t medium = 0x02;           // electricity
        uint32_t energyWh = 0;           // the first data record of its readout
    };

    int unitId = 1;
    uint32_t baudRate = 9600;            // an M-Bus meter's too: it changes it when told over M-Bus
    MBus mbus;
    uint16_t objectCode = 0;
    uint32_t idCode = 0;
    QByteArray productName;    // padded with leading zero bytes to whole words on the wire
    QByteArray suffix = "AA";  // two bytes
    std::array<uint32_t, 3> versions{};
    SessionBehaviour session = SessionBehaviour::Accept;
    bool twoPart = false;      // answers at unitId and unitId + 1
    QList<Range> exceptionRanges;
    ModbusSlaveImage image;
    // The boot side of a meter that takes firmware (shared by the copies the lines keep, so a test watches it):
    // function 0x45 goes to it, the application version in the versions reply is its version of the firmware id
    // in versions[0], and while it is in its boot loader the meter answers its sessions and identity (version 0)
    // and refuses everything else with exception 4.
    std::shared_ptr<BootLoaderSim> boot;

    bool answersTo(int id) const { return id == unitId || (twoPart && id == unitId + 1); }
    uint8_t firmwareId() const { return uint8_t(versions[0] >> 24); }

    // The reply PDU of a request PDU (an exception for what the meter does not serve); nullopt for silence (its
    // boot side's faults).
    std::optional<QByteArray> answer(const QByteArray& pdu);

    // The reply PDUs of the identity reads, as answer() gives them.
    QByteArray idCodeReply() const;
    QByteArray objectCodeReply() const;
    QByteArray versionsReply() const;
    QByteArray productNameReply() const;
};

} // namespace peers
