#include "pelorn/field/ModbusRtuClient.h"
#include "platform/RtuLateReplies.h"

#include "tests/pelorn/field/LogCapture.h"
#include "tests/pelorn/field/OperationCases.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace pelorn;
using namespace operationcases;
using Line = peers::ModbusRtuLine;
using Kind = Line::FaultKind;

QByteArray Frame(int unit, const QByteArray& pdu) { return Line::frame(unit, pdu); }

TEST(RtuSilentInterval, ThreeAndAHalfCharactersAtLeast2Ms)
{
    const struct {
        uint32_t baud;
        uint32_t ms;
    } cases[] = {{300, 128}, {1200, 32}, {2400, 16}, {4800, 8}, {9600, 4}, {19200, 2}, {38400, 2}, {115200, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(TModbusRtuClient::SilentIntervalFor(c.baud), c.ms) << c.baud;
}

class RtuClientTest : public ::testing::Test {
protected:
    void SetUp() override { sim.addMeter(TestMeter()); }

    std::unique_ptr<TModbusRtuClient> opened(uint32_t timeout = 2000, uint32_t baud = 9600)
    {
        auto c = std::make_unique<TModbusRtuClient>(sim.devicePath(), baud, 0, timeout);
        EXPECT_TRUE(c->Open());
        return c;
    }

    ScopedSerialReplyWait replyWait;
    LogCapture log;
    peers::MeterLineSim sim;
};

TEST_F(RtuClientTest, OpenSetsTheLineAndLogsBothEnds)
{
    auto client = std::make_unique<TModbusRtuClient>(sim.devicePath(), 19200, 2, 500);
    // Parity is refused by a pseudo-terminal; that refusal is tolerated.
    ASSERT_TRUE(client->Open());
    EXPECT_TRUE(client->IsOpen());
    EXPECT_EQ(sim.line().line().baudRate, 19200);
    EXPECT_EQ(client->SilentInterval(), 2u);
    client->Close();
    EXPECT_FALSE(client->IsOpen());
    client->Close();
    const QString path = sim.devicePath();
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("- Open COM port %1: OK").arg(path),
                                        QStringLiteral("- Close COM port %1").arg(path)}));
}

TEST_F(RtuClientTest, MissingDeviceFailsWith256)
{
    const QString path = log.folder() + QStringLiteral("/ttyGone");
    TModbusRtuClient client(path, 9600, 0, 100);
    EXPECT_FALSE(client.Open());
    EXPECT_FALSE(client.IsOpen());
    uint16_t v;
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &v), mbNotOpen);
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    const QString head = QStringLiteral("- Open COM port %1: ERROR 0x0100: ").arg(path);
    EXPECT_TRUE(lines[0].startsWith(head)) << qPrintable(lines[0]);
    EXPECT_GT(lines[0].size(), head.size());
}

// Each operation's whole frame: unit id, request PDU and CRC, low byte first.
TEST_F(RtuClientTest, FramesOnTheWire)
{
    auto client = opened();
    const auto ops = Operations();
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(ops[i].name);
        EXPECT_EQ(ops[i].run(*client), mbOk);
        ASSERT_TRUE(sim.line().waitForRequests(int(i) + 1));
        EXPECT_EQ(sim.line().requests().constLast().raw.toHex(' '), Frame(kUnit, ops[i].pdu).toHex(' '));
    }
}

TEST_F(RtuClientTest, ExchangeIsLoggedLineByLine)
{
    auto client = opened();
    uint16_t regs[2];
    ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 2, regs), mbOk);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QStringLiteral("- Read holding registers (unit id: 4, start address: 0x1000, quantity: 2)"));
    const auto hex = [](const QByteArray& pdu) { return QString::fromLatin1(Frame(kUnit, pdu).toHex(' ').toUpper()); };
    EXPECT_EQ(lines[2], QStringLiteral("   -> ") + hex(Bytes({3, 0x10, 0, 0, 2})));
    EXPECT_EQ(lines[3], QStringLiteral("   <- ") + hex(Bytes({3, 4, 0x11, 0x11, 0x22, 0x22})));
    EXPECT_EQ(lines[4], QStringLiteral("  Result: 0x0000"));
}

