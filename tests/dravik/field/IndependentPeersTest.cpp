/*
 * Checks the TModbusClient RTU master against two slaves it was not tested with: libmodbus in a
 * thread, and a pymodbus script in a child process. Both are reached through a NullModem pty pair
 * and exercised with one shared set of reads and writes. It also checks the project's own
 * ModbusRtuSlaveSim and ModuleBusSim against libmodbus's master, including exceptions arriving as
 * libmodbus errno values. Each peer is started and connected before any request, and stopped or
 * closed at the end of its test.
 */
#include "tests/dravik/field/CommFixture.h"

#include "tests/peers/ModuleBusSim.h"
#include "tests/peers/Pty.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <modbus/modbus.h>

#include <atomic>
#include <thread>

// Our serial master against independent slaves, and an independent master against our slave simulator: they
// catch what our own simulator would agree with us on.
using namespace dravik;

namespace {

// Bits are packed least significant first: bit i sits in byte i/8 at position i%8, so bit 20 is
// byte 2, bit 4.
bool BitOf(const uint8_t* packed, int i) { return (packed[i / 8] >> (i % 8)) & 1; }

// libmodbus as RTU slave 1 on one end of a null modem, serving its own register mapping until stopped.
class LibmodbusSlave {
public:
    explicit LibmodbusSlave(const QString& device)
    {
        // The fill pattern lets any read be checked from the address alone. Coils are set at every
        // third address and discrete inputs where i%5 is 1. Holding registers hold 1000+i and
        // input registers 0xF000|i.
        m_mapping = modbus_mapping_new(100, 100, 100, 100);
        for (int i = 0; i < 100; ++i) {
            m_mapping->tab_bits[i] = i % 3 == 0;
            m_mapping->tab_input_bits[i] = i % 5 == 1;
            m_mapping->tab_registers[i] = uint16_t(1000 + i);
            m_mapping->tab_input_registers[i] = uint16_t(0xF000 | i);
        }
        m_ctx = modbus_new_rtu(device.toLocal8Bit().constData(), 38400, 'N', 8, 1);
        modbus_set_slave(m_ctx, 1);
        // If the connection fails, no serving thread starts, and the tests stop at their
        // connected() assertion.
        m_connected = modbus_connect(m_ctx) == 0;
        // Short waits for a request, so the loop sees the stop flag.
        modbus_set_indication_timeout(m_ctx, 0, 50000);
        if (m_connected)
            m_thread = std::thread([this] { serve(); });
    }
    ~LibmodbusSlave()
    {
        // The thread is stopped and joined before the context is closed, since serve() uses the
        // context until it returns. Each wait ends within the 50 ms timeout, so the join does not
        // hang.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        modbus_mapping_free(m_mapping);
    }

