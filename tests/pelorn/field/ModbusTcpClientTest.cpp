#include "pelorn/field/ModbusTcpClient.h"

#include "tests/pelorn/field/LogCapture.h"
#include "tests/pelorn/field/OperationCases.h"
#include "tests/peers/Meter.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Sim = peers::ModbusGatewaySim;
using Kind = Sim::FaultKind;
using namespace pelorn;

const QString kHost = QStringLiteral("127.0.0.1");
using operationcases::Bytes;
using operationcases::kUnit;

class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peers::Meter m;
        m.unitId = kUnit;
        m.image.holding[0x100] = 0x1234;
        m.image.holding[0x101] = 0x5678;
        sim.addMeter(m);
    }

    // A client of the gateway with the given read time-out, opened.
    std::unique_ptr<TModbusTcpClient> opened(uint32_t readTimeout = 3000)
    {
        auto c = std::make_unique<TModbusTcpClient>(kHost, sim.port(), readTimeout);
        EXPECT_TRUE(c->Open());
        return c;
    }

    peers::ScopedGatewayReplyWait replyWait;
    Sim sim;
};

TEST(TcpClientTimeouts, ConnectTimeoutIsTwiceTheReadTimeoutAndAtLeastThreeSeconds)
{
    const struct {
        uint32_t read;
        uint32_t connect;
    } cases[] = {{0, 3000}, {1000, 3000}, {1500, 3000}, {2000, 4000}, {5000, 10000}};
    for (const auto& c : cases) {
        TModbusTcpClient client(kHost, 502, c.read);
        EXPECT_EQ(client.ConnectTimeout(), c.connect) << c.read;
        EXPECT_EQ(client.ReadTimeout(), c.read);
    }
}

TEST_F(TcpClientTest, TransactionIdsCountFromZeroWrapAndRestartAfterReopening)
{
    auto client = opened(0);
    // With a read time-out of 0 and a silent peer the counter runs up to the wrap without waiting, nor waiting for
    // the gateway to take each request.
    sim.addFault(Sim::Fault(Kind::Silence).repeat(-1));
    platform::setTcpWriteGate({});
    uint16_t v[2];
    for (int i = 0; i < 65537; ++i)
        ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbShortReply) << i;
    ASSERT_TRUE(testsupport::waitFor([&] { return sim.requestCount() == 65537; }));
    const auto log = sim.requests();
    for (int i : {0, 1, 2, 65535, 65536})
        EXPECT_EQ(log[i].raw.left(2), Bytes({(i >> 8) & 0xFF, i & 0xFF})) << i;

    sim.clearFaults();
    sim.clearRequests();
    client->Close();
    EXPECT_FALSE(client->IsOpen());
    ASSERT_TRUE(client->Open());
    EXPECT_EQ(client->TransactionCounter(), 0);
    client->ReadRegisters(kUnit, 3, 0x100, 2, v);
    ASSERT_TRUE(testsupport::waitFor([&] { return sim.requestCount() == 1; }));
    EXPECT_EQ(sim.requests().constFirst().raw.left(2), Bytes({0, 0}));
}

// Each spoilt reply the gateway can send, and the result the caller gets.
TEST_F(TcpClientTest, ReplyFaults)
{
    const struct {
        const char* name;
        Sim::Fault fault;
        uint32_t readTimeout;
        int result;
    } cases[] = {
        {"other transaction id", Sim::Fault(Kind::WrongTransactionId), 3000, mbDamaged},
        {"protocol id 1", Sim::Fault(Kind::WrongProtocolId), 3000, mbFrame},
        {"frame shorter than announced", Sim::Fault(Kind::Truncate).count(2), 200, mbIncomplete},
        {"exception", Sim::Fault(Kind::Exception).code(2), 3000, mbFunction + 2},
        {"exception without its code", Sim::Fault(Kind::ReplacePdu).reply(Bytes({0x83})), 3000, mbFunction},
        {"another function", Sim::Fault(Kind::ReplacePdu).reply(Bytes({4, 4, 0, 0, 0, 0})), 3000, mbFunction},
        {"header only", Sim::Fault(Kind::ReplacePdu).reply(QByteArray()), 3000, mbLength},
        {"bytes beyond the frame", Sim::Fault(Kind::Trail).count(3), 3000, mbLength},
        {"no reply", Sim::Fault(Kind::Silence), 100, mbNoReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = opened(c.readTimeout);
        sim.clearFaults();
        sim.addFault(c.fault);
        uint16_t v[2] = {0xAAAA, 0xAAAA};
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), c.result);
        EXPECT_EQ(v[0], 0xAAAA);
        // The connection stays usable: the next request is answered.
        sim.releaseHeld();
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbOk);
        EXPECT_EQ(v[1], 0x5678);
    }
}

