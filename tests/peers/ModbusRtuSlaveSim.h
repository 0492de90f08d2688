#pragma once

#include "tests/peers/ModbusRtuLine.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace peers {

// Modbus RTU slaves on one pseudo-terminal line, for tests of serial masters: the code under test opens
// devicePath(). Slaves come into being with addSlave() or when a value is first set for them; an address without
// a slave stays silent, as on a real bus. Served: functions 1-7, 15 and 16 on each slave's four images; any other
// function goes to the extra handler, else exception 1. Faults, the request log, pacing and the line settings
// the master applied are the line's (line()). Thread-safe.
//
//     peers::ModbusRtuSlaveSim sim;
//     sim.setHoldingRegisters(1, 100, {0x1234, 0x5678});
//     sim.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::BadCrc));
class ModbusRtuSlaveSim {
public:
    // Answers a function the images do not serve: the reply PDU, or nullopt to fall back to exception 1.
    using ExtraFunction = std::function<std::optional<QByteArray>(int slave, const QByteArray& pdu)>;

    ModbusRtuSlaveSim();
    ~ModbusRtuSlaveSim();
    ModbusRtuSlaveSim(const ModbusRtuSlaveSim&) = delete;
    ModbusRtuSlaveSim& operator=(const ModbusRtuSlaveSim&) = delete;

    QString devicePath() const { return m_line->devicePath(); }
    ModbusRtuLine& line() { return *m_line; }

    void addSlave(int slave);
    void setExtraFunction(ExtraFunction handler);

    void setCoil(int slave, uint16_t address, bool value);
    bool coil(int slave, uint16_t address) const;
    void setDiscreteInput(int slave, uint16_t address, bool value);
    void setHoldingRegisters(int slave, uint16_t address, const QList<uint16_t>& values);
    uint16_t holdingRegister(int slave, uint16_t address) const;
    void setInputRegisters(int slave, uint16_t address, const QList<uint16_t>& values);
    void setExceptionStatus(int slave, uint8_t status);

private:
    class Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<ModbusRtuLine> m_line;
};

} // namespace peers
