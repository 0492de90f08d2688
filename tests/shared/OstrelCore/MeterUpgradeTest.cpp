/*
 * Drives TOstrelCore through whole firmware upgrades against simulated meters: MeterLineSim offers
 * a serial device path with meters and their boot loaders behind it, and ModbusGatewaySim a Modbus
 * TCP gateway. The fixture points the core at the line and the description file, records every
 * progress and trace callback in m_events, and Run calls RunAction and then waits for exactly one
 * trace that is not ttInformation. Init must succeed before RunAction. Checks made before the
 * transfer come back as RunAction's result with no events, while faults met during it come back as
 * the end event's type and text.
 */
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/FwPackage.h"
#include "platform/SerialPort.h"
#include "tests/peers/MeterLineSim.h"
#include "tests/peers/ModbusGatewaySim.h"
#include "tests/support/HexWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// The firmware component upgrading meters addressed directly: RunAction returns once the transfer runs and the
// end comes through the event loop; the meters' boot side on the RTU line, the M-Bus line and the gateway.
using peers::BootFirmware;
using peers::BootIdentity;
using peers::BootLoaderSim;
using peers::Meter;
using namespace Qt::StringLiterals;

namespace {

// Object code and part id of the simulated model; RunAction looks the code up in the shipped
// description, so it has to be listed there.
constexpr uint16_t MeterCode = 0x7000;
constexpr uint16_t MeterPart = 0x8000;
// The firmware id the simulated boot loader holds; any other id is refused by the meter.
constexpr uint8_t MeterFw = 0x01;
// Application version packed one byte per part, which Run's default text "1.2.3" matches.
constexpr uint32_t Version = 0x010203;

// One recorded callback: progress events fill done and total, trace events fill text and type.
struct Event {
    bool progress;
    int done;
    int total;
    QString text;
    int type;
};

// Builds a meter at the given unit and rate whose boot loader has blocks of 240 bytes and 131072
// bytes of flash and holds MeterFw at Version; idCode differs per unit.
Meter BootMeter(int unit, uint32_t baudRate)
{
    Meter m;
    m.unitId = unit;
    m.baudRate = baudRate;
    m.objectCode = MeterCode;
    m.idCode = 0x24060000u + uint32_t(unit);
    m.productName = "T3-80";
    m.versions = {uint32_t(MeterFw) << 24 | 0x000100, Version, 7};
    m.boot = std::make_shared<BootLoaderSim>(BootIdentity{MeterCode, MeterPart, 0x010000, 240, 131072},
                                             QList<BootFirmware>{{MeterFw, Version}});
    return m;
}

class MeterUpgradeTest : public ::testing::Test {
protected:
    // The reply time-out is cut to 300 ms so that fault cases waiting on silence end quickly; the
    // slow-line test clears it back to the component's own values.
    MeterUpgradeTest()
    {
        m_meter = BootMeter(4, 9600);
        m_rtu.addMeter(m_meter);
        m_core.CommPortName = m_rtu.devicePath();
        m_core.BaudRate = 9600;
        m_core.FileXMLConf = testsupport::sourcePath(u"resources/ostrel/DeviceDescription.xml"_s);
        m_core.PathLogging = m_dir.filePath(u"log"_s);
        m_core.Logging = true;
        m_core.PathCommonApplicationData = m_dir.filePath(u"common"_s);
        m_core.Timeouts.Reply = std::chrono::milliseconds(300);
        // Both callbacks only append to m_events; tests that act during a transfer replace the
        // progress one.
        m_core.OnProgressPackUpgrade = [this](TUPDFRW*, int done, int total) {
            m_events.append({true, done, total, {}, 0});
        };
        m_core.OnTraceActivity = [this](TUPDFRW*, const QString& text, int type) {
            m_events.append({false, 0, 0, text, type});
        };
    }

    // Writes the image as Intel HEX based at 0x08000000; every call overwrites the same meter.hex.
    QString Hex(const QByteArray& image)
    {
        const QString path = m_dir.filePath(u"meter.hex"_s);
        EXPECT_TRUE(testsupport::writeFile(path, testsupport::intelHex(image, 0x08000000, 32)));
        return path;
    }

