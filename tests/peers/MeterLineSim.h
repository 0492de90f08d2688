#pragma once

#include "tests/peers/Meter.h"
#include "tests/peers/ModbusRtuLine.h"

#include <functional>
#include <memory>

namespace peers {

// A line of simulated meters on a pseudo-terminal, for tests of Modbus RTU masters: the code under test opens
// devicePath(). A request is answered by the meter of its unit id whose baud rate is the one the master set on
// the device, so a search over line settings finds each meter only at its own rate. When two meters of that rate
// answer the unit id, both replies go out back to back and the master sees one damaged frame.
// Faults, pacing at wire speed, the request log with arrival times and the line settings are the line's (line()).
//
// Meters with mbus.on make it an M-Bus line (EN 13757-2 frames, EN 13757-3 selection), answering at their primary
// address, at 253 while selected and at 254 all together: SND_NKE is acknowledged with 0xE5 (to 253 it deselects), REQ_UD2 answered with RSP_UD (CI 0x72, the fixed header, two data records),
// CI 0x52 to 253 selects the meters whose identification (digit 0xF: any), manufacturer (0xFFFF: any), version
// and medium (0xFF: any) match and deselects the others; CI 0xB8-0xBF is acknowledged at the old rate and the
// meter then listens at the new one; CI 0x51 with 0xFF 0x55 and the switch code (low byte first) switches the
// meter to Modbus RTU on the same line until function 16 at register 0xFFFF with the code brings it back, or until
// its boot side (Meter::boot) restarts it into new firmware, which starts in M-Bus, unselected, at its rate.
// Thread-safe.
//
//     peers::MeterLineSim sim;
//     peers::Meter m;
//     m.unitId = 4;
//     sim.addMeter(m);
//     sim.line().setPacing(-1);
class MeterLineSim {
public:
    // What several meters answering one M-Bus telegram put on the line.
    enum class Collision {
        BackToBack,   // each reply whole, one after the other (no real bus does this: the replies of a wildcard
                      // would run on past the master's reply time into its next telegram)
        Garbled,      // the default, as on a real bus: the replies overlap within one reply time, each receiver
                      // seeing the senders a bit apart, and none survives
    };
    enum class MBusTelegram { Any, Initialize, Select, ReadData, SetBaudRate, Switch };
    enum class MBusFaultKind {
        Silence,       // no answer, and the meters do not act on the telegram
        BadChecksum,   // the checksum of a long frame (the only byte of a single character) is wrong
        BadStop,       // the last byte is not 0x16
        Truncate,      // the answer loses its last `bytes` bytes
        Replace,       // the answer is `raw`, whoever would have answered
    };
    struct MBusFault {
        explicit MBusFault(MBusFaultKind k, MBusTelegram t = MBusTelegram::Any) : kind(k), telegram(t) {}
        MBusFault& repeat(int n) { times = n; return *this; }
        MBusFault& count(int n) { bytes = n; return *this; }
        MBusFault& reply(const QByteArray& r) { raw = r; return *this; }

        MBusFaultKind kind;
        MBusTelegram telegram;
        int times = 1;     // -1: every matching telegram
        int bytes = 1;
        QByteArray raw;
    };

    MeterLineSim();
    ~MeterLineSim();
    MeterLineSim(const MeterLineSim&) = delete;
    MeterLineSim& operator=(const MeterLineSim&) = delete;

    QString devicePath() const { return m_line->devicePath(); }
    ModbusRtuLine& line() { return *m_line; }

    void addMeter(const Meter& meter);
    // A copy of the first meter of that unit id and rate as it stands now; a default meter when there is none.
    Meter meter(int unitId, uint32_t baudRate) const;
    // Changes every meter added with that unit id (at any rate), under the line's lock: registers, faults.
    void updateMeter(int unitId, const std::function<void(Meter&)>& change);

    // The code the M-Bus meters take for the protocol switch, both ways.
    void setProtocolSwitchCode(uint16_t code);
    void setCollision(Collision collision);
    void addMBusFault(const MBusFault& fault);
    // The M-Bus meter of that identification as it stands now (its baud rate after a change).
    Meter mbusMeter(uint32_t identification) const;
    // The unit id the meter answers Modbus at; -1 while it speaks M-Bus.
    int modbusUnit(uint32_t identification) const;

    // Frames computed here, apart from the code under test.
    static QByteArray mbusShortFrame(uint8_t c, uint8_t a);
    static QByteArray mbusLongFrame(uint8_t c, uint8_t a, uint8_t ci, const QByteArray& data);
    // The EN 13757-3 code of three upper-case letters.
    static uint16_t manufacturerCode(const QByteArray& letters);

private:
    class Impl;
    std::shared_ptr<Impl> d;
    std::unique_ptr<ModbusRtuLine> m_line;
};

} // namespace peers
