/*
 * Runs the firmware component against a simulated module bus that has one interface and one module
 * behind it. Each test sets up devices and faults on the bus, then starts a transfer. It then
 * checks the result code, the progress and activity events the component reports, the boot-loader
 * requests seen on the line, and the image and versions the simulated device ends up with. The
 * fixture records every callback into m_events, and the helpers read the line's request log to
 * count requests by kind. The last test checks the boot-loader simulator's own answers to requests
 * that are in order, out of order or repeated.
 */
#include "shared/OstrelCore/OstrelCore.h"
#include "tests/peers/ModuleBusSim.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/support/HexWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>

// The firmware component against the simulated module bus: whole transfers through the interface's tunnel and to
// the interface itself, the device's refusals and faults, stopping, and Init.
using peers::BootFirmware;
using peers::BootIdentity;
using peers::BootLoaderSim;
using peers::BusArea;
using peers::BusUnit;
using namespace Qt::StringLiterals;

namespace {

constexpr int Module = 5;             // the module's group address
// The object code the module reports; a transfer addressed with any other code is refused before
// the device is asked anything.
constexpr uint16_t ModuleCode = 0x2201;
// Id of the firmware under test; the module also carries firmware 0x02, which no test writes.
constexpr uint8_t ModuleFw = 0x01;

// The start of the tunnel request that carries a full block of 128 bytes to the module.
QByteArray BlockPrefix(int number)
{
    // The block number is appended high byte first, so the prefix matches only the request for
    // that one block; the Late faults use it to hold that block's reply.
    return QByteArray::fromHex("42008900052201004503") + char(number >> 8) + char(number);
}

// One recorded callback: progress events fill done and total, activity events fill text and type.
struct Event {
    bool progress;
    int done;
    int total;
    QString text;
    int type;
};

class OstrelCoreTest : public ::testing::Test {
protected:
    OstrelCoreTest()
    {
        // The interface has its own boot loader with firmware 0x11; its identity gives a larger
        // block size than the module, which the 240-byte block count in the interface test depends
        // on.
        m_ifaceBoot = std::make_shared<BootLoaderSim>(BootIdentity{0x1001, 0x5101, 0x010000, 240, 262144},
                                                      QList<BootFirmware>{{0x11, 0x010400}});
        m_bus.setInterface(BusUnit(0xF8).object(0x1001).group(248).boot(m_ifaceBoot));
        m_boot = std::make_shared<BootLoaderSim>(BootIdentity{ModuleCode, 0x6101, 0x010000},
                                                 QList<BootFirmware>{{ModuleFw, 0x010200}, {0x02, 0x000901}});
        // The module sits behind the interface under group Module, so requests for it travel
        // through the interface's tunnel.
        m_bus.addUnit(BusUnit(0x77).object(ModuleCode).group(Module).boot(m_boot).area(BusArea::Holding, 0, 8));

        m_core.CommPortName = m_bus.devicePath();
        m_core.FileXMLConf = testsupport::sourcePath(QStringLiteral("resources/ostrel/DeviceDescription.xml"));
        m_core.PathLogging = m_dir.filePath(QStringLiteral("log"));
        m_core.Logging = true;
        m_core.PathCommonApplicationData = m_dir.filePath(QStringLiteral("common"));
        // Every progress callback is recorded first, then handed to m_onProgress, so a test can
        // act at a chosen step while the transfer is still running.
        m_core.OnProgressPackUpgrade = [this](TUPDFRW* sender, int done, int total) {
            EXPECT_EQ(sender, &m_core);
            m_events.append({true, done, total, {}, 0});
            if (m_onProgress)
                m_onProgress(done);
        };
        m_core.OnTraceActivity = [this](TUPDFRW* sender, const QString& text, int type) {
            EXPECT_EQ(sender, &m_core);
            m_events.append({false, 0, 0, text, type});
        };
    }

    // Writes the image as Intel HEX into the temporary folder and returns its path; calling it
    // again with the same name overwrites the file.
    QString Hex(const QByteArray& image, const char* name = "fw.hex")
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        EXPECT_TRUE(testsupport::writeFile(path, testsupport::intelHex(image, 0x08004000, 32)));
        return path;
    }

