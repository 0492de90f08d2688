/*
 * Runs the Modbus TCP client against pymodbus, a separate implementation started as a child
 * process, and checks reads and writes for units 1 and 17 against values the helper functions
 * compute. SetUp starts the Python script and waits up to 30 seconds for it to print its port on
 * one line of standard output. It then connects the client to that port. TearDown disconnects,
 * closes the server's standard input, and kills the server if it has not exited within ten
 * seconds. The helpers must match the datastore the script serves.
 */
#include "tolvane/field/Communic.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <vector>

using namespace tolvane;

// Our client against an independent implementation: pymodbus serving the datastore described in
// pymodbus_server.py. It catches what our own simulator would agree with us on.
namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// These helpers give the expected datastore contents. For example, holdingAt(17, 5) is 17005 and
// inputRegisterAt(3) is 0xF003, so each unit's holding registers hold different values.
bool coilAt(int i) { return i % 3 == 0; }
bool inputAt(int i) { return i % 5 == 1; }
uint16_t holdingAt(int unit, int i) { return uint16_t(unit * 1000 + i); }
uint16_t inputRegisterAt(int i) { return uint16_t(0xF000 | i); }

// Modbus packs bits least significant first, eight to a byte, so bit 10 is bit 2 of packed[1].
bool bitOf(const uint8_t* packed, int i) { return (packed[i / 8] >> (i % 8)) & 1; }

class PymodbusPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString script = testsupport::sourcePath(QStringLiteral("tests/tolvane/field/pymodbus_server.py"));
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(testsupport::systemPython(), {script});
        ASSERT_TRUE(server.waitForStarted(10000));
        // Waits for the port line or for the process to stop. If the server died, readLine yields
        // nothing, toInt gives 0, and the next assertion fails with a message instead of hanging.
        ASSERT_TRUE(testsupport::waitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; },
                                         std::chrono::seconds(30)));
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0) << "pymodbus server did not start";
        ASSERT_TRUE(client.Connect(kHost, port));
    }

    void TearDown() override
    {
        client.Disconnect();
        server.closeWriteChannel();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    QProcess server;
    int port = 0;
    // The client is built with port 0 because the real port is known only after the server prints
    // it; that port is passed to Connect.
    TModbusClient client{kHost, 0};
};

TEST_F(PymodbusPeer, ReadsAgreeWithTheDatastore)
{
    for (int unit : {1, 17}) {
        SCOPED_TRACE(unit);
        uint16_t regs[10];
        ASSERT_EQ(client.ReadRegisters(uint8_t(unit), 3, 5, 10, regs), mbOk);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(regs[i], holdingAt(unit, 5 + i));
    }
    uint16_t regs[125];
    // Function 4 reads 99 input registers in one request; the buffer has room for 125.
    ASSERT_EQ(client.ReadRegisters(1, 4, 0, 99, regs), mbOk);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(regs[i], inputRegisterAt(i));

    uint8_t bits[3];
    // Function 1 reads 19 coils from address 3, packed into three bytes; bit i belongs to coil 3 +
    // i.
    ASSERT_EQ(client.ReadBits(1, 1, 3, 19, bits), mbOk);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(bitOf(bits, i), coilAt(3 + i)) << i;
    ASSERT_EQ(client.ReadBits(17, 2, 0, 8, bits), mbOk);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bitOf(bits, i), inputAt(i)) << i;

    uint8_t status = 0xFF;
    // Only the result code is checked here; the status byte's value is not compared.
    EXPECT_EQ(client.ReadExceptionStatus(1, status), mbOk);

    // Past the end of the datastore the peer answers exception 2 (illegal data address).
    EXPECT_EQ(client.ReadRegisters(1, 3, 95, 10, regs), mbFunction + 2);
}

TEST_F(PymodbusPeer, WritesReadBackThroughThePeer)
{
    const uint8_t on[] = {1}, off[] = {0};
    ASSERT_EQ(client.WriteCoils(1, 5, 50, 1, on), mbOk);
    ASSERT_EQ(client.WriteCoils(1, 5, 51, 1, off), mbOk);
    const uint8_t pattern[] = {0b10110010, 0b01};
    // Function 15 writes ten coils from address 60 using the bits of pattern, least significant
    // first. Only the low two bits of the second byte are used.
    ASSERT_EQ(client.WriteCoils(1, 15, 60, 10, pattern), mbOk);
    uint8_t bits[2];
    ASSERT_EQ(client.ReadBits(1, 1, 50, 2, bits), mbOk);
    // Coil 50 was switched on and coil 51 off, so the low two bits read 0b01.
    EXPECT_EQ(bits[0] & 0x03, 0x01);
    ASSERT_EQ(client.ReadBits(1, 1, 60, 10, bits), mbOk);
    EXPECT_EQ(bits[0], pattern[0]);
    EXPECT_EQ(bits[1] & 0x03, pattern[1]);

    const uint16_t words[] = {0xBEEF, 0x0000, 0x7FFF};
    // Function 6 sends only words[0]. Function 16 then writes all three words from address 80.
    ASSERT_EQ(client.WriteRegisters(17, 6, 70, 1, words), mbOk);
    ASSERT_EQ(client.WriteRegisters(17, 16, 80, 3, words), mbOk);
    uint16_t regs[3];
    ASSERT_EQ(client.ReadRegisters(17, 3, 70, 1, regs), mbOk);
    EXPECT_EQ(regs[0], 0xBEEF);
    ASSERT_EQ(client.ReadRegisters(17, 3, 80, 3, regs), mbOk);
    EXPECT_EQ(std::vector<uint16_t>(regs, regs + 3), std::vector<uint16_t>(words, words + 3));
    // The other unit kept its own values.
    ASSERT_EQ(client.ReadRegisters(1, 3, 80, 1, regs), mbOk);
    // Unit 1 still holds holdingAt(1, 80) = 1080 at address 80, so the writes to unit 17 went to a
    // separate store.
    EXPECT_EQ(regs[0], holdingAt(1, 80));
}

} // namespace
