#pragma once

#include <QByteArray>
#include <QHash>

#include <cstdint>

namespace peers {

// The four data images of one simulated Modbus unit and the standard functions on them; the PDU handling that
// the simulated gateway and the simulated meter line share. Not thread-safe: its owner locks.
struct ModbusImage {
    QHash<uint16_t, bool> coils;
    QHash<uint16_t, bool> discreteInputs;
    QHash<uint16_t, uint16_t> holding;
    QHash<uint16_t, uint16_t> input;

    // True for the functions answer() serves: 1-6, 15 and 16.
    static bool serves(uint8_t function);
    // The reply PDU of a request PDU of a served function; malformed requests get exception 3, addresses past
    // the end exception 2. Every address exists and reads 0 until set.
    QByteArray answer(const QByteArray& pdu);
};

QByteArray exceptionPdu(uint8_t function, uint8_t code);

// The first address and the quantity a standard request touches (quantity 1 for 5 and 6); false for a PDU that
// is not a well-formed standard request.
bool requestRange(const QByteArray& pdu, int& address, int& quantity);

} // namespace peers