    // The end events are the traces of any type but ttInformation, kept in arrival order.
    QList<Event> Ends() const
    {
        QList<Event> out;
        for (const Event& e : m_events)
            if (!e.progress && e.type != ttInformation)
                out.append(e);
        return out;
    }

    // RunAction at unit, which returns before anything has arrived; then the events until the end.
    int Run(const QString& hex, int unit, const char* version = "1.2.3", int firmwareId = MeterFw)
    {
        m_events.clear();
        const int result = m_core.RunAction(firmwareId, QLatin1String(version), hex, MeterCode, unit, 0);
        // RunAction has returned before any callback fires, because the transfer reports only
        // through the event loop that waitFor runs.
        EXPECT_TRUE(m_events.isEmpty());
        if (result == raOk) {
            EXPECT_TRUE(testsupport::waitFor([this] { return !Ends().isEmpty(); }, std::chrono::seconds(20)));
            // Exactly one end, and nothing after it.
            testsupport::waitFor([] { return false; }, std::chrono::milliseconds(20));
            EXPECT_EQ(Ends().size(), 1);
            EXPECT_FALSE(m_events.last().progress);
        }
        return result;
    }

    QTemporaryDir m_dir;
    peers::MeterLineSim m_rtu;
    Meter m_meter;
    TOstrelCore m_core;
    QList<Event> m_events;
};

} // namespace

TEST_F(MeterUpgradeTest, AMeterOnItsRtuLineTakesTheImageAndRestartsWithTheNewVersion)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(2000, 21);   // 8 blocks of 240 and one of 80
    m_meter.boot->setNextVersion(MeterFw, 0x010300);
    ASSERT_EQ(Run(Hex(image), 4), raOk);

    EXPECT_EQ(Ends().last().type, ttUpgraded);
    EXPECT_EQ(m_meter.boot->image(MeterFw), image);
    EXPECT_FALSE(m_meter.boot->inBootLoader());
    // Bytes 7..10 of the versions reply hold the application version the meter now reports, the
    // one setNextVersion gave.
    EXPECT_EQ(m_rtu.meter(4, 9600).versionsReply().mid(7, 4), QByteArray::fromHex("00010300"));
    int progress = 0;
    for (const Event& e : m_events)
        if (e.progress) {
            EXPECT_EQ(e.done, ++progress);
            EXPECT_EQ(e.total, 10);   // the erase and 9 blocks
        }
    EXPECT_EQ(progress, 10);
    // Every request on the line went to unit 4.
    for (const auto& r : m_rtu.line().requests())
        EXPECT_EQ(r.unitId, 4);
}

// Each fault is met on the meter side, so RunAction still returns raOk and the run ends with
// ttError and the given text. An unknown firmware id is reported like another model. clearFaults
// resets the shared meter between cases, and afterwards the meter is back in its application at
// the old version with no block taken.
TEST_F(MeterUpgradeTest, TheMeterRefusesWhatDoesNotFitItAndStaysUntouched)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QString hex = Hex(testsupport::testImage(500, 22));
    const struct {
        const char* name;
        std::function<void()> fault;
        const char* version;
        int firmwareId;
        const char* text;
    } cases[] = {
        {"another model", [this] { m_meter.boot->reportObjectCode(0x7100); }, "1.2.3", MeterFw, "Wrong device Part Id"},
        {"another firmware id", [] {}, "1.2.3", 0x02, "Wrong device Part Id"},
        {"another version", [] {}, "1.2.2", MeterFw, "Mismatched firmware version"},
    };
    for (const auto& c : cases) {
        c.fault();
        ASSERT_EQ(Run(hex, 4, c.version, c.firmwareId), raOk) << c.name;
        EXPECT_EQ(Ends().last().type, ttError) << c.name;
        EXPECT_EQ(Ends().last().text, QLatin1String(c.text)) << c.name;
        m_meter.boot->clearFaults();
    }
    EXPECT_FALSE(m_meter.boot->inBootLoader());
    EXPECT_EQ(m_meter.boot->applicationVersion(MeterFw), Version);
    EXPECT_EQ(m_meter.boot->blocksTaken(), 0);
}