    int UpgradeModule(const QString& hex, const char* app = "1.2.0", const char* boot = "1.0.0")
    {
        // 248 is the interface's group and Module the target behind it; the caller's app and boot
        // strings must match what the device reports, "1.2.0" against 0x010200.
        return m_core.RunActionWithBooloaderVersion(ModuleFw, QLatin1String(app), QLatin1String(boot), hex,
                                                    ModuleCode, 248, Module);
    }

    // The activity events that end a firmware (types other than 1).
    QList<Event> Ends() const
    {
        QList<Event> out;
        // Progress events and activity events of type 1 are skipped; what remains are the events
        // that end a transfer.
        for (const Event& e : m_events)
            if (!e.progress && e.type != 1)
                out.append(e);
        return out;
    }

    // The boot-loader requests on the line, tunnel envelopes taken off, and whether each went through the tunnel.
    QList<std::pair<QByteArray, bool>> BootRequests() const
    {
        QList<std::pair<QByteArray, bool>> out;
        for (const peers::BusRequest& r : m_bus.requests()) {
            // Tunnelled requests are unwrapped first, so the same filter on a leading 0x45 byte
            // finds boot-loader requests whether they went direct or through the tunnel.
            const QByteArray pdu = r.tunnel ? r.inner : r.pdu;
            if (pdu.startsWith('\x45'))
                out.append({pdu, r.tunnel});
        }
        return out;
    }

    int Count(char command) const
    {
        int n = 0;
        for (const auto& [pdu, tunnel] : BootRequests())
            n += pdu.size() >= 2 && pdu[1] == command ? 1 : 0;
        return n;
    }

    // Progress events keep 0 < done <= total and start at 1; the last event is the only end.
    void ExpectOneEnd(int type) const
    {
        ASSERT_FALSE(m_events.isEmpty());
        EXPECT_EQ(Ends().size(), 1);
        EXPECT_FALSE(m_events.last().progress);
        EXPECT_EQ(m_events.last().type, type) << m_events.last().text.toStdString();
        bool first = true;
        for (const Event& e : m_events) {
            if (!e.progress)
                continue;
            EXPECT_TRUE(e.done > 0 && e.done <= e.total) << e.done << "/" << e.total;
            if (first) {
                // Only the first progress event must be 1; the later ones are checked just against
                // the 0 < done <= total range.
                EXPECT_EQ(e.done, 1);
            }
            first = false;
        }
    }

    QTemporaryDir m_dir;
    peers::ModuleBusSim m_bus;
    std::shared_ptr<BootLoaderSim> m_ifaceBoot;
    std::shared_ptr<BootLoaderSim> m_boot;
    TOstrelCore m_core;
    QList<Event> m_events;
    std::function<void(int done)> m_onProgress;
};

} // namespace

