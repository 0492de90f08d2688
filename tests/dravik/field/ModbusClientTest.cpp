#include "tests/dravik/field/CommFixture.h"

#include "platform/RtuLateReplies.h"
#include "platform/SerialPort.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace dravik;
using Fault = peers::ModbusRtuLine::Fault;
using Kind = peers::ModbusRtuLine::FaultKind;
using namespace std::chrono_literals;

namespace {

class ModbusClientTest : public CommLogFixture {
protected:
    void SetUp() override
    {
        m_client.SetPort(m_sim.devicePath());
        ASSERT_TRUE(m_client.Open());
        m_sim.addSlave(1);
    }
    void TearDown() override { m_client.Close(); }

    // The frames of the log and the request operations' lines, in order, without the open line.
    QStringList exchangeLines()
    {
        QStringList lines = logLines();
        lines.removeFirst();
        return lines;
    }

    peers::ModbusRtuSlaveSim m_sim;
    TModbusClient m_client;
};

} // namespace

TEST(DravikCrc, CheckValue)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(TModbusClient::Crc16(digits, 9), 0x4B37);
}

TEST(DravikBytesToHex, Table)
{
    const uint8_t bytes[] = {0x01, 0x0A, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, 2), QStringLiteral("01 0A"));
    EXPECT_EQ(BytesToHex(bytes, 3), QStringLiteral("01 0A FF"));
    EXPECT_EQ(BytesToHex(bytes, 0), QString());
}

TEST_F(ModbusClientTest, OpenSetsTheLineAndLogs)
{
    const peers::SerialLine line = m_sim.line().line();
    EXPECT_EQ(line.baudRate, 38400);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, 'N');
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_TRUE(m_client.IsOpen());
    EXPECT_EQ(m_client.Timeout, 600u);

    // Opened without sharing: a second client gets 256 with the system's text.
    TModbusClient second;
    second.SetPort(m_sim.devicePath());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.IsOpen());
    uint16_t value;
    EXPECT_EQ(second.ReadRegisters(1, 3, 0, 1, &value), mbNotOpen);
    EXPECT_TRUE(second.LastRequestFailed);

    m_client.Close();
    EXPECT_TRUE(m_client.PortName.isEmpty());
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("- Open COM port %1: OK").arg(m_sim.devicePath()));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("- Open COM port %1: ERROR 0x0100: ").arg(m_sim.devicePath())))
        << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), QStringLiteral("- Open COM port %1: ERROR 0x0100: ").arg(m_sim.devicePath()).size());
    // A request on a closed port logs its header and result, no frame.
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("- Read holding registers (start address: 0x0000, quantity: 1)"),
                                         QStringLiteral("  Result: 0x0101"),
                                         QStringLiteral("- Close COM port %1").arg(m_sim.devicePath())}));
}

TEST_F(ModbusClientTest, AutoWithoutInterfaceLeavesTheNameEmpty)
{
    platform::setSerialPortEnumerator([] {
        return std::optional<QList<platform::SerialPortEntry>>(
            QList<platform::SerialPortEntry>{{QStringLiteral("ttyS0"), QStringLiteral("Serial"), {}}});
    });
    TModbusClient client;
    client.SetPort(QStringLiteral("AUTO"));
    EXPECT_TRUE(client.PortName.isEmpty());
    EXPECT_FALSE(client.Open());
    platform::setSerialPortEnumerator({});
    EXPECT_TRUE(logLines().last().startsWith(QStringLiteral("- Open COM port : ERROR 0x0100: ")));
}