    bool connected() const { return m_connected; }
    // Read only after the exchange that wrote it has ended: the reply follows the write.
    modbus_mapping_t* mapping() { return m_mapping; }

private:
    void serve()
    {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            // Timeouts and receive errors give n <= 0 and only loop back to the stop check.
            const int n = modbus_receive(m_ctx, query);
            if (n > 0)
                modbus_reply(m_ctx, query, n, m_mapping);
        }
    }

    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_mapping = nullptr;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads of the datastore both independent slaves serve, and writes read back; function 7 only where asked.
void ExerciseStandardFunctions(TModbusClient& client, bool exceptionStatus)
{
    // 125 registers is the most one Modbus register read can return.
    uint16_t regs[125];
    ASSERT_EQ(client.ReadRegisters(1, 3, 5, 10, regs), mbOk);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(regs[i], 1005 + i);
    ASSERT_EQ(client.ReadRegisters(1, 4, 0, 99, regs), mbOk);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(regs[i], 0xF000 | i);
    uint8_t bits[4];
    ASSERT_EQ(client.ReadBits(1, 1, 3, 19, bits), mbOk);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(BitOf(bits, i), (3 + i) % 3 == 0) << i;
    ASSERT_EQ(client.ReadBits(1, 2, 0, 8, bits), mbOk);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(BitOf(bits, i), i % 5 == 1) << i;

    // Coils 20–29 take the packed bytes {0x05, 0x02}: 0x05 sets coils 20 and 22, and 0x02 sets
    // coil 29. Coil 21 stays clear, which LibmodbusSlaveAgrees checks on the mapping.
    const uint8_t on[] = {1}, off[] = {0}, packed[] = {0x05, 0x02};
    ASSERT_EQ(client.WriteCoils(1, 5, 1, 1, on), mbOk);
    // Coil 3 starts set by the pattern and coil 1 starts clear, so both single writes change
    // something visible.
    ASSERT_EQ(client.WriteCoils(1, 5, 3, 1, off), mbOk);
    ASSERT_EQ(client.WriteCoils(1, 15, 20, 10, packed), mbOk);
    ASSERT_EQ(client.ReadBits(1, 1, 0, 30, bits), mbOk);
    EXPECT_TRUE(BitOf(bits, 1));
    EXPECT_FALSE(BitOf(bits, 3));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(BitOf(bits, 20 + i), BitOf(packed, i)) << i;

    const uint16_t values[] = {0xBEEF, 0x0102, 0xFFFF};
    ASSERT_EQ(client.WriteRegisters(1, 6, 7, 1, values), mbOk);
    ASSERT_EQ(client.WriteRegisters(1, 16, 40, 3, values), mbOk);
    ASSERT_EQ(client.ReadRegisters(1, 3, 40, 3, regs), mbOk);
    EXPECT_EQ(regs[0], 0xBEEF);
    EXPECT_EQ(regs[2], 0xFFFF);
    ASSERT_EQ(client.ReadRegisters(1, 3, 7, 1, regs), mbOk);
    EXPECT_EQ(regs[0], 0xBEEF);

    if (exceptionStatus) {
        uint8_t status = 0;
        EXPECT_EQ(client.ReadExceptionStatus(1, status), mbOk);
    }
    // Outside the datastore: the slave's exception 2.
    EXPECT_EQ(client.ReadRegisters(1, 3, 200, 2, regs), mbFunction + 2);
}

class IndependentPeers : public CommLogFixture {};

} // namespace

TEST_F(IndependentPeers, LibmodbusSlaveAgrees)
{
    peers::NullModem cable;
    LibmodbusSlave slave(cable.pathB());
    ASSERT_TRUE(slave.connected());
    TModbusClient client;
    client.SetPort(cable.pathA());
    ASSERT_TRUE(client.Open());
    ExerciseStandardFunctions(client, false);
    // The three-register write at 40 put its middle value 0x0102 in register 41.
    EXPECT_EQ(slave.mapping()->tab_registers[41], 0x0102);
    EXPECT_EQ(slave.mapping()->tab_bits[22], 1);
    EXPECT_EQ(slave.mapping()->tab_bits[21], 0);
}

TEST_F(IndependentPeers, PymodbusSlaveAgrees)
{
    peers::NullModem cable;
    QProcess server;
    // SUITE_SOURCE_DIR locates the server script from the source tree.
    const QString script =
        qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/tests/dravik/field/pymodbus_rtu_server.py");
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(testsupport::systemPython(), {script, cable.pathB()});
    ASSERT_TRUE(server.waitForStarted(10000));
    // Waits up to 30 s for a line of output or for the process to exit; the script must print
    // "ready" before the client opens.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; },
                                     std::chrono::seconds(30)));
    ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"));

    TModbusClient client;
    client.SetPort(cable.pathA());
    ASSERT_TRUE(client.Open());
    ExerciseStandardFunctions(client, true);
    client.Close();

    // The server gets 10 s to finish once its standard input closes; otherwise it is killed, so no
    // process outlives the test.
    server.closeWriteChannel();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished();
    }
}