TEST_F(OstrelCoreTest, AModuleIsUpgradedThroughTheTunnel)
{
    ASSERT_EQ(m_core.Init(), inOk);
    // 1000 bytes split into 128-byte blocks: 7 × 128 = 896, leaving 104, so 8 blocks.
    const QByteArray image = testsupport::testImage(1000, 3);   // 7 full blocks of 128 bytes and one of 104
    // The version the module will report once the new image is in place, checked below.
    m_boot->setNextVersion(ModuleFw, 0x010300);
    ASSERT_EQ(UpgradeModule(Hex(image)), raOk);

    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_events.last().text, QStringLiteral("Firmware upgraded"));
    EXPECT_EQ(m_boot->image(ModuleFw), image);
    EXPECT_EQ(m_boot->applicationVersion(ModuleFw), 0x010300u);
    EXPECT_EQ(m_boot->applicationVersion(0x02), 0x000901u);   // the module's other firmware untouched
    EXPECT_FALSE(m_boot->inBootLoader());
    const auto last = std::find_if(m_events.rbegin(), m_events.rend(), [](const Event& e) { return e.progress; });
    ASSERT_NE(last, m_events.rend());
    // Progress counts the erase as one step and each block as one: 1 + 8 = 9.
    EXPECT_EQ(last->done, 9);   // the erase and 8 blocks
    EXPECT_EQ(last->total, 9);

    const QList<std::pair<QByteArray, bool>> requests = BootRequests();
    // 1 identify + 1 start + 8 blocks + 1 end + 1 restart = 12, and every one of them must have
    // gone through the tunnel.
    ASSERT_EQ(requests.size(), 12);   // identify, start, 8 blocks, end, restart
    for (const auto& [pdu, tunnel] : requests)
        EXPECT_TRUE(tunnel);
    EXPECT_EQ(Count('\x03'), 8);
    // Every request on the line, boot-loader or not, is addressed to the interface at 248 with the
    // module's group and object code.
    for (const peers::BusRequest& r : m_bus.requests()) {
        EXPECT_EQ(r.slave, 248);
        EXPECT_EQ(r.group, Module);
        EXPECT_EQ(r.objectCode, ModuleCode);
    }

    // The log names the transfer and its end.
    m_core.CleanUp();
    const QStringList logs = QDir(m_core.PathLogging).entryList({QStringLiteral("Ostrel_*.log")});
    ASSERT_EQ(logs.size(), 1);
    QFile log(QDir(m_core.PathLogging).filePath(logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The firmware id and the object code appear in hex, and the address as interface group and
    // module group.
    EXPECT_TRUE(text.contains("UPGRADE firmware 01 of object code 2201 at 248/5")) << text.toStdString();
    EXPECT_TRUE(text.contains("Firmware upgraded"));
}

// A reply time-out counts only the time after the line had its turn: a simulated line whose thread waits for a
// processor longer than the time-out, as on a loaded machine, still sees the transfer through.
TEST_F(OstrelCoreTest, AReplyTimeoutStartsOnceTheSimulatedLineHasAnswered)
{
    ScopedSerialReplyWait replyWait;
    // 20 ms is a third of the 60 ms delay below, so a time-out counted from sending would fail
    // every boot-loader request.
    m_core.Timeouts.Reply = std::chrono::milliseconds(20);
    m_bus.line().setRequestObserver([](const peers::ModbusRtuLine::Request& request) {
        // Only raw requests with 0x45 at index 9 are delayed, so the remaining traffic on the line
        // keeps its normal pace.
        if (request.raw.size() > 9 && request.raw[9] == '\x45')
            std::this_thread::sleep_for(std::chrono::milliseconds(60));   // the line's thread kept from running
    });
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(200, 5);
    m_boot->setNextVersion(ModuleFw, 0x010300);
    EXPECT_EQ(UpgradeModule(Hex(image)), raOk);
    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_boot->image(ModuleFw), image);
    // The observer is cleared before the fixture is destroyed, while the captured state is still
    // alive.
    m_bus.line().setRequestObserver({});
}

TEST_F(OstrelCoreTest, TheInterfaceFirmwareGoesToTheInterfaceItself)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(5000, 4);
    m_ifaceBoot->setNextVersion(0x11, 0x010500);
    // A module address given with the interface's firmware id still goes to the interface.
    ASSERT_EQ(m_core.RunActionWithBooloaderVersion(0x11, QStringLiteral("1.4.0"), QStringLiteral("1.0.0"),
                                                   Hex(image), 0x1001, 248, 7),
              raOk);
    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_ifaceBoot->image(0x11), image);
    EXPECT_EQ(m_ifaceBoot->applicationVersion(0x11), 0x010500u);
    // 5000 bytes in 240-byte blocks: 20 × 240 = 4800, plus one block of 200, so 21.
    EXPECT_EQ(Count('\x03'), 21);   // 240-byte blocks
    // The interface's firmware is written directly, with no tunnel envelope on any boot-loader
    // request.
    for (const auto& [pdu, tunnel] : BootRequests())
        EXPECT_FALSE(tunnel);

    // DeviceAddress 0 addresses the interface too, for any firmware id.
    m_events.clear();
    m_bus.line().clearRequests();
    // The 100-byte image fits in one block, and the device is addressed by 0 instead of by a
    // module group.
    ASSERT_EQ(m_core.RunActionWithBooloaderVersion(0x11, QStringLiteral("1.5.0"), QStringLiteral("1.0.0"),
                                                   Hex(image.left(100)), 0x1001, 248, 0),
              raOk);
    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_ifaceBoot->image(0x11), image.left(100));
}