TEST(DravikPorts, InterfaceChoice)
{
    const struct {
        QStringList list;
        const char* port;
    } cases[] = {
        {{QStringLiteral("COM3=Serial"), QStringLiteral("COM5=Tevra Interface"), QStringLiteral("COM4=Tevra Display")},
         "COM5"},
        {{QStringLiteral("COM7=TEVRA INTERFACE")}, "COM7"},
        {{QStringLiteral("COM7=Tevra Interface 2")}, ""},
        {{QStringLiteral("ttyACM0=lumaro yelb display"), QStringLiteral("COM1=Lumaro Yelb Interface")}, "ttyACM0"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInterfaceComPort(&c.list), QString::fromLatin1(c.port)) << c.list.join(u' ').toStdString();

    // Without a list it lists the ports itself, in the system's order.
    platform::setSerialPortEnumerator([] {
        return std::optional<QList<platform::SerialPortEntry>>(QList<platform::SerialPortEntry>{
            {QStringLiteral("ttyS0"), QString(), {}},
            {QStringLiteral("ttyUSB1"), QStringLiteral("Tevra Interface"), {}},
            {QStringLiteral("ttyUSB0"), QStringLiteral("Tevra Interface"), {}}});
    });
    EXPECT_EQ(FindInterfaceComPort(), QStringLiteral("ttyUSB1"));
    TModbusClient client;
    client.SetPort(QStringLiteral("Auto"));
    EXPECT_EQ(client.PortName, QStringLiteral("ttyUSB1"));
    QStringList list;
    EXPECT_TRUE(ListComPorts(list));
    EXPECT_EQ(list.size(), 3);
    platform::setSerialPortEnumerator([] { return std::optional<QList<platform::SerialPortEntry>>(); });
    EXPECT_EQ(FindInterfaceComPort(), QString());
    platform::setSerialPortEnumerator({});
}

// Every request builder: the frame on the wire, the reply taken, the log lines.
TEST_F(ModbusClientTest, RequestFramesAndReplies)
{
    m_sim.setCoil(1, 0x13, true);
    m_sim.setCoil(1, 0x15, true);
    m_sim.setDiscreteInput(1, 0x20, true);
    m_sim.setHoldingRegisters(1, 0x6B, {0x022B, 0x0000, 0x0064});
    m_sim.setInputRegisters(1, 0x08, {0x000A});
    m_sim.setExceptionStatus(1, 0x6D);

    uint8_t bits[4] = {};
    uint16_t words[3] = {};
    uint8_t status = 0;
    const uint8_t on[] = {1}, off[] = {0}, packed[] = {0xCD, 0x01};
    const uint16_t values[] = {0x000A, 0x0102};
    const struct {
        const char* header;
        std::function<uint32_t()> call;
        QByteArray pdu;   // the frame is slave 1, this PDU and the CRC
    } cases[] = {
        {"- Read coils (start address: 0x0013, quantity: 10)",
         [&] { return m_client.ReadBits(1, 1, 0x13, 10, bits); }, Bytes({1, 0, 0x13, 0, 0x0A})},
        {"- Read discrete inputs (start address: 0x0020, quantity: 1)",
         [&] { return m_client.ReadBits(1, 2, 0x20, 1, bits + 2); }, Bytes({2, 0, 0x20, 0, 1})},
        {"- Read holding registers (start address: 0x006B, quantity: 3)",
         [&] { return m_client.ReadRegisters(1, 3, 0x6B, 3, words); }, Bytes({3, 0, 0x6B, 0, 3})},
        {"- Read input registers (start address: 0x0008, quantity: 1)",
         [&] { return m_client.ReadRegisters(1, 4, 0x08, 1, words); }, Bytes({4, 0, 8, 0, 1})},
        {"- Read exception status", [&] { return m_client.ReadExceptionStatus(1, status); },
         Bytes({7})},
        {"- Write coil (address: 0x00AC)", [&] { return m_client.WriteCoils(1, 5, 0xAC, 1, on); },
         Bytes({5, 0, 0xAC, 0xFF, 0})},
        {"- Write coil (address: 0x00AD)", [&] { return m_client.WriteCoils(1, 5, 0xAD, 1, off); },
         Bytes({5, 0, 0xAD, 0, 0})},
        {"- Write coils (start address: 0x0013, quantity: 10)",
         [&] { return m_client.WriteCoils(1, 15, 0x13, 10, packed); },
         Bytes({0x0F, 0, 0x13, 0, 0x0A, 2, 0xCD, 1})},
        {"- Write holding register (address: 0x0001)", [&] { return m_client.WriteRegisters(1, 6, 1, 1, values); },
         Bytes({6, 0, 1, 0, 0x0A})},
        {"- Write holding registers (start address: 0x0001, quantity: 2)",
         [&] { return m_client.WriteRegisters(1, 16, 1, 2, values); },
         Bytes({0x10, 0, 1, 0, 2, 4, 0, 0x0A, 1, 2})},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const QByteArray frame = peers::ModbusRtuLine::frame(1, c.pdu);
        m_sim.line().clearRequests();
        EXPECT_EQ(c.call(), mbOk);
        EXPECT_FALSE(m_client.LastRequestFailed);
        ASSERT_EQ(m_sim.line().requestCount(), 1);
        EXPECT_EQ(m_sim.line().requests()[0].raw.toHex(' '), frame.toHex(' '));
        expected << QString::fromLatin1(c.header)
                 << QStringLiteral("   -> ") + BytesToHex(reinterpret_cast<const uint8_t*>(frame.constData()),
                                                        uint32_t(frame.size()));
    }
    EXPECT_EQ(bits[0], 0x05);   // 0x13 and 0x15 of 10 coils from 0x13
    EXPECT_EQ(bits[1], 0x00);
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(words[0], 0x000A);
    EXPECT_EQ(status, 0x6D);
    EXPECT_TRUE(m_sim.coil(1, 0x13 + 0) && m_sim.coil(1, 0x15) && m_sim.coil(1, 0xAC) && !m_sim.coil(1, 0xAD));
    EXPECT_TRUE(m_sim.coil(1, 0x13 + 7) && m_sim.coil(1, 0x13 + 8) && !m_sim.coil(1, 0x13 + 9));
    EXPECT_EQ(m_sim.holdingRegister(1, 1), 0x000A);
    EXPECT_EQ(m_sim.holdingRegister(1, 2), 0x0102);

    // Other function codes send nothing and succeed.
    m_sim.line().clearRequests();
    EXPECT_EQ(m_client.WriteCoils(1, 6, 0, 1, on), mbOk);
    EXPECT_EQ(m_client.WriteRegisters(1, 5, 0, 1, values), mbOk);
    EXPECT_EQ(m_sim.line().requestCount(), 0);

    // The log: header, sent frame, received frame, result, for each request.
    const QStringList lines = exchangeLines();
    ASSERT_EQ(lines.size(), 4 * int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(lines[4 * i], expected[2 * i]);
        EXPECT_EQ(lines[4 * i + 1], expected[2 * i + 1]);
        EXPECT_TRUE(lines[4 * i + 2].startsWith(QStringLiteral("   <- 01 "))) << lines[4 * i + 2].toStdString();
        EXPECT_EQ(lines[4 * i + 3], QStringLiteral("  Result: 0x0000"));
    }
}

TEST_F(ModbusClientTest, RequestLengthLimit)
{
    m_sim.setExtraFunction([](int, const QByteArray& pdu) { return std::optional<QByteArray>(pdu.left(3)); });
    std::vector<uint8_t> pdu(254, 0x11);
    pdu[0] = 0x41;
    uint8_t reply[256];
    uint32_t length = 0;
    EXPECT_EQ(m_client.Transaction(1, pdu.data(), 254, reply, sizeof reply, length, 0, 0), mbRequestTooLong);
    EXPECT_EQ(m_client.Transaction(1, pdu.data(), 253, reply, sizeof reply, length = 3, 0, 0), mbOk);
    EXPECT_EQ(length, 3u);
    ASSERT_TRUE(m_sim.line().waitForRequests(1));
    EXPECT_EQ(m_sim.line().requests()[0].raw.size(), 256);
    const QStringList lines = exchangeLines();
    ASSERT_EQ(lines.size(), 2);   // no frame line for the 254-byte PDU
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("   -> 01 41 11")));
    EXPECT_EQ(lines[0].size(), 6 + 256 * 3 - 1);
}

