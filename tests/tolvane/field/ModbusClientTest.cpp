/*
 * Checks the Modbus TCP client against a simulated gateway that listens on a loopback port and
 * logs every request it receives. Each test drives TModbusClient calls, then compares the logged
 * bytes and the client's result codes with fixed expectations. The fixture adds one unit and
 * connects before every test. Faults queued on the simulator spoil the replies to later requests,
 * and tests then reconnect to show that the following transaction still succeeds. Standalone tests
 * cover connect time-outs, writes to a reset connection, the reply gate and debug tracing in a
 * child process.
 */
#include "tolvane/field/Communic.h"

#include "platform/TcpClient.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/tolvane/field/GatewayFixtures.h"
#include "tests/peers/ModbusSlaveImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvane;

namespace {

using Sim = peers::ModbusGatewaySim;
using Kind = Sim::FaultKind;

// Loopback address shared by the simulator, the raw listeners and every client.
const QString kHost = QStringLiteral("127.0.0.1");
// 17 is 0x11, which is why traced frames further down begin with 11.
constexpr uint8_t kUnit = 17;

// Each int passes through char, so only its low byte is kept. This lets tests spell frames as
// plain byte lists, including 0xFF and character literals.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A listening socket on 127.0.0.1 that never accepts.
struct Listener {
    // Stays -1 until socket() returns, and is closed by the destructor.
    int fd = -1;
    uint16_t port = 0;

    // The address is value-initialised, so its port is 0 and the kernel chooses a free one;
    // getsockname then reads that port back.
    explicit Listener(int backlog = 0)
    {
        // SOCK_CLOEXEC keeps this descriptor out of child processes, such as the one the trace
        // test starts through QProcess.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // len is both an input and an output for getsockname, so it must start at the full size of
        // the address.
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd, backlog);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // getsockname reports the port in network byte order.
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// Fixture with one simulated gateway, one unit and a client that is already connected when each
// test body starts.
class ModbusClientTest : public ::testing::Test {
protected:
    // The unit is added before connecting so the first request finds it. An ASSERT failure here
    // ends the test before its body runs.
    void SetUp() override
    {
        sim.addUnit(kUnit);
        ASSERT_TRUE(client.Connect(kHost, sim.port()));
    }

    // The PDU of the last request the gateway received.
    QByteArray lastPdu() const { return sim.requests().constLast().raw.mid(7); }

