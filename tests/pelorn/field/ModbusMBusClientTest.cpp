/*
 * Tests the M-Bus client: the figures it derives from the baud rate, the exact bytes of each
 * telegram, its timing, and its results when a simulated meter line answers wrongly, twice or not
 * at all. The MBusClientTest fixture builds one MeterLineSim holding one meter (primary 5,
 * identification 12345678) and a LogCapture, and opens clients on the simulator's device. Tests
 * add meters and one-shot faults to the sim, then inspect the requests it recorded or the
 * communication log. Sessions mix M-Bus and Modbus on one line: OpenDevice addresses the meter and
 * switches it to Modbus, CloseDevice switches it back, and the client's timeouts change with the
 * protocol.
 */
#include "pelorn/field/ModbusMBusClient.h"
#include "platform/SerialPort.h"

#include "tests/pelorn/field/LogCapture.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace {

using namespace pelorn;
using Sim = peers::MeterLineSim;
using Telegram = Sim::MBusTelegram;
using FaultKind = Sim::MBusFaultKind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kPrimary = 5;
constexpr uint32_t kId = 0x12345678;
constexpr uint32_t kRate = 38400;   // the windows stay short where the rate is not the point

// Each value is cut to its low byte, so a byte list may hold computed sums wider than 8 bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// The defaults match the fixture's meter. Holding registers 0x1000 and 0x1001 are what the Modbus
// reads in the session tests return.
peers::Meter MBusMeter(uint8_t primary = kPrimary, uint32_t id = kId, uint32_t baud = kRate)
{
    peers::Meter m;
    m.mbus.on = true;
    m.mbus.primaryAddress = primary;
    m.mbus.identification = id;
    m.mbus.manufacturer = "HVN";
    m.mbus.energyWh = 123456;
    m.baudRate = baud;
    m.image.holding[0x1000] = 0x0123;
    m.image.holding[0x1001] = 0x4567;
    return m;
}