TEST_F(ModbusClientTest, ReplyFaults)
{
    m_sim.setHoldingRegisters(1, 0, {0x1111, 0x2222});
    // An exception frame whose two CRC bytes are followed by two more: only five bytes are read.
    const QByteArray head = Bytes({1, 0x83, 4});
    const uint16_t headCrc = peers::ModbusRtuLine::crc(head);
    const QByteArray exceptionWithTail = Bytes({0x83, 4, headCrc & 0xFF, headCrc >> 8});
    const struct {
        const char* name;
        Fault fault;
        uint32_t result;
        const char* received;   // the "<-" line, when it matters
    } cases[] = {
        {"silence", Fault(Kind::Silence), mbNoReply, ""},
        {"bad crc", Fault(Kind::BadCrc), mbCrc, nullptr},
        {"other slave", Fault(Kind::OtherAddress).to(2), mbOtherSlave, nullptr},
        {"other function", Fault(Kind::OtherFunction).to(4), mbFunction, nullptr},
        {"exception", Fault(Kind::Exception).code(4), mbFunction + 4, nullptr},
        {"exception 16", Fault(Kind::Exception).code(16), 784, nullptr},
        {"exception read alone", Fault(Kind::ReplacePdu).reply(exceptionWithTail), mbFunction + 4, "01 83 04"},
        {"byte count", Fault(Kind::ReplacePdu).reply(Bytes({3, 2, 0, 1, 0, 2})), mbContent, nullptr},
        {"short pdu", Fault(Kind::ReplacePdu).reply(Bytes({3, 4, 0, 1, 0})), mbLength, nullptr},
        {"cut", Fault(Kind::Truncate).count(6), mbNoReply, nullptr},
        {"split", Fault(Kind::Split).count(4).delay(20), mbOk, nullptr},
        {"noise first", Fault(Kind::Noise).count(1), mbCrc, nullptr},
    };
    int before = int(logLines().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.line().addFault(c.fault);
        uint16_t words[2] = {};
        EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 2, words), c.result);
        EXPECT_EQ(m_client.LastRequestFailed, c.result != mbOk);
        if (c.result == mbOk) {
            EXPECT_EQ(words[1], 0x2222);
        }
        const QStringList all = logLines();
        const QStringList lines = all.mid(before);
        before = int(all.size());
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[3], QString::asprintf("  Result: 0x%04X", c.result));
        if (c.received && !*c.received) {
            EXPECT_EQ(lines[2], QStringLiteral("   <- "));
        } else if (c.received) {
            EXPECT_TRUE(lines[2].startsWith(QStringLiteral("   <- ") + QLatin1String(c.received)));
            EXPECT_EQ(lines[2].size(), 6 + 5 * 3 - 1);
        }
        // Every byte of the fault is on the line; the wait after a failure is shown on its own below.
        m_sim.line().waitForPendingReplies();
        m_client.LastRequestFailed = false;
    }
}

