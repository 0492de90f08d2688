// The firmware upgrade page running lists of meters through the firmware component against the simulated meters
// on their RTU line, M-Bus lines and gateway: what it says of each meter, its questions, counts and modal result,
// the meters afterwards; extraction, aborting, Escape, Initialize's failures, the estimate and its texts.
#include "tests/pelorn/app/PelornFixture.h"

#include "pelorn/app/FwUpgrad.h"
#include "shared/CommLog.h"
#include "pelorn/field/Devices.h"
#include "pelorn/field/ModbusMBusClient.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Search.h"
#include "pelorn/field/Secrets.h"
#include "platform/Clock.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "shared/ui/Controls.h"
#include "tests/peers/SerialReplyWait.h"
#include "tests/support/HexWriter.h"
#include "tests/support/HintChecks.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PageChecks.h"

#include <QApplication>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace pelorn;
using peers::BootLoaderSim;
using TEntry = TFirmwareUpgradeForm::TFirmwareToUpgrade;
using Channel = SimMeters::Channel;
using namespace Qt::StringLiterals;

namespace {

// What the page asked of its components, kept by the test: the page frees a component when it hides.
struct Watch {
    // One record per RunAction call, appended in call order, so a test can check which meters
    // reached the component and what the page passed for each.
    struct Call {
        int firmwareId;
        QString app;
        QString hex;
        int objectCode;
        int interfaceAddress;
        int deviceAddress;
        QString deviceLabel;   // DeviceLabel1 when the call came
    };
    // The last component's properties at its Init.
    struct {
        // These defaults stay until a component's Init copies its values over them; Clear does not
        // reset them, so they keep the last Init's values.
        int MediaType = -1;
        int CommPort = 0;
        QString CommPortName;
        int BaudRate = 0;
        int Parity = -1;
        QString IPAddress;
        int IPPortModBus = 0;
    } settings;
    QList<Call> calls;
    // Counted by WatchedComponent's StopUpgrade and CleanUp before each call goes on to the real
    // component.
    int stops = 0;
    int cleanUps = 0;

    // The test loops call this between cases, so each case's calls and counts start from empty.
    void Clear() { calls.clear(), stops = cleanUps = 0; }
};

// The real component, reporting to the test.
class WatchedComponent final : public TUPDFRW {
public:
    // Only a reference is kept, so the watch must outlive every component; the fixture's watch is
    // a member and the factory captures the fixture.
    explicit WatchedComponent(Watch& watch) : m_watch(watch) {}

    // Copies the properties the page set on this object's base part into the real component. It
    // then replaces the real component's two handlers with forwarders, because the copy gave the
    // real component the page's handlers, which would otherwise receive the real component as
    // sender. The forwarders pass this object instead, so the page sees events from the component
    // it created. Real's Init runs last, with everything in place.
    int Init() override
    {
        static_cast<TUPDFRW&>(real) = static_cast<TUPDFRW&>(*this);
        m_watch.settings = {MediaType, CommPort, CommPortName, BaudRate, Parity, IPAddress, IPPortModBus};
        // The page's handler runs first, so the onProgress hook sees the page already updated for
        // this count. Abort and Escape tests depend on this order.
        real.OnProgressPackUpgrade = [this](TUPDFRW*, int done, int total) {
            OnProgressPackUpgrade(this, done, total);
            if (onProgress)
                onProgress(done);
        };
        // Any trace that is not ttInformation counts as the end of the run for the onEnd hook.
        real.OnTraceActivity = [this](TUPDFRW*, const QString& text, int type) {
            if (type != ttInformation && onEnd)
                onEnd();
            OnTraceActivity(this, text, type);
        };
        return real.Init();
    }
    // The page is expected to upgrade meters only through RunAction, so any call here fails the
    // test.
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        ADD_FAILURE() << "the meters' page names no boot loader";
        return raUnknown;
    }
    // The beforeRun hook runs first, so it can inspect the page or change the simulated line
    // before the call is recorded. The label is read at the moment of the call, then the real
    // component does the work.
    int RunAction(int id, const QString& app, const QString& hex, int objectCode, int interfaceAddress,
                  int deviceAddress) override
    {
        if (beforeRun)
            beforeRun();
        m_watch.calls.append({id, app, hex, objectCode, interfaceAddress, deviceAddress, label1()});
        return real.RunAction(id, app, hex, objectCode, interfaceAddress, deviceAddress);
    }
    bool StopUpgrade() override
    {
        ++m_watch.stops;
        return real.StopUpgrade();
    }
    bool CleanUp() override
    {
        ++m_watch.cleanUps;
        return real.CleanUp();
    }

    // Carries out every call. This object's own base part only holds what the page set: its
    // properties and its handlers.
    TOstrelCore real;
    // Set by the fixture's factory to read DeviceLabel1, so each recorded call carries the label
    // the page showed for it.
    std::function<QString()> label1;
    std::function<void(int done)> onProgress;
    std::function<void()> beforeRun;
    std::function<void()> onEnd;   // the end of a run, before the page has it

private:
    Watch& m_watch;
};

// The slow meter's M-Bus identification, used as its secondary address. The page's label shows it
// in hexadecimal digits, as "address 12345678".
constexpr uint32_t kIdentification = 0x12345678;