// Whole milliseconds, truncated, so the EXPECT_GE checks compare against a lower bound.
int64_t ElapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// Pins the client's timing figures at four rates. A request for 400 bytes gets the same window as
// Unlimited, so the read window stops growing past some length. M-Bus timeouts carry no read
// constant and a 50 ms write constant, while Modbus timeouts keep a 1000 ms read constant except
// at 300 baud.
TEST(MBusFigures, WindowsAndTimeoutsFollowTheBaudRate)
{
    const struct {
        uint32_t baud;
        uint32_t firstByte, threeBytes, unlimited, modbusRead, writePerByte;
    } cases[] = {
        {300, 1425, 137, 11962, 3666, 45},
        {2400, 221, 17, 1495, 1000, 5},
        {9600, 92, 4, 373, 1000, 1},
        {38400, 60, 1, 93, 1000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(TModbusMBusClient::FirstByteWindow(c.baud), c.firstByte);
        EXPECT_EQ(TModbusMBusClient::ReadWindow(c.baud, 3), c.threeBytes);
        EXPECT_EQ(TModbusMBusClient::ReadWindow(c.baud, TModbusMBusClient::Unlimited), c.unlimited);
        EXPECT_EQ(TModbusMBusClient::ReadWindow(c.baud, 400), c.unlimited);
        const auto mbus = TModbusMBusClient::MBusTimeoutsFor(c.baud);
        EXPECT_EQ(mbus.readConstant, 0u);
        EXPECT_EQ(mbus.writeMultiplier, c.writePerByte);
        EXPECT_EQ(mbus.writeConstant, 50u);
        const auto modbus = TModbusMBusClient::ModbusTimeoutsFor(c.baud);
        EXPECT_EQ(modbus.readConstant, c.modbusRead);
        EXPECT_EQ(modbus.writeMultiplier, 1u);
    }
}

// The CI is 0xB8 plus the index of the lowest set bit of baud / 300. For example, 900 / 300 = 3
// gives bit 0 and so 0xB8, and 76800 / 300 = 256 gives bit 8 and so 0xC0. A rate under 300 divides
// to 0 and also yields 0xC0.
TEST(MBusFigures, BaudRateCiIsTheLowestSetBitOfTheRateIn300s)
{
    const struct {
        uint32_t baud;
        uint8_t ci;
    } cases[] = {{300, 0xB8}, {600, 0xB9}, {1200, 0xBA}, {2400, 0xBB}, {4800, 0xBC},
                 {9600, 0xBD}, {19200, 0xBE}, {38400, 0xBF}, {76800, 0xC0}, {100, 0xC0}, {900, 0xB8}};
    for (const auto& c : cases)
        EXPECT_EQ(TModbusMBusClient::BaudRateCi(c.baud), c.ci) << c.baud;
}

// The sum is taken modulo 256: these 11 bytes add up to 0x6B2, which leaves 0xB2. An empty range
// sums to 0.
TEST(MBusFigures, ChecksumIsTheByteSum)
{
    const uint8_t bytes[] = {0x53, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(MBusChecksum(bytes, 11), 0xB2);
    EXPECT_EQ(MBusChecksum(bytes, 0), 0);
}

// With no rate given in the parameters, the client reports 9600.
TEST(MBusFactory, ProtocolTwoMakesTheMBusClient)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::MBus;
    p.ComPort = QStringLiteral("/dev/null-port");
    p.SecondaryAddressing = true;
    const auto client = TModbusClient::Create(p);
    const auto* mbus = dynamic_cast<const TModbusMBusClient*>(client.get());
    ASSERT_NE(mbus, nullptr);
    EXPECT_TRUE(mbus->SecondaryAddressing());
    EXPECT_EQ(mbus->BaudRate(), 9600u);
}

class MBusClientTest : public ::testing::Test {
protected:
    // A zero first-open pause keeps every opened() call fast. The sim is given the same switch
    // code the client sends, so the meter acknowledges switches.
    void SetUp() override
    {
        SetMBusFirstOpenPause(milliseconds(0));
        sim.setProtocolSwitchCode(MBusProtocolSwitchCode);
        sim.addMeter(MBusMeter());
    }
    // Puts back a 2000 ms pause so that later tests see it.
    void TearDown() override { SetMBusFirstOpenPause(milliseconds(2000)); }

    // Uses EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; a
    // failed open still returns the client.
    std::unique_ptr<TModbusMBusClient> opened(bool secondary = false, uint32_t baud = kRate)
    {
        auto c = std::make_unique<TModbusMBusClient>(sim.devicePath(), baud, 2, secondary);
        EXPECT_TRUE(c->Open());
        return c;
    }

    // Only the M-Bus telegrams the line recorded, leaving out Modbus frames.
    QList<peers::ModbusRtuLine::Request> mbusRequests()
    {
        QList<peers::ModbusRtuLine::Request> out;
        for (const auto& r : sim.line().requests())
            if (r.mbus)
                out.append(r);
        return out;
    }

    // Empty when nothing has reached the line.
    QByteArray lastRaw()
    {
        const auto all = sim.line().requests();
        return all.isEmpty() ? QByteArray() : all.constLast().raw;
    }

    // Members are built in declaration order and destroyed in reverse, so the log is redirected
    // before the simulator starts and is restored only after the simulator is gone.
    LogCapture log;
    Sim sim;
    ScopedSerialReplyWait replyWait;
};

// Every telegram against frames worked out by hand from the link layer's rules.
TEST_F(MBusClientTest, FramesOnTheWire)
{
    auto client = opened();
    // The switch code goes out low byte first in the M-Bus frame and high byte first in the Modbus
    // frame. The checksum term 0x1FD is 0x53 + 0x05 + 0x51 + 0xFF + 0x55, the fixed bytes of the
    // switch frame.
    const uint8_t lo = uint8_t(MBusProtocolSwitchCode), hi = uint8_t(MBusProtocolSwitchCode >> 8);
    uint32_t id = 0;
    char man[4] = {};
    // Each checksum is worked by hand. Initialise 5 gives 0x40 + 0x05 = 0x45; at 0xFD the sum is
    // 0x13D, which leaves 0x3D. Set baud rate 2400 at 5 gives 0x53 + 0x05 + 0xBB = 0x113, which
    // leaves 0x13.
    const struct {
        const char* name;
        std::function<int()> run;
        QByteArray frame;
    } cases[] = {
        {"initialize 5", [&] { return client->InitializeSlave(5); }, Bytes({0x10, 0x40, 0x05, 0x45, 0x16})},
        {"initialize 0xFD", [&] { return client->InitializeSlave(0xFD); }, Bytes({0x10, 0x40, 0xFD, 0x3D, 0x16})},
        {"select 12345678", [&] { return client->SelectSlave(0x12345678); },
         Bytes({0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xB2,
                0x16})},
        {"select with wildcards", [&] { return client->SelectSlave(0x1234FFFF); },
         Bytes({0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xE2,
                0x16})},
        {"read identification 5", [&] { return client->ReadIdentification(5, id, man); },
         Bytes({0x10, 0x5B, 0x05, 0x60, 0x16})},
        {"set baud rate 2400", [&] { return client->SetSlaveBaudRate(5, 2400); },
         Bytes({0x68, 0x03, 0x03, 0x68, 0x53, 0x05, 0xBB, 0x13, 0x16})},
        {"set baud rate 9600", [&] { return client->SetSlaveBaudRate(9, 9600); },
         Bytes({0x68, 0x03, 0x03, 0x68, 0x53, 0x09, 0xBD, 0x19, 0x16})},
        {"switch 5 to Modbus", [&] { return client->SwitchToModbus(5); },
         Bytes({0x68, 0x07, 0x07, 0x68, 0x53, 0x05, 0x51, 0xFF, 0x55, lo, hi, (0x1FD + lo + hi) & 0xFF, 0x16})},
        // Unit 5, function 16, register 0xFFFF, one register, 2 bytes, the code high byte first, CRC.
        {"switch 5 back to M-Bus", [&] { return client->SwitchToMBus(5); },
         peers::ModbusRtuLine::frame(5, Bytes({0x10, 0xFF, 0xFF, 0x00, 0x01, 0x02, hi, lo}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting requests before the call and waiting for one more ties each frame to its own
        // case, whatever result the call returns.
        const int before = sim.line().requestCount();
        c.run();
        ASSERT_TRUE(sim.line().waitForRequests(before + 1));
        EXPECT_EQ(Hex(lastRaw()), Hex(c.frame));
    }
}

TEST_F(MBusClientTest, TooLongAFrameIsNotSent)
{
    auto client = opened();
    // 253 bytes of data plus C, A and CI make 256, which the one-byte length field cannot hold.
    // The raw 260-byte frame given to Transact is refused as well, and neither frame reaches the
    // line.
    std::vector<uint8_t> data(253, 0);
    uint8_t out[1];
    int length = 0;
    EXPECT_EQ(client->SendLongFrame(0x53, 5, 0x51, data.data(), 253, out, 1, length, false), mbRequestTooLong);
    std::vector<uint8_t> frame(260, 0x10);
    EXPECT_EQ(client->Transact(frame.data(), 260, out, 1, length, false), mbRequestTooLong);
    EXPECT_EQ(sim.line().requestCount(), 0);
}

// The single character may come at once: the window is still waited out, as another meter may still answer.
TEST_F(MBusClientTest, InitializeAndSelectWaitOutTheFirstByteWindow)
{
    // The client runs at 9600, where only the meter at 7 hears it, and that meter answers at once.
    // The elapsed time must still reach the whole first-byte window, 92 ms at this rate by the
    // table above.
    auto client = opened(false, 9600);
    sim.addMeter(MBusMeter(7, 0x11111111, 9600));
    const uint32_t window = TModbusMBusClient::FirstByteWindow(9600);
    auto start = Clock::now();
    EXPECT_EQ(client->InitializeSlave(7), mbOk);
    EXPECT_GE(ElapsedMs(start), window);
    start = Clock::now();
    EXPECT_EQ(client->SelectSlave(0x11111111), mbOk);
    EXPECT_GE(ElapsedMs(start), window);
}

// Two meters answering one telegram, whether their characters come one after the other or garble each other.
TEST_F(MBusClientTest, TwoAnsweringMetersAreAConflict)
{
    // This meter has the same primary address as the fixture's meter and an identification sharing
    // its first four digits. So initialise 5 and the wildcard selection 1234FFFF reach both
    // meters.
    sim.addMeter(MBusMeter(kPrimary, 0x12349999));
    auto client = opened();
    for (auto collision : {Sim::Collision::BackToBack, Sim::Collision::Garbled}) {
        SCOPED_TRACE(int(collision));
        sim.setCollision(collision);
        // Both kinds of collision give the same results: initialise ends damaged and the selection
        // ends with a length error.
        EXPECT_EQ(client->InitializeSlave(kPrimary), mbDamaged);
        EXPECT_EQ(client->SelectSlave(0x1234FFFF), mbLength);
        uint32_t id = 0;
        char man[4] = {};
        // The wildcard left both meters selected at 0xFD. Either error result is accepted, but id
        // must stay untouched.
        const int read = client->ReadIdentification(0xFD, id, man);
        EXPECT_TRUE(read == mbDamaged || read == mbFrame) << read;
        EXPECT_EQ(id, 0u);
        // A selection that only one of them matches deselects the other.
        EXPECT_EQ(client->SelectSlave(0x12349999), mbOk);
        EXPECT_EQ(client->ReadIdentification(0xFD, id, man), mbOk);
        EXPECT_EQ(id, 0x12349999u);
    }
}

// The line itself: what meters answering one telegram together put on it. By default they collide as on a real
// bus, within one reply time, into one frame that is no valid frame; on request their replies follow each other.
TEST(MeterLineCollision, MetersAnsweringTogetherCollideWithinOneReplyTime)
{
    const struct {
        const char* name;
        std::optional<Sim::Collision> collision;   // nullopt: the line's default
        bool garbled;
    } cases[] = {
        {"default", std::nullopt, true},
        {"garbled", Sim::Collision::Garbled, true},
        {"back to back", Sim::Collision::BackToBack, false},
    };
    const QByteArray wildcard = Bytes({0x7F, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});   // 1234567F
    const QByteArray first = Bytes({0x71, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});      // 12345671
    const QByteArray readout = Sim::mbusShortFrame(0x5B, 0xFD);
    // A fresh sim for each case, with three meters at primary addresses 1, 2 and 3, taken from the
    // last hex digit of their identifications.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        if (c.collision)
            sim.setCollision(*c.collision);
        for (uint32_t id : {0x12345671u, 0x12345672u, 0x12345673u})
            sim.addMeter(MBusMeter(uint8_t(id & 0xF), id));
        platform::SerialPort port;
        ASSERT_EQ(port.open(sim.devicePath()), platform::SerialPort::OpenResult::Opened);
        platform::SerialLineSettings settings;
        settings.baudRate = kRate;
        ASSERT_TRUE(port.configure(settings));
        // One telegram and everything the line answered to it.
        const auto exchange = [&](const QByteArray& frame) {
            port.write(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), milliseconds(1000));
            EXPECT_TRUE(sim.line().waitForReplyTo(frame));
            QByteArray in(1024, '\0');
            const int64_t n = port.readAvailable(reinterpret_cast<uint8_t*>(in.data()), in.size());
            return in.left(std::max<int64_t>(n, 0));
        };
        // One meter alone: its acknowledgement and its readout, a frame of its own.
        EXPECT_EQ(exchange(Sim::mbusLongFrame(0x53, 0xFD, 0x52, first)), Bytes({0xE5}));
        const QByteArray alone = exchange(readout);
        ASSERT_GT(alone.size(), 9);
        EXPECT_EQ(uint8_t(alone[0]), 0x68);
        // The three together.
        const QByteArray acks = exchange(Sim::mbusLongFrame(0x53, 0xFD, 0x52, wildcard));
        const QByteArray readouts = exchange(readout);
        // Garbled, the three acknowledgements leave a single byte that is not 0xE5, and the
        // readouts take one meter's length without starting with 0x68. Back to back, every reply
        // is there in full, one after another.
        if (c.garbled) {
            ASSERT_EQ(acks.size(), 1);
            EXPECT_NE(uint8_t(acks[0]), 0xE5);
            EXPECT_EQ(readouts.size(), alone.size()) << "one reply time";
            EXPECT_NE(uint8_t(readouts[0]), 0x68) << "no valid frame";
        } else {
            EXPECT_EQ(acks, Bytes({0xE5, 0xE5, 0xE5}));
            EXPECT_EQ(readouts.size(), 3 * alone.size());
        }
    }
}

TEST_F(MBusClientTest, ReadIdentificationDecodesNumberAndManufacturer)
{
    auto client = opened();
    uint32_t id = 0;
    // man is prefilled with x, so EXPECT_STREQ also shows that the decode writes a terminator
    // after the three letters.
    char man[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(client->ReadIdentification(kPrimary, id, man), mbOk);
    EXPECT_EQ(id, kId);
    EXPECT_STREQ(man, "HVN");
    // By secondary address: manufacturer, version and medium as wildcards, then the selected meter at 253.
    EXPECT_EQ(client->SelectSlave(0x1234567F), mbOk);
    id = 0;
    EXPECT_EQ(client->ReadIdentification(0xFD, id, man), mbOk);
    EXPECT_EQ(id, kId);
    // A selection it does not match deselects it.
    EXPECT_EQ(client->SelectSlave(0x99999999), mbShortReply);
    EXPECT_EQ(client->ReadIdentification(0xFD, id, man), mbShortReply);
}

// Spoilt identification replies: the result, and the outputs left as they were.
TEST_F(MBusClientTest, IdentificationReplyFaults)
{
    // C, A, CI and 6 bytes: number and manufacturer but not the 7 bytes of user data behind CI.
    const QByteArray tooShort = Sim::mbusLongFrame(0x08, kPrimary, 0x72, Bytes({0x78, 0x56, 0x34, 0x12, 0xCE, 0x22}));
    // Its number bytes are those of kId, so the output checks made on mbOk hold for this reply
    // too.
    const QByteArray enough = Sim::mbusLongFrame(0x08, kPrimary, 0x72,
                                                 Bytes({0x78, 0x56, 0x34, 0x12, 0xCE, 0x22, 0x01}));
    const struct {
        const char* name;
        Sim::MBusFault fault;
        int result;
    } cases[] = {
        {"initialised but no readout", Sim::MBusFault(FaultKind::Silence, Telegram::ReadData), mbShortReply},
        {"bad checksum", Sim::MBusFault(FaultKind::BadChecksum), mbFrame},
        {"cut short", Sim::MBusFault(FaultKind::Truncate).count(3), mbFrame},
        {"cut to 8 bytes", Sim::MBusFault(FaultKind::Truncate).count(23), mbDamaged},
        {"single character", Sim::MBusFault(FaultKind::Replace).reply(Bytes({0xE5})), mbLength},
        {"too little user data", Sim::MBusFault(FaultKind::Replace).reply(tooShort), mbLength},
        {"seven bytes of user data", Sim::MBusFault(FaultKind::Replace).reply(enough), mbOk},
        // The stop byte is not examined.
        {"bad stop byte", Sim::MBusFault(FaultKind::BadStop), mbOk},
    };
    // Each case adds a fault before its call and resets id and man. Unchanged outputs on failure
    // show that the client writes them only on mbOk.
    auto client = opened();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addMBusFault(c.fault);
        uint32_t id = 0xAAAAAAAA;
        char man[4] = {'a', 'b', 'c', 0};
        EXPECT_EQ(client->ReadIdentification(kPrimary, id, man), c.result);
        EXPECT_EQ(id, c.result == mbOk ? kId : 0xAAAAAAAA);
        EXPECT_STREQ(man, c.result == mbOk ? "HVN" : "abc");
    }
}

TEST_F(MBusClientTest, AcknowledgementFaults)
{
    const struct {
        const char* name;
        Sim::MBusFault fault;
        int init, baud;
    } cases[] = {
        {"no acknowledgement", Sim::MBusFault(FaultKind::Silence), mbShortReply, mbShortReply},
        {"another character", Sim::MBusFault(FaultKind::BadChecksum), mbDamaged, mbDamaged},
        {"a long frame", Sim::MBusFault(FaultKind::Replace).reply(Sim::mbusLongFrame(0x08, kPrimary, 0x72, {})),
         mbBufferTooSmall, mbBufferTooSmall},
    };
    auto client = opened();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addMBusFault(c.fault);
        EXPECT_EQ(client->InitializeSlave(kPrimary), c.init);
        sim.addMBusFault(c.fault);
        EXPECT_EQ(client->SetSlaveBaudRate(kPrimary, uint16_t(kRate)), c.baud);
    }
    // None of the faulted baud-rate telegrams left the meter at a rate other than kRate.
    EXPECT_EQ(sim.mbusMeter(kId).baudRate, kRate);
}

// A reply that starts like a long frame but holds 8 bytes is damaged, and its bytes are handed out as they came.
TEST_F(MBusClientTest, EightBytesStartingLikeALongFrameAreCopiedOut)
{
    auto client = opened();
    // 0x68 opens a long frame whose length byte of 5 calls for 11 bytes in all, more than these 8.
    const QByteArray eight = Bytes({0x68, 0x05, 0x05, 0x68, 0x08, 0x05, 0x72, 0x78});
    sim.addMBusFault(Sim::MBusFault(FaultKind::Replace).reply(eight));
    uint8_t out[255] = {};
    int length = 0;
    EXPECT_EQ(client->SendShortFrame(0x5B, kPrimary, out, 255, length, true), mbDamaged);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(Hex(QByteArray(reinterpret_cast<const char*>(out), 8)), Hex(eight));
}

TEST_F(MBusClientTest, SwitchToModbusWaits250MsAlsoWhenItFails)
{
    auto client = opened();
    // With a silent meter, the 250 ms pause still holds after a failed switch, just as after a
    // successful one.
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        if (!answered)
            sim.addMBusFault(Sim::MBusFault(FaultKind::Silence));
        const auto start = Clock::now();
        EXPECT_EQ(client->SwitchToModbus(kPrimary), answered ? mbOk : mbShortReply);
        EXPECT_GE(ElapsedMs(start), 250);
    }
}

