/*
 * Tests of TModbusClient operations, run through a TModbusTcpClient against the gateway simulator
 * that holds the meter from TestMeter. The file also checks channel description texts, the
 * port-failure result family and the serial port list. The OperationsTest fixture opens one client
 * per test. Replacing the meter's next reply PDU lets a test feed an operation replies that the
 * transport accepts but the operation must reject. The helper checks preset their outputs, so a
 * failed call shows whether it wrote anything.
 */
#include "pelorn/field/ModbusTcpClient.h"

#include "tests/pelorn/field/OperationCases.h"
#include "platform/SerialPort.h"
#include "tests/peers/ModbusGatewaySim.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pelorn;
using namespace operationcases;
using Sim = peers::ModbusGatewaySim;
using Kind = Sim::FaultKind;

TEST(ChannelDescription, Texts)
{
    // Builds RTU parameters. Parity 0, 1 and 2 show as n, o and e, and data and stop bits always
    // appear as 8,1.
    const auto rtu = [](QString port, uint16_t baud, int32_t parity, uint32_t timeout) {
        TModbusClientParams p;
        p.Protocol = TModbusClientParams::ModbusRtu;
        p.ComPort = port;
        p.BaudRate = baud;
        p.Parity = parity;
        p.RtuTimeout = timeout;
        return p;
    };
    TModbusClientParams tcp;
    tcp.Protocol = TModbusClientParams::ModbusTcp;
    tcp.IpAddress = QStringLiteral("meter.local");
    tcp.TcpPort = 5020;
    tcp.TcpTimeout = 1500;
    // M-Bus reuses the serial fields, but its text omits the timeout.
    TModbusClientParams mbus = rtu(QStringLiteral("/dev/ttyUSB0"), 2400, 1, 0);
    mbus.Protocol = TModbusClientParams::MBus;
    TModbusClientParams other;
    // A protocol value outside the three named ones gives an empty description.
    other.Protocol = 3;

    const struct {
        TModbusClientParams params;
        const char* text;
    } cases[] = {
        {rtu(QStringLiteral("COM3"), 19200, 2, 500), "Modbus RTU: COM3,19200,e,8,1,500"},
        {rtu(QStringLiteral("/dev/ttyS1"), 9600, 0, 1000), "Modbus RTU: /dev/ttyS1,9600,n,8,1,1000"},
        {rtu(QStringLiteral("COM1"), 38400, 1, 50), "Modbus RTU: COM1,38400,o,8,1,50"},
        {tcp, "Modbus TCP: meter.local:5020,1500"},
        {mbus, "Modbus RTU over M-Bus: /dev/ttyUSB0,2400,o,8,1"},
        {other, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.params.GetDescription(), QString::fromUtf8(c.text));
}

TEST(ResultCodes, PortFamily)
{
    // 257, 258, 259 and 0x1FF (511) count as port failures. 0 and the codes from 512 (0x200) up
    // that are listed do not.
    for (int code : {257, 258, 259, 0x1FF})
        EXPECT_TRUE(IsPortFailure(code)) << code;
    for (int code : {0, 512, 513, 768, 770, 1025})
        EXPECT_FALSE(IsPortFailure(code)) << code;
}

TEST(SerialPortList, NamesAndDescriptions)
{
    // Only COM12 survives: COM0 and LPT1 are dropped. Each kept port is written as
    // name=description.
    platform::setSerialPortEnumerator([] {
        return std::optional<QList<platform::SerialPortEntry>>({
            {QStringLiteral("COM0"), QStringLiteral("Null port"), {}},
            {QStringLiteral("LPT1"), QStringLiteral("Printer"), {}},
            {QStringLiteral("COM12"), QStringLiteral("USB Serial Port"), {}},
        });
    });
    QStringList list;
    EXPECT_TRUE(ListSerialPorts(list));
    EXPECT_EQ(list, QStringList{QStringLiteral("COM12=USB Serial Port")});
    platform::setSerialPortEnumerator([] { return std::optional<QList<platform::SerialPortEntry>>(); });
    EXPECT_FALSE(ListSerialPorts(list));
    // When the enumerator gives no list, ListSerialPorts returns false and leaves the earlier
    // contents in place.
    EXPECT_EQ(list.size(), 1);
    // Restores the default enumerator so later tests do not see these fake ports.
    platform::setSerialPortEnumerator({});
}

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.addMeter(TestMeter());
        ASSERT_TRUE(client.Open());
    }

    // The fault takes the next request of the meter.
    void replyWith(const QByteArray& pdu) { sim.addFault(Sim::Fault(Kind::ReplacePdu).reply(pdu)); }

    // The simulator is declared before the client because members initialise in declaration order,
    // and the client needs sim.port() in its initialiser.
    Sim sim;
    TModbusTcpClient client{QStringLiteral("127.0.0.1"), sim.port(), 3000};
};