class MeterFwUpgradTest : public PelornFixture {
protected:
    void SetUp() override
    {
        // Replaced by value-initialized pauses for the tests; TearDown puts back a
        // default-constructed set.
        FirmwareUpgradePauses() = {{}, {}, {}, {}, {}};
        // Saved so TearDown can restore it after it is set to zero here.
        firstOpenPause = MBusFirstOpenPause();
        SetMBusFirstOpenPause(std::chrono::milliseconds(0));
        // The main window must exist before the log is reset and the page is taken from Forms.
        ShowMainWindow();
        // The log keeps the file it first opened: a new one in a folder of this profile, in place of the one the
        // start-up gave.
        TheCommLog().reset();
        SetCommLogFolder(path("commlog"));
        QDir().mkpath(path("commlog"));
        // An ASSERT in SetUp ends the test before its body runs, so every test can use form
        // without checking it.
        form = Forms().firmwareUpgrade;
        ASSERT_NE(form, nullptr);
        Meters().rtu.line().setPacing(0);
        Meters().mbus.line().setPacing(0);

        // A meter alone on an M-Bus line at 1200 baud, reached by its secondary address.
        slow.setProtocolSwitchCode(MBusProtocolSwitchCode);
        // The third catalogue meter, the same one SlowEntry builds its entry from through Entry's
        // unit 3. Its name and object code therefore match.
        peers::Meter meter = SimMeters::Meters()[2];
        meter.baudRate = 1200;
        meter.mbus.on = true;
        meter.mbus.primaryAddress = 3;
        meter.mbus.identification = kIdentification;
        // Its own boot loader with firmware id 1 at the meter's version for that id. It is kept in
        // slowBoot so the test can read the image and version written to it.
        meter.boot = std::make_shared<BootLoaderSim>(
            peers::BootIdentity{meter.objectCode, 0x8100, 0x010000, 240, 262144},
            QList<peers::BootFirmware>{{1, meter.versions[1]}});
        slowBoot = meter.boot;
        slow.addMeter(meter);

        // Two different images: the package holds image as the plain meter.hex and other as an
        // entry encrypted with the package password.
        image = testsupport::testImage(1500, 61);
        other = testsupport::testImage(900, 62);
        package = path("meters.fwz");
        ASSERT_TRUE(testsupport::writeZip(
            package, {{u"fwz.xml"_s, "<FWZ/>"},
                      {u"meter.hex"_s, testsupport::intelHex(image, 0x08000000, 32)},
                      {u"locked/other.hex"_s, testsupport::intelHex(other, 0x08000000, 32),
                       global::Secrets.PackagePassword.toLatin1()}}));

        // Each component the page creates is a WatchedComponent reporting to watch, with a 300 ms
        // reply time-out. prepare runs last, so a test can replace the time-out or add hooks; the
        // abort-under-question test uses a minute.
        SetUPDFRWFactory([this]() -> std::unique_ptr<TUPDFRW> {
            auto c = std::make_unique<WatchedComponent>(watch);
            c->label1 = [this] { return form->DeviceLabel1->text(); };
            c->real.Timeouts.Reply = std::chrono::milliseconds(300);
            if (prepare)
                prepare(*c);
            return c;
        });
    }

    void TearDown() override
    {
        // Cleared first, so the page can no longer create watched components that refer to this
        // fixture.
        SetUPDFRWFactory({});
        FirmwareUpgradePauses() = TFirmwareUpgradePauses();
        SetMBusFirstOpenPause(firstOpenPause);
        SetCommLogFolder(QString());
        TheCommLog().reset();
    }

    // Parameters for the three shared simulated channels: the RTU and M-Bus serial lines at their
    // fixed rates, and the gateway over TCP on the local host.
    TModbusClientParams Params(Channel channel)
    {
        TModbusClientParams p;
        switch (channel) {
        case SimMeters::Rtu:
            p.Protocol = TModbusClientParams::ModbusRtu;
            p.ComPort = Meters().RtuPort();
            p.BaudRate = SimMeters::kRtuBaudRate;
            break;
        case SimMeters::MBus:
            p.Protocol = TModbusClientParams::MBus;
            p.ComPort = Meters().MBusPort();
            p.BaudRate = SimMeters::kMBusBaudRate;
            break;
        case SimMeters::Gateway:
            p.Protocol = TModbusClientParams::ModbusTcp;
            p.IpAddress = u"127.0.0.1"_s;
            p.TcpPort = Meters().GatewayPort();
            break;
        }
        return p;
    }
    // The slow meter's own line at 1200 baud, with secondary addressing, so the page reaches the
    // meter by its identification.
    TModbusClientParams SlowMBus() const
    {
        TModbusClientParams p;
        p.Protocol = TModbusClientParams::MBus;
        p.ComPort = slow.devicePath();
        p.BaudRate = 1200;
        p.SecondaryAddressing = true;
        return p;
    }

    // A catalogue meter of SimMeters at unit on a channel, with the version it runs now.
    TEntry Entry(Channel channel, int unit, const char* entryName = "meter.hex")
    {
        // Units map to catalogue indices as unit minus one, except unit 6, which takes index 4.
        // For example, unit 1 gives Meters()[0] and unit 6 gives Meters()[4].
        const peers::Meter meter = SimMeters::Meters()[unit == 6 ? 4 : unit - 1];
        TEntry e;
        e.ObjectCode = meter.objectCode;
        e.Name = QString::fromLatin1(meter.productName);
        e.Address = uint8_t(unit);
        // Read from the meter's boot loader when the entry is built, so it matches what the meter
        // reports. Cases that want a mismatch overwrite it afterwards.
        e.CurrentVersion = Meters().Boot(channel, unit)->applicationVersion(1);
        e.FirmwareId = 1;
        e.PackageVersion = 0x010300;
        e.PackagePath = package;
        e.EntryName = QString::fromLatin1(entryName);
        // The byte count the page's estimate works from; the estimate test overrides it with
        // 60000.
        e.Size = uint32_t(image.size());
        return e;
    }
    // Address 253 with the identification as secondary address. The label shows the
    // identification, while the error question shows 253.
    TEntry SlowEntry()
    {
        TEntry e = Entry(SimMeters::Rtu, 3);
        e.Address = 253;
        e.SecondaryAddress = kIdentification;
        e.CurrentVersion = slowBoot->applicationVersion(1);
        return e;
    }