TEST_F(MBusClientTest, SwitchCodeTheMeterDoesNotKnowIsNotAcknowledged)
{
    // The meter expects a code one higher than the one the client sends, so it ignores the switch.
    // The client keeps its M-Bus timeouts (read constant 0), and the sim reports no Modbus unit
    // (-1).
    sim.setProtocolSwitchCode(uint16_t(MBusProtocolSwitchCode + 1));
    auto client = opened();
    EXPECT_EQ(client->SwitchToModbus(kPrimary), mbShortReply);
    EXPECT_EQ(client->Timeouts().readConstant, 0u);
    EXPECT_EQ(sim.modbusUnit(kId), -1);
}

TEST_F(MBusClientTest, OpenDeviceGivesUpAfterItsRetriesOnASilentMeter)
{
    // The repeating silence fault covers every try, and each try sends the same initialise short
    // frame.
    sim.addMBusFault(Sim::MBusFault(FaultKind::Silence).repeat(-1));
    auto client = opened();
    EXPECT_EQ(client->OpenDevice(kPrimary, 0, 3, false), mbShortReply);
    const auto sent = mbusRequests();
    ASSERT_EQ(sent.size(), 3);
    for (const auto& r : sent)
        EXPECT_EQ(Hex(r.raw), Hex(Sim::mbusShortFrame(0x40, kPrimary)));
}

