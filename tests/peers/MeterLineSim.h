#pragma once

#include "tests/peers/Meter.h"
#include "tests/peers/ModbusRtuLine.h"

#include <memory>

namespace peers {

// A line of simulated meters on a pseudo-terminal, for tests of Modbus RTU masters: the code under test opens
// devicePath(). A request is answered by the meter of its unit id whose baud rate is the one the master set on
// the device, so a search over line settings finds each meter only at its own rate. When two meters of that rate
// answer the unit id, both replies go out back to back and the master sees one damaged frame.
// Faults, pacing at wire speed, the request log with arrival times and the line settings are the line's (line()).
// Thread-safe.
//
//     peers::MeterLineSim sim;
//     peers::Meter m;
//     m.unitId = 4;
//     sim.addMeter(m);
//     sim.line().setPacing(-1);
class MeterLineSim {
public:
    MeterLineSim();
    ~MeterLineSim();
    MeterLineSim(const MeterLineSim&) = delete;
    MeterLineSim& operator=(const MeterLineSim&) = delete;

    QString devicePath() const { return m_line->devicePath(); }
    ModbusRtuLine& line() { return *m_line; }

    void addMeter(const Meter& meter);
    // A copy of the first meter of that unit id and rate as it stands now; a default meter when there is none.
    Meter meter(int unitId, uint32_t baudRate) const;

private:
    class Impl;
    std::shared_ptr<Impl> d;
    std::unique_ptr<ModbusRtuLine> m_line;
};

} // namespace peers