    // Members are built in declaration order, so this guard exists before sim and client and is
    // destroyed after both.
    peers::ScopedGatewayReplyWait replyWait;
    Sim sim;
    // The initialiser reads sim.port(), so it depends on sim being declared above client.
    TModbusClient client{kHost, sim.port()};
};

// Every builder puts its exact frame on the wire: header with the counter, length and unit id, then the PDU.
TEST_F(ModbusClientTest, BuildersSendExactFrames)
{
    // A 4-byte configuration gives the configuration case a reply it can accept, so every case in
    // the table can return mbOk.
    sim.setConfiguration(kUnit, bytes({1, 2, 3, 4}));
    // For ten coils, function 15 sends a byte count of 2 followed by these two bytes unchanged.
    const uint8_t coils[] = {0xCD, 0x01};
    // Function 16 sends each word high byte first, so 0x000A goes out as 00 0A and 0xFFFF as FF
    // FF.
    const uint16_t words[] = {0x000A, 0x0102, 0xFFFF};
    uint8_t bits[2];
    uint16_t regs[3];
    uint8_t status;
    uint8_t config[16];
    int total;
    // Each row names the case for SCOPED_TRACE, makes one client call and gives the exact PDU
    // expected after the unit id.
    const struct {
        const char* name;
        std::function<int()> call;
        QByteArray pdu;
    } cases[] = {
        {"coils", [&] { return client.ReadBits(kUnit, 1, 0x0013, 10, bits); }, bytes({1, 0x00, 0x13, 0x00, 0x0A})},
        {"inputs", [&] { return client.ReadBits(kUnit, 2, 0x00C4, 1, bits); }, bytes({2, 0x00, 0xC4, 0x00, 0x01})},
        {"holding", [&] { return client.ReadRegisters(kUnit, 3, 0x006B, 3, regs); }, bytes({3, 0x00, 0x6B, 0, 3})},
        {"input regs", [&] { return client.ReadRegisters(kUnit, 4, 0x1008, 1, regs); }, bytes({4, 0x10, 0x08, 0, 1})},
        {"exception status", [&] { return client.ReadExceptionStatus(kUnit, status); }, bytes({7})},
        {"coil on", [&] { return client.WriteCoils(kUnit, 5, 0x00AC, 1, coils); }, bytes({5, 0x00, 0xAC, 0xFF, 0})},
        {"coils 15", [&] { return client.WriteCoils(kUnit, 15, 0x0013, 10, coils); },
         bytes({15, 0x00, 0x13, 0x00, 0x0A, 2, 0xCD, 0x01})},
        {"register 6", [&] { return client.WriteRegisters(kUnit, 6, 0x0001, 1, words + 1); },
         bytes({6, 0x00, 0x01, 0x01, 0x02})},
        {"registers 16", [&] { return client.WriteRegisters(kUnit, 16, 0x0001, 3, words); },
         bytes({16, 0x00, 0x01, 0x00, 0x03, 6, 0x00, 0x0A, 0x01, 0x02, 0xFF, 0xFF})},
        {"service enter", [&] { return client.ServiceSession(kUnit, false); }, bytes({100, 0})},
        {"service exit", [&] { return client.ServiceSession(kUnit, true); }, bytes({100, 1})},
        {"diagnostic enter", [&] { return client.DiagnosticSession(kUnit, false); }, bytes({104, 0})},
        {"access code", [&] { return client.SessionRequest(kUnit, 100, false, QStringLiteral("AB")); },
         bytes({100, 0, 'A', 'B'})},
        {"configuration", [&] { return client.ReadConfiguration(kUnit, config, sizeof config, total); },
         bytes({104, 41, 0, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is read before the call because it is the id the request about to be sent
        // must carry.
        const uint16_t id = client.TransactionCounter();
        EXPECT_EQ(c.call(), mbOk);
        // The MBAP header is the transaction id, a protocol id of zero and a length. The length
        // counts the unit id plus the PDU, so the 5-byte coils PDU gives 6, and byte 4 stays 0
        // while the PDU is under 255 bytes.
        QByteArray header(6, '\0');
        header[0] = char(id >> 8);
        header[1] = char(id);
        header[5] = char(c.pdu.size() + 1);
        // Hex strings are compared so that a mismatch prints the two frames side by side.
        EXPECT_EQ(sim.requests().constLast().raw.toHex(' '), (header + char(kUnit) + c.pdu).toHex(' '));
    }
}

TEST_F(ModbusClientTest, CoilOffAndUnknownWriteFunctions)
{
    // Off is encoded as 00 00, against FF 00 for on.
    const uint8_t off[] = {0};
    EXPECT_EQ(client.WriteCoils(kUnit, 5, 0x00AC, 1, off), mbOk);
    EXPECT_EQ(lastPdu(), bytes({5, 0x00, 0xAC, 0x00, 0x00}));

    // A function that is not a write of its kind sends nothing.
    const uint16_t words[] = {1};
    // Function 6 given to WriteCoils and function 5 given to WriteRegisters both return mbOk, yet
    // the request count does not move.
    const int before = sim.requestCount();
    EXPECT_EQ(client.WriteCoils(kUnit, 6, 0, 1, off), mbOk);
    EXPECT_EQ(client.WriteRegisters(kUnit, 5, 0, 1, words), mbOk);
    EXPECT_EQ(sim.requestCount(), before);
}

TEST_F(ModbusClientTest, ValuesReachAndComeFromTheImages)
{
    sim.setHoldingRegisters(kUnit, 100, {0x1234, 0xABCD});
    sim.setInputRegister(kUnit, 7, 0x0102);
    // Coils 200, 202, 208 and 209 are set. Reading ten coils from 200 packs bits 0 and 2 into 0x05
    // and bits 8 and 9 into 0x03 in the second byte.
    for (int a : {0, 2, 8, 9})
        sim.setCoil(kUnit, uint16_t(200 + a), true);
    // Discrete input 5 is bit 5 of the first byte, which is 0x20.
    sim.setDiscreteInput(kUnit, 5, true);
    sim.setExceptionStatus(kUnit, 0x5A);

    uint16_t regs[2] = {};
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 100, 2, regs), mbOk);
    EXPECT_EQ(regs[0], 0x1234);
    EXPECT_EQ(regs[1], 0xABCD);
    ASSERT_EQ(client.ReadRegisters(kUnit, 4, 7, 1, regs), mbOk);
    EXPECT_EQ(regs[0], 0x0102);
    uint8_t bits[2] = {};
    ASSERT_EQ(client.ReadBits(kUnit, 1, 200, 10, bits), mbOk);
    EXPECT_EQ(bits[0], 0x05);
    EXPECT_EQ(bits[1], 0x03);
    ASSERT_EQ(client.ReadBits(kUnit, 2, 0, 8, bits), mbOk);
    EXPECT_EQ(bits[0], 0x20);
    uint8_t status = 0;
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    EXPECT_EQ(status, 0x5A);

    // Function 16 writes 7, 8 and 9 to registers 300 to 302. Function 6 sends only words[0], so
    // register 310 gets 7.
    const uint16_t words[] = {7, 8, 9};
    ASSERT_EQ(client.WriteRegisters(kUnit, 16, 300, 3, words), mbOk);
    ASSERT_EQ(client.WriteRegisters(kUnit, 6, 310, 1, words), mbOk);
    EXPECT_EQ(sim.holdingRegister(kUnit, 302), 9);
    EXPECT_EQ(sim.holdingRegister(kUnit, 310), 7);
    // 0x05 sets bits 0 and 2, so coils 400 and 402 go on and 401 stays off. Function 5 with one
    // coil uses bit 0, so coil 410 goes on.
    const uint8_t on[] = {0x05};
    ASSERT_EQ(client.WriteCoils(kUnit, 15, 400, 3, on), mbOk);
    ASSERT_EQ(client.WriteCoils(kUnit, 5, 410, 1, on), mbOk);
    EXPECT_TRUE(sim.coil(kUnit, 400));
    EXPECT_FALSE(sim.coil(kUnit, 401));
    EXPECT_TRUE(sim.coil(kUnit, 402));
    EXPECT_TRUE(sim.coil(kUnit, 410));
}

// A device's own reaction to a write is in place before the next request is answered: an output state
// register that follows six written coils, and an exception status that follows a written mode.
TEST_F(ModbusClientTest, WriteReactionsChangeTheImagesBeforeTheNextReply)
{
    // After any coil write, holding register 100 is rebuilt from coils 0 to 5, with bit n taken
    // from coil n.
    sim.onWrite(kUnit, [](peers::ModbusSlaveImage& image, int function, int, int) {
        if (function != 5 && function != 15)
            return;
        uint16_t state = 0;
        for (uint16_t bit = 0; bit < 6; ++bit)
            state |= image.coils.value(bit) ? uint16_t(1u << bit) : 0;
        image.holding[100] = state;
    });
    // A function 6 write to register 200 copies the written value into the exception status, with
    // 0 becoming 4.
    sim.onWrite(kUnit, [](peers::ModbusSlaveImage& image, int function, int address, int) {
        if (function == 6 && address == 200)
            image.exceptionStatus = uint8_t(image.holding.value(200) == 0 ? 4 : image.holding.value(200));
    });
    const uint8_t on[] = {0x01};
    // Turning on only coil 2 makes register 100 read back as 1 << 2 = 0x04.
    ASSERT_EQ(client.WriteCoils(kUnit, 5, 2, 1, on), mbOk);
    uint16_t state = 0;
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 100, 1, &state), mbOk);
    EXPECT_EQ(state, 0x04);
    // 0x21 turns on coils 0 and 5 of the six written, and register 100 follows with 0x21.
    const uint8_t pattern[] = {0x21};
    ASSERT_EQ(client.WriteCoils(kUnit, 15, 0, 6, pattern), mbOk);
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 100, 1, &state), mbOk);
    EXPECT_EQ(state, 0x21);

    // Mode 2 gives status 2; writing 0 afterwards gives 4, the hook's value for 0.
    const uint16_t mode = 2;
    ASSERT_EQ(client.WriteRegisters(kUnit, 6, 200, 1, &mode), mbOk);
    uint8_t status = 0;
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    EXPECT_EQ(status, 2);
    const uint16_t reset = 0;
    ASSERT_EQ(client.WriteRegisters(kUnit, 6, 200, 1, &reset), mbOk);
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    EXPECT_EQ(status, 4);

    // A refused write changes nothing, so nothing reacts.
    sim.addFault(peers::ModbusGatewaySim::Fault(peers::ModbusGatewaySim::FaultKind::Exception).code(4));
    const uint8_t off[] = {0x00};
    EXPECT_NE(client.WriteCoils(kUnit, 15, 0, 6, off), mbOk);
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 100, 1, &state), mbOk);
    EXPECT_EQ(state, 0x21);
}