// The model missing from the description, a version text without three parts, an image larger than
// the flash and a port open elsewhere are all returned by RunAction itself, with no event and no
// request sent.
TEST_F(MeterUpgradeTest, ChecksBeforeTheTransferAreTheResultAndSendNothing)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QString good = Hex(testsupport::testImage(500, 23));
    const QString tooLarge = m_dir.filePath(u"large.hex"_s);
    // One byte more than the meter's 131072 bytes of flash, so reading the image for this model
    // fails with raReadFile.
    ASSERT_TRUE(testsupport::writeFile(tooLarge, testsupport::intelHex(testsupport::testImage(131073, 24))));
    platform::SerialPort holder;
    const struct {
        const char* name;
        std::function<int()> run;
        int result;
    } cases[] = {
        {"model not described", [&] { return m_core.RunAction(MeterFw, u"1.2.3"_s, good, 0x7777, 4, 0); },
         raPartIdNotFound},
        {"no version", [&] { return m_core.RunAction(MeterFw, u"1.2"_s, good, MeterCode, 4, 0); },
         raMismatchedVersion},
        {"larger than its flash", [&] { return m_core.RunAction(MeterFw, u"1.2.3"_s, tooLarge, MeterCode, 4, 0); },
         raReadFile},
        {"port held by another",
         [&] {
             // holder keeps the simulated device open, so the core cannot open it; it is closed
             // again before the case returns.
             EXPECT_EQ(holder.open(m_rtu.devicePath()), platform::SerialPort::OpenResult::Opened);
             const int result = m_core.RunAction(MeterFw, u"1.2.3"_s, good, MeterCode, 4, 0);
             holder.close();
             return result;
         },
         raComPort},
    };
    for (const auto& c : cases) {
        m_events.clear();
        EXPECT_EQ(c.run(), c.result) << c.name;
        testsupport::waitFor([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_TRUE(m_events.isEmpty()) << c.name;
    }
    // Across all four cases the line saw no request.
    EXPECT_TRUE(m_rtu.line().requests().isEmpty());
    // The port free again, the next run goes.
    ASSERT_EQ(Run(good, 4), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
}

TEST_F(MeterUpgradeTest, BlockFaultsOfTheMeter)
{
    ASSERT_EQ(m_core.Init(), inOk);
    // Twelve full blocks of 240 bytes.
    const QByteArray image = testsupport::testImage(240 * 12, 25);

    // Refused once: sent again, the transfer goes on.
    m_meter.boot->refuseBlockOnce(3);
    ASSERT_EQ(Run(Hex(image), 4), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
    EXPECT_EQ(m_meter.boot->image(MeterFw), image);

    // Silent from block 5: the meter stays in its boot loader, answering its identity with version 0.
    m_meter.boot->silentFromBlock(5);
    ASSERT_EQ(Run(Hex(image), 4, "1.2.4"), raOk);
    EXPECT_EQ(Ends().last().type, ttError);
    EXPECT_EQ(Ends().last().text, u"Device not responding (block 5 of 12)"_s);
    EXPECT_TRUE(m_meter.boot->inBootLoader());
    m_meter.boot->clearFaults();
    Meter now = m_rtu.meter(4, 9600);
    EXPECT_EQ(now.answer(QByteArray::fromHex("6805")), now.versionsReply());
    EXPECT_EQ(now.versionsReply().mid(7, 4), QByteArray::fromHex("00000000"));
    EXPECT_EQ(now.answer(QByteArray::fromHex("0310000001")), QByteArray::fromHex("8304"));
    EXPECT_EQ(now.answer(QByteArray::fromHex("6803")), now.objectCodeReply());

    // Recovered by a new transfer from version 0.
    ASSERT_EQ(Run(Hex(image), 4, "0.0.0"), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
    EXPECT_FALSE(m_meter.boot->inBootLoader());
}

TEST_F(MeterUpgradeTest, StopAndCleanUpDuringTheTransfer)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QString hex = Hex(testsupport::testImage(240 * 40, 26));
    m_rtu.line().setPacing(-1);   // at wire speed, so the transfer is still running when asked to stop
    m_core.OnProgressPackUpgrade = [this](TUPDFRW*, int done, int total) {
        m_events.append({true, done, total, {}, 0});
        // StopUpgrade is called from inside the progress callback after the third step, and the
        // end must then be ttStopped.
        if (done == 3) {
            EXPECT_TRUE(m_core.StopUpgrade());
        }
    };
    ASSERT_EQ(Run(hex, 4), raOk);
    EXPECT_EQ(Ends().last().type, ttStopped);
    // Stopped partway, the meter is left in its boot loader with fewer than all 40 blocks taken.
    EXPECT_TRUE(m_meter.boot->inBootLoader());
    EXPECT_LT(m_meter.boot->blocksTaken(), 40);

    // CleanUp while a transfer runs: it ends without an end event, and Init readies the component again.
    m_events.clear();
    m_core.OnProgressPackUpgrade = [this](TUPDFRW*, int done, int total) {
        m_events.append({true, done, total, {}, 0});
    };
    // "0.0.0" because the stopped meter reports version 0 from its boot loader.
    ASSERT_EQ(m_core.RunAction(MeterFw, u"0.0.0"_s, hex, MeterCode, 4, 0), raOk);
    ASSERT_TRUE(testsupport::waitFor([this] { return !m_events.isEmpty(); }));
    // CleanUp returns true while the transfer is running, and no end event follows it.
    EXPECT_TRUE(m_core.CleanUp());
    testsupport::waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(Ends().isEmpty());
    // After CleanUp, RunAction gives raUnknown until Init readies the core again.
    EXPECT_EQ(m_core.RunAction(MeterFw, u"0.0.0"_s, hex, MeterCode, 4, 0), raUnknown);
    ASSERT_EQ(m_core.Init(), inOk);
    m_rtu.line().setPacing(0);
    ASSERT_EQ(Run(hex, 4, "0.0.0"), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
}

TEST_F(MeterUpgradeTest, AMeterBehindTheGatewayOverModbusTcp)
{
    peers::ModbusGatewaySim gateway;
    Meter meter = BootMeter(7, 9600);
    gateway.addMeter(meter);
    // Over Modbus TCP the port name is cleared, and the address and port point at the local
    // gateway.
    m_core.MediaType = mtModbusTcp;
    m_core.CommPortName.clear();
    m_core.IPAddress = u"127.0.0.1"_s;
    m_core.IPPortModBus = gateway.port();
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(1000, 27);
    ASSERT_EQ(Run(Hex(image), 7), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
    EXPECT_EQ(meter.boot->image(MeterFw), image);
    for (const auto& r : gateway.requests())
        EXPECT_EQ(r.unitId, 7);

    // Silence behind the gateway is its exception 11: the meter does not respond.
    meter.boot->silentFromBlock(2);
    ASSERT_EQ(Run(Hex(image), 7, "1.2.4"), raOk);
    EXPECT_EQ(Ends().last().text, u"Device not responding (block 2 of 5)"_s);

    // Replies that do not fit the request: tried again once broken, the end's error when always broken.
    using Kind = peers::ModbusGatewaySim::FaultKind;
    const QByteArray identify = QByteArray::fromHex("450101");
    const struct {
        const char* name;
        Kind kind;
        const char* always;   // the end's text when every identify reply is broken
    } replies[] = {
        {"another transaction", Kind::WrongTransactionId, "Device not responding (identification)"},
        {"another protocol", Kind::WrongProtocolId, "Invalid reply from device (identification)"},
        {"another unit", Kind::WrongUnitId, "Invalid reply from device (identification)"},
        {"cut short", Kind::Truncate, "Invalid reply from device (identification)"},
        {"longer than announced", Kind::Trail, nullptr},
        {"longer PDU", Kind::Extend, "Invalid reply from device (identification)"},
        {"exception of another length", Kind::ReplacePdu, "Invalid reply from device (identification)"},
    };
    meter.boot->clearFaults();
    QString version = u"0.0.0"_s;
    for (const auto& r : replies) {
        SCOPED_TRACE(r.name);
        // Breaks replies to requests that start with the identify bytes for the given number of
        // times, where -1 means every one.
        auto fault = [&](int times) {
            return peers::ModbusGatewaySim::Fault(r.kind).prefix(identify).repeat(times).count(2).reply(
                QByteArray::fromHex("c50401"));
        };
        // With one broken reply the core asks again and the upgrade completes.
        gateway.addFault(fault(1));
        ASSERT_EQ(Run(Hex(image), 7, version.toLatin1().constData()), raOk);
        EXPECT_EQ(Ends().last().type, ttUpgraded) << Ends().last().text.toStdString();
        // The next run has to name the version the meter now holds, so it is read back after each
        // upgrade.
        version = FirmwareVersionText(meter.boot->applicationVersion(MeterFw));
        // A reply longer than announced has no "always" case and is only checked with a single
        // fault.
        if (!r.always)
            continue;
        gateway.clearFaults();
        gateway.addFault(fault(-1));
        ASSERT_EQ(Run(Hex(image), 7, version.toLatin1().constData()), raOk);
        EXPECT_EQ(Ends().last().type, ttError);
        EXPECT_EQ(Ends().last().text, QLatin1String(r.always));
        gateway.clearFaults();
    }

    // Init checks the address and port itself: an IPv4 or IPv6 literal with a port in 1..65535 is
    // accepted, while an empty, malformed or named address and ports 0 or 70000 give
    // inInvalidIpAddress.
    const struct {
        const char* address;
        int port;
        int result;
    } inits[] = {
        {"127.0.0.1", 502, inOk}, {"::1", 1502, inOk}, {"", 502, inInvalidIpAddress},
        {"300.1.1.1", 502, inInvalidIpAddress}, {"meters.example", 502, inInvalidIpAddress},
        {"127.0.0.1", 0, inInvalidIpAddress}, {"127.0.0.1", 70000, inInvalidIpAddress},
    };
    for (const auto& c : inits) {
        // A fresh core for each case, so no earlier Init affects the next.
        TOstrelCore core;
        core.MediaType = mtModbusTcp;
        core.IPAddress = QLatin1String(c.address);
        core.IPPortModBus = c.port;
        core.FileXMLConf = m_core.FileXMLConf;
        core.PathCommonApplicationData = m_core.PathCommonApplicationData;
        EXPECT_EQ(core.Init(), c.result) << c.address << ":" << c.port;
    }
}

TEST_F(MeterUpgradeTest, AnMBusMeterSwitchedToModbusRestartsInMBus)
{
    peers::MeterLineSim mbus;
    mbus.setProtocolSwitchCode(0x4D42);
    Meter meter = BootMeter(5, 2400);
    meter.mbus.on = true;
    meter.mbus.primaryAddress = 5;
    meter.mbus.identification = 0x12345678;
    mbus.addMeter(meter);
    // Selected by its secondary address and switched (the page's steps, by hand here): Modbus RTU at 253.
    const auto telegram = [&](const QByteArray& frame) {
        platform::SerialPort port;
        ASSERT_EQ(port.open(mbus.devicePath()), platform::SerialPort::OpenResult::Opened);
        platform::SerialLineSettings line;
        line.baudRate = 2400;
        ASSERT_TRUE(port.configure(line));
        ASSERT_EQ(port.write(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(),
                             std::chrono::seconds(1)),
                  frame.size());
        uint8_t ack = 0;
        EXPECT_EQ(port.read(&ack, 1, std::chrono::seconds(2)), 1) << frame.toHex().data();
        EXPECT_EQ(ack, 0xE5);
    };
    telegram(peers::MeterLineSim::mbusLongFrame(0x53, 0xFD, 0x52, QByteArray::fromHex("78563412ffffffff")));
    telegram(peers::MeterLineSim::mbusLongFrame(0x53, 0xFD, 0x51, QByteArray::fromHex("ff55424d")));
    // After the switch the meter answers Modbus RTU at unit 253, which Run then addresses.
    ASSERT_EQ(mbus.modbusUnit(0x12345678), 253);

    m_core.CommPortName = mbus.devicePath();
    m_core.BaudRate = 2400;
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(700, 28);
    ASSERT_EQ(Run(Hex(image), 253), raOk);
    EXPECT_EQ(Ends().last().type, ttUpgraded);
    EXPECT_EQ(meter.boot->image(MeterFw), image);
    // The new firmware starts in M-Bus, unselected, at the rate the meter had.
    EXPECT_EQ(mbus.modbusUnit(0x12345678), -1);
    EXPECT_EQ(mbus.mbusMeter(0x12345678).baudRate, 2400u);
    // A short frame to its primary address is still acknowledged, showing the meter is back on
    // M-Bus.
    telegram(peers::MeterLineSim::mbusShortFrame(0x40, 5));
}

// A block of 240 bytes takes over a second to cross a line of 2400 baud, longer than the reply time-out: the meter
// can only start its reply once the request has crossed, and a request sent before the last one and its reply are
// through talks over them.
TEST_F(MeterUpgradeTest, OnASlowLineEachRequestWaitsForTheExchangeBeforeIt)
{
    using Request = peers::ModbusRtuLine::Request;
    peers::MeterLineSim slow;
    Meter meter = BootMeter(5, 2400);
    slow.addMeter(meter);
    slow.line().setPacing(-1);
    m_core.CommPortName = slow.devicePath();
    m_core.BaudRate = 2400;
    m_core.Timeouts = {};   // the component's own: a block has 1000 ms
    ASSERT_EQ(m_core.Init(), inOk);
    // One full block of 240 bytes plus one of 40, so two blocks go on the line.
    const QString hex = Hex(testsupport::testImage(240 + 40, 29));
    // How long the line takes to cross a request and the block's acknowledgement (7 bytes), at 10 bits a character.
    const auto crossing = [](const Request& r) { return (r.raw.size() + 7) * 10 * 1000 / 2400; };
    const struct {
        const char* name;
        bool noise;          // bytes of noise come in while the first block's reply is still to come
        QList<int> blocks;   // the block numbers as they went on the line
    } cases[] = {
        {"a quiet line", false, {1, 2}},
        {"noise before the first block's reply", true, {1, 1, 2}},
    };
    QString version = u"1.2.3"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slow.line().clearRequests();
        m_core.OnProgressPackUpgrade = [&](TUPDFRW*, int done, int total) {
            m_events.append({true, done, total, {}, 0});
            if (c.noise && done == 1) {
                ASSERT_TRUE(slow.line().waitForRequests(3));   // identify, start and the first block
                // Five 0xFF bytes arrive while the first block's reply is due; the expected list
                // 1, 1, 2 shows that block 1 is then sent again.
                slow.line().inject(QByteArray(5, '\xFF'));
            }
        };
        ASSERT_EQ(Run(hex, 5, version.toLatin1().constData()), raOk);
        EXPECT_EQ(Ends().last().type, ttUpgraded) << Ends().last().text.toStdString();
        version = FirmwareVersionText(meter.boot->applicationVersion(MeterFw));

        QList<int> blocks;
        QList<Request> sent;
        for (const Request& r : slow.line().requests()) {
            EXPECT_TRUE(r.crcOk) << r.raw.size() << " bytes";   // two frames run together fail their CRC
            // Only requests whose bytes 1 and 2 match the block request are kept, and bytes 3 and
            // 4 give the block number, high byte first.
            if (r.raw.size() > 5 && r.raw[1] == '\x45' && r.raw[2] == '\x03') {
                blocks.append(uint8_t(r.raw[3]) << 8 | uint8_t(r.raw[4]));
                sent.append(r);
            }
        }
        EXPECT_EQ(blocks, c.blocks);
        // Each block request must arrive no sooner than the previous one plus its crossing time,
        // that is, after that exchange could have finished.
        for (qsizetype i = 1; i < sent.size(); ++i) {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sent[i].arrival - sent[i - 1].arrival);
            EXPECT_GE(gap.count(), crossing(sent[i - 1])) << "block request " << i;
        }
    }
}