    // Initialize and the modal page, closed with OK once its list has ended; its modal result.
    int Run(const TModbusClientParams& channel, bool temporaryBaudRate, std::vector<TEntry>& list)
    {
        // Initialize comes before the modal page, and the initialized hook runs between them, so a
        // test can act after Initialize has returned.
        form->Initialize(channel, temporaryBaudRate, list);
        if (initialized)
            initialized();
        // Polls every 2 ms. It acts only once OK shows and the page itself is the active modal
        // widget, so never while a pop-up is over it. The labels and working folder are captured
        // before the click, because closing the page clears them.
        QTimer closer;
        closer.setInterval(2);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
                overall = form->OverallLabel2->text();
                device = form->DeviceLabel2->text();
                workingFolder = form->WorkingFolder();
                Click(form->OkButton);
            }
        });
        closer.start();
        // The closer lives on this stack frame until ShowModal returns the page's modal result.
        return form->ShowModal();
    }

    // Closes the log first so everything written is on disk. It then joins every .log file in the
    // folder, in the iterator's order.
    QByteArray CommLogText() const
    {
        CloseCommLog();
        QByteArray text;
        QDirIterator files(path("commlog"), {u"*.log"_s}, QDir::Files);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly))
                text += f.readAll();
        }
        return text;
    }

    // Builds an error question exactly as the page words it, for comparison with the pop-up texts.
    static QString Question(const char* name, const char* address, const char* error)
    {
        return QStringLiteral("An error occured upgrading firmware of %1 at address %2.\nError: %3\n\n"
                              "Would you like to continue to upgrade other devices?")
            .arg(QLatin1String(name), QLatin1String(address), QLatin1String(error));
    }

    // A frame written to a simulated line starts its reply time-out once the line has answered it: the M-Bus
    // protocol switch and the upgrade's own exchanges wait tens of milliseconds, which a loaded machine misses.
    ScopedSerialReplyWait replyWait;
    TFirmwareUpgradeForm* form = nullptr;
    std::chrono::milliseconds firstOpenPause{};
    Watch watch;
    // Applied by the factory to each new component; a test sets it before Run.
    std::function<void(WatchedComponent&)> prepare;
    std::function<void()> initialized;   // called by Run between Initialize and the modal page
    // A line separate from the shared meters, carrying only the 1200-baud meter.
    peers::MeterLineSim slow;
    std::shared_ptr<BootLoaderSim> slowBoot;
    QByteArray image, other;
    QString package;
    QString overall;         // OverallLabel2 when the list had ended
    QString device;          // DeviceLabel2 then
    QString workingFolder;
};

} // namespace

TEST_F(MeterFwUpgradTest, MetersAreUpgradedOnEveryChannel)
{
    // Cases run in order on the same simulated meters, so each case undoes its faults in after.
    struct Case {
        const char* name;
        std::function<TModbusClientParams()> channel;
        bool temporaryBaudRate;
        std::function<std::vector<TEntry>()> list;
        std::function<void()> faults;
        QStringList answers;
        QStringList labels;      // DeviceLabel1 at each component call
        QStringList questions;
        const char* overall;
        const char* device;      // DeviceLabel2 at the end
        int result;
        std::function<void()> after;
    };
    // Shared pointers taken once, so the lambdas of all cases refer to the same boot loaders.
    std::shared_ptr<BootLoaderSim> rtu1 = Meters().Boot(SimMeters::Rtu, 1);
    std::shared_ptr<BootLoaderSim> rtu2 = Meters().Boot(SimMeters::Rtu, 2);
    std::shared_ptr<BootLoaderSim> mbus2 = Meters().Boot(SimMeters::MBus, 2);
    std::shared_ptr<BootLoaderSim> gateway3 = Meters().Boot(SimMeters::Gateway, 3);
    const auto rtu = [this] { return Params(SimMeters::Rtu); };
    const auto mbus = [this] { return Params(SimMeters::MBus); };
    const char* upgraded = "Device firmware has been successfully upgraded";
    const char* notUpgraded = "An error occured during firmware upgrade";
    // Opened by one case to keep the RTU port busy, and closed by that case's after.
    platform::SerialPort holder;

    const Case cases[] = {
        {"RTU", rtu, false, [&] { return std::vector<TEntry>{Entry(SimMeters::Rtu, 1)}; },
         [&] { rtu1->setNextVersion(1, 0x010300); }, {}, Strings({"Upgrading T3-80 at address 1"}), {},
         "Upgraded firmware: 1, failed: 0, remaining: 0", upgraded, mrOk,
         [&] {
             EXPECT_EQ(rtu1->image(1), image);
             EXPECT_EQ(rtu1->applicationVersion(1), 0x010300u);
             EXPECT_EQ(watch.settings.MediaType, mtSerial);
             EXPECT_EQ(watch.settings.CommPortName, Meters().RtuPort());
             // A port given as a path, not a COM name, yields port number 1, as the Initialize
             // test also checks.
             EXPECT_EQ(watch.settings.CommPort, 1);
             EXPECT_EQ(watch.settings.BaudRate, 19200);
             // A meter on an RTU line is named by its unit at the interface address, with device
             // address 0.
             EXPECT_EQ(watch.calls[0].app, u"1.2.3"_s);
             EXPECT_EQ(watch.calls[0].interfaceAddress, 1);
             EXPECT_EQ(watch.calls[0].deviceAddress, 0);
         }},
        {"TCP", [this] { return Params(SimMeters::Gateway); }, false,
         [&] { return std::vector<TEntry>{Entry(SimMeters::Gateway, 3, "LOCKED/OTHER.HEX")}; }, {}, {},
         Strings({"Upgrading B10 at address 3"}), {}, "Upgraded firmware: 1, failed: 0, remaining: 0", upgraded,
         mrOk,
         [&] {
             EXPECT_EQ(gateway3->image(1), other);   // the encrypted entry, its name's case ignored
             EXPECT_EQ(watch.settings.MediaType, mtModbusTcp);
             EXPECT_EQ(watch.settings.IPAddress, u"127.0.0.1"_s);
             EXPECT_EQ(watch.settings.IPPortModBus, Meters().GatewayPort());
             // The gateway run writes no firmware-upgrade header to the communication log, while
             // the M-Bus case below writes one per meter.
             EXPECT_FALSE(CommLogText().contains("FIRMWARE UPGRADE"));
         }},
        {"M-Bus, two meters", mbus, false,
         [&] { return std::vector<TEntry>{Entry(SimMeters::MBus, 2), Entry(SimMeters::MBus, 1)}; }, {}, {},
         Strings({"Upgrading S1-40 at address 2", "Upgrading T3-80 at address 1"}), {},
         "Upgraded firmware: 2, failed: 0, remaining: 0", upgraded, mrOk,
         [&] {
             EXPECT_EQ(mbus2->image(1), image);
             EXPECT_EQ(Meters().mbus.modbusUnit(0x24060002), -1);   // restarted in M-Bus
             const QByteArray log = CommLogText();
             // One header and one end for each of the two meters.
             EXPECT_EQ(log.count("FIRMWARE UPGRADE (channel=Modbus RTU over M-Bus: "), 2);
             EXPECT_EQ(log.count("END OF FIRMWARE UPGRADE"), 2);
         }},
        {"wrong model, then the next", rtu, false,
         [&] { return std::vector<TEntry>{Entry(SimMeters::Rtu, 1), Entry(SimMeters::Rtu, 2)}; },
         [&] { rtu1->reportObjectCode(0x7100); }, Strings({"buttonYes"}),
         Strings({"Upgrading T3-80 at address 1", "Upgrading S1-40 at address 2"}),
         {Question("T3-80", "1", "Wrong device Part Id")}, "Upgraded firmware: 1, failed: 1, remaining: 0", upgraded,
         mrCancel,
         [&] {
             // A refused model does not leave the meter in its boot loader. The fault is cleared
             // so later cases find the meter as usual.
             EXPECT_FALSE(rtu1->inBootLoader());
             rtu1->clearFaults();
         }},
        {"another version, No", rtu, false,
         [&] {
             // The first entry's version differs from what meter 2 runs. Answering No ends the
             // list, so the second meter counts as remaining.
             std::vector<TEntry> list{Entry(SimMeters::Rtu, 2), Entry(SimMeters::Rtu, 1)};
             list[0].CurrentVersion = 0x010000;
             return list;
         },
         {}, Strings({"buttonNo"}), Strings({"Upgrading S1-40 at address 2"}),
         {Question("S1-40", "2", "Mismatched firmware version")}, "Upgraded firmware: 0, failed: 1, remaining: 1",
         notUpgraded, mrCancel, {}},
        {"a block refused once", rtu, false, [&] { return std::vector<TEntry>{Entry(SimMeters::Rtu, 2)}; },
         [&] { rtu2->refuseBlockOnce(3); }, {}, Strings({"Upgrading S1-40 at address 2"}), {},
         "Upgraded firmware: 1, failed: 0, remaining: 0", upgraded, mrOk,
         [&] { EXPECT_EQ(rtu2->image(1), image); }},
        {"silence on M-Bus, Yes", mbus, false,
         [&] { return std::vector<TEntry>{Entry(SimMeters::MBus, 2), Entry(SimMeters::MBus, 1)}; },
         [&] { mbus2->silentFromBlock(3); }, Strings({"buttonYes", "buttonYes"}),
         Strings({"Upgrading S1-40 at address 2", "Upgrading T3-80 at address 1"}),
         {Question("S1-40", "2", "Device not responding (block 3 of 7)"),
          Question("S1-40", "2", "Unable to restoring device protocol")},
         "Upgraded firmware: 1, failed: 1, remaining: 0", upgraded, mrCancel,
         [&] {
             // Silence from block 3 leaves the meter in its boot loader, and the failed restore
             // brings a second question. Both are answered Yes.
             EXPECT_TRUE(mbus2->inBootLoader());
             mbus2->clearFaults();
         }},
        {"model not described", rtu, false,
         [&] {
             // An object code the page has no description for.
             std::vector<TEntry> list{Entry(SimMeters::Rtu, 2)};
             list[0].ObjectCode = 0x7777;
             return list;
         },
         {}, Strings({"buttonYes"}), Strings({"Upgrading S1-40 at address 2"}),
         {Question("S1-40", "2", "Device Part Id not found")}, "Upgraded firmware: 0, failed: 1, remaining: 0",
         notUpgraded, mrCancel, {}},
        {"port held by another", rtu, false, [&] { return std::vector<TEntry>{Entry(SimMeters::Rtu, 2)}; },
         [&] { ASSERT_EQ(holder.open(Meters().RtuPort()), platform::SerialPort::OpenResult::Opened); },
         Strings({"buttonNo"}), Strings({"Upgrading S1-40 at address 2"}),
         {Question("S1-40", "2", "Unable to open COM port")}, "Upgraded firmware: 0, failed: 1, remaining: 0",
         notUpgraded, mrCancel, [&] { holder.close(); }},
    };
    // Each case's faults run before its list is built, so Entry reads versions from meters already
    // changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.faults)
            c.faults();
        std::vector<TEntry> list = c.list();
        Popups popups;
        popups.answers = c.answers;
        // A list with any failure ends with mrCancel; only one with none ends with mrOk.
        EXPECT_EQ(Run(c.channel(), c.temporaryBaudRate, list), c.result);
        EXPECT_EQ(popups.texts, c.questions);
        EXPECT_EQ(overall, QString::fromLatin1(c.overall));
        EXPECT_EQ(device, QString::fromLatin1(c.device));
        QStringList labels;
        for (const Watch::Call& call : watch.calls)
            labels << call.deviceLabel;
        EXPECT_EQ(labels, c.labels);
        // The page removes its working folder by the time it closes.
        EXPECT_FALSE(QFileInfo::exists(workingFolder));
        // The page has freed its component, after calling CleanUp on it exactly once.
        EXPECT_EQ(form->Component(), nullptr);
        EXPECT_EQ(watch.cleanUps, 1);
        if (c.after)
            c.after();
        // Resets calls and counts for the next case; settings keep the last values.
        watch.Clear();
    }
}