TEST_F(ModbusClientTest, TransactionIdsCountFromZeroWrapAndRestartOnReconnect)
{
    // These first two requests carry ids 0 and 1.
    uint8_t status;
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    // Run the counter up to the wrap without waiting for replies, nor for the gateway to take each request.
    sim.addFault(Sim::Fault(Kind::Silence).repeat(-1));
    platform::setTcpWriteGate({});
    // With a zero time-out, each read returns mbShortFrame at once and the connection is kept, as
    // ZeroResponseTimeoutTakesOnlyWhatHasArrived shows.
    client.SetResponseTimeout(0);
    // This sends ids 2 to 65535, which brings the total to 65536 requests.
    for (int i = 2; i < 65536; ++i)
        ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbShortFrame) << i;
    // Silence is cleared only after every request has reached the gateway; otherwise a request
    // still in flight could get an answer.
    ASSERT_TRUE(testsupport::waitFor([&] { return sim.requestCount() == 65536; }));
    sim.clearFaults();
    client.SetResponseTimeout(1500);
    // After the wrap these two requests carry ids 0 and 1 again, and with a normal time-out they
    // are answered.
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);

    const auto log = sim.requests();
    ASSERT_EQ(log.size(), 65538);
    // Log index 65535 should hold FF FF. For 65536, (i >> 8) & 0xFF and i & 0xFF are both 0, so id
    // 0 is expected; 65537 gives 00 01.
    for (int i : {0, 1, 2, 65535, 65536, 65537})
        EXPECT_EQ(log[i].raw.left(2), bytes({(i >> 8) & 0xFF, i & 0xFF})) << i;

    // The counter stood at 2, but a new connection starts again from 0.
    client.Disconnect();
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    EXPECT_EQ(sim.requests().constLast().raw.left(2), bytes({0, 0}));
}