TEST_F(OstrelCoreTest, ABlockRefusedOnceIsSentAgain)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QByteArray image = testsupport::testImage(640, 5);
    // The module refuses block 3 only on its first arrival; the component must send it again
    // rather than fail.
    m_boot->refuseBlockOnce(3);
    ASSERT_EQ(UpgradeModule(Hex(image)), raOk);
    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_boot->image(ModuleFw), image);
    EXPECT_EQ(Count('\x03'), 6);   // 5 blocks, the third twice
}

TEST_F(OstrelCoreTest, AModuleSilentFromABlockStaysInItsBootLoader)
{
    ASSERT_EQ(m_core.Init(), inOk);
    m_boot->silentFromBlock(37);
    // 120 full blocks of 128 bytes, so the error text can name the failing block out of 120.
    ASSERT_EQ(UpgradeModule(Hex(testsupport::testImage(120 * 128, 6))), raOk);
    ExpectOneEnd(ttError);
    EXPECT_EQ(m_events.last().text, QStringLiteral("Device not responding (block 37 of 120)"));
    // Blocks 1 to 36 are acknowledged once each, and block 37 is sent 3 times before the transfer
    // gives up.
    EXPECT_EQ(Count('\x03'), 36 + 3);   // the silent block tried 3 times
    // No end request is sent after the failure, so the module is left in its boot loader.
    EXPECT_EQ(Count('\x04'), 0);

    // Left mid-transfer: application 0 in its versions, its registers unanswered; a new transfer can start over.
    EXPECT_TRUE(m_boot->inBootLoader());
    EXPECT_EQ(m_boot->versionValues().mid(0, 2), (QList<uint32_t>{0x01000000, 0}));
    m_boot->clearFaults();
    m_events.clear();
    const QByteArray image = testsupport::testImage(300, 7);
    // The caller's application version is now "0.0.0", because the module reports application 0
    // after the broken transfer.
    ASSERT_EQ(UpgradeModule(Hex(image), "0.0.0"), raOk);
    ExpectOneEnd(ttUpgraded);
    EXPECT_EQ(m_boot->image(ModuleFw), image);
}