TEST_F(MeterFwUpgradTest, AnMBusMeterAt1200BaudIsRaisedForItsUpgradeAndSetBack)
{
    // The meter's rate when the component starts, and every telegram that would switch it back to M-Bus.
    uint32_t rateDuringRun = 0;
    // Reads the meter's rate at the moment the component is called, after the page has done its
    // switching.
    prepare = [&](WatchedComponent& c) {
        c.beforeRun = [&] { rateDuringRun = slow.mbusMeter(kIdentification).baudRate; };
    };
    slowBoot->setNextVersion(1, 0x010300);
    std::vector<TEntry> list{SlowEntry()};
    ASSERT_EQ(Run(SlowMBus(), true, list), mrOk);
    // The channel is at 1200, but with temporaryBaudRate set the component is initialised at 9600
    // and the meter is already at that rate.
    EXPECT_EQ(watch.settings.BaudRate, 9600);
    EXPECT_EQ(rateDuringRun, 9600u);
    ASSERT_EQ(watch.calls.size(), 1);
    EXPECT_EQ(watch.calls[0].interfaceAddress, 253);
    EXPECT_EQ(watch.calls[0].deviceLabel, u"Upgrading B10 at address 12345678"_s);
    EXPECT_EQ(device, u"Device firmware has been successfully upgraded"_s);
    EXPECT_EQ(slowBoot->image(1), image);
    EXPECT_EQ(slowBoot->applicationVersion(1), 0x010300u);
    const peers::Meter after = slow.mbusMeter(kIdentification);
    EXPECT_EQ(after.baudRate, 1200u);
    // -1 is expected here, and the first loop above finds no switching request after the upgrade.
    EXPECT_EQ(slow.modbusUnit(kIdentification), -1);
    // The new firmware started in M-Bus: no switch back after the upgrade.
    for (const auto& r : slow.line().requests())
        EXPECT_FALSE(!r.mbus && r.function == 16 && r.address == 0xFFFF);

    // The baud rate not set back: upgraded, but at the temporary rate.
    watch.Clear();
    // Three silences on the set-baud-rate telegram keep the meter from being set back. The
    // question follows, and the page still counts the meter as upgraded, so the result is mrOk.
    prepare = [&](WatchedComponent& c) {
        c.beforeRun = [&] {
            slow.addMBusFault(peers::MeterLineSim::MBusFault(peers::MeterLineSim::MBusFaultKind::Silence,
                                                             peers::MeterLineSim::MBusTelegram::SetBaudRate)
                                  .repeat(3));
        };
    };
    list = {SlowEntry()};
    Popups popups;
    popups.answers = Strings({"buttonYes"});
    ASSERT_EQ(Run(SlowMBus(), true, list), mrOk);
    EXPECT_EQ(popups.texts, QStringList{Question("B10", "253", "Unable to set device baud rate")});
    EXPECT_EQ(device, u"Device firmware has been upgraded, but it remained set to temporary baud rate"_s);
    EXPECT_EQ(overall, u"Upgraded firmware: 1, failed: 0, remaining: 0"_s);
    // The meter stays at the temporary rate.
    EXPECT_EQ(slow.mbusMeter(kIdentification).baudRate, 9600u);
}