TEST_F(MBusClientTest, ClosedPortStopsTheRepetitionAtOnce)
{
    // The client is never opened, so every call returns mbNotOpen without a byte on the line. The
    // log shows each repeating call only once, so the first failure ends its three tries.
    TModbusMBusClient client(sim.devicePath(), kRate, 0, false);
    EXPECT_EQ(client.OpenDevice(kPrimary, 0, 3, false), mbNotOpen);
    EXPECT_EQ(client.CloseDevice(kPrimary, 3), mbNotOpen);
    EXPECT_EQ(client.SelectSlave(kId), mbNotOpen);
    EXPECT_FALSE(client.SetComBaudRate(9600));
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.count(QStringLiteral("- Initialize M-Bus slave (address: 05)")), 1);
    EXPECT_EQ(lines.count(QStringLiteral("- Protocol switch from Modbus RTU to M-Bus (unit id: 5)")), 1);
    EXPECT_TRUE(lines.constLast().startsWith(
        QStringLiteral("- Change baud rate of COM port %1: ERROR 0x0100: ").arg(sim.devicePath())));
    EXPECT_EQ(sim.line().requestCount(), 0);
}

// A whole session by secondary address, as the log shows it: selection, switch, Modbus reads at 253 through the
// inherited transaction, switch back, then the meter and the port move to another rate.
TEST_F(MBusClientTest, SessionBySecondaryAddress)
{
    // A second meter, which the selection of 12345678 leaves unselected, so it never switches to
    // Modbus.
    sim.addMeter(MBusMeter(9, 0x87654321));
    auto client = opened(true);
    EXPECT_EQ(client->Timeouts().readConstant, 0u);
    // Primary address 0 with identification kId selects the meter and switches it, and it then
    // answers Modbus at 253. The read timeout rises from 0 to 1000 ms, ModbusTimeoutsFor's figure
    // at 38400.
    EXPECT_EQ(client->OpenDevice(0, kId, 3, false), mbOk);
    EXPECT_EQ(sim.modbusUnit(kId), 253);
    EXPECT_EQ(sim.modbusUnit(0x87654321), -1);
    EXPECT_EQ(client->Timeouts().readConstant, 1000u);
    uint16_t regs[2] = {};
    EXPECT_EQ(client->ReadRegisters(253, 3, 0x1000, 2, regs), mbOk);
    EXPECT_EQ(regs[1], 0x4567);
    EXPECT_EQ(client->CloseDevice(0, 3), mbOk);
    EXPECT_EQ(sim.modbusUnit(kId), -1);
    EXPECT_EQ(client->Timeouts().readConstant, 0u);
    // Back on M-Bus a Modbus request finds nobody and ends at once.
    EXPECT_EQ(client->ReadRegisters(253, 3, 0x1000, 2, regs), mbShortReply);
    // The baud-rate telegram goes to the selected meter at 0xFD. The meter moves to 9600 while the
    // port stays at 38400.
    EXPECT_EQ(client->SetSlaveBaudRate(0xFD, 9600), mbOk);
    EXPECT_EQ(sim.mbusMeter(kId).baudRate, 9600u);
    EXPECT_EQ(client->InitializeSlave(0xFD), mbShortReply);   // still at 38400: nobody hears it
    // SetComBaudRate changes the client's silent interval and timeouts as well as the line: at
    // 9600 they are 4 and a write multiplier of 1.
    ASSERT_TRUE(client->SetComBaudRate(9600));
    EXPECT_EQ(client->SilentInterval(), 4u);
    EXPECT_EQ(client->Timeouts().writeMultiplier, 1u);
    EXPECT_EQ(sim.line().line().baudRate, 9600);
    EXPECT_EQ(client->InitializeSlave(0xFD), mbOk);   // deselects it

    const uint8_t lo = uint8_t(MBusProtocolSwitchCode), hi = uint8_t(MBusProtocolSwitchCode >> 8);
    const QString path = sim.devicePath();
    const QString e5 = QStringLiteral("   <- E5");
    const QString ok = QStringLiteral("  Result: 0x0000");
    const auto sent = [](const QByteArray& f) { return QStringLiteral("   -> ") + Hex(f); };
    const auto got = [](const QByteArray& f) { return QStringLiteral("   <- ") + Hex(f); };
    const QByteArray readRequest = peers::ModbusRtuLine::frame(253, Bytes({3, 0x10, 0x00, 0x00, 0x02}));
    // The expected log holds each action, the frame sent, the reply (or an empty one) and the
    // result. The switch-back reply repeats the request's unit, function, register 0xFFFF and
    // quantity 1. The term 0x2F5 is 0x53 + 0xFD + 0x51 + 0xFF + 0x55, and the baud-rate frame sums
    // 0x53 + 0xFD + 0xBD = 0x20D, which leaves 0x0D.
    const QStringList expected = {
        QStringLiteral("- Open COM port %1: OK").arg(path),
        QStringLiteral("- Slave selection (identification no: 12345678)"),
        sent(Bytes({0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xB2,
                    0x16})),
        e5, ok,
        QStringLiteral("- Protocol switch from M-Bus to Modbus RTU (address: FD)"),
        sent(Bytes({0x68, 0x07, 0x07, 0x68, 0x53, 0xFD, 0x51, 0xFF, 0x55, lo, hi, (0x2F5 + lo + hi) & 0xFF, 0x16})),
        e5, ok,
        QStringLiteral("- Read holding registers (unit id: 253, start address: 0x1000, quantity: 2)"),
        sent(readRequest),
        got(peers::ModbusRtuLine::frame(253, Bytes({3, 4, 0x01, 0x23, 0x45, 0x67}))), ok,
        QStringLiteral("- Protocol switch from Modbus RTU to M-Bus (unit id: 253)"),
        sent(peers::ModbusRtuLine::frame(253, Bytes({0x10, 0xFF, 0xFF, 0x00, 0x01, 0x02, hi, lo}))),
        got(peers::ModbusRtuLine::frame(253, Bytes({0x10, 0xFF, 0xFF, 0x00, 0x01}))), ok,
        QStringLiteral("- Read holding registers (unit id: 253, start address: 0x1000, quantity: 2)"),
        sent(readRequest), QStringLiteral("   <- "), QStringLiteral("  Result: 0x0201"),
        QStringLiteral("- Set baud rate to 9600 (address: FD)"),
        sent(Bytes({0x68, 0x03, 0x03, 0x68, 0x53, 0xFD, 0xBD, 0x0D, 0x16})), e5, ok,
        QStringLiteral("- Initialize M-Bus slave (address: FD)"),
        sent(Bytes({0x10, 0x40, 0xFD, 0x3D, 0x16})), QStringLiteral("   <- "), QStringLiteral("  Result: 0x0201"),
        QStringLiteral("- Change baud rate of COM port %1: OK").arg(path),
        QStringLiteral("- Initialize M-Bus slave (address: FD)"),
        sent(Bytes({0x10, 0x40, 0xFD, 0x3D, 0x16})), e5, ok,
    };
    EXPECT_EQ(log.lines(), expected);
}

