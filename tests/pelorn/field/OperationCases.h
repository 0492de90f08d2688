/*
 * Shared test data for Modbus client tests: the unit id, a helper that builds byte strings, a
 * meter with a known identity and known register, input, coil and discrete-input contents, and a
 * table of request operations, each paired with the exact PDU it must put on the wire. Each
 * operation is a lambda that runs one TModbusClient call against unit 4 and returns its result
 * code. Tests that walk the table in order can tie each entry's index to the transaction id of its
 * frame.
 */
#pragma once

#include "pelorn/field/Communic.h"

#include "tests/peers/Meter.h"

#include <QByteArray>

#include <functional>
#include <vector>

// The request operations with the PDU each puts on the wire and the meter the tests of both transports serve.
namespace operationcases {

// Every operation in the table and the meter from TestMeter use this unit id.
constexpr uint8_t kUnit = 4;

// Each int is narrowed to a char, so only its low byte is kept: 0xFF gives byte 0xFF, and
// characters such as 'K' give their code.
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Unit 4: a meter with an identity and a few register values.
inline peers::Meter TestMeter()
{
    // Holding registers 0x1000 to 0x1003 hold 0x1111 to 0x4444 (0x1111 times one to four). Coils 3
    // and 5 are on, so reading ten coils from 0 gives a first byte of 0x28.
    peers::Meter m;
    m.unitId = kUnit;
    m.objectCode = 0x0A21;
    m.idCode = 0x12345678;
    m.productName = "PX300";
    m.suffix = "BC";
    m.versions = {0x00010203, 0x00040506, 0x0007080A};
    for (int i = 0; i < 4; ++i)
        m.image.holding[uint16_t(0x1000 + i)] = uint16_t(0x1111 * (i + 1));
    m.image.input[0x2000] = 0xBEEF;
    m.image.coils[3] = true;
    m.image.coils[5] = true;
    m.image.discreteInputs[0] = true;
    return m;
}

// One table entry: a display name, the call to run, and the PDU that call must send.
struct Operation {
    const char* name;
    std::function<int(pelorn::TModbusClient&)> run;
    QByteArray pdu;   // the request PDU on the wire
};

inline std::vector<Operation> Operations()
{
    using pelorn::TModbusClient;
    // The lambdas capture nothing, so their output buffers are static to outlive each call. All
    // entries share these buffers, and each run overwrites what the last one read.
    static uint8_t bits[4];
    static uint16_t regs[4];
    // "write coils" sends nine bits from both bytes, so the byte count is 2. "write coil on"
    // points at the second byte, 0x01, which goes out as FF 00.
    static const uint8_t coilsOut[] = {0xA5, 0x01};
    static const uint16_t regsOut[] = {0x0102, 0xA0B0};
    // The access-code session sends only the function, the flag 0 and the code "K9" after it. The
    // text "service" does not appear in the PDU.
    return {
        {"read coils", [](TModbusClient& c) { return c.ReadBits(kUnit, 1, 0x0003, 10, bits); },
         Bytes({1, 0x00, 0x03, 0x00, 0x0A})},
        {"read discrete inputs", [](TModbusClient& c) { return c.ReadBits(kUnit, 2, 0x0000, 1, bits); },
         Bytes({2, 0x00, 0x00, 0x00, 0x01})},
        {"read holding registers", [](TModbusClient& c) { return c.ReadRegisters(kUnit, 3, 0x1000, 4, regs); },
         Bytes({3, 0x10, 0x00, 0x00, 0x04})},
        {"read input registers", [](TModbusClient& c) { return c.ReadRegisters(kUnit, 4, 0x2000, 1, regs); },
         Bytes({4, 0x20, 0x00, 0x00, 0x01})},
        {"write coil on", [](TModbusClient& c) { return c.WriteBits(kUnit, 5, 0x0102, 1, coilsOut + 1); },
         Bytes({5, 0x01, 0x02, 0xFF, 0x00})},
        {"write coils", [](TModbusClient& c) { return c.WriteBits(kUnit, 15, 0x0010, 9, coilsOut); },
         Bytes({15, 0x00, 0x10, 0x00, 0x09, 0x02, 0xA5, 0x01})},
        {"write register", [](TModbusClient& c) { return c.WriteRegisters(kUnit, 6, 0x0020, 1, regsOut + 1); },
         Bytes({6, 0x00, 0x20, 0xA0, 0xB0})},
        {"write registers", [](TModbusClient& c) { return c.WriteRegisters(kUnit, 16, 0x0030, 2, regsOut); },
         Bytes({16, 0x00, 0x30, 0x00, 0x02, 0x04, 0x01, 0x02, 0xA0, 0xB0})},
        {"enter service session", [](TModbusClient& c) { return c.EnterServiceSession(kUnit); }, Bytes({100, 0})},
        {"exit service session", [](TModbusClient& c) { return c.ExitServiceSession(kUnit); }, Bytes({100, 1})},
        {"session with access code",
         [](TModbusClient& c) { return c.Session(kUnit, 100, true, QStringLiteral("service"), QStringLiteral("K9")); },
         Bytes({100, 0, 'K', '9'})},
        {"enter diagnostic session", [](TModbusClient& c) { return c.EnterDiagnosticSession(kUnit); },
         Bytes({104, 0})},
        {"read id code",
         [](TModbusClient& c) {
             // The id read here is discarded; only the result code matters to the table.
             uint32_t id;
             return c.ReadIdCode(kUnit, id);
         },
         Bytes({104, 2})},
        {"read object code",
         [](TModbusClient& c) {
             uint16_t code;
             return c.ReadObjectCode(kUnit, code);
         },
         Bytes({104, 3})},
        {"read versions",
         [](TModbusClient& c) {
             uint32_t v[3];
             // n passes the capacity in and comes back as the number of versions stored.
             int n = 3;
             return c.ReadVersions(kUnit, v, n);
         },
         Bytes({104, 5})},
        {"read product name",
         [](TModbusClient& c) {
             QString name;
             return c.ReadProductName(kUnit, name);
         },
         Bytes({104, 6})},
    };
}

} // namespace operationcases
