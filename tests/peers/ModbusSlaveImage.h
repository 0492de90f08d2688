#pragma once

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <optional>

namespace peers {

// The four data areas of one simulated Modbus slave and the standard functions on them, for the field peers.
// Every address exists and reads 0 until set. Not thread-safe: the peer that holds it locks.
struct ModbusSlaveImage {
    QHash<uint16_t, bool> coils;
    QHash<uint16_t, bool> discreteInputs;
    QHash<uint16_t, uint16_t> holding;
    QHash<uint16_t, uint16_t> input;
    uint8_t exceptionStatus = 0;

    // The reply PDU of a request PDU of functions 1-7, 15 or 16; malformed or out-of-range requests get the
    // standard exceptions 2 or 3. nullopt for any other function (or an empty PDU), which the peer serves itself.
    std::optional<QByteArray> execute(const QByteArray& pdu);
};

QByteArray modbusExceptionPdu(uint8_t function, uint8_t code);

} // namespace peers