// Primary addressing: the meter answers Modbus at its primary address between the switches.
TEST_F(MBusClientTest, SessionByPrimaryAddress)
{
    auto client = opened();
    EXPECT_EQ(client->OpenDevice(kPrimary, 0, 3, false), mbOk);
    // With primary addressing, the meter takes its primary address as its Modbus unit.
    EXPECT_EQ(sim.modbusUnit(kId), kPrimary);
    uint16_t regs[2] = {};
    EXPECT_EQ(client->ReadRegisters(kPrimary, 3, 0x1000, 2, regs), mbOk);
    EXPECT_EQ(regs[0], 0x0123);
    EXPECT_EQ(client->CloseDevice(kPrimary, 3), mbOk);
    // Already selected: only the switch goes out.
    sim.line().clearRequests();
    EXPECT_EQ(client->OpenDevice(kPrimary, 0, 3, true), mbOk);
    const auto sent = mbusRequests();
    ASSERT_EQ(sent.size(), 1);
    // The single recorded request is the switch, which the line files under 0x51.
    EXPECT_EQ(sent[0].address, 0x51);
}

TEST_F(MBusClientTest, FirstOpeningOfAPortPauses)
{
    // A 2000 ms pause is given to this client directly, apart from the zero pause the fixture set.
    TModbusMBusClient client(sim.devicePath(), kRate, 0, false, milliseconds(2000));
    auto start = Clock::now();
    ASSERT_TRUE(client.Open());
    EXPECT_GE(ElapsedMs(start), 2000);
    client.Close();
    // A second Open of the same client skips the pause, and the meter still answers afterwards.
    start = Clock::now();
    ASSERT_TRUE(client.Open());
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(client.InitializeSlave(kPrimary), mbOk);
}