// Each fault the gateway can inject, against the request it spoils, and the result the caller gets.
TEST_F(ModbusClientTest, ReplyTable)
{
    // 300 ms keeps the no-reply case short.
    client.SetResponseTimeout(300);
    uint16_t regs[2];
    uint8_t bits[2];
    uint8_t status;
    const uint16_t words[3] = {1, 2, 3};
    const uint8_t on[] = {1};
    // A correct reply to this read is a 6-byte PDU, 3 4 followed by four data bytes, making a
    // 13-byte frame with the 7-byte header.
    const auto read2 = [&] { return client.ReadRegisters(kUnit, 3, 0, 2, regs); };
    const auto fault = [](Kind kind, int count = 1) { return Sim::Fault(kind).count(count); };
    const auto replace = [](const QByteArray& pdu) { return Sim::Fault(Kind::ReplacePdu).reply(pdu); };
    const auto exception = [](int code) { return Sim::Fault(Kind::Exception).code(uint8_t(code)); };
    // Each row pairs one injected fault with the call it spoils and the result expected. 770 is
    // 0x0302 and 784 is 0x0310, the exception code in the low byte. Truncating 7 bytes of the 13
    // leaves less than a header, so the result is a short frame, while truncating 1 leaves an
    // incomplete one. The wrong quantity echo is expected to pass because only the wrong address
    // echo is answered with mbContent.
    const struct {
        const char* name;
        Sim::Fault fault;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"no reply", fault(Kind::Silence), read2, mbTimeout},
        {"6 bytes", fault(Kind::Truncate, 7), read2, mbShortFrame},
        {"stale transaction id", fault(Kind::WrongTransactionId), read2, mbTransactionId},
        {"protocol id 1", fault(Kind::WrongProtocolId), read2, mbProtocolId},
        {"one byte missing", fault(Kind::Truncate, 1), read2, mbIncompleteFrame},
        {"one byte more", fault(Kind::Extend, 1), read2, mbReplyTooLong},
        {"5 data bytes", replace(bytes({3, 4, 1, 2, 3, 4, 5})), read2, mbReplyTooLong},
        {"exception 2", exception(2), read2, 770},
        {"exception 16 on session", exception(16), [&] { return client.ServiceSession(kUnit, false); }, 784},
        {"exception without code", replace(bytes({0x83})), read2, mbFunction},
        {"other function", replace(bytes({4, 4, 0, 0, 0, 0})), read2, mbFunction},
        {"no function code", replace({}), read2, mbLength},
        {"3 data bytes", replace(bytes({3, 4, 0, 0, 0})), read2, mbLength},
        {"byte count 3", replace(bytes({3, 3, 0, 0, 0, 0})), read2, mbContent},
        {"bits byte count", replace(bytes({1, 1, 0xFF, 0})), [&] { return client.ReadBits(kUnit, 1, 0, 10, bits); },
         mbContent},
        {"status too short", replace(bytes({7})), [&] { return client.ReadExceptionStatus(kUnit, status); },
         mbLength},
        {"coil echo", replace(bytes({5, 0, 1, 0xFF, 0})), [&] { return client.WriteCoils(kUnit, 5, 0, 1, on); },
         mbContent},
        {"register address echo", replace(bytes({16, 0, 1, 0, 3})),
         [&] { return client.WriteRegisters(kUnit, 16, 0, 3, words); }, mbContent},
        {"register quantity echo", replace(bytes({16, 0, 0, 0, 9})),
         [&] { return client.WriteRegisters(kUnit, 16, 0, 3, words); }, mbOk},
        {"session flag", replace(bytes({100, 1})), [&] { return client.ServiceSession(kUnit, false); }, mbContent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault(c.fault);
        EXPECT_EQ(c.call(), c.expected);
        // A bad frame leaves the stream out of step: the connection goes, and the poll loop makes a new one.
        const bool frameError = (c.expected & 0xFF00) == 0x200;
        EXPECT_EQ(client.IsConnected(), !frameError);
        // Connect on a live connection keeps it, so this line works whether or not the case
        // dropped it.
        ASSERT_TRUE(client.Connect(kHost, sim.port()));
        // A spoilt reply never spoils the next transaction.
        EXPECT_EQ(read2(), mbOk);
    }
}

