/*
 * Carries out one Modbus PDU against a slave's four sparse images, hashes in which an absent
 * address reads as 0 or false. execute() dispatches on the function code. The helpers check the
 * PDU length and count first and answer exception 3, then answer exception 2 when the range runs
 * past 0xFFFF, and only then read or write. Write replies echo the request's function, address and
 * count. An unknown function yields nullopt, so the caller picks the fallback.
 */
#include "tests/peers/ModbusSlaveImage.h"

namespace peers {

namespace {

// Big-endian: the high byte comes first.
uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

void append16(QByteArray& b, unsigned v)
{
    b.append(char(v >> 8));
    b.append(char(v));
}

QByteArray readBits(uint8_t fc, const QByteArray& pdu, const QHash<uint16_t, bool>& image)
{
    if (pdu.size() != 5)
        return modbusExceptionPdu(fc, 3);
    const int address = get16(pdu, 1), count = get16(pdu, 3);
    if (count < 1 || count > 2000)
        return modbusExceptionPdu(fc, 3);
    // Example: address 0xFFF0 with count 32 ends at 0x10010, past 0x10000, so the answer is
    // exception 2.
    if (address + count > 0x10000)
        return modbusExceptionPdu(fc, 2);
    // The byte count rounds up, so count 10 needs 2 data bytes. Bits go least significant first,
    // so i = 9 sets bit 1 of the second byte.
    QByteArray reply(2 + (count + 7) / 8, '\0');
    reply[0] = char(fc);
    reply[1] = char((count + 7) / 8);
    for (int i = 0; i < count; ++i)
        if (image.value(uint16_t(address + i)))
            reply[2 + i / 8] = char(reply[2 + i / 8] | (1 << (i % 8)));
    return reply;
}

QByteArray readRegisters(uint8_t fc, const QByteArray& pdu, const QHash<uint16_t, uint16_t>& image)
{
    if (pdu.size() != 5)
        return modbusExceptionPdu(fc, 3);
    const int address = get16(pdu, 1), count = get16(pdu, 3);
    if (count < 1 || count > 125)
        return modbusExceptionPdu(fc, 3);
    if (address + count > 0x10000)
        return modbusExceptionPdu(fc, 2);
    QByteArray reply;
    reply.append(char(fc));
    reply.append(char(2 * count));
    for (int i = 0; i < count; ++i)
        append16(reply, image.value(uint16_t(address + i)));
    return reply;
}

QByteArray writeCoils(const QByteArray& pdu, QHash<uint16_t, bool>& coils)
{
    if (pdu.size() < 6)
        return modbusExceptionPdu(15, 3);
    const int address = get16(pdu, 1), count = get16(pdu, 3), bytes = uint8_t(pdu[5]);
    // The byte count must match the count: count 10 needs bytes 2 and a PDU of 8 bytes.
    if (count < 1 || count > 1968 || bytes != (count + 7) / 8 || pdu.size() != 6 + bytes)
        return modbusExceptionPdu(15, 3);
    if (address + count > 0x10000)
        return modbusExceptionPdu(15, 2);
    for (int i = 0; i < count; ++i)
        coils[uint16_t(address + i)] = (uint8_t(pdu[6 + i / 8]) >> (i % 8)) & 1;
    // The first five bytes of the request: function, address and count.
    return pdu.left(5);
}

QByteArray writeRegisters(const QByteArray& pdu, QHash<uint16_t, uint16_t>& holding)
{
    if (pdu.size() < 6)
        return modbusExceptionPdu(16, 3);
    const int address = get16(pdu, 1), count = get16(pdu, 3), bytes = uint8_t(pdu[5]);
    // Each register takes two bytes, so count 3 needs bytes 6 and a PDU of 12 bytes.
    if (count < 1 || count > 123 || bytes != 2 * count || pdu.size() != 6 + bytes)
        return modbusExceptionPdu(16, 3);
    if (address + count > 0x10000)
        return modbusExceptionPdu(16, 2);
    for (int i = 0; i < count; ++i)
        holding[uint16_t(address + i)] = get16(pdu, 6 + 2 * i);
    return pdu.left(5);
}

} // namespace

// The exception reply sets the high bit on the function code, for example 3 becomes 0x83, and
// follows it with the code.
QByteArray modbusExceptionPdu(uint8_t function, uint8_t code)
{
    QByteArray b;
    b.append(char(function | 0x80));
    b.append(char(code));
    return b;
}

std::optional<QByteArray> ModbusSlaveImage::execute(const QByteArray& pdu)
{
    // An empty PDU has no function code, so it gets no reply at all.
    if (pdu.isEmpty())
        return std::nullopt;
    const uint8_t fc = uint8_t(pdu[0]);
    switch (fc) {
    case 1:
    case 2:
        return readBits(fc, pdu, fc == 1 ? coils : discreteInputs);
    case 3:
    case 4:
        return readRegisters(fc, pdu, fc == 3 ? holding : input);
    case 5:
        // Only 0xFF00 (on) and 0x0000 (off) are accepted. A single address needs no range check.
        if (pdu.size() != 5 || (get16(pdu, 3) != 0xFF00 && get16(pdu, 3) != 0))
            return modbusExceptionPdu(fc, 3);
        coils[get16(pdu, 1)] = get16(pdu, 3) == 0xFF00;
        return pdu;
    case 6:
        if (pdu.size() != 5)
            return modbusExceptionPdu(fc, 3);
        holding[get16(pdu, 1)] = get16(pdu, 3);
        return pdu;
    case 7: {
        if (pdu.size() != 1)
            return modbusExceptionPdu(fc, 3);
        QByteArray reply;
        reply.append(char(7));
        reply.append(char(exceptionStatus));
        return reply;
    }
    case 15:
        return writeCoils(pdu, coils);
    case 16:
        return writeRegisters(pdu, holding);
    // Unserved functions are left to the caller, which tries the extra handler and then exception
    // 1.
    default:
        return std::nullopt;
    }
}

} // namespace peers