TEST_F(RtuClientTest, NoReplyIs513AfterOneTimeoutWithAnEmptyFrameLine)
{
    auto client = opened(100);
    sim.line().addFault(Line::Fault(Kind::Silence));
    uint16_t v;
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 1, &v), mbShortReply);
    const QByteArray text = log.content();
    EXPECT_TRUE(text.contains("     <- \r\n")) << text.constData();
}

// Spoilt replies on the line and the result the caller gets; the next request is answered again.
TEST_F(RtuClientTest, ReplyFaults)
{
    const struct {
        const char* name;
        Line::Fault fault;
        int result;
    } cases[] = {
        {"bad CRC", Line::Fault(Kind::BadCrc), mbDamaged},
        {"another unit id", Line::Fault(Kind::OtherAddress).to(kUnit + 1), mbUnitOrSize},
        {"exception", Line::Fault(Kind::Exception).code(2), mbFunction + 2},
        {"another function", Line::Fault(Kind::OtherFunction).to(4), mbFunction},
        {"cut", Line::Fault(Kind::Truncate).count(3), mbDamaged},
        {"cut to 4 bytes", Line::Fault(Kind::Truncate).count(9), mbShortReply},
        {"noise first", Line::Fault(Kind::Noise).count(2), mbDamaged},
        {"split by a pause", Line::Fault(Kind::Split).count(5).delay(20), mbOk},
        {"late within the time-out", Line::Fault(Kind::Late).delay(20), mbOk},
    };
    auto client = opened(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.line().clearFaults();
        sim.line().addFault(c.fault);
        uint16_t v[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 4, v), c.result);
        EXPECT_EQ(v[0], c.result == mbOk ? 0x1111 : 0xAAAA);
        ASSERT_TRUE(sim.line().waitForPendingReplies());
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 4, v), mbOk);
    }
}

// A time-out far beyond the test's own limit: the reads below pass only when the client stops reading by itself.
constexpr uint32_t kNeverEnds = 10 * 60 * 1000;

TEST_F(RtuClientTest, ExceptionReplyOfFiveBytesEndsTheReading)
{
    auto client = opened(kNeverEnds);
    sim.line().addFault(Line::Fault(Kind::Exception).code(3));
    uint16_t v[4];
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 4, v), mbFunction + 3);
}

TEST_F(RtuClientTest, TwoRegistersAreReadAsFivePlusFourBytes)
{
    auto client = opened(kNeverEnds);
    sim.line().addFault(Line::Fault(Kind::Split).count(5));
    uint16_t v[2] = {};
    int result = -1;
    std::thread asker([&] { result = client->ReadRegisters(kUnit, 3, 0x1000, 2, v); });
    // Released and joined before any assertion ends the test: a joinable thread would end the program.
    const bool held = testsupport::waitFor([&] { return sim.line().pendingReplies() == 1; }, std::chrono::seconds(30));
    sim.line().releaseHeld();
    asker.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(result, mbOk);
    EXPECT_EQ(v[1], 0x2222);
}

// Product name: the word count in the fourth byte announces the rest, 4 + 2 x 8 + 2 = 22 bytes in all.
TEST_F(RtuClientTest, AnnouncedLengthIsRead)
{
    auto client = opened(kNeverEnds);
    const QByteArray name = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'X', '3', '0', 'B', 'C'});
    sim.line().addFault(Line::Fault(Kind::ReplacePdu).reply(Bytes({104, 6, 8}) + name));
    QString text;
    EXPECT_EQ(client->ReadProductName(kUnit, text), mbOk);
    EXPECT_EQ(text, QStringLiteral("BC-PX30"));
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 2].mid(6).split(u' ').size(), 22);
}