TEST_F(ModbusClientTest, ReplyLengthIsSetOnlyForAcceptedFrames)
{
    // A read of one holding register, whose reply PDU is 3 2 hi lo, four bytes, matching the
    // length checked below.
    const uint8_t request[] = {3, 0, 0, 0, 1};
    uint8_t reply[8] = {};
    // -1 is a sentinel that shows the id-rejected reply left length untouched.
    int length = -1;
    sim.addFault(Sim::Fault(Kind::WrongTransactionId));
    EXPECT_EQ(client.Transaction(kUnit, request, 5, reply, 8, length), mbTransactionId);
    EXPECT_EQ(length, -1);
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    // A ReplacePdu with no reply set sends an empty PDU: length is set to 0 and the result is
    // mbLength.
    sim.addFault(Sim::Fault(Kind::ReplacePdu));
    EXPECT_EQ(client.Transaction(kUnit, request, 5, reply, 8, length), mbLength);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client.Transaction(kUnit, request, 5, reply, 8, length), mbOk);
    EXPECT_EQ(length, 4);
    // The capacity bounds what is copied.
    EXPECT_EQ(client.Transaction(kUnit, request, 5, reply, 3, length), mbReplyTooLong);
}

TEST_F(ModbusClientTest, ZeroResponseTimeoutTakesOnlyWhatHasArrived)
{
    client.SetResponseTimeout(0);
    sim.addFault(Sim::Fault(Kind::Silence));
    uint8_t status;
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbShortFrame);
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(ModbusClientTest, NotConnected)
{
    uint8_t status;
    // A client that has never connected refuses to send anything.
    TModbusClient fresh(kHost, sim.port());
    EXPECT_FALSE(fresh.IsConnected());
    EXPECT_EQ(fresh.ReadExceptionStatus(kUnit, status), mbNotConnected);

    // The gateway closed the connection between two requests.
    sim.dropConnections();
    // Closing the connection on the gateway's side is noticed on the next request, with no
    // reconnect made.
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbNotConnected);
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
}

TEST_F(ModbusClientTest, ConnectionLostWhileWaitingIsDroppedAndReconnects)
{
    uint8_t status;
    // The gateway closes while the client waits, giving mbTransportError. Requests then return
    // mbNotConnected until Connect, and an accepted count of 2 shows exactly one reconnect.
    sim.addFault(Sim::Fault(Kind::Close));
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbTransportError);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbNotConnected);
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    EXPECT_EQ(sim.acceptedCount(), 2);
}

TEST_F(ModbusClientTest, ConnectWhileConnectedKeepsTheConnection)
{
    uint8_t status;
    ASSERT_EQ(client.ReadExceptionStatus(kUnit, status), mbOk);
    // The counter still at 1 and one accept show that no new connection was made.
    EXPECT_TRUE(client.Connect(kHost, sim.port()));
    EXPECT_EQ(client.TransactionCounter(), 1);
    EXPECT_EQ(sim.acceptedCount(), 1);
}

TEST_F(ModbusClientTest, LateReplyIsDroppedBeforeTheNextRequest)
{
    // The held reply carries 0x0BAD and is released only after the 200 ms time-out. The next read
    // must skip it by its id and return the fresh 0x600D.
    client.SetResponseTimeout(200);
    sim.setHoldingRegister(kUnit, 0, 0x0BAD);
    sim.addFault(Sim::Fault(Kind::Late));
    uint16_t reg = 0;
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &reg), mbTimeout);
    sim.releaseHeld();

    sim.setHoldingRegister(kUnit, 0, 0x600D);
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &reg), mbOk);
    EXPECT_EQ(reg, 0x600D);
}