TEST_F(OstrelCoreTest, RefusalsChangeNothingAndEndNothing)
{
    ASSERT_EQ(m_core.Init(), inOk);
    const QString good = Hex(testsupport::testImage(500, 8));
    QString badSum = m_dir.filePath(QStringLiteral("bad.hex"));
    QByteArray text = testsupport::intelHex("abc");
    // Changes one character of the HEX text so that the record no longer matches its checksum.
    text[12] = text[12] == '0' ? '1' : '0';
    ASSERT_TRUE(testsupport::writeFile(badSum, text));
    // One byte more than 128 KiB.
    const QString tooLarge = Hex(testsupport::testImage(131073, 9), "large.hex");
    const QString interfaceImage = Hex(testsupport::testImage(100, 9), "iface.hex");

    // Each case gives the expected result and whether the device must have been asked to identify
    // itself before the refusal.
    const struct {
        const char* name;
        std::function<int()> run;
        int result;
        bool identified;   // the device was asked who it is
    } cases[] = {
        {"unknown object code",
         [&] { return m_core.RunActionWithBooloaderVersion(ModuleFw, u"1.2.0"_s, u"1.0.0"_s, good, 0x7777, 248, Module); },
         raPartIdNotFound, false},
        {"missing file", [&] { return UpgradeModule(m_dir.filePath(QStringLiteral("none.hex"))); }, raReadFile, false},
        {"checksum", [&] { return UpgradeModule(badSum); }, raReadFile, false},
        {"larger than the flash", [&] { return UpgradeModule(tooLarge); }, raReadFile, false},
        {"caller's version no version", [&] { return UpgradeModule(good, "1.2"); }, raMismatchedVersion, false},
        {"another application version", [&] { return UpgradeModule(good, "1.1.0"); }, raMismatchedVersion, true},
        {"another boot loader", [&] { return UpgradeModule(good, "1.2.0", "1.0.1"); }, raMismatchedVersion, true},
        {"boot loader too old",
         [&] {
             // Replaces the interface for this and all later cases with one whose boot loader
             // reports 0x000900; the caller's "0.9.0" matches it, yet the transfer is still
             // refused.
             m_ifaceBoot = std::make_shared<BootLoaderSim>(BootIdentity{0x1001, 0x5101, 0x000900, 240, 262144},
                                                           QList<BootFirmware>{{0x11, 0x010400}});
             m_bus.setInterface(BusUnit(0xF8).object(0x1001).group(248).boot(m_ifaceBoot));
             return m_core.RunActionWithBooloaderVersion(0x11, u"1.4.0"_s, u"0.9.0"_s, interfaceImage, 0x1001, 248, 0);
         },
         raMismatchedVersion, true},
        {"another object code",
         [&] {
             // Changes what the module reports from now on; this is the last case, so no other
             // case sees it.
             m_boot->reportObjectCode(0x2301);
             return UpgradeModule(good);
         },
         raWrongPartId, true},
    };
    for (const auto& c : cases) {
        m_events.clear();
        m_bus.line().clearRequests();
        // Each case runs on a cleared event list and request log, so the counts below belong to
        // that case alone.
        EXPECT_EQ(c.run(), c.result) << c.name;
        EXPECT_TRUE(Ends().isEmpty()) << c.name;
        EXPECT_EQ(Count('\x01'), c.identified ? 1 : 0) << c.name;
        // No case reaches a start request, so no case leaves a device in its boot loader or
        // changes its image.
        EXPECT_EQ(Count('\x02'), 0) << c.name;
    }
    EXPECT_FALSE(m_boot->inBootLoader());
    // The module still reports its original application version after all the refusals.
    EXPECT_EQ(m_boot->applicationVersion(ModuleFw), 0x010200u);

    m_core.CommPortName = m_dir.filePath(QStringLiteral("no-such-port"));
    // Init accepts a port path that does not exist; the failure shows up only when a transfer
    // tries to open it.
    ASSERT_EQ(m_core.Init(), inOk);
    m_events.clear();
    EXPECT_EQ(UpgradeModule(good), raComPort);
    // A port that cannot be opened yields only the result code, with no progress or activity event
    // at all.
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(OstrelCoreTest, StopUpgradeEndsTheTransferBetweenBlocks)
{
    ASSERT_EQ(m_core.Init(), inOk);
    // Ten seconds leaves room for the test to stop the transfer while block 5's reply is held,
    // without any time-out.
    m_core.Timeouts.Reply = std::chrono::seconds(10);   // block 5's reply is held while the test acts
    m_bus.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).prefix(BlockPrefix(5)));
    m_onProgress = [this](int done) {
        if (done == 5) {   // block 4 taken; block 5's reply is held once the line has it
            // Waits until the line has seen 7 requests, so that block 5's request is on the line
            // and its reply is held before the stop is asked for.
            EXPECT_TRUE(m_bus.line().waitForRequests(7));
            EXPECT_TRUE(m_core.StopUpgrade());
            m_bus.line().releaseHeld();
        }
    };
    ASSERT_EQ(UpgradeModule(Hex(testsupport::testImage(64 * 128, 10))), raOk);
    ExpectOneEnd(ttStopped);
    // Block 5 still reaches the module, because the stop takes effect only after its reply
    // arrives, between blocks.
    EXPECT_EQ(m_boot->blocksTaken(), 5);
    EXPECT_TRUE(m_boot->inBootLoader());
    // StopUpgrade returns false once no transfer is running.
    EXPECT_FALSE(m_core.StopUpgrade());   // nothing runs any more
}

