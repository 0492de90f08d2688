/*
 * Runs our Modbus TCP and RTU clients against two independent server implementations, each loaded
 * with the datastore described below: libmodbus in this process on a thread, and pymodbus as a
 * child process. Each test starts a fresh server, so the writes that ExpectAgreement makes never
 * carry into the next test. TCP servers listen on a port the system picks and report it: the
 * libmodbus one through its port field, the pymodbus one as its first output line. RTU servers sit
 * on one end of a null modem, and the client opens the other end.
 */
#include "pelorn/field/ModbusRtuClient.h"
#include "pelorn/field/ModbusTcpClient.h"

#include "tests/peers/Pty.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Our clients against independent Modbus servers, libmodbus and pymodbus, serving one known datastore: they catch
// what our own simulators would agree with us on. Unit 1; for address i (0..99): coils i % 3 == 0, discrete
// inputs i % 5 == 1, holding registers 1000 + i, input registers 0xF000 | i.
namespace {

using namespace pelorn;

constexpr uint8_t kUnit = 1;
constexpr int kSize = 100;

bool CoilAt(int i) { return i % 3 == 0; }
bool InputAt(int i) { return i % 5 == 1; }
uint16_t HoldingAt(int i) { return uint16_t(1000 + i); }
uint16_t InputRegisterAt(int i) { return uint16_t(0xF000 | i); }
// Bits come packed least significant first, eight to a byte, so bit 10 is bit 2 of byte 1.
bool BitOf(const uint8_t* packed, int i) { return (packed[i / 8] >> (i % 8)) & 1; }

// A libmodbus server on a thread of its own: TCP on 127.0.0.1 or RTU on a serial device.
class LibmodbusServer {
public:
    // Port 0 lets the system choose a free port, and getsockname then reads back the one it chose.
    // The thread accepts a single connection and serves only that one until it is stopped.
    static std::unique_ptr<LibmodbusServer> Tcp()
    {
        auto s = std::unique_ptr<LibmodbusServer>(new LibmodbusServer(modbus_new_tcp("127.0.0.1", 0)));
        s->m_listen = modbus_tcp_listen(s->m_ctx, 1);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(s->m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        s->port = ntohs(a.sin_port);
        s->m_thread = std::thread([p = s.get()] {
            if (modbus_tcp_accept(p->m_ctx, &p->m_listen) >= 0)
                p->Serve();
        });
        return s;
    }

    // Only unit 1 is answered. A device that cannot be opened yields nullptr, which the RTU test
    // asserts against.
    static std::unique_ptr<LibmodbusServer> Rtu(const QByteArray& device, int baud)
    {
        auto s = std::unique_ptr<LibmodbusServer>(
            new LibmodbusServer(modbus_new_rtu(device.constData(), baud, 'N', 8, 1)));
        modbus_set_slave(s->m_ctx, kUnit);
        if (modbus_connect(s->m_ctx) != 0)
            return nullptr;
        s->m_thread = std::thread([p = s.get()] { p->Serve(); });
        return s;
    }

    // The stop flag and the shutdown of the listening socket come before the join. The flag ends
    // the serve loop within one indication timeout, and the shutdown is there for an accept still
    // pending when no client connected. The context and the mapping are freed only after the
    // thread has stopped using them.
    ~LibmodbusServer()
    {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        modbus_mapping_free(m_map);
    }

    uint16_t port = 0;

private:
    // Every table holds kSize entries, so address 100 and above lies outside the map.
    explicit LibmodbusServer(modbus_t* ctx) : m_ctx(ctx), m_map(modbus_mapping_new(kSize, kSize, kSize, kSize))
    {
        for (int i = 0; i < kSize; ++i) {
            m_map->tab_bits[i] = CoilAt(i);
            m_map->tab_input_bits[i] = InputAt(i);
            m_map->tab_registers[i] = HoldingAt(i);
            m_map->tab_input_registers[i] = InputRegisterAt(i);
        }
        // A bounded wait for each request lets the thread see the stop flag.
        modbus_set_indication_timeout(m_ctx, 0, 50000);
    }

    // A timeout only loops back to check the stop flag, while any other receive error flushes the
    // line before the next request.
    void Serve()
    {
        uint8_t query[MODBUS_MAX_ADU_LENGTH];
        while (!m_stop) {
            const int rc = modbus_receive(m_ctx, query);
            if (rc > 0)
                modbus_reply(m_ctx, query, rc, m_map);
            else if (rc < 0 && errno != ETIMEDOUT)
                modbus_flush(m_ctx);
        }
    }

    modbus_t* m_ctx;
    modbus_mapping_t* m_map;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// pymodbus in the system interpreter; see pymodbus_peer.py.
class PymodbusServer {
public:
    // firstLine stays empty if the interpreter does not start within 10 s or prints nothing within
    // 30 s; a process that exits early also ends the wait. The child's standard error goes to the
    // test's own.
    explicit PymodbusServer(const QStringList& args)
    {
        const QString script =
            qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/tests/pelorn/field/pymodbus_peer.py");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(testsupport::systemPython(), QStringList{script} + args);
        if (m_process.waitForStarted(10000)
            && testsupport::waitFor([&] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                                    std::chrono::seconds(30)))
            firstLine = m_process.readLine().trimmed();
    }

    // Closing the child's input is the only stop signal sent; a child still running 10 s later is
    // killed.
    ~PymodbusServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QByteArray firstLine;

private:
    QProcess m_process;
};

// Every standard function and an exception, checked against the datastore and read back after the writes.
void ExpectAgreement(TModbusClient& client)
{
    // regs holds kSize words, enough for the 99-register read below.
    uint16_t regs[kSize];
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 5, 10, regs), mbOk);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(regs[i], HoldingAt(5 + i));
    ASSERT_EQ(client.ReadRegisters(kUnit, 4, 0, 99, regs), mbOk);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(regs[i], InputRegisterAt(i));
    uint8_t bits[4];
    // The 19 coils from address 3 fill three bytes of bits; coils 3 to 21 are on where i % 3 == 0.
    ASSERT_EQ(client.ReadBits(kUnit, 1, 3, 19, bits), mbOk);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(BitOf(bits, i), CoilAt(3 + i)) << i;
    ASSERT_EQ(client.ReadBits(kUnit, 2, 0, 8, bits), mbOk);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(BitOf(bits, i), InputAt(i)) << i;