// Each operation's whole frame: transaction id, protocol 0, length, unit id and the request PDU.
TEST_F(OperationsTest, FramesOnTheWire)
{
    const auto ops = Operations();
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(ops[i].name);
        EXPECT_EQ(ops[i].run(client), mbOk);
        const QByteArray pdu = ops[i].pdu;
        // The transaction counter starts at 0 on Open, so the i-th operation carries id i in the
        // low byte, which holds while the table has fewer than 256 entries. The length field
        // counts the unit id byte plus the PDU, e.g. 6 for a 5-byte read.
        const QByteArray header = Bytes({0, int(i), 0, 0, 0, int(pdu.size() + 1), kUnit});
        EXPECT_EQ(sim.requests().constLast().raw.toHex(' '), (header + pdu).toHex(' '));
    }
}

TEST_F(OperationsTest, OutputsOfTheMeter)
{
    uint8_t bits[2] = {};
    ASSERT_EQ(client.ReadBits(kUnit, 1, 0, 10, bits), mbOk);
    // Coils 3 and 5 set bits 3 and 5 of the first byte, giving 0x28. The last six bits of the
    // second byte stay 0.
    EXPECT_EQ(bits[0], 0x28);
    EXPECT_EQ(bits[1], 0x00);
    uint16_t regs[4] = {};
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0x1000, 4, regs), mbOk);
    EXPECT_EQ(regs[0], 0x1111);
    EXPECT_EQ(regs[3], 0x4444);
    uint32_t id = 0;
    ASSERT_EQ(client.ReadIdCode(kUnit, id), mbOk);
    EXPECT_EQ(id, 0x12345678u);
    uint16_t object = 0;
    ASSERT_EQ(client.ReadObjectCode(kUnit, object), mbOk);
    EXPECT_EQ(object, 0x0A21);
    uint32_t versions[4] = {};
    int count = 4;
    ASSERT_EQ(client.ReadVersions(kUnit, versions, count), mbOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(versions[2], 0x0007080Au);
    // ReadProductName appends to the existing text: "x:" stays, then the suffix "BC", a dash, and
    // the name "PX300".
    QString name = QStringLiteral("x:");
    ASSERT_EQ(client.ReadProductName(kUnit, name), mbOk);
    EXPECT_EQ(name, QStringLiteral("x:BC-PX300"));

    const uint16_t values[] = {7, 8};
    ASSERT_EQ(client.WriteRegisters(kUnit, 16, 0x1001, 2, values), mbOk);
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0x1000, 4, regs), mbOk);
    EXPECT_EQ(regs[1], 7);
    EXPECT_EQ(regs[2], 8);
    // The write reached the meter's own image, not just the reply.
    EXPECT_EQ(sim.meter(kUnit).image.holding.value(0x1002), 8);
}

TEST_F(OperationsTest, CoilValueAndUnknownWriteFunctions)
{
    // Function 5 sends FF 00 for a nonzero byte and 00 00 for zero.
    const uint8_t one = 0x01, zero = 0x00;
    ASSERT_EQ(client.WriteBits(kUnit, 5, 9, 1, &one), mbOk);
    EXPECT_EQ(sim.requests().constLast().raw.mid(7), Bytes({5, 0, 9, 0xFF, 0x00}));
    ASSERT_EQ(client.WriteBits(kUnit, 5, 9, 1, &zero), mbOk);
    EXPECT_EQ(sim.requests().constLast().raw.mid(7), Bytes({5, 0, 9, 0x00, 0x00}));
    const uint16_t v = 1;
    // WriteBits with function 6 and WriteRegisters with function 5 both return mbOk. The request
    // count stays at the two coil writes, so neither call sent anything.
    EXPECT_EQ(client.WriteBits(kUnit, 6, 9, 1, &one), mbOk);
    EXPECT_EQ(client.WriteRegisters(kUnit, 5, 9, 1, &v), mbOk);
    EXPECT_EQ(sim.requestCount(), 2);
}