// A reply that comes after its request timed out never answers the next request, nor makes it fail: it is skipped
// by its transaction id and the connection kept. A reply cut short drops the connection, and the next request on a
// new one gets its own value. What is still held goes out just ahead of the next answer.
TEST_F(ModbusClientTest, LateOrCutReplyNeverAnswersTheNextRequest)
{
    client.SetResponseTimeout(200);
    sim.setHoldingRegisters(kUnit, 0, {0x0BAD, 0x600D});
    // Waiting for the fixture's connection makes each case's accepted baseline exact.
    ASSERT_TRUE(testsupport::waitFor([&] { return sim.acceptedCount() == 1; }));
    // These are the PDU prefixes of reads at address 0 and address 1, used so each fault applies
    // only to its own request.
    const QByteArray readA = bytes({3, 0, 0});
    const QByteArray readB = bytes({3, 0, 1});
    // Each write first waits for the reply the gateway sends at once. Once a read of address 1 has
    // passed that wait, every held reply is released.
    platform::setTcpWriteGate([&](quint16 port, const QByteArray& frame) {
        Sim::waitForReplyOn(port, frame);
        if (frame.mid(7).startsWith(readB))
            sim.releaseHeld();
    });
    const struct {
        const char* name;
        Sim::Fault fault;
        int result;
    } cases[] = {
        {"late", Sim::Fault(Kind::Late), mbTimeout},
        {"late, and another after it", Sim::Fault(Kind::Late).repeat(2), mbTimeout},
        {"split in its header", Sim::Fault(Kind::Split).count(3), mbShortFrame},
        {"split in its data", Sim::Fault(Kind::Split).count(9), mbIncompleteFrame},
        {"cut for good", Sim::Fault(Kind::Truncate).count(1), mbIncompleteFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int accepted = sim.acceptedCount();
        Sim::Fault spoilt = c.fault;
        // The table is const, so the prefix is set on a copy.
        sim.addFault(spoilt.prefix(readA));
        sim.addFault(Sim::Fault(Kind::Late).prefix(readB));
        uint16_t reg = 0;
        // times is the fault's repeat count; each read of address 0 meets one use of the fault.
        for (int i = 0; i < c.fault.times; ++i)
            EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &reg), c.result);
        const bool dropped = !client.IsConnected();
        // Only a time-out keeps the connection; every cut or split reply is expected to drop it.
        EXPECT_EQ(dropped, c.result != mbTimeout);
        ASSERT_TRUE(client.Connect(kHost, sim.port()));
        EXPECT_EQ(client.ReadRegisters(kUnit, 3, 1, 1, &reg), mbOk);
        EXPECT_EQ(reg, 0x600D);
        EXPECT_TRUE(client.IsConnected());
        // Exactly one new accept when the case dropped the connection, none otherwise.
        EXPECT_EQ(sim.acceptedCount() - accepted, dropped ? 1 : 0);
    }
}

// 124 registers make a PDU of 254 bytes, past what a server takes: refused before sending, the connection kept.
TEST_F(ModbusClientTest, RequestOver253BytesIsRefusedAndTheConnectionKept)
{
    // 124 words make a PDU of 1 + 2 + 2 + 1 + 248 = 254 bytes; 123 words give 252, which is sent.
    std::vector<uint16_t> words(124, 0x0101);
    EXPECT_EQ(client.WriteRegisters(kUnit, 16, 0, 124, words.data()), mbTransportError);
    EXPECT_TRUE(client.IsConnected());
    // A counter still at 0 shows the refused request used no transaction id.
    EXPECT_EQ(client.TransactionCounter(), 0);
    EXPECT_EQ(client.WriteRegisters(kUnit, 16, 0, 123, words.data()), mbOk);
    EXPECT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(sim.acceptedCount(), 1);
}

// TCP may deliver a reply in pieces: each is answered within the response time-out, and the next one is correct.
TEST_F(ModbusClientTest, ReplyInPiecesIsAnswered)
{
    const struct {
        const char* name;
        Sim::Fault fault;
    } cases[] = {
        {"header, then the body", Sim::Fault(Kind::Split).count(7).delay(20)},
        {"split inside the body", Sim::Fault(Kind::Split).count(9).delay(20)},
        {"one byte every 5 ms", Sim::Fault(Kind::Trickle).delay(5)},
    };
    uint16_t value = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setHoldingRegisters(kUnit, 0, {value, uint16_t(value + 1)});
        sim.addFault(c.fault);
        uint16_t regs[2] = {};
        ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0, 2, regs), mbOk);
        EXPECT_EQ(regs[0], value);
        EXPECT_EQ(regs[1], value + 1);
        ++value;
        sim.setHoldingRegisters(kUnit, 0, {value, uint16_t(value + 1)});
        ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0, 2, regs), mbOk);
        EXPECT_EQ(regs[0], value);
        ++value;
    }
    // A single accept shows no piece case dropped the connection.
    EXPECT_EQ(sim.acceptedCount(), 1);
}

