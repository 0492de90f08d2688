/*
 * Builds the reply PDUs of one simulated meter. answer() tries, in order, the boot side's own
 * requests, the refusal while the boot loader runs, the configured exception ranges, the register
 * image, the session opens of functions 100 and 104 and the identity reads of function 104;
 * whatever is left gets exception 1. The identity replies start with header(): function 104, the
 * sub-function and the count of big-endian words that follow.
 */
#include "tests/peers/Meter.h"

namespace peers {

namespace {

void append16(QByteArray& b, unsigned v)
{
    b.append(char(v >> 8));
    b.append(char(v));
}

// High word first: 0x12345678 goes out as 12 34 56 78.
void append32(QByteArray& b, uint32_t v)
{
    append16(b, v >> 16);
    append16(b, v & 0xFFFF);
}

uint16_t get16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// The first address and the quantity of a standard request (quantity 1 for 5 and 6).
bool requestRange(const QByteArray& pdu, int& address, int& quantity)
{
    const uint8_t fc = uint8_t(pdu[0]);
    const bool standard = (fc >= 1 && fc <= 6) || fc == 15 || fc == 16;
    if (!standard || pdu.size() < 5)
        return false;
    address = get16(pdu, 1);
    // Functions 5 and 6 carry a value, not a quantity, in bytes 3 and 4, so they cover one
    // address.
    quantity = (fc == 5 || fc == 6) ? 1 : get16(pdu, 3);
    return true;
}

QByteArray header(uint8_t sub, int words)
{
    QByteArray b;
    b.append(char(104));
    b.append(char(sub));
    b.append(char(words));
    return b;
}

} // namespace

QByteArray Meter::idCodeReply() const
{
    QByteArray b = header(2, 2);
    append32(b, idCode);
    return b;
}

QByteArray Meter::objectCodeReply() const
{
    QByteArray b = header(3, 1);
    append16(b, objectCode);
    return b;
}

QByteArray Meter::versionsReply() const
{
    std::array<uint32_t, 3> values = versions;
    // The boot side's version of the firmware id in the top byte of versions[0] replaces the
    // middle value; the meter's own versions stay unchanged.
    if (boot)
        values[1] = boot->applicationVersion(firmwareId());
    QByteArray b = header(5, 6);
    for (uint32_t v : values)
        append32(b, v);
    return b;
}

QByteArray Meter::productNameReply() const
{
    QByteArray name = productName;
    // An odd name gets a leading zero byte: "PX300" becomes six bytes, and with the two suffix
    // bytes the header counts (6 + 2) / 2 = 4 words.
    if (name.size() % 2)
        name.prepend('\0');
    const QByteArray tail = suffix.left(2).leftJustified(2, '\0');
    QByteArray b = header(6, int(name.size() + 2) / 2);
    return b + name + tail;
}

std::optional<QByteArray> Meter::answer(const QByteArray& pdu)
{
    if (pdu.isEmpty())
        return modbusExceptionPdu(0, 1);
    const uint8_t fc = uint8_t(pdu[0]);
    if (boot && BootLoaderSim::isBootRequest(pdu))
        return boot->answer(pdu);
    if (boot && boot->inBootLoader() && fc != 100 && fc != 104)
        return modbusExceptionPdu(fc, 4);
    int address = 0, quantity = 0;
    // Overlap test: address 10 with quantity 5 covers 10 to 14 and so meets a range from 14 to 20.
    if (requestRange(pdu, address, quantity)) {
        for (const Range& r : std::as_const(exceptionRanges))
            if (r.function == fc && address <= r.last && address + quantity - 1 >= r.first)
                return modbusExceptionPdu(fc, 2);
    }
    // A reply from the image wins over the session and identity handling below.
    if (std::optional<QByteArray> reply = image.execute(pdu))
        return *reply;
    const bool session = (fc == 100 || fc == 104) && pdu.size() >= 2
                         && (fc == 100 ? uint8_t(pdu[1]) <= 1 : uint8_t(pdu[1]) == 0);
    if (session) {
        switch (this->session) {
        case SessionBehaviour::Accept:
            return pdu.left(2);
        case SessionBehaviour::Exception16:
            return modbusExceptionPdu(fc, 16);
        case SessionBehaviour::Refuse: {
            QByteArray b = pdu.left(2);
            b[1] = char(0xFF);
            return b;
        }
        }
    }
    if (fc == 104 && pdu.size() == 2) {
        switch (uint8_t(pdu[1])) {
        case 2:
            return idCodeReply();
        case 3:
            return objectCodeReply();
        case 5:
            return versionsReply();
        case 6:
            return productNameReply();
        default:
            return modbusExceptionPdu(fc, 3);
        }
    }
    return modbusExceptionPdu(fc, 1);
}

} // namespace peers