TEST_F(MeterFwUpgradTest, ExtractionFailuresAreErrorsOfTheirMeter)
{
    // Stored entries, one with its local header's signature broken, one with a byte of its data changed.
    const QByteArray hex = testsupport::intelHex(image);
    // Writes a one-entry package with the hex stored uncompressed, reads it back, applies the
    // change and rewrites the file.
    const auto broken = [&](const char* name, const std::function<void(QByteArray&)>& change) {
        const QString p = path(name);
        EXPECT_TRUE(testsupport::writeZip(p, {{u"meter.hex"_s, hex, {}, false}}));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        change(bytes);
        EXPECT_TRUE(testsupport::writeFile(p, bytes));
        return p;
    };
    const QString damaged = broken("damaged.fwz", [](QByteArray& b) { b[1] = 'X'; });
    const QString corrupt = broken("corrupt.fwz", [&](QByteArray& b) {
        // The entry is stored, so this piece of the hex appears verbatim in the file. Flipping one
        // bit leaves every header intact, and the case expects a read error rather than an open
        // error.
        const qsizetype at = b.indexOf(hex.mid(400, 16));
        b[at] = char(b[at] ^ 1);
    });
    const QString dots = path("dots.fwz");
    // An entry name with no base name.
    ASSERT_TRUE(testsupport::writeZip(dots, {{u"sub/.."_s, hex}}));

    const struct {
        const char* name;
        QString package;
        const char* entry;
        const char* error;   // nullptr: upgraded
    } cases[] = {
        {"no package", path("none.fwz"), "meter.hex", "Unable to open archive file"},
        {"no entry", package, "gone.hex", "Unable to locate firmware file"},
        {"entry not opened", damaged, "meter.hex", "Error opening firmware file"},
        {"entry not read", corrupt, "meter.hex", "Error reading firmware file"},
        {"no base name", dots, "sub/..", "Error opening firmware file"},
    };
    // The failing meter is always first. Yes lets the second meter run, which is why the result is
    // mrCancel, with one upgraded and one failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first meter fails, Yes, and the second one is prepared and upgraded.
        std::vector<TEntry> list{Entry(SimMeters::Rtu, 1), Entry(SimMeters::Rtu, 2)};
        list[0].PackagePath = c.package;
        list[0].EntryName = QString::fromLatin1(c.entry);
        Popups popups;
        popups.answers = Strings({"buttonYes"});
        EXPECT_EQ(Run(Params(SimMeters::Rtu), false, list), mrCancel);
        EXPECT_EQ(popups.texts, QStringList{Question("T3-80", "1", c.error)});
        EXPECT_EQ(overall, u"Upgraded firmware: 1, failed: 1, remaining: 0"_s);
        // Only the second meter reached the component; the first failed before its call.
        ASSERT_EQ(watch.calls.size(), 1);
        EXPECT_EQ(watch.calls[0].interfaceAddress, 2);
        watch.Clear();
    }

    // An entry whose name leaves the folder lands inside it under its base name; a later meter's file of that
    // name replaces it (as two meters of one model share one entry).
    std::vector<TEntry> list{Entry(SimMeters::Rtu, 1, "../meter.hex"), Entry(SimMeters::Rtu, 1)};
    // The package is rewritten so one entry's name leads out of the folder and another holds the
    // other image.
    ASSERT_TRUE(testsupport::writeZip(package, {{u"../meter.hex"_s, testsupport::intelHex(image)},
                                                {u"meter.hex"_s, testsupport::intelHex(other)}}));
    // The version the meter is expected to report after the first upgrade, so the second entry is
    // not a mismatch.
    list[1].CurrentVersion = Meters().Boot(SimMeters::Rtu, 1)->applicationVersion(1) + 1;
    EXPECT_EQ(Run(Params(SimMeters::Rtu), false, list), mrOk);
    ASSERT_EQ(watch.calls.size(), 2);
    // Both meters got the same extracted file inside the working folder. The later extraction
    // replaced the earlier one, as the other image on the meter shows.
    EXPECT_EQ(watch.calls[0].hex, watch.calls[1].hex);
    EXPECT_EQ(QFileInfo(watch.calls[0].hex).dir().path(), workingFolder);
    EXPECT_EQ(Meters().Boot(SimMeters::Rtu, 1)->image(1), other);
    EXPECT_FALSE(QFileInfo::exists(workingFolder));
    // Nothing was written beside the working folder under the escaping name.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(workingFolder).dir().filePath(u"meter.hex"_s)));
}