// A reply whose tail never comes is incomplete when the response time-out ends; its tail, released afterwards,
// never reaches the next transaction.
TEST_F(ModbusClientTest, ReplyCutForGoodIsIncompleteAfterTheTimeout)
{
    client.SetResponseTimeout(200);
    // With no delay set, the tail after byte 9 stays held until releaseHeld.
    sim.addFault(Sim::Fault(Kind::Split).count(9));
    uint16_t regs[2] = {};
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 2, regs), mbIncompleteFrame);
    sim.releaseHeld();
    // The incomplete frame dropped the connection, so a new one is made before the next read.
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    sim.setHoldingRegister(kUnit, 0, 0x600D);
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 0, 2, regs), mbOk);
    EXPECT_EQ(regs[0], 0x600D);
}

TEST(ModbusClientConnect, ClosedPortFailsFast)
{
    // Bound but not listening, for the whole test: no other socket can take the port meanwhile.
    const gatewaytest::ClosedPort closed;
    const uint16_t port = closed.port;
    TModbusClient client(kHost, port);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.Connect(kHost, port));
    // A refused port fails within a second instead of waiting out the connect time-out.
    EXPECT_LT(t.elapsed(), 1000);
    uint8_t status;
    EXPECT_EQ(client.ReadExceptionStatus(kUnit, status), mbNotConnected);
}

// A listener whose backlog is full drops further SYNs, so a connect there hangs until its time-out.
TEST(ModbusClientConnect, BlackHoleEndsAtTheConnectTimeout)
{
    const gatewaytest::FullListener full;
    ASSERT_TRUE(full.full);

    TModbusClient client(kHost, full.port);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.Connect(kHost, full.port));
    // At least 2900 ms shows the connect waited for its time-out rather than failing at once;
    // under 10 s shows it still ended.
    EXPECT_GE(t.elapsed(), 2900);
    EXPECT_LT(t.elapsed(), 10000);
}

TEST(ModbusClientConnect, WritingToAResetConnectionRaisesNoSignal)
{
    // A backlog of 4 lets the connect complete without accept being called.
    Listener listener(4);
    platform::TcpClient tcp;
    ASSERT_TRUE(tcp.connectTo(kHost, listener.port, 3000));
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    // SO_LINGER on with a zero time makes close reset the connection instead of closing it in
    // order.
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);
    // SIGPIPE keeps its default action here, which would end the test binary.
    const char frame[12] = {};
    bool failed = false;
    // Early writes can still succeed into the send buffer before the reset is seen, so up to 1000
    // writes are tried. Each yield gives the reset time to arrive.
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !tcp.write(frame, sizeof frame, 1000);
        QThread::yieldCurrentThread();
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(tcp.isConnected());
}

// Through the gate a client finds what the gateway answered at once already arrived, and nothing of a reply a
// fault delays; a write to a port no simulated gateway listens on passes at once.
TEST(ModbusClientConnect, GateWaitsForTheAnswerThatGoesOutAtOnce)
{
    // Without the fixture, this test installs its own guard.
    const peers::ScopedGatewayReplyWait replyWait;
    Sim sim;
    sim.addUnit(kUnit);
    sim.setHoldingRegister(kUnit, 0, 0x1234);
    platform::TcpClient tcp;
    ASSERT_TRUE(tcp.connectTo(kHost, sim.port(), 3000));
    // Transaction id 7, protocol 0, length 6, the unit, then function 3 reading one register at 0.
    // The reply is 7 header bytes plus 3 2 hi lo, 11 bytes in all.
    const QByteArray read = bytes({0, 7, 0, 0, 0, 6, kUnit, 3, 0, 0, 0, 1});
    ASSERT_TRUE(tcp.write(read.constData(), read.size(), 1000));
    // Eleven bytes available right after the write show the write waited for the immediate answer.
    EXPECT_EQ(tcp.bytesAvailable(), 11);
    // The first answer is discarded so the next check starts from an empty input.
    ASSERT_TRUE(tcp.discardInput());

    sim.addFault(Sim::Fault(Kind::Late));
    ASSERT_TRUE(tcp.write(read.constData(), read.size(), 1000));
    // The write returned with nothing received even though the gateway logged the request, so the
    // gate did not wait for a delayed reply.
    EXPECT_EQ(tcp.bytesAvailable(), 0);
    EXPECT_EQ(sim.requestCount(), 2);
    sim.releaseHeld();
    EXPECT_TRUE(testsupport::waitFor([&] { return tcp.bytesAvailable() == 11; }));

    platform::TcpClient other;
    // This listener is no simulated gateway, so the gate has no answer to wait for.
    Listener listener(4);
    ASSERT_TRUE(other.connectTo(kHost, listener.port, 3000));
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(other.write(read.constData(), read.size(), 1000));
    EXPECT_LT(t.elapsed(), 5000) << "not the gate's whole time-out";
}