TEST_F(RtuClientTest, AnnouncedLengthPastTheFrameIsCutAndRejected)
{
    auto client = opened(200);
    // 200 words announced: the frame would end 404 bytes after its fourth byte.
    sim.line().addFault(Line::Fault(Kind::ReplacePdu).reply(Bytes({104, 6, 200}) + QByteArray(300, 'x')));
    QString text;
    EXPECT_EQ(client->ReadProductName(kUnit, text), mbDamaged);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(RtuClientTest, ReplyLargerThanTheBufferGives518)
{
    auto client = opened();
    const uint8_t pdu[] = {3, 0x10, 0, 0, 2};
    uint8_t reply[8];
    int length = 6;
    EXPECT_EQ(client->Transaction(kUnit, pdu, 5, reply, 5, length), mbBufferTooSmall);
    length = 6;
    EXPECT_EQ(client->Transaction(kUnit, pdu, 5, reply, 6, length), mbOk);
    EXPECT_EQ(length, 6);
}

TEST_F(RtuClientTest, RequestOver253BytesIsNotSent)
{
    auto client = opened();
    std::vector<uint8_t> pdu(254, 0);
    uint8_t reply[8];
    int length = 5;
    EXPECT_EQ(client->Transaction(kUnit, pdu.data(), 254, reply, 8, length), mbRequestTooLong);
    EXPECT_EQ(sim.line().requestCount(), 0);
}

TEST_F(RtuClientTest, MeterOfAnotherRateStaysSilent)
{
    peers::Meter fast = TestMeter();
    fast.unitId = 9;
    fast.baudRate = 19200;
    sim.addMeter(fast);
    uint16_t v;
    auto slow = opened(100, 9600);
    EXPECT_EQ(slow->ReadRegisters(9, 3, 0x1000, 1, &v), mbShortReply);
    slow->Close();
    auto quick = opened(100, 19200);
    EXPECT_EQ(quick->ReadRegisters(9, 3, 0x1000, 1, &v), mbOk);
}

TEST_F(RtuClientTest, TwoMetersAtOnceGiveADamagedFrame)
{
    sim.addMeter(TestMeter());
    auto client = opened(200);
    uint16_t v;
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 1, &v), mbDamaged);
}

// The gap before each request is at least the silent interval, measured by the line's arrival times.
TEST_F(RtuClientTest, SilentIntervalBeforeEachRequest)
{
    for (uint32_t baud : {1200u, 9600u}) {
        SCOPED_TRACE(baud);
        peers::Meter m = TestMeter();
        m.baudRate = baud;
        if (baud != TestMeter().baudRate)
            sim.addMeter(m);
        sim.line().clearRequests();
        auto client = opened(2000, baud);
        uint16_t v;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 1, &v), mbOk);
        const auto requests = sim.line().requests();
        ASSERT_EQ(requests.size(), 4);
        for (int i = 1; i < 4; ++i)
            EXPECT_GE(requests[i].arrival - requests[i - 1].arrival,
                      std::chrono::milliseconds(TModbusRtuClient::SilentIntervalFor(baud)));
        client->Close();
    }
}