TEST_F(IndependentPeers, LibmodbusMasterAgreesWithTheSimulator)
{
    peers::ModbusRtuSlaveSim sim;
    sim.setHoldingRegisters(1, 10, {0x1234, 0x5678, 0x9ABC});
    sim.setInputRegisters(1, 0, {7, 8});
    sim.setCoil(1, 2, true);
    sim.setDiscreteInput(1, 9, true);
    modbus_t* ctx = modbus_new_rtu(sim.devicePath().toLocal8Bit().constData(), 38400, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);

    uint16_t regs[3] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 10, 3, regs), 3);
    EXPECT_EQ(regs[2], 0x9ABC);
    ASSERT_EQ(modbus_read_input_registers(ctx, 0, 2, regs), 2);
    EXPECT_EQ(regs[1], 8);
    uint8_t bits[10] = {};
    ASSERT_EQ(modbus_read_bits(ctx, 0, 4, bits), 4);
    EXPECT_EQ(bits[2], 1);
    EXPECT_EQ(bits[3], 0);
    ASSERT_EQ(modbus_read_input_bits(ctx, 8, 2, bits), 2);
    EXPECT_EQ(bits[1], 1);
    ASSERT_EQ(modbus_write_bit(ctx, 5, 1), 1);
    const uint8_t many[] = {1, 0, 1, 1};
    // Writing {1, 0, 1, 1} from coil 30 sets coils 30, 32 and 33 and leaves 31 clear.
    ASSERT_EQ(modbus_write_bits(ctx, 30, 4, many), 4);
    ASSERT_EQ(modbus_write_register(ctx, 3, 0xCAFE), 1);
    const uint16_t values[] = {1, 2};
    ASSERT_EQ(modbus_write_registers(ctx, 50, 2, values), 2);
    EXPECT_TRUE(sim.coil(1, 5));
    EXPECT_TRUE(sim.coil(1, 32) && sim.coil(1, 33) && !sim.coil(1, 31));
    EXPECT_EQ(sim.holdingRegister(1, 3), 0xCAFE);
    EXPECT_EQ(sim.holdingRegister(1, 51), 2);
    // An exception of the simulator reaches libmodbus as one.
    sim.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Exception).code(2));
    EXPECT_EQ(modbus_read_registers(ctx, 10, 1, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
    modbus_close(ctx);
    modbus_free(ctx);
}

// libmodbus's master reaches the modules by their group address and the interface at its own address: the module bus frames
// its replies as an RTU master we did not write expects them.
TEST_F(IndependentPeers, LibmodbusMasterThroughTheModuleBus)
{
    peers::ModuleBusSim bus;
    // Both units share group 7 but have disjoint areas: unit 0x11 holds registers 0–39, while unit
    // 0x12 holds registers 200–209 and coils 0–7. The address alone decides which unit answers.
    bus.addUnit(peers::BusUnit(0x11).object(0x0203).group(7).area(peers::BusArea::Holding, 0, 40));
    bus.addUnit(peers::BusUnit(0x12).object(0x0305).group(7).area(peers::BusArea::Holding, 200, 10).area(
        peers::BusArea::Coils, 0, 8));
    bus.setValues(0x11, peers::BusArea::Holding, 10, {0x1234, 0x5678});
    bus.setValues(bus.interfaceId(), peers::BusArea::Input, 0x2500, {0xA001});
    modbus_t* ctx = modbus_new_rtu(bus.devicePath().toLocal8Bit().constData(), 38400, 'N', 8, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);

    modbus_set_slave(ctx, 7);
    uint16_t regs[4] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 10, 2, regs), 2);
    EXPECT_EQ(regs[1], 0x5678);
    const uint16_t values[] = {0xBEEF, 0x0102};
    ASSERT_EQ(modbus_write_registers(ctx, 204, 2, values), 2);
    EXPECT_EQ(bus.values(0x12, peers::BusArea::Holding, 204, 2), (QList<uint16_t>{0xBEEF, 0x0102}));
    ASSERT_EQ(modbus_write_bit(ctx, 3, 1), 1);
    EXPECT_EQ(bus.values(0x12, peers::BusArea::Coils, 3, 1), QList<uint16_t>{1});
    // Outside every module of the group: exception 2.
    EXPECT_EQ(modbus_read_registers(ctx, 100, 1, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);

    // libmodbus keeps RTU slaves to 1-247: the interface at its own address.
    peers::BusUnit iface = *bus.unit(bus.interfaceId());
    bus.setInterface(iface.group(200));
    ASSERT_EQ(modbus_set_slave(ctx, 200), 0);
    ASSERT_EQ(modbus_read_input_registers(ctx, 0x2500, 1, regs), 1);
    EXPECT_EQ(regs[0], 0xA001);
    // These are the same clock register values the InterfaceClock test expects.
    const uint16_t clock[] = {0x1605, 0x1109, 0x030C};
    ASSERT_EQ(modbus_write_registers(ctx, 0x0090, 3, clock), 3);
    EXPECT_EQ(bus.values(bus.interfaceId(), peers::BusArea::Holding, 0x0090, 3),
              (QList<uint16_t>{0x1605, 0x1109, 0x030C}));
    modbus_close(ctx);
    modbus_free(ctx);
}