TEST(ModbusTrace, ChildTraces)
{
    // This body runs only inside the child that RequestsAndAcceptedRepliesAreTraced starts.
    if (qEnvironmentVariableIsEmpty("MODBUS_TRACE_CHILD"))
        GTEST_SKIP() << "run by ModbusTrace.RequestsAndAcceptedRepliesAreTraced";
    Sim sim;
    sim.setHoldingRegister(kUnit, 0, 42);
    TModbusClient client(kHost, sim.port());
    ASSERT_TRUE(client.Connect(kHost, sim.port()));
    uint16_t reg;
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &reg), mbOk);
    // The second reply is rejected by its id; the parent expects it missing from the trace.
    sim.addFault(Sim::Fault(Kind::WrongTransactionId));
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 0, 1, &reg), mbTransactionId);
}

TEST(ModbusTrace, RequestsAndAcceptedRepliesAreTraced)
{
    // The test binary runs itself with only ChildTraces selected and DEBUGPRINT set. Its standard
    // error is then compared line by line.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MODBUS_TRACE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ModbusTrace.ChildTraces")});
    ASSERT_TRUE(child.waitForFinished(30000));
    // The child's standard output is printed when it fails, which shows the gtest report.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // The rejected reply (stale transaction id) is not traced.
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardError()),
              QStringLiteral("Tolvane:   -> 11 03 00 00 00 01\n"
                             "Tolvane:   <- 11 03 02 00 2A\n"
                             "Tolvane:   -> 11 03 00 00 00 01\n"));
}

TEST_F(ModbusClientTest, PagedConfigurationReadConcatenatesPages)
{
    QByteArray data;
    // i * 7 truncated to a byte gives each position a varying value, so misplaced pages would show
    // in the comparison.
    for (int i = 0; i < 600; ++i)
        data.append(char(i * 7));
    sim.setConfiguration(kUnit, data);
    uint8_t buffer[8192];
    int total = -1;
    ASSERT_EQ(client.ReadConfiguration(kUnit, buffer, sizeof buffer, total), mbOk);
    ASSERT_EQ(total, 600);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), total), data);
    const auto log = sim.requests();
    // 600 bytes take three requests, for pages 1 to 3. The failure test shows 240 bytes are taken
    // before page 2.
    ASSERT_EQ(log.size(), 3);
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(log[page - 1].raw.mid(7), bytes({104, 41, 0, page}));
}

// A bad second page ends the read; the total counts only the pages taken before it.
TEST_F(ModbusClientTest, PagedConfigurationReadFailures)
{
    // 600 bytes put 240 in page 1, so every case stops with a total of 240.
    sim.setConfiguration(kUnit, QByteArray(600, 'x'));
    // The fault is prefixed with this page 2 request, so page 1 is answered normally.
    const QByteArray page2 = bytes({104, 41, 0, 2});
    const struct {
        const char* name;
        QByteArray pdu;
        int capacity;
        int expected;
        int total;
    } cases[] = {
        {"status 0", bytes({104, 41, 0, 2, 3, 0}), 8192, mbPageStatus, 240},
        {"other sub-function", bytes({104, 42, 1, 2, 3, 0}), 8192, mbContent, 240},
        {"too short", bytes({104, 41}), 8192, mbContent, 240},
        {"other page", bytes({104, 41, 1, 3, 3, 0}), 8192, mbPageNumber, 240},
        {"no word count", bytes({104, 41, 1, 2, 3}), 8192, mbPageFormat, 240},
        {"word count too high", bytes({104, 41, 1, 2, 3, 2, 0, 0}), 8192, mbPageFormat, 240},
        {"past the capacity", {}, 300, mbCapacity, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // {} builds a null QByteArray, which here means no fault is added.
        if (!c.pdu.isNull())
            sim.addFault(Sim::Fault(Kind::ReplacePdu).prefix(page2).reply(c.pdu));
        // One spare byte keeps buffer[c.capacity] in bounds when the capacity is 8192. The 0xEE
        // fill shows any write past the capacity or past the reported total.
        uint8_t buffer[8192 + 1];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        int total = -1;
        EXPECT_EQ(client.ReadConfiguration(kUnit, buffer, c.capacity, total), c.expected);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(buffer[c.capacity], 0xEE);
        EXPECT_EQ(buffer[c.total], 0xEE);
    }
}

} // namespace