    const uint8_t on = 1, off = 0;
    // Coil 51 is already on and coil 60 also starts on, so only the write at 60 changes a value.
    // The read of 10 coils from 51 puts coil 51 at bit 0 and coil 60 at bit 9.
    ASSERT_EQ(client.WriteBits(kUnit, 5, 51, 1, &on), mbOk);
    ASSERT_EQ(client.WriteBits(kUnit, 5, 60, 1, &off), mbOk);
    const uint8_t pattern[] = {0b10110010, 0b01};
    // Function 15 writes coils 70 to 79 starting from the low bit of pattern[0]. Only the two low
    // bits of pattern[1] are used, so the read-back masks byte 1 with 0x03.
    ASSERT_EQ(client.WriteBits(kUnit, 15, 70, 10, pattern), mbOk);
    ASSERT_EQ(client.ReadBits(kUnit, 1, 51, 10, bits), mbOk);
    EXPECT_TRUE(BitOf(bits, 0));
    EXPECT_FALSE(BitOf(bits, 9));
    ASSERT_EQ(client.ReadBits(kUnit, 1, 70, 10, bits), mbOk);
    EXPECT_EQ(bits[0], pattern[0]);
    EXPECT_EQ(bits[1] & 0x03, pattern[1]);

    const uint16_t words[] = {0xBEEF, 0x0000, 0x7FFF};
    ASSERT_EQ(client.WriteRegisters(kUnit, 6, 40, 1, words), mbOk);
    // Function 6 writes only words[0], at 40; function 16 writes all three words, at 80 to 82.
    ASSERT_EQ(client.WriteRegisters(kUnit, 16, 80, 3, words), mbOk);
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 40, 1, regs), mbOk);
    EXPECT_EQ(regs[0], 0xBEEF);
    ASSERT_EQ(client.ReadRegisters(kUnit, 3, 80, 3, regs), mbOk);
    EXPECT_EQ(std::vector<uint16_t>(regs, regs + 3), std::vector<uint16_t>(words, words + 3));

    // Past the end of the datastore both peers answer exception 2 (illegal data address).
    EXPECT_EQ(client.ReadRegisters(kUnit, 3, 95, 10, regs), mbFunction + 2);
    // 99 plus 3 registers reaches 102, past the 100-entry store, just as 95 plus 10 does above.
    EXPECT_EQ(client.WriteRegisters(kUnit, 16, 99, 3, words), mbFunction + 2);
}

TEST(IndependentTcpPeer, Libmodbus)
{
    auto server = LibmodbusServer::Tcp();
    TModbusTcpClient client(QStringLiteral("127.0.0.1"), server->port, 3000);
    ASSERT_TRUE(client.Open());
    ExpectAgreement(client);
}

TEST(IndependentTcpPeer, Pymodbus)
{
    PymodbusServer server({QStringLiteral("tcp")});
    // toInt gives 0 for an empty or non-numeric line, which the next assertion catches.
    const int port = server.firstLine.toInt();
    ASSERT_GT(port, 0) << "pymodbus server did not start";
    TModbusTcpClient client(QStringLiteral("127.0.0.1"), port, 3000);
    ASSERT_TRUE(client.Open());
    ExpectAgreement(client);
}

// The RTU servers sit on the far end of a null modem; our client opens the near end.
TEST(IndependentRtuPeer, Libmodbus)
{
    // The server takes pathB and the client pathA, both at 19200 baud.
    peers::NullModem modem;
    auto server = LibmodbusServer::Rtu(modem.pathB().toLocal8Bit(), 19200);
    ASSERT_TRUE(server);
    TModbusRtuClient client(modem.pathA(), 19200, 0, 1000);
    ASSERT_TRUE(client.Open());
    ExpectAgreement(client);
}

TEST(IndependentRtuPeer, Pymodbus)
{
    peers::NullModem modem;
    PymodbusServer server({QStringLiteral("rtu"), modem.pathB(), QStringLiteral("19200")});
    // The RTU peer signals readiness with the line "ready" instead of a port.
    ASSERT_EQ(server.firstLine, QByteArray("ready")) << "pymodbus server did not start";
    TModbusRtuClient client(modem.pathA(), 19200, 0, 1000);
    ASSERT_TRUE(client.Open());
    ExpectAgreement(client);
}

} // namespace