// The product name a meter reports may be as long as the tester's names: a device line wider than its two lines is
// cut at its end with "\u2026" and shows whole in its hint; one that fits shows whole, with no hint.
TEST_F(MeterFwUpgradTest, AProductNameTooWideForTheDeviceLineIsCutAtTheEndAndWholeInTheHint)
{
    // Three meters, each with its own name and unit; cut tells whether the label must be
    // shortened.
    const struct {
        int unit;
        QString name;
        bool cut;
    } cases[] = {{1, QStringLiteral("T3-80"), false},
                 {2, LongName(true).left(60), false},  // on two lines
                 {1, LongName(false).left(300), true}};
    std::vector<TEntry> list;
    for (const auto& c : cases) {
        list.push_back(Entry(SimMeters::Rtu, c.unit));
        list.back().Name = c.name;
    }
    // The first meter runs its new version when its turn comes again.
    list[2].CurrentVersion = Meters().Boot(SimMeters::Rtu, 1)->applicationVersion(1) + 1;
    // Counts component calls, so each beforeRun checks the case of its own meter.
    size_t run = 0;
    prepare = [&](WatchedComponent& component) {
        component.beforeRun = [&] {
            // An ASSERT inside the lambda only leaves the lambda; the final count check below
            // catches a missed or extra call.
            ASSERT_LT(run, std::size(cases));
            const auto& c = cases[run++];
            SCOPED_TRACE(testing::Message() << c.name.size() << " characters");
            ExpectFittedLabel(form->DeviceLabel1, QStringLiteral("Upgrading %1 at address %2").arg(c.name).arg(c.unit),
                              c.cut);
        };
    };
    EXPECT_EQ(Run(Params(SimMeters::Rtu), false, list), mrOk);
    // Every meter reached the component.
    EXPECT_EQ(run, std::size(cases));
}

TEST_F(MeterFwUpgradTest, AbortDuringARunStopsItAndEndsTheList)
{
    Meters().rtu.line().setPacing(-1);   // at wire speed, so the question comes while blocks are still to go
    // No first, then Yes, each with a fresh list and pop-up answers.
    for (const char* answer : {"buttonNo", "buttonYes"}) {
        SCOPED_TRACE(answer);
        Popups popups;
        popups.answers = Strings({answer});
        prepare = [this](WatchedComponent& c) {
            // Clicks Abort at the second progress report of the first meter only; calls.size() is
            // 1 only during that meter.
            c.onProgress = [this](int done) {
                if (done == 2 && watch.calls.size() == 1)
                    Click(form->AbortButton);   // answered by the time the click returns
            };
        };
        std::vector<TEntry> list{Entry(SimMeters::Rtu, 1), Entry(SimMeters::Rtu, 2)};
        const bool yes = QLatin1String(answer) == u"buttonYes";
        // Yes stops the run and ends the list with mrAbort. No lets both meters finish, giving
        // mrOk.
        EXPECT_EQ(Run(Params(SimMeters::Rtu), false, list), yes ? mrAbort : mrOk);
        EXPECT_EQ(popups.texts, Strings({"Aborting firmware upgrading procedure may cause device failure.\n"
                                         "Are you sure you want to abort upgrading procedure?"}));
        EXPECT_EQ(watch.stops, yes ? 1 : 0);
        EXPECT_EQ(watch.calls.size(), yes ? 1 : 2);
        EXPECT_EQ(overall, yes ? u"Upgraded firmware: 0, failed: 1, remaining: 1"_s
                               : u"Upgraded firmware: 2, failed: 0, remaining: 0"_s);
        // After Yes, the first meter is left in its boot loader; after No, it is not.
        EXPECT_EQ(Meters().Boot(SimMeters::Rtu, 1)->inBootLoader(), yes);
        watch.Clear();
    }
}

// Abort pressed with the mouse while the component waits for a meter's reply; the run then ends with an error
// before the question is answered. The question on the screen stays the abort question: one click on it answers
// it, and the run's end follows its answer (no error question after Yes; after No the error question comes next).
TEST_F(MeterFwUpgradTest, OneClickAnswersTheAbortQuestionWhenTheRunEndsUnderIt)
{
    const QString abortQuestion = u"Aborting firmware upgrading procedure may cause device failure.\n"
                                  "Are you sure you want to abort upgrading procedure?"_s;
    // The error that ends the run once its line hangs up while block 3 waits.
    const QString errorQuestion = Question("T3-80", "1", "Communication port lost (block 3 of 7)");
    const struct {
        const char* name;
        QStringList answers;   // the buttons clicked, in turn, on the pop-up on top
        QStringList texts;     // the pop-ups they were clicked on
        int result;
    } cases[] = {
        {"Yes", Strings({"buttonYes"}), {abortQuestion}, mrAbort},
        {"No", Strings({"buttonNo", "buttonNo"}), {abortQuestion, errorQuestion}, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A line of its own, which goes away under the run; block 3's reply never comes, and the component waits
        // for it until then.
        peers::MeterLineSim line;
        // The first catalogue meter on this case's own line, with a fresh boot loader.
        peers::Meter meter = SimMeters::Meters()[0];
        meter.boot = std::make_shared<BootLoaderSim>(
            peers::BootIdentity{meter.objectCode, 0x8000, 0x010000, 240, 131072},
            QList<peers::BootFirmware>{{1, meter.versions[1]}});
        line.addMeter(meter);
        const QByteArray block3("\x45\x03\x00\x03", 4);
        // A late-reply fault on requests whose bytes after the first match block3, the same match
        // the abort timer uses.
        line.line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).prefix(block3));
        TModbusClientParams channel = Params(SimMeters::Rtu);
        channel.ComPort = line.devicePath();
        bool ended = false;
        prepare = [&](WatchedComponent& component) {
            // The long time-out keeps the component waiting until the hang-up, so the run ends
            // through the lost port, not through a time-out.
            component.real.Timeouts.Reply = std::chrono::minutes(1);
            component.onEnd = [&] { ended = true; };
        };

        // Abort once block 3 is on the line, then the line's end under the question, then the answers.
        QTimer abort;
        abort.setInterval(2);
        // Polls the line's requests and clicks Abort once the block 3 request is on the line. It
        // stops itself first, so it clicks only once.
        QObject::connect(&abort, &QTimer::timeout, [&] {
            for (const peers::ModbusRtuLine::Request& r : line.line().requests())
                if (r.raw.mid(1, block3.size()) == block3) {
                    abort.stop();
                    QTest::mouseClick(form->AbortButton, Qt::LeftButton);
                    return;
                }
        });
        QStringList answers = c.answers;
        QStringList texts;
        bool hungUp = false;
        QTimer user;
        user.setInterval(2);
        // Waits for a message pop-up on top. It hangs the line up once, when the first one shows,
        // then answers nothing until the run has ended, so each answer comes after the end.
        // Buttons not listed default to Yes.
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!popup || !popup->isVisible() || popup->objectName() != u"MessagePopup"_s)
                return;
            if (!hungUp) {
                line.line().hangUp();
                hungUp = true;
            }
            if (!ended)
                return;
            texts << PopupText(*popup);
            const QString button = answers.isEmpty() ? u"buttonYes"_s : answers.takeFirst();
            QTest::mouseClick(popup->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        abort.start();
        user.start();
        std::vector<TEntry> list{Entry(SimMeters::Rtu, 1)};
        EXPECT_EQ(Run(channel, false, list), c.result);
        EXPECT_EQ(texts, c.texts);
        // The run did end while the abort question was open.
        EXPECT_TRUE(ended);
        EXPECT_EQ(overall, u"Upgraded firmware: 0, failed: 1, remaining: 0"_s);
        watch.Clear();
    }
}