// Each runs one operation and shows its output as text (the value it was given before when it failed).
using Check = std::function<int(TModbusClient&, QString&)>;

int TwoRegisters(TModbusClient& c, QString& out)
{
    // Outputs start at a marker value, so a failed read that leaves them alone shows the marker.
    uint16_t r[2] = {0xAAAA, 0xAAAA};
    const int res = c.ReadRegisters(kUnit, 3, 0, 2, r);
    out = QString::number(r[0], 16);
    return res;
}

int TenCoils(TModbusClient& c, QString& out)
{
    uint8_t b[2] = {0xAA, 0xAA};
    const int res = c.ReadBits(kUnit, 1, 0, 10, b);
    out = QString::number(b[0], 16);
    return res;
}

int IdCode(TModbusClient& c, QString& out)
{
    uint32_t id = 0xAAAA;
    const int res = c.ReadIdCode(kUnit, id);
    out = QString::number(id, 16);
    return res;
}

int ObjectCode(TModbusClient& c, QString& out)
{
    uint16_t code = 0xAAAA;
    const int res = c.ReadObjectCode(kUnit, code);
    out = QString::number(code, 16);
    return res;
}

int ProductName(TModbusClient& c, QString& out) { return c.ReadProductName(kUnit, out); }

// Versions into a capacity of `capacity`: the count afterwards and the last value stored.
Check Versions(int capacity)
{
    // The clamp keeps the index inside the vector even when n comes back as 0 or above the
    // capacity. For example, capacity 3 and n 3 read v[2].
    return [capacity](TModbusClient& c, QString& out) {
        std::vector<uint32_t> v(size_t(capacity), 0);
        int n = capacity;
        const int res = c.ReadVersions(kUnit, v.data(), n);
        out = QString::number(n) + u' ' + QString::number(v[size_t(std::clamp(n, 1, capacity) - 1)], 16);
        return res;
    };
}

int WriteRegister(TModbusClient& c, QString&)
{
    const uint16_t v = 1;
    return c.WriteRegisters(kUnit, 6, 9, 1, &v);
}

int WriteRegisters(TModbusClient& c, QString&)
{
    const uint16_t v = 1;
    return c.WriteRegisters(kUnit, 16, 9, 1, &v);
}

int WriteCoils(TModbusClient& c, QString&)
{
    const uint8_t b = 1;
    return c.WriteBits(kUnit, 15, 9, 1, &b);
}

int EnterService(TModbusClient& c, QString&) { return c.EnterServiceSession(kUnit); }