TEST_F(ModbusClientTest, NextRequestWaitsOutTheFailedOne)
{
    m_sim.line().addFault(Fault(Kind::BadCrc));
    uint16_t words[1];
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 1, words), mbCrc);
    const uint32_t failedSent = m_client.LastSendTick;
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 1, words), mbOk);
    EXPECT_GE(m_client.LastSendTick - failedSent, 600u);
    const auto requests = m_sim.line().requests();
    ASSERT_EQ(requests.size(), 2);
    // On the wire too: without the wait the two would arrive a few milliseconds apart. The margin below 600 ms
    // covers the simulator's own wake-up delays on a loaded machine.
    EXPECT_GE(requests[1].arrival - requests[0].arrival, 500ms);
}

TEST_F(ModbusClientTest, LateReplyIsDroppedByTheNextPurge)
{
    m_sim.setHoldingRegisters(1, 0, {0x1234});
    m_sim.setHoldingRegisters(1, 1, {0x5678});
    m_sim.line().addFault(Fault(Kind::Late));   // held until released
    uint16_t word = 0;
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 1, &word), mbNoReply);
    m_sim.line().releaseHeld();   // the late reply is on the line before the next request
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 1, 1, &word), mbOk);
    EXPECT_EQ(word, 0x5678);
}

// A reply that comes after its request failed, whole, in pieces or cut short, never answers the next request: a read
// of other registers gets their own values. The late bytes go out while the client waits for the line to fall quiet;
// what is still held then goes out just ahead of the next answer, as it would reach a client that did not wait.
TEST_F(ModbusClientTest, LateReplyNeverAnswersTheNextRequest)
{
    m_client.Timeout = 300;
    const std::chrono::milliseconds timeout(m_client.Timeout);
    m_sim.setHoldingRegisters(1, 0, {0x1111, 0x2222, 0x3333, 0x4444});
    const QByteArray readA = Bytes({3, 0, 0});
    const QByteArray readB = Bytes({3, 0, 2});
    const struct {
        const char* name;
        Fault fault;
        uint32_t result;
    } cases[] = {
        {"late", Fault(Kind::Late), mbNoReply},
        {"split in its first five bytes", Fault(Kind::Split).count(3), mbNoReply},
        {"split in its data", Fault(Kind::Split).count(6), mbCrc},
        {"cut for good", Fault(Kind::Truncate).count(3), mbCrc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.line().clearRequests();
        Fault spoilt = c.fault;
        m_sim.line().addFault(spoilt.prefix(readA));
        m_sim.line().addFault(Fault(Kind::AfterHeld).prefix(readB));
        uint16_t a[2] = {}, b[2] = {};
        // Taken before the first request leaves: the simulator stamps a request when its thread takes the last
        // byte, which a loaded machine delays, so its first stamp would shorten the gap measured.
        const auto firstSent = std::chrono::steady_clock::now();
        EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 2, a), c.result);
        std::optional<std::chrono::steady_clock::time_point> lateBytes;
        platform::setLateReplyWaitGate([&] {
            if (m_sim.line().pendingReplies() == 0)
                return;
            m_sim.line().releaseHeld();
            lateBytes = std::chrono::steady_clock::now();
        });
        const uint32_t result = m_client.ReadRegisters(1, 3, 2, 2, b);
        platform::setLateReplyWaitGate({});
        EXPECT_EQ(result, mbOk);
        EXPECT_EQ(b[0], 0x3333);
        EXPECT_EQ(b[1], 0x4444);
        const auto requests = m_sim.line().requests();
        ASSERT_EQ(requests.size(), 2);
        // It went out once the line had been quiet for a reply time-out after the failure and after the late bytes.
        EXPECT_GE(requests[1].arrival - firstSent, 2 * timeout);
        if (lateBytes) {
            EXPECT_GE(requests[1].arrival - *lateBytes, timeout);
        }
    }
}