TEST_F(MeterFwUpgradTest, AMeterLeftInItsBootLoaderIsFoundWithInvalidFirmwareAndRecovered)
{
    // A model list of one line, after which the model gets the package's firmware, so a search can
    // offer the upgrade.
    Models.LoadFromText(u"7000;T3-80;Parvik\n"_s);
    Models.Find(SimMeters::kParvik3ph)->UpdateFirmware(1, 0x010300, package, u"meter.hex"_s, uint32_t(image.size()));
    std::shared_ptr<BootLoaderSim> boot = Meters().Boot(SimMeters::Rtu, 1);
    // Silence from block 3, answered No, leaves the meter in its boot loader.
    boot->silentFromBlock(3);
    std::vector<TEntry> list{Entry(SimMeters::Rtu, 1)};
    Popups popups;
    popups.answers = Strings({"buttonNo"});
    ASSERT_EQ(Run(Params(SimMeters::Rtu), false, list), mrCancel);
    ASSERT_TRUE(boot->inBootLoader());
    boot->clearFaults();

    // The next search finds it in its boot loader: its firmware id, version 0, the upgrade offered.
    TFieldStructure result;
    TGetFieldStructureData search;
    search.Addresses = {1};
    search.Result = &result;
    bool done = false;
    // Progress calls can keep coming; done stays true once any reaches spDone.
    search.Progress = [&] { done = done || search.ProgressCode >= spDone; };
    Devices.SearchDevices(Params(SimMeters::Rtu), &search);
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_EQ(result.Count, 1);
    const TFieldDevice& row = result.Rows[0];
    EXPECT_EQ(row.Status, fdsInvalidFw);
    EXPECT_EQ(row.FirmwareId, 1);
    EXPECT_EQ(row.FirmwareVersion, 0u);
    EXPECT_TRUE(row.Flags & ffUpgradeOffered);

    // Upgraded from version 0.
    list = {Entry(SimMeters::Rtu, 1)};
    // Entry reads the boot loader's version, now 0, the same as the search found.
    EXPECT_EQ(list[0].CurrentVersion, row.FirmwareVersion);
    ASSERT_EQ(Run(Params(SimMeters::Rtu), false, list), mrOk);
    EXPECT_FALSE(boot->inBootLoader());
    EXPECT_EQ(boot->image(1), image);
}

TEST_F(MeterFwUpgradTest, EscapeAsksDuringTheListAndClosesAfterIt)
{
    Popups popups;
    popups.answers = Strings({"buttonNo"});
    // Escape during the run, at the second progress report, asks the abort question; No keeps the
    // run going.
    prepare = [this](WatchedComponent& c) {
        c.onProgress = [this](int done) {
            if (done == 2) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(form, &escape);
            }
        };
    };
    std::vector<TEntry> list{Entry(SimMeters::Rtu, 2)};
    form->Initialize(Params(SimMeters::Rtu), false, list);
    QTimer closer;
    closer.setInterval(2);
    // This closer sends Escape instead of clicking OK, once the list has ended and the page is on
    // top. That closes the page with mrOk and no question.
    QObject::connect(&closer, &QTimer::timeout, [this] {
        if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form, &escape);
        }
    });
    closer.start();
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(popups.texts.size(), 1);   // the abort question, answered No
    // The run was not stopped.
    EXPECT_EQ(watch.stops, 0);
}

TEST_F(MeterFwUpgradTest, ThePageKeepsTheChannelItWasGiven)
{
    // The caller's channel changes once Initialize has returned: the page still works on the M-Bus line it was
    // given. (A caller's temporary dies there the same way.)
    Popups popups;
    popups.answers = Strings({"buttonNo"});
    std::vector<TEntry> list{Entry(SimMeters::MBus, 2)};
    TModbusClientParams channel = Params(SimMeters::MBus);
    // Changes the caller's variable only after Initialize has returned; Run had passed it by
    // reference.
    initialized = [&] { channel = Params(SimMeters::Rtu); };
    EXPECT_EQ(Run(channel, false, list), mrOk);
    EXPECT_EQ(popups.texts, QStringList());
    EXPECT_EQ(Meters().Boot(SimMeters::MBus, 2)->image(1), image);
    // One log header, naming the M-Bus channel.
    EXPECT_EQ(CommLogText().count("FIRMWARE UPGRADE (channel=Modbus RTU over M-Bus: "), 1);
}

TEST_F(MeterFwUpgradTest, InitializeFailuresLeaveNoComponent)
{
    // A plain file, so no folder can be made beneath it.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const struct {
        const char* name;
        std::function<TModbusClientParams()> channel;
        std::function<void()> change;
        const char* error;
    } cases[] = {
        {"log folder impossible", [this] { return Params(SimMeters::Rtu); },
         [this] { global::Config.appDataDir = path("blocker/log"); }, "Log directory does not exist"},
        {"bad IP address",
         [this] {
             TModbusClientParams p = Params(SimMeters::Gateway);
             p.IpAddress = u"10.0.0.300"_s;
             return p;
         },
         {}, "Invalid IP address"},
    };
    // Restored after each case, so the next case starts from the original folder.
    const QString appData = global::Config.appDataDir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change)
            c.change();
        std::vector<TEntry> list{Entry(SimMeters::Rtu, 1)};
        const TModbusClientParams channel = c.channel();
        // Initialize reports these failures by throwing TInitError with the expected text.
        try {
            form->Initialize(channel, false, list);
            ADD_FAILURE() << "Initialize passed";
        } catch (const TFirmwareUpgradeForm::TInitError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Neither failure leaves the page holding a component.
        EXPECT_EQ(form->Component(), nullptr);
        global::Config.appDataDir = appData;
    }
    // The port number of a COM name, 1 for a path.
    for (const auto& [port, number] : {std::pair{u"COM12"_s, 12}, std::pair{u"/dev/ttyUSB0"_s, 1}}) {
        TModbusClientParams channel = Params(SimMeters::Rtu);
        channel.ComPort = port;
        std::vector<TEntry> list{Entry(SimMeters::Rtu, 1)};
        // Initialize alone runs the component's Init, so settings are recorded without showing the
        // page.
        form->Initialize(channel, false, list);
        EXPECT_EQ(watch.settings.CommPort, number);
        EXPECT_EQ(watch.settings.CommPortName, port);
    }
}