// A communication task on an M-Bus channel: the thread's own client opens the meter, reads and closes it.
TEST_F(MBusClientTest, CommThreadRunsAnMBusTask)
{
    TModbusClientParams p;
    p.Protocol = TModbusClientParams::MBus;
    p.ComPort = sim.devicePath();
    p.BaudRate = uint16_t(kRate);
    p.Parity = 2;
    // The results are atomics because the task writes them on the comm thread, and -1 marks a step
    // that never ran. value is read only after waitFor returns.
    struct Record {
        std::atomic<int> open{-1}, read{-1}, close{-1};
        uint16_t value = 0;
    } r;
    TCommThread thread(p, false, false, {}, &r, [](TCommThread& t, void* user) {
        auto* rec = static_cast<Record*>(user);
        rec->open = t.Client()->OpenDevice(kPrimary, 0, 3, false);
        rec->read = t.Client()->ReadRegisters(kPrimary, 3, 0x1001, 1, &rec->value);
        rec->close = t.Client()->CloseDevice(kPrimary, 3);
        return true;
    });
    thread.waitFor();
    EXPECT_EQ(r.open, mbOk);
    EXPECT_EQ(r.read, mbOk);
    EXPECT_EQ(r.close, mbOk);
    EXPECT_EQ(r.value, 0x4567);
    // The Close line shows that the thread's client closed its port.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("- Close COM port %1").arg(sim.devicePath())));
}