// A reply that comes after its request timed out, or one cut short, never answers the next request: a read of the
// next register gets its own value. A late reply is skipped by its transaction id on the same connection; the rest of
// a cut one would leave the stream out of step, so the next request goes out on a new connection. What is still held
// goes out just ahead of the next answer.
TEST_F(TcpClientTest, LateOrCutReplyNeverAnswersTheNextRequest)
{
    const QByteArray readA = Bytes({3, 1, 0});
    const QByteArray readB = Bytes({3, 1, 1});
    platform::setTcpWriteGate([&](quint16 port, const QByteArray& frame) {
        Sim::waitForReplyOn(port, frame);
        if (frame.mid(7).startsWith(readB))
            sim.releaseHeld();
    });
    const struct {
        const char* name;
        Sim::Fault fault;
        int result;
        bool newConnection;
    } cases[] = {
        {"late", Sim::Fault(Kind::Late), mbNoReply, false},
        {"split in its header", Sim::Fault(Kind::Split).count(3), mbShortReply, true},
        {"split in its data", Sim::Fault(Kind::Split).count(9), mbIncomplete, true},
        {"cut for good", Sim::Fault(Kind::Truncate).count(1), mbIncomplete, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int accepted = sim.acceptedCount();
        auto client = opened(200);
        Sim::Fault spoilt = c.fault;
        sim.addFault(spoilt.prefix(readA));
        sim.addFault(Sim::Fault(Kind::Late).prefix(readB));
        uint16_t a = 0, b = 0;
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 1, &a), c.result);
        EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x101, 1, &b), mbOk);
        EXPECT_EQ(b, 0x5678);
        // Both requests were answered, so the gateway has taken every connection they went on.
        EXPECT_EQ(sim.acceptedCount() - accepted, c.newConnection ? 2 : 1);
    }
}

// 124 registers make a PDU of 254 bytes, past what a server takes: refused before sending, the connection kept.
TEST_F(TcpClientTest, RequestOver253BytesIsRefusedAndTheConnectionKept)
{
    auto client = opened();
    std::vector<uint16_t> values(124, 0x0101);
    EXPECT_EQ(client->WriteRegisters(kUnit, 16, 0x100, 124, values.data()), mbRequestTooLong);
    EXPECT_TRUE(client->IsOpen());
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_EQ(client->WriteRegisters(kUnit, 16, 0x100, 123, values.data()), mbOk);
    EXPECT_EQ(sim.acceptedCount(), 1);
}

TEST_F(TcpClientTest, ReplyLargerThanTheBufferGives517)
{
    auto client = opened();
    const uint8_t pdu[] = {3, 1, 0, 0, 2};
    uint8_t reply[6];
    int length = 0;
    EXPECT_EQ(client->Transaction(kUnit, pdu, 5, reply, 5, length), mbUnitOrSize);
    EXPECT_EQ(client->Transaction(kUnit, pdu, 5, reply, 6, length), mbOk);
    EXPECT_EQ(length, 6);
}

TEST_F(TcpClientTest, ReplyUnitIdIsNotCompared)
{
    auto client = opened();
    sim.addFault(Sim::Fault(Kind::WrongUnitId));
    const uint8_t pdu[] = {3, 1, 0, 0, 1};
    uint8_t reply[8];
    int length = 0;
    ASSERT_EQ(client->Transaction(kUnit, pdu, 5, reply, 8, length), mbOk);
    EXPECT_EQ(length, 4);
}