// The component's progress played on a manual clock, to follow the estimate second by second.
class ScriptedComponent final : public TUPDFRW {
public:
    // One scripted progress report: the manual clock moves on by advanceMs before the done and
    // total counts are reported.
    struct Step {
        int advanceMs;   // before the event
        int done;
        int total;
    };
    // A meter's progress reports, then the trace type that ends its run.
    struct Meter {
        QList<Step> steps;
        int endType;
    };

    ScriptedComponent(QList<Meter> meters, std::function<void()> afterEach)
        : m_meters(std::move(meters)), m_afterEach(std::move(afterEach))
    {
    }
    // Reports success with no line or device behind it.
    int Init() override { return inOk; }
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        return raUnknown;
    }
    // Takes the next meter's script and plays it from the event loop after returning raOk, so the
    // page receives its events as from a running component. The test's check runs after each
    // progress report, and the end trace comes last, as an upgrade for ttUpgraded and as no
    // response otherwise.
    int RunAction(int, const QString&, const QString&, int, int, int) override
    {
        const Meter meter = m_meters.takeFirst();
        QTimer::singleShot(0, [this, meter] {
            for (const Step& step : meter.steps) {
                clock.advance(step.advanceMs);
                OnProgressPackUpgrade(this, step.done, step.total);
                m_afterEach();
            }
            OnTraceActivity(this, meter.endType == ttUpgraded ? u"Firmware upgraded"_s : u"Device not responding"_s,
                            meter.endType);
        });
        return raOk;
    }
    // Returns false, so the page is told nothing was stopped.
    bool StopUpgrade() override { return false; }
    bool CleanUp() override { return true; }

    // Shared by every scripted component; the test installs it as the clock for its duration.
    static inline platform::ManualClock clock;

private:
    QList<Meter> m_meters;
    std::function<void()> m_afterEach;
};

TEST_F(MeterFwUpgradTest, TheEstimateCountsWhatIsLeftOfTheList)
{
    // Two meters of 60000 bytes; the first fails at 31000 bytes, which leaves the total 91000.
    const QList<ScriptedComponent::Meter> meters = {
        {{{0, 1, 60}, {10000, 11, 60}, {10000, 21, 60}, {10000, 31, 60}}, ttError},
        {{{0, 1, 60}, {1000, 2, 60}, {1000, 3, 60}}, ttUpgraded},
    };
    // Seven texts, one after each of the seven progress reports: four from the first meter and
    // three from the second.
    const QStringList expected = Strings({
        "", "calculating...", "1 min, 34 s", "calculating...",   // 99.1 s, 94.3 s, 86.1 s
        "calculating...", "calculating...", "53 s",              // (the same second), 54.5 s, 53.6 s
    });
    QStringList seen;
    platform::ScopedClock manual(ScriptedComponent::clock);
    // The scripted component replaces the fixture's watched one, so watch records nothing here.
    SetUPDFRWFactory([&]() -> std::unique_ptr<TUPDFRW> {
        return std::make_unique<ScriptedComponent>(meters, [&] {
            // Keeps only the estimate, without the label's fixed prefix.
            seen << form->EtcLabel->text().remove(u"Estimated time of completion:  "_s);
        });
    });
    std::vector<TEntry> list{Entry(SimMeters::Rtu, 1), Entry(SimMeters::Rtu, 2)};
    list[0].Size = list[1].Size = 60000;
    Popups popups;
    popups.answers = Strings({"buttonYes"});
    // The first meter's failure, answered Yes, lets the second run, and the list ends with
    // mrCancel.
    ASSERT_EQ(Run(Params(SimMeters::Rtu), false, list), mrCancel);
    EXPECT_EQ(seen, expected);
    // The estimate is cleared once the list has ended.
    EXPECT_EQ(form->EtcLabel->text(), QString());
}

TEST_F(MeterFwUpgradTest, TextsComeFromTheLanguageFile)
{
    // A language whose FW upgrade section gives the page's texts. The formats keep the page's
    // placeholders: two strings for the device line, three numbers for the totals.
    AddLanguage("DEU", 0x0407, "Deutsch",
                "[FW upgrade]\nTitle=Firmware-Aktualisierung\nOverallProgress1=Gesamt\nOkButton=Gut\n"
                "AbortButton=Abbrechen\nDeviceProgress1Fw=%s an Adresse %s\n"
                "OverallProgress2=Fertig: %d, Fehler: %d, offen: %d\nDeviceUpgraded=Aktualisiert\n");
    // The main window is shown again after the language is added, and the page is taken again.
    ShowMainWindow();
    form = Forms().firmwareUpgrade;
    // The English caption until the language is selected.
    EXPECT_EQ(form->Caption->text(), u"Firmware upgrade"_s);
    uiTexts->SelectLanguage(0x0407, true);
    EXPECT_EQ(form->Caption->text(), u"Firmware-Aktualisierung"_s);
    EXPECT_EQ(form->OverallLabel1->text(), u"Gesamt"_s);
    EXPECT_EQ(form->OkButton->text(), u"Gut"_s);
    EXPECT_EQ(form->AbortButton->text(), u"Abbrechen"_s);
    std::vector<TEntry> list{Entry(SimMeters::Rtu, 2)};
    ASSERT_EQ(Run(Params(SimMeters::Rtu), false, list), mrOk);
    // The device line filled from the German format with the meter's name and address.
    EXPECT_EQ(watch.calls[0].deviceLabel, u"S1-40 an Adresse 2"_s);
    EXPECT_EQ(overall, u"Fertig: 1, Fehler: 0, offen: 0"_s);
    EXPECT_EQ(device, u"Aktualisiert"_s);
}