// Replies the meter might give that pass the transport but not the operation's checks; nothing is output then.
TEST_F(OperationsTest, ReplyChecks)
{
    // Twenty-four bytes of 0x01 make six 4-byte versions of 0x01010101, printed as "1010101".
    const QByteArray ones(24, '\x01');
    // Reply PDUs are given whole. For the 104 replies, the third byte counts 2-byte words. For
    // example, "104, 5, 12" promises 24 bytes, so twelve bytes of data fail on length, while
    // twenty-four bytes into a capacity of three store three values and succeed. In the product
    // name "00 41 42 43", the last word "BC" is the suffix, the zero byte is skipped, and "A"
    // follows the dash.
    const struct {
        const char* name;
        QByteArray reply;
        Check run;
        int result;
        const char* output;
    } cases[] = {
        {"2 registers, byte count 2", Bytes({3, 2, 0, 1, 0, 2}), TwoRegisters, mbContent, "aaaa"},
        {"2 registers, 4 bytes", Bytes({3, 4, 0, 1}), TwoRegisters, mbLength, "aaaa"},
        {"10 coils, byte count 1", Bytes({1, 1, 0xFF, 0xFF}), TenCoils, mbContent, "aa"},
        {"write echo of another address", Bytes({6, 0, 10, 0, 1}), WriteRegister, mbContent, ""},
        {"write echo of another quantity", Bytes({15, 0, 9, 0, 2}), WriteCoils, mbContent, ""},
        {"write echo cut short", Bytes({16, 0, 9, 0}), WriteRegisters, mbLength, ""},
        {"session answered with the other flag", Bytes({100, 1}), EnterService, mbContent, ""},
        {"session reply of 3 bytes", Bytes({100, 0, 0}), EnterService, mbLength, ""},
        {"id code with 2 bytes", Bytes({104, 2}), IdCode, mbLength, "aaaa"},
        {"id code of 1 word", Bytes({104, 2, 1, 0x12, 0x34, 0x56, 0x78}), IdCode, mbContent, "aaaa"},
        {"id code cut after 2 of its 4 bytes", Bytes({104, 2, 2, 0x12, 0x34}), IdCode, mbLength, "aaaa"},
        {"object code of 2 words", Bytes({104, 3, 2, 0x0A, 0x21}), ObjectCode, mbContent, "aaaa"},
        {"object code cut after 1 byte", Bytes({104, 3, 1, 0x0A}), ObjectCode, mbLength, "aaaa"},
        {"product name of 1 word", Bytes({104, 6, 1, 'B', 'C'}), ProductName, mbContent, ""},
        {"product name, leading zero skipped, suffix first", Bytes({104, 6, 2, 0x00, 0x41, 0x42, 0x43}),
         ProductName, mbOk, "BC-A"},
        {"product name cut short", Bytes({104, 6, 3, 0x41, 0x42, 0x43, 0x44}), ProductName, mbLength, ""},
        {"versions of 8 words", Bytes({104, 5, 8}) + ones.left(16), Versions(3), mbContent, "3 0"},
        {"versions of 12 words into 3", Bytes({104, 5, 12}) + ones, Versions(3), mbOk, "3 1010101"},
        {"versions of 12 words holding 3 values into 6", Bytes({104, 5, 12}) + ones.left(12), Versions(6),
         mbLength, "6 0"},
        {"versions of 14 bytes", Bytes({104, 5, 6}) + ones.left(11), Versions(3), mbLength, "3 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces only the next reply, so a failed case cannot spill into the following
        // one.
        replyWith(c.reply);
        QString out;
        EXPECT_EQ(c.run(client, out), c.result);
        EXPECT_EQ(out, QString::fromUtf8(c.output));
    }
}

TEST_F(OperationsTest, SessionBehaviours)
{
    const struct {
        peers::Meter::SessionBehaviour behaviour;
        int result;
    } cases[] = {
        {peers::Meter::SessionBehaviour::Accept, mbOk},
        {peers::Meter::SessionBehaviour::Exception16, mbFunction + 16},
        {peers::Meter::SessionBehaviour::Refuse, mbContent},
    };
    for (const auto& c : cases) {
        peers::Meter m = TestMeter();
        m.session = c.behaviour;
        sim.addMeter(m);
        // Enter service, enter diagnostic and exit all give the same result for each behaviour:
        // success, exception 16 as mbFunction + 16, or a refused reply as mbContent.
        EXPECT_EQ(client.EnterServiceSession(kUnit), c.result);
        EXPECT_EQ(client.EnterDiagnosticSession(kUnit), c.result);
        EXPECT_EQ(client.ExitServiceSession(kUnit), c.result);
    }
}

TEST_F(OperationsTest, ExceptionRangeAndTwoPartMeter)
{
    peers::Meter m = TestMeter();
    // Function 3 raises an exception for register 0x1002 only.
    m.exceptionRanges = {{3, 0x1002, 0x1002}};
    m.twoPart = true;
    sim.addMeter(m);
    uint16_t regs[4];
    // Four registers from 0x1000 cover 0x1002 and get exception 2. Two registers end at 0x1001 and
    // pass.
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0x1000, 4, regs), mbFunction + 2);
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0x1000, 2, regs), mbOk);
    // The two-part meter also answers at the next unit id with the same image, so 0x1003 reads
    // 0x4444 there.
    EXPECT_EQ(client.ReadRegisters(kUnit + 1, 3, 0x1003, 1, regs), mbOk);
    EXPECT_EQ(regs[0], 0x4444);
    // No meter at unit 6: the gateway answers exception 11.
    EXPECT_EQ(client.ReadRegisters(kUnit + 2, 3, 0x1000, 1, regs), mbFunction + 11);
}

} // namespace