TEST_F(TcpClientTest, RequestOver262BytesIsNotSent)
{
    auto client = opened();
    std::vector<uint8_t> pdu(263, 0);
    pdu[0] = 16;
    uint8_t reply[8];
    int length = 0;
    EXPECT_EQ(client->Transaction(kUnit, pdu.data(), 263, reply, 8, length), mbRequestTooLong);
    // Nothing went out and no transaction id was used.
    uint16_t v[2];
    ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbOk);
    ASSERT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(sim.requests().constFirst().raw.left(2), Bytes({0, 0}));
}

TEST_F(TcpClientTest, ZeroReadTimeoutTakesOnlyWhatHasArrived)
{
    auto client = opened(0);
    sim.addFault(Sim::Fault(Kind::Late));
    uint16_t v[2];
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbShortReply);
}

TEST_F(TcpClientTest, DroppedConnectionGives257AndIsNotReopened)
{
    auto client = opened();
    uint16_t v[2];
    ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbOk);
    sim.dropConnections();
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbNotOpen);
    EXPECT_FALSE(client->IsOpen());
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbNotOpen);
    EXPECT_EQ(sim.acceptedCount(), 1);
}

TEST_F(TcpClientTest, ConnectionClosedWhileWaitingGives257)
{
    auto client = opened();
    sim.addFault(Sim::Fault(Kind::Close));
    uint16_t v[2];
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbNotOpen);
    EXPECT_FALSE(client->IsOpen());
    EXPECT_TRUE(IsPortFailure(client->ReadRegisters(kUnit, 3, 0x100, 2, v)));
}

// Both frames go to the log whole, header included, and the reply before it is checked.
TEST_F(TcpClientTest, FramesAreLoggedWholeBeforeTheChecks)
{
    LogCapture log;
    auto client = opened();
    sim.addFault(Sim::Fault(Kind::WrongTransactionId));
    uint16_t v[2];
    ASSERT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbDamaged);
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("- Read holding registers (unit id: 4, start address: 0x0100, "
                                                       "quantity: 2)"),
                                        QStringLiteral("   -> 00 00 00 00 00 06 04 03 01 00 00 02"),
                                        QStringLiteral("   <- 00 01 00 00 00 07 04 03 04 12 34 56 78"),
                                        QStringLiteral("  Result: 0x0202")}));
}

TEST(TcpClientOpen, RefusedPortLeavesTheClientClosed)
{
    uint16_t port;
    {
        Sim gone;
        port = gone.port();
    }
    TModbusTcpClient client(kHost, port, 1000);
    EXPECT_FALSE(client.Open());
    EXPECT_FALSE(client.IsOpen());
    uint16_t v[1];
    EXPECT_EQ(client.ReadRegisters(1, 3, 0, 1, v), mbNotOpen);
}

// A reply that reaches the client in two pieces is read until the length its header announces.
TEST_F(TcpClientTest, SplitReplyIsAnswered)
{
    for (int first : {1, 6, 7, 9}) {
        SCOPED_TRACE(first);
        auto client = opened();
        sim.addFault(Sim::Fault(Kind::Split).count(first));
        uint16_t v[2] = {};
        int result = -1;
        std::thread asker([&] { result = client->ReadRegisters(kUnit, 3, 0x100, 2, v); });
        ASSERT_TRUE(testsupport::waitFor([&] { return sim.pendingReplies() == 1; }));
        sim.releaseHeld();
        asker.join();
        EXPECT_EQ(result, mbOk);
        EXPECT_EQ(v[0], 0x1234);
        EXPECT_EQ(v[1], 0x5678);
    }
    auto client = opened();
    sim.addFault(Sim::Fault(Kind::Trickle).delay(1));
    uint16_t v[2] = {};
    EXPECT_EQ(client->ReadRegisters(kUnit, 3, 0x100, 2, v), mbOk);
    EXPECT_EQ(v[1], 0x5678);
}

} // namespace