// An independent master, node-mbus on libmbus, reads the meter by its primary address and finds it by a secondary
// search on our line. Runs only where the setup script could install it.
TEST_F(MBusClientTest, NodeMbusMasterReadsAndFindsTheMeter)
{
    const QString modules = QStringLiteral("/opt/tevra-node/node_modules");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Skips instead of failing where node or the built node-mbus module is missing.
    if (node.isEmpty() || !QFileInfo::exists(modules + QStringLiteral("/node-mbus/build/Release/mbus.node")))
        GTEST_SKIP() << "node-mbus is not installed";
    testsupport::ScopedEnv path("NODE_PATH", modules.toUtf8());
    QByteArray out;
    const int exit = testsupport::runProgram(
        node, {testsupport::sourcePath(QStringLiteral("tests/pelorn/field/mbus_master.js")), sim.devicePath(),
               QString::number(kRate), QString::number(kPrimary)},
        &out);
    ASSERT_EQ(exit, 0) << out.constData();
    // Only the last output line is parsed as JSON, so the script may print other lines before it.
    const QJsonObject result = QJsonDocument::fromJson(out.trimmed().split('\n').constLast()).object();
    // The id comes back as the digits 12345678, the hex digits of kId. The secondary search must
    // find exactly one meter, the fixture's.
    EXPECT_EQ(result.value(QStringLiteral("id")).toVariant().toString(), QStringLiteral("12345678"));
    EXPECT_EQ(result.value(QStringLiteral("manufacturer")).toString(), QStringLiteral("HVN"));
    EXPECT_EQ(result.value(QStringLiteral("records")).toInt(), 2);
    const QJsonArray found = result.value(QStringLiteral("secondary")).toArray();
    ASSERT_EQ(found.size(), 1) << out.constData();
    EXPECT_TRUE(found[0].toString().startsWith(QStringLiteral("12345678"))) << out.constData();
}

} // namespace