TEST_F(OstrelCoreTest, ALostPortEndsTheTransfer)
{
    ASSERT_EQ(m_core.Init(), inOk);
    m_core.Timeouts.Reply = std::chrono::seconds(10);
    m_bus.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).prefix(BlockPrefix(3)));
    m_onProgress = [this](int done) {
        if (done == 3)
            m_bus.line().hangUp();
    };
    ASSERT_EQ(UpgradeModule(Hex(testsupport::testImage(10 * 128, 11))), raOk);
    ExpectOneEnd(ttError);
    EXPECT_EQ(m_events.last().text, QStringLiteral("Communication port lost (block 3 of 10)"));
}

TEST_F(OstrelCoreTest, InitChecksItsSettings)
{
    // A plain file named "file" makes any folder below it, such as "file/sub", impossible to
    // create.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QString underFile = m_dir.filePath(QStringLiteral("file/sub"));
    const QString broken = m_dir.filePath(QStringLiteral("broken.xml"));
    ASSERT_TRUE(testsupport::writeFile(broken, "<DeviceDescription><Device ObjectCode=\"1\"/></DeviceDescription>"));
    const QString notXml = m_dir.filePath(QStringLiteral("not.xml"));
    ASSERT_TRUE(testsupport::writeFile(notXml, "<DeviceDescription>"));

    const struct {
        const char* name;
        std::function<void(TUPDFRW&)> change;
        int result;
    } cases[] = {
        {"ready", [](TUPDFRW&) {}, inOk},
        {"no port", [](TUPDFRW& c) { c.CommPortName.clear(); }, inInvalidComPort},
        {"log folder impossible", [&](TUPDFRW& c) { c.PathLogging = underFile; }, inNoLogDirectory},
        {"no log wanted", [&](TUPDFRW& c) { c.PathLogging = underFile; c.Logging = false; }, inOk},
        {"working folder impossible", [&](TUPDFRW& c) { c.PathCommonApplicationData = underFile; }, inNoWorkingDirectory},
        {"no description", [&](TUPDFRW& c) { c.FileXMLConf = m_dir.filePath(QStringLiteral("none.xml")); }, inNoXmlFile},
        {"description a folder", [&](TUPDFRW& c) { c.FileXMLConf = m_dir.path(); }, inNoXmlFile},
        {"description broken", [&](TUPDFRW& c) { c.FileXMLConf = broken; }, inXmlError},
        {"description not XML", [&](TUPDFRW& c) { c.FileXMLConf = notXml; }, inXmlError},
        {"Modbus TCP without an address", [](TUPDFRW& c) { c.MediaType = mtModbusTcp; }, inInvalidIpAddress},
        {"Modbus TCP", [](TUPDFRW& c) { c.MediaType = mtModbusTcp; c.IPAddress = u"127.0.0.1"_s; }, inOk},
        {"no such medium", [](TUPDFRW& c) { c.MediaType = 1; }, inUnknown},
    };
    for (const auto& c : cases) {
        // A fresh core for each case, so a successful Init in an earlier case cannot carry over
        // into a later one.
        TOstrelCore core;
        core.CommPortName = m_core.CommPortName;
        core.FileXMLConf = m_core.FileXMLConf;
        core.PathLogging = m_core.PathLogging;
        core.Logging = true;
        core.PathCommonApplicationData = m_core.PathCommonApplicationData;
        c.change(core);
        EXPECT_EQ(core.Init(), c.result) << c.name;
        // Nothing runs without a good Init.
        if (c.result != inOk) {
            // A core whose Init failed returns raUnknown and does nothing else, whatever the
            // request.
            EXPECT_EQ(core.RunActionWithBooloaderVersion(1, u"1.2.0"_s, u"1.0.0"_s, Hex("x"), ModuleCode, 248, Module),
                      raUnknown)
                << c.name;
        }
    }
    // Both folders exist only because a case whose Init succeeded created them; the fixture's
    // m_core never ran Init in this test.
    EXPECT_TRUE(QFileInfo(m_core.PathLogging).isDir());
    EXPECT_TRUE(QFileInfo(m_core.PathCommonApplicationData).isDir());

    // InitErrorText indexes from 0, and any index outside the known range, above or below, gives
    // the fallback text.
    EXPECT_EQ(InitErrorText(0), QStringLiteral("Invalid COM port"));
    EXPECT_EQ(InitErrorText(6), QStringLiteral("Unable to create temporary directory"));
    EXPECT_EQ(InitErrorText(7), QStringLiteral("Unknow error"));
    EXPECT_EQ(InitErrorText(-1), QStringLiteral("Unknow error"));
    // UpgradeErrorText takes the result code minus one.
    EXPECT_EQ(UpgradeErrorText(raReadFile - 1), QStringLiteral("Error reading firmware file"));
    EXPECT_EQ(UpgradeErrorText(raUnknown - 1), QStringLiteral("Unknown error"));
}