// An exception reply is whole with its five bytes, whatever the request expected: a read of 126 registers, or of
// 0 coils, whose reply could not fit the receive buffer, still gives the slave's exception.
TEST_F(ModbusClientTest, ExceptionToARequestOfAnOversizedReply)
{
    std::vector<uint16_t> words(126);
    uint8_t bits[4];
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 126, words.data()), mbFunction + 3);
    m_client.LastRequestFailed = false;
    EXPECT_EQ(m_client.ReadBits(1, 1, 0, 0, bits), mbFunction + 3);
}

TEST_F(ModbusClientTest, CompleteReplyNeverWaitsForTheTimeout)
{
    // A minute-long time-out would show as a test time-out if a read waited for it.
    m_client.Timeout = 60000;
    std::vector<uint16_t> image(125);
    for (int i = 0; i < 125; ++i)
        image[i] = uint16_t(i * 3);
    m_sim.setHoldingRegisters(1, 0, QList<uint16_t>(image.begin(), image.end()));
    std::vector<uint16_t> words(125);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(m_client.ReadRegisters(1, 3, 0, 125, words.data()), mbOk);
        EXPECT_EQ(words, image);
    }
    uint8_t status;
    EXPECT_EQ(m_client.ReadExceptionStatus(1, status), mbOk);
    m_sim.line().addFault(Fault(Kind::Exception).code(2));
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 1, words.data()), mbFunction + 2);
}

TEST_F(ModbusClientTest, CountByteAndBufferLimits)
{
    // A count byte gives the rest of a variable reply; one that asks past the receive buffer gives 516 and
    // reads nothing beyond it.
    m_sim.setExtraFunction([](int, const QByteArray& pdu) -> std::optional<QByteArray> {
        switch (uint8_t(pdu[1])) {
        case 1: return Bytes({0x41, 1, 3, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF});   // count 3 words
        case 2: return Bytes({0x41, 2, 200}) + QByteArray(257, '\x22');    // 400 announced, 262 sent
        default: return Bytes({0x41, 3, 2, 1, 2, 3});                      // 4 announced, 3 there
        }
    });
    const uint8_t ask1[] = {0x41, 1}, ask2[] = {0x41, 2}, ask3[] = {0x41, 3};
    uint8_t reply[256];
    uint32_t length = 0;
    EXPECT_EQ(m_client.Transaction(1, ask1, 2, reply, sizeof reply, length, 4, 2), mbOk);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(m_client.Transaction(1, ask1, 2, reply, 8, length = 0, 4, 2), mbReplyTooLong);
    m_client.LastRequestFailed = false;
    EXPECT_EQ(m_client.Transaction(1, ask2, 2, reply, sizeof reply, length = 0, 4, 2), mbReplyTooLong);
    m_client.LastRequestFailed = false;
    // A count byte announcing more than follows ends with the time-out; the frame that came is checked as it is,
    // and the request operations' length checks catch it.
    EXPECT_EQ(m_client.Transaction(1, ask3, 2, reply, sizeof reply, length = 0, 4, 2), mbOk);
    EXPECT_EQ(length, 6u);
    // The rest of the over-long reply was purged: the next exchange is whole.
    EXPECT_EQ(m_client.Transaction(1, ask1, 2, reply, sizeof reply, length = 0, 4, 2), mbOk);
    const QStringList lines = exchangeLines();
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[5].size(), 6 + 256 * 3 - 1);   // exactly the buffer, no more
}