// A reply that comes after its request failed, whole, in pieces or cut short, never answers the next request to
// the slave: a read of other registers gets their own values. The late bytes go out while the client waits for the
// line to fall quiet; what is still held then goes out just ahead of the next answer, as it would reach a client that
// did not wait.
TEST_F(RtuClientTest, LateReplyNeverAnswersTheNextRequest)
{
    constexpr std::chrono::milliseconds timeout(150);
    const QByteArray readA = Bytes({3, 0x10, 0x00});
    const QByteArray readB = Bytes({3, 0x10, 0x02});
    const struct {
        const char* name;
        Line::Fault fault;
        int result;
    } cases[] = {
        {"late", Line::Fault(Kind::Late), mbShortReply},
        {"split in its first five bytes", Line::Fault(Kind::Split).count(3), mbShortReply},
        {"split in its data", Line::Fault(Kind::Split).count(6), mbDamaged},
        {"cut for good", Line::Fault(Kind::Truncate).count(3), mbDamaged},
    };
    auto client = opened(uint32_t(timeout.count()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.line().clearRequests();
        Line::Fault spoilt = c.fault;
        sim.line().addFault(spoilt.prefix(readA));
        sim.line().addFault(Line::Fault(Kind::AfterHeld).prefix(readB));
        uint16_t a[2] = {}, b[2] = {};
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 2, a), c.result);
        std::optional<std::chrono::steady_clock::time_point> lateBytes;
        platform::setLateReplyWaitGate([&] {
            if (sim.line().pendingReplies() == 0)
                return;
            sim.line().releaseHeld();
            lateBytes = std::chrono::steady_clock::now();
        });
        const int result = client->ReadRegisters(kUnit, 3, 0x1002, 2, b);
        platform::setLateReplyWaitGate({});
        EXPECT_EQ(result, mbOk);
        EXPECT_EQ(b[0], 0x3333);
        EXPECT_EQ(b[1], 0x4444);
        const auto requests = sim.line().requests();
        ASSERT_EQ(requests.size(), 2);
        // It went out once the line had been quiet for a reply time-out after the failure and after the late bytes.
        EXPECT_GE(requests[1].arrival - requests[0].arrival, 2 * timeout);
        if (lateBytes) {
            EXPECT_GE(requests[1].arrival - *lateBytes, timeout);
        }
    }
}

// Only another request to the same slave waits: a late reply cannot pass as another slave's answer, and one to a
// repeat of the failed request answers the repeat truly. A wait of this client's reply time-out would outlast the test.
TEST_F(RtuClientTest, OtherSlavesAndRepeatsDoNotWait)
{
    peers::Meter other = TestMeter();
    other.unitId = 9;
    sim.addMeter(other);
    auto client = opened(kNeverEnds);
    sim.line().addFault(Line::Fault(Kind::BadCrc));
    uint16_t v[2] = {};
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 2, v), mbDamaged);
    EXPECT_EQ(client->ReadRegisters(9, 3, 0x1002, 2, v), mbOk);
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 2, v), mbOk);
    EXPECT_EQ(v[1], 0x2222);
}

TEST_F(RtuClientTest, VanishedDeviceClosesThePort)
{
    auto client = opened(100);
    uint16_t v;
    ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 1, &v), mbOk);
    sim.line().hangUp();
    // The write meets the vanished device (259), or the read does (513); the port is closed from then on.
    const int result = client->ReadRegisters(kUnit, 3, 0x1000, 1, &v);
    EXPECT_TRUE(result == mbNoReply || result == mbShortReply) << result;
    EXPECT_FALSE(client->IsOpen());
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x1000, 1, &v), mbNotOpen);
}

// An independent master, libmodbus, against our meter line.
TEST_F(RtuClientTest, LibmodbusMasterReadsTheMeter)
{
    const QByteArray path = sim.devicePath().toLocal8Bit();
    modbus_t* ctx = modbus_new_rtu(path.constData(), 9600, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    modbus_set_slave(ctx, kUnit);
    ASSERT_EQ(modbus_connect(ctx), 0);
    uint16_t regs[4] = {};
    EXPECT_EQ(modbus_read_registers(ctx, 0x1000, 4, regs), 4);
    EXPECT_EQ(regs[3], 0x4444);
    EXPECT_EQ(modbus_write_register(ctx, 0x1001, 0x0BAD), 1);
    EXPECT_EQ(sim.meter(kUnit, 9600).image.holding.value(0x1001), 0x0BAD);
    uint8_t bits[8] = {};
    EXPECT_EQ(modbus_read_bits(ctx, 0, 8, bits), 8);
    EXPECT_EQ(bits[3], 1);
    modbus_close(ctx);
    modbus_free(ctx);
}

} // namespace