TEST_F(OstrelCoreTest, TheFactoryCanBeReplaced)
{
    EXPECT_NE(dynamic_cast<TOstrelCore*>(CreateUPDFRW().get()), nullptr);
    // An exception from the replacement factory reaches the caller of CreateUPDFRW unchanged.
    SetUPDFRWFactory([]() -> std::unique_ptr<TUPDFRW> { throw std::runtime_error("Class not registered"); });
    EXPECT_THROW(CreateUPDFRW(), std::runtime_error);
    // An empty factory restores the default, which again builds a TOstrelCore.
    SetUPDFRWFactory({});
    EXPECT_NE(dynamic_cast<TOstrelCore*>(CreateUPDFRW().get()), nullptr);
}

// The simulator's side of the rules the component relies on.
TEST(BootLoaderSimTest, BlocksComeInOrderAndTheLastIsAcknowledgedAgain)
{
    // A standalone simulator with 4-byte blocks and firmware 1, driven one request at a time
    // without a bus.
    BootLoaderSim boot(BootIdentity{0x2201, 0x6101, 0x010000, 4, 64}, {{1, 0x010000}});
    auto pdu = [](const char* hex) { return QByteArray::fromHex(hex); };
    const QByteArray image = "abcdefghij";   // CRC-32 3981703A
    const QByteArray start = pdu("4502010000000A3981703A0004");
    // A block sent before any start is refused.
    EXPECT_EQ(boot.answer(pdu("450301006162")), pdu("C501"));          // no transfer yet
    EXPECT_EQ(boot.answer(start), pdu("450201"));
    // The same start asking for 5-byte blocks is refused, while the transfer already started
    // carries on.
    EXPECT_EQ(boot.answer(pdu("4502010000000A3981703A0005")), pdu("C503"));   // block size above its own
    EXPECT_EQ(boot.answer(pdu("4503000261626364")), pdu("C503"));     // a gap
    EXPECT_EQ(boot.answer(pdu("4503000161626364")), pdu("45030001"));
    // A repeat of the last accepted block is acknowledged again without being stored twice, so a
    // lost acknowledgement can be recovered by resending.
    EXPECT_EQ(boot.answer(pdu("4503000161626364")), pdu("45030001"));   // the acknowledgement was lost
    EXPECT_EQ(boot.answer(pdu("450300026566")), pdu("C503"));           // short block
    EXPECT_EQ(boot.answer(pdu("4503000265666768")), pdu("45030002"));
    // The ten bytes go out as blocks of 4, 4 and 2; ending after 8 of the 10 bytes is refused,
    // whatever the request's length.
    EXPECT_EQ(boot.answer(pdu("450500")), pdu("C503"));
    EXPECT_EQ(boot.answer(pdu("4505")), pdu("C501"));                   // no end yet
    EXPECT_EQ(boot.answer(pdu("45030003696A")), pdu("45030003"));       // the rest
    // Once all 10 bytes are in, only an end request with the matching CRC completes the transfer.
    EXPECT_EQ(boot.answer(pdu("45040000000A00000000")), pdu("C504"));   // wrong CRC
    EXPECT_EQ(boot.answer(pdu("45040000000A3981703A")), pdu("4504"));
    EXPECT_EQ(boot.answer(pdu("4505")), pdu("4505"));
    EXPECT_EQ(boot.image(1), image);
    EXPECT_EQ(boot.applicationVersion(1), 0x010001u);
    // The final request takes the device out of its boot loader, with the new image stored under
    // firmware 1.
    EXPECT_FALSE(boot.inBootLoader());
}