TEST_F(ModbusClientTest, VanishedDeviceClosesTheClient)
{
    uint16_t word;
    ASSERT_EQ(m_client.ReadRegisters(1, 3, 0, 1, &word), mbOk);
    m_sim.line().hangUp();
    const uint32_t first = m_client.ReadRegisters(1, 3, 0, 1, &word);
    EXPECT_TRUE(first == mbWriteFailed || first == mbNoReply) << first;
    EXPECT_FALSE(m_client.IsOpen());
    EXPECT_EQ(m_client.ReadRegisters(1, 3, 0, 1, &word), mbNotOpen);
}

// A pseudo-terminal never comes back: the one the system numbers alike next is another program's bus, which a
// reopening client must leave alone.
TEST_F(CommLogFixture, AVanishedPseudoTerminalsNumberGivenToAnotherIsNotOpened)
{
    auto first = std::make_unique<peers::ModbusRtuSlaveSim>();
    first->addSlave(1);
    const QString path = first->devicePath();
    TModbusClient client;
    client.SetPort(path);
    ASSERT_TRUE(client.Open());
    first->line().hangUp();
    uint16_t word;
    EXPECT_NE(client.ReadRegisters(1, 3, 0, 1, &word), mbOk);
    ASSERT_FALSE(client.IsOpen());
    first.reset();

    // Other processes may take the freed number first; pseudo-terminals of other numbers are kept aside.
    std::vector<std::unique_ptr<peers::ModbusRtuSlaveSim>> others;
    std::unique_ptr<peers::ModbusRtuSlaveSim> reused;
    for (int i = 0; i < 8 && !reused; ++i) {
        auto sim = std::make_unique<peers::ModbusRtuSlaveSim>();
        (sim->devicePath() == path ? reused : others.emplace_back()) = std::move(sim);
    }
    if (!reused)
        GTEST_SKIP() << "the system gave the number to no pseudo-terminal of this test";
    reused->addSlave(1);
    client.PortName = path;
    EXPECT_FALSE(client.Open());
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.ReadRegisters(1, 3, 0, 1, &word), mbNotOpen);
    EXPECT_EQ(reused->line().requestCount(), 0);

}

TEST_F(CommLogFixture, DravikLogNameSwitchAndFolder)
{
    CommLog("- Enter service session");
    EXPECT_TRUE(QFileInfo(CommLogState().fileName()).fileName().startsWith(QStringLiteral("Dravik_comm_")));
    EXPECT_EQ(QFileInfo(CommLogState().fileName()).path(), m_dir.path());
    EXPECT_EQ(logBytes(), QByteArray("\xEF\xBB\xBF"));   // buffered until a block fills or the log closes
    dravik::global::CmdLineSwitches.nobuflog = true;
    CommLog("RESULT: 0x%02X-%04X\n", 3, 0x201);
    EXPECT_TRUE(logBytes().endsWith("RESULT: 0x03-0201\r\n\r\n")) << logBytes().toStdString();
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("- Enter service session"),
                                       QStringLiteral("RESULT: 0x03-0201"), QString()}));

    // Without an application-data folder there is no log at all.
    CommLogState().reset();
    dravik::global::Config.appDataDir.clear();
    EXPECT_FALSE(OpenCommLog());
    CommLog("- dropped");
    EXPECT_TRUE(CommLogState().fileName().isEmpty());
}
