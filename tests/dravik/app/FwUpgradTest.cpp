// The firmware upgrade window running lists of firmware through the firmware component against the simulated
// module bus: what it says of each firmware, its questions, counts and modal result; aborting, Escape, an empty
// list, the port "auto", its texts, and its working folder.
#include "tests/dravik/app/DravikFixture.h"

#include "dravik/app/FwUpgrad.h"
#include "shared/OstrelCore/DeviceDescription.h"
#include "shared/OstrelCore/OstrelCore.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "shared/ui/Controls.h"
#include "tests/support/HexWriter.h"
#include "tests/support/PackageWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <optional>

using namespace dravik;
using peers::BootFirmware;
using peers::BootIdentity;
using peers::BootLoaderSim;
using peers::BusUnit;
using TEntry = TFirmwareUpgradeForm::TFirmwareToUpgrade;

namespace {

// Object code of the inputs module: it goes into the entries, the bus unit and the HW ID of the
// package's fwz.xml.
constexpr uint16_t kInputs = 0x2201;   // two firmware: 1 and 2
// Object code of the meter, whose boot loader holds a single firmware.
constexpr uint16_t kMeter = 0x3501;

// What the window asked of its components, kept by the test: the window frees a component when it closes.
struct Watch {
    // One record per RunActionWithBooloaderVersion call, taken before the real core runs, so the
    // labels are those the window showed as the transfer began.
    struct Call {
        int firmwareId;
        QString app;
        QString boot;
        int objectCode;
        int interfaceAddress;
        int deviceAddress;
        QString deviceLabel;   // DeviceLabel1 and DeviceLabel2 when the call came
        // DeviceLabel2 when the call came; every call in the list test expects "Preparing...".
        QString activity;
    };
    // In call order; Clear empties it between cases.
    QList<Call> calls;
    // StopUpgrade calls, counted whether or not the stop succeeds.
    int stops = 0;
    // CleanUp calls; each finished list expects exactly one.
    int cleanUps = 0;
    // The last component's properties at its Init.
    struct {
        // Copies of the component's own properties as the window set them before Init.
        int CommPort = 0;
        QString CommPortName;
        int BaudRate = 0;
        QString FileXMLConf;
        QString PathLogging;
        bool Logging = false;
    } settings;

    // Assigning a fresh Watch resets the calls, both counters and the settings in one step.
    void Clear() { *this = Watch(); }
};

// The component the window makes, as it is, reporting to the test.
class WatchedComponent final : public TUPDFRW {
public:
    // Only a reference is held: the watch is a fixture member and outlives every component the
    // window frees.
    explicit WatchedComponent(Watch& watch) : m_watch(watch) {}

    // Hands the window's settings to the real core, records them, then reroutes the core's events
    // through this wrapper before the core starts.
    int Init() override
    {
        // Copies only the TUPDFRW base part, so the port, baud rate and paths the window set on
        // the wrapper reach the core; the two handlers copied with it are replaced next.
        static_cast<TUPDFRW&>(real) = static_cast<TUPDFRW&>(*this);
        m_watch.settings = {CommPort, CommPortName, BaudRate, FileXMLConf, PathLogging, Logging};
        // The window's handler gets this wrapper as sender, the object it holds, and the test's
        // hook runs after it with the block count.
        real.OnProgressPackUpgrade = [this](TUPDFRW*, int done, int total) {
            OnProgressPackUpgrade(this, done, total);
            if (onProgress)
                onProgress(done);
        };
        // Trace events likewise name the wrapper rather than the inner core.
        real.OnTraceActivity = [this](TUPDFRW*, const QString& text, int type) { OnTraceActivity(this, text, type); };
        return real.Init();
    }
    // Runs beforeRun first, so a test sees the hex path and working folder while the transfer has
    // not yet begun.
    int RunActionWithBooloaderVersion(int id, const QString& app, const QString& boot, const QString& hex,
                                      int objectCode, int interfaceAddress, int deviceAddress) override
    {
        if (beforeRun)
            beforeRun(hex);
        m_watch.calls.append({id, app, boot, objectCode, interfaceAddress, deviceAddress, label1(), label2()});
        return real.RunActionWithBooloaderVersion(id, app, boot, hex, objectCode, interfaceAddress, deviceAddress);
    }
    // Passed straight through and not recorded; the tests watch only the boot-loader-version path.
    int RunAction(int id, const QString& app, const QString& hex, int objectCode, int interfaceAddress,
                  int deviceAddress) override
    {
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

    // The core that actually talks to the bus; its reply timeout is set by the fixture's factory.
    TOstrelCore real;
    std::function<QString()> label1;
    std::function<QString()> label2;
    std::function<void(int done)> onProgress;
    std::function<void(const QString& hex)> beforeRun;

private:
    Watch& m_watch;
};

// Each test gets the main window, two boot loader simulations on the bus, two firmware packages
// and a factory that wraps every component the window makes.
class FwUpgradTest : public DravikFixture {
protected:
    void SetUp() override
    {
        CreateForms();
        ShowMainWindow();
        // The part ids come from the device description beside the test binary, so the core's part
        // check passes unless a test makes a unit report another object code.
        const ostrel::TDeviceDescription description = ostrel::TDeviceDescription::Read(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Ostrel/DeviceDescription.xml")));
        // The inputs unit holds firmware 1 and 2 and the meter firmware 1, each with its current
        // application version.
        inputs = std::make_shared<BootLoaderSim>(BootIdentity{kInputs, description.Find(kInputs)->PartId},
                                                 QList<BootFirmware>{{1, 0x010200}, {2, 0x000901}});
        meter = std::make_shared<BootLoaderSim>(BootIdentity{kMeter, description.Find(kMeter)->PartId},
                                                QList<BootFirmware>{{1, 0x020000}});
        // Bus addresses 0x51 and 0x61 sit in groups 5 and 6; the entries' ModuleAddress and the
        // component's deviceAddress are these group numbers.
        Bus().addUnit(BusUnit(0x51).object(kInputs).group(5).boot(inputs));
        Bus().addUnit(BusUnit(0x61).object(kMeter).group(6).boot(meter));
        form = static_cast<TFirmwareUpgradeForm*>(ui::FindForm(kFirmwareUpgradeFormName));
        ASSERT_NE(form, nullptr);

        // Three distinct images, so the final image checks tell which package entry reached which
        // firmware.
        image1 = testsupport::testImage(700, 1);
        image2 = testsupport::testImage(300, 2);
        image3 = testsupport::testImage(900, 3);
        package = path("inputs.fwz");
        // The inputs package: a manifest, main.hex, radio.hex in a subfolder and secret.hex
        // encrypted with the package password.
        ASSERT_TRUE(testsupport::writeZip(
            package, {{QStringLiteral("fwz.xml"), "<FWZ><HW ID=\"0x2201\"/></FWZ>"},
                      {QStringLiteral("main.hex"), testsupport::intelHex(image1)},
                      {QStringLiteral("aux/radio.hex"), testsupport::intelHex(image2)},
                      {QStringLiteral("secret.hex"), testsupport::intelHex(image3),
                       global::Secrets.packagePassword.toLatin1()}}));
        // The meter package holds only meter.hex.
        meterPackage = path("meter.fwz");
        ASSERT_TRUE(testsupport::writeZip(meterPackage, {{QStringLiteral("meter.hex"), testsupport::intelHex(image3)}}));

        // The window makes its component through this factory; the labels are read live from the
        // form, and prepare lets a test add hooks before the window gets the component.
        SetUPDFRWFactory([this]() -> std::unique_ptr<TUPDFRW> {
            auto c = std::make_unique<WatchedComponent>(watch);
            c->label1 = [this] { return form->DeviceLabel1->text(); };
            c->label2 = [this] { return form->DeviceLabel2->text(); };
            c->real.Timeouts.Reply = std::chrono::seconds(10);   // held replies wait for the test
            if (prepare)
                prepare(*c);
            return c;
        });
    }

    // Drops the factory, whose lambda captures this fixture, so no later component can reach a
    // destroyed watch or form.
    void TearDown() override { SetUPDFRWFactory({}); }

    // An entry for the inputs unit; Index and Count give the "(firmware i/n)" numbering, and
    // EntrySize 5000 holds unless a test overrides it.
    TEntry Inputs(int firmwareId, const char* entryName, int index = 0, int count = 1) const
    {
        TEntry e;
        e.ObjectCode = kInputs;
        e.ModelName = QStringLiteral("Input module 3DI");
        e.ModuleAddress = 5;
        e.FirmwareId = uint8_t(firmwareId);
        e.BootVersion = 0x010000;
        // What the module runs now: an earlier run of the test may have upgraded it or left it in its boot loader.
        e.ApplicationVersion = int32_t(inputs->applicationVersion(uint8_t(firmwareId)));
        e.PackageVersion = 0x010300;
        e.Index = index;
        e.Count = count;
        e.PackagePath = package;
        e.EntryName = QString::fromLatin1(entryName);
        e.EntrySize = 5000;
        return e;
    }
    // Built from an inputs entry, so the application version must be read again from the meter's
    // simulation rather than kept from the inputs one.
    TEntry Meter() const
    {
        TEntry e = Inputs(1, "meter.hex");
        e.ObjectCode = kMeter;
        e.ModelName = QStringLiteral("1-phase meter, 75 A");
        e.ModuleAddress = 6;
        e.ApplicationVersion = int32_t(meter->applicationVersion(1));
        e.PackagePath = meterPackage;
        return e;
    }

    // Initialize and the modal window, closed with OK once its list has ended; its modal result. A pop-up the test
    // did not ask for fails it with its text instead of waiting for ever.
    int Run(std::vector<TEntry>& list)
    {
        // A test that made its own Popups answers its own questions; otherwise a recording one is
        // made here and must stay empty.
        std::optional<Popups> unexpected;
        if (!Popups::Answering())
            unexpected.emplace();
        form->Initialize(list);
        // Polls every 2 ms inside the modal loop; OK is shown only when the list has ended, and
        // the overall text and working folder are read before the click because the folder goes
        // with the window.
        QTimer closer;
        closer.setInterval(2);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
                overall = form->OverallLabel2->text();
                workingFolder = form->WorkingFolder();
                Click(form->OkButton);
            }
        });
        closer.start();
        // Blocks in the modal loop, where the closer timer fires.
        const int result = form->ShowModal();
        // Checked only after the modal loop has returned, once every pop-up has been raised.
        if (unexpected) {
            EXPECT_EQ(unexpected->texts, QStringList());
        }
        return result;
    }

    TFirmwareUpgradeForm* form = nullptr;
    Watch watch;
    std::function<void(WatchedComponent&)> prepare;
    std::shared_ptr<BootLoaderSim> inputs;
    std::shared_ptr<BootLoaderSim> meter;
    QByteArray image1, image2, image3;
    QString package, meterPackage;
    QString overall;          // OverallLabel2 when the list had ended
    QString workingFolder;
};

// The cases run in turn on the same simulations, so images written by one case stay for the checks
// after the loop.
TEST_F(FwUpgradTest, ListsEndWithTheirCountsAndResult)
{
    struct Case {
        const char* name;
        std::function<std::vector<TEntry>()> list;
        std::function<void()> faults;
        QStringList answers;
        QStringList labels;      // DeviceLabel1 at each component call
        QStringList questions;
        const char* overall;
        int result;
    };
    // %1 model name, %2 module address, %3 the error; Yes continues with the rest of the list, No
    // stops it.
    const QString error1 = QStringLiteral("An error occurred upgrading firmware of %1 at address %2.\nError: %3\n\n"
                                          "Would you like to continue to upgrade other firmware?");
    // For example "a missing entry, No": no component call is made, No stops the list, so the
    // meter is neither upgraded nor failed: 0, 1, 1 and mrCancel.
    const Case cases[] = {
        {"a silent module, Yes", [&] { return std::vector<TEntry>{Inputs(1, "main.hex"), Meter()}; },
         [&] { inputs->silentFromBlock(3); }, Strings({"buttonYes"}),
         Strings({"Upgrading Input module 3DI at address 5", "Upgrading 1-phase meter, 75 A at address 6"}),
         {error1.arg(QStringLiteral("Input module 3DI")).arg(5).arg(QStringLiteral("Device not responding (block 3 of 6)"))},
         "Upgraded firmware: 1, failed: 1, remaining: 0", mrCancel},
        {"one firmware", [&] { return std::vector<TEntry>{Inputs(1, "main.hex")}; }, {}, Strings({"buttonNo"}),
         Strings({"Upgrading Input module 3DI at address 5"}), {},
         "Upgraded firmware: 1, failed: 0, remaining: 0", mrOk},
        {"two on one module",
         [&] { return std::vector<TEntry>{Inputs(1, "MAIN.HEX", 0, 2), Inputs(2, "aux/radio.hex", 1, 2)}; }, {}, {},
         Strings({"Upgrading Input module 3DI at address 5 (firmware 1/2)",
                  "Upgrading Input module 3DI at address 5 (firmware 2/2)"}),
         {}, "Upgraded firmware: 2, failed: 0, remaining: 0", mrOk},
        {"a missing entry, No", [&] { return std::vector<TEntry>{Inputs(1, "gone.hex"), Meter()}; }, {},
         Strings({"buttonNo"}), {},
         {error1.arg(QStringLiteral("Input module 3DI")).arg(5).arg(QStringLiteral("Unable to locate firmware file"))},
         "Upgraded firmware: 0, failed: 1, remaining: 1", mrCancel},
        {"an encrypted entry", [&] { return std::vector<TEntry>{Inputs(1, "secret.hex")}; }, {}, {},
         Strings({"Upgrading Input module 3DI at address 5"}), {},
         "Upgraded firmware: 1, failed: 0, remaining: 0", mrOk},
        {"another object code on the first of two, No",
         [&] { return std::vector<TEntry>{Inputs(1, "main.hex", 0, 2), Inputs(2, "main.hex", 1, 2)}; },
         [&] { inputs->reportObjectCode(0x2301); }, Strings({"buttonNo"}),
         Strings({"Upgrading Input module 3DI at address 5 (firmware 1/2)"}),
         {QStringLiteral("An error occurred upgrading firmware 1/2 of Input module 3DI at address 5.\n"
                         "Error: Wrong device Part Id\n\nWould you like to continue to upgrade other firmware?")},
         "Upgraded firmware: 0, failed: 1, remaining: 1", mrCancel},
        {"an empty list", [&] { return std::vector<TEntry>{}; }, {}, {}, {}, {},
         "Upgraded firmware: 0, failed: 0, remaining: 0", mrOk},
    };
    // Each case expects its own result, questions, overall text and labels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults from the previous case are cleared before this case adds its own.
        inputs->clearFaults();
        if (c.faults)
            c.faults();
        std::vector<TEntry> list = c.list();
        Popups popups;
        popups.answers = c.answers;
        const int result = Run(list);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(popups.texts, c.questions);
        EXPECT_EQ(overall, QString::fromLatin1(c.overall));
        QStringList labels;
        for (const Watch::Call& call : watch.calls) {
            labels << call.deviceLabel;
            EXPECT_EQ(call.activity, QStringLiteral("Preparing..."));
            // Every call carries interface address 248 whatever the module.
            EXPECT_EQ(call.interfaceAddress, 248);
        }
        // An empty list must make no call at all; the labels are compared only when there was
        // something to upgrade.
        if (list.empty()) {
            EXPECT_EQ(watch.calls.size(), 0);
        } else {
            EXPECT_EQ(labels, c.labels);
        }
        // After any list: Abort hidden, working folder removed, component released and cleaned up
        // exactly once.
        EXPECT_TRUE(form->AbortButton->isHidden());
        EXPECT_FALSE(QFileInfo::exists(workingFolder));
        EXPECT_EQ(form->Component(), nullptr);
        EXPECT_EQ(watch.cleanUps, 1);
        // Resets the watch so the next case counts only its own calls.
        watch.Clear();
    }
    // What went on the bus: the files as the packages hold them, on the module that had them (firmware 1 took the
    // encrypted entry last).
    EXPECT_EQ(inputs->image(1), image3);
    // Firmware 2 holds radio.hex from "two on one module"; a failed case writes nothing over it.
    EXPECT_EQ(inputs->image(2), image2);
    // The meter got meter.hex in the first case, where Yes let the list go on past the silent
    // module.
    EXPECT_EQ(meter->image(1), image3);
}

// A single entry for firmware 2 of a two-firmware module; the version words must reach the
// component as text.
TEST_F(FwUpgradTest, TheComponentGetsTheFirmwareAsTheListSaysIt)
{
    std::vector<TEntry> list{Inputs(2, "aux/radio.hex", 1, 2)};
    // After the transfer the simulation reports 0x000A00 for firmware 2, which the check below
    // reads back.
    inputs->setNextVersion(2, 0x000A00);
    ASSERT_EQ(Run(list), mrOk);
    ASSERT_EQ(watch.calls.size(), 1);
    const Watch::Call& call = watch.calls[0];
    EXPECT_EQ(call.firmwareId, 2);
    // 0x000901, firmware 2's version in SetUp, is passed as "0.9.1", and BootVersion 0x010000 as
    // "1.0.0".
    EXPECT_EQ(call.app, QStringLiteral("0.9.1"));
    EXPECT_EQ(call.boot, QStringLiteral("1.0.0"));
    EXPECT_EQ(call.objectCode, kInputs);
    EXPECT_EQ(call.deviceAddress, 5);
    EXPECT_EQ(inputs->applicationVersion(2), 0x000A00u);
    // These settings were captured at Init: 38400 baud, the bus's pseudo-terminal from the ComPort
    // preference, the description file beside the binary, logging into the app data folder.
    EXPECT_EQ(watch.settings.BaudRate, 38400);
    EXPECT_EQ(watch.settings.CommPortName, Bus().devicePath());
    EXPECT_EQ(watch.settings.FileXMLConf,
              QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Ostrel/DeviceDescription.xml")));
    EXPECT_EQ(watch.settings.PathLogging, global::Config.appDataDir);
    EXPECT_TRUE(watch.settings.Logging);
    EXPECT_EQ(watch.cleanUps, 1);
}

TEST_F(FwUpgradTest, AbortDuringATransferStopsItAndEndsTheList)
{
    // Block 3's reply is held while the user answers, so the stop is asked between two blocks.
    const QByteArray block3 = QByteArray::fromHex("42008900052201004503") + char(0) + char(3);
    // A Late fault holds the reply to any frame starting with block3 until releaseHeld.
    Bus().line().addFault(peers::ModbusRtuLine::Fault(peers::ModbusRtuLine::FaultKind::Late).prefix(block3));
    Popups popups;
    popups.answers = Strings({"buttonYes"});
    // At block 3 the test clicks Abort, answers Yes, sees one StopUpgrade and only then releases
    // the held reply so the transfer can end.
    prepare = [this](WatchedComponent& c) {
        c.onProgress = [this](int done) {
            if (done != 3)
                return;
            Click(form->AbortButton);   // the question is answered by the time the click returns
            EXPECT_EQ(watch.stops, 1);
            Bus().line().releaseHeld();
        };
    };
    std::vector<TEntry> list{Inputs(1, "main.hex"), Meter()};
    // Neither entry counts as upgraded or failed, the inputs unit is left in its boot loader and
    // the meter is never written.
    EXPECT_EQ(Run(list), mrAbort);
    EXPECT_EQ(popups.texts, Strings({"Aborting firmware upgrading procedure may cause module failure.\n"
                                     "Are you sure you want to abort upgrading procedure?"}));
    EXPECT_EQ(overall, QStringLiteral("Upgraded firmware: 0, failed: 0, remaining: 2"));
    EXPECT_TRUE(inputs->inBootLoader());
    EXPECT_TRUE(meter->image(1).isEmpty());
}

// Run once for each answer; Yes must end the list before any component call, No lets it run
// normally.
TEST_F(FwUpgradTest, AbortBeforeTheFirstTickStartsNothing)
{
    for (const char* answer : {"buttonYes", "buttonNo"}) {
        SCOPED_TRACE(answer);
        Popups popups;
        popups.answers = Strings({answer});
        // Queued before the modal loop starts, so the click lands on its first turn.
        QTimer::singleShot(0, form, [this] { Click(form->AbortButton); });
        std::vector<TEntry> list{Inputs(1, "main.hex")};
        const int result = Run(list);
        EXPECT_EQ(popups.texts.size(), 1);
        if (QLatin1String(answer) == u"buttonYes") {
            EXPECT_EQ(result, mrAbort);
            EXPECT_EQ(watch.calls.size(), 0);
            EXPECT_EQ(overall, QStringLiteral("Upgraded firmware: 0, failed: 0, remaining: 1"));
        } else {
            EXPECT_EQ(result, mrOk);
            EXPECT_EQ(watch.calls.size(), 1);
        }
    }
}

// Escape asks the abort question while the list runs and closes the window once it has ended; this
// test closes with Escape instead of Run's OK.
TEST_F(FwUpgradTest, EscapeAsksDuringTheListAndClosesAfterIt)
{
    Popups popups;
    popups.answers = Strings({"buttonNo"});
    prepare = [this](WatchedComponent& c) {
        c.onProgress = [this](int done) {
            if (done == 2) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(form, &escape);
            }
        };
    };
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    // Initialize and ShowModal are called directly because the closer here must send Escape, not
    // click OK.
    form->Initialize(list);
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, [this] {
        if (form->isVisible() && !form->OkButton->isHidden() && QApplication::activeModalWidget() == form) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form, &escape);
        }
    });
    closer.start();
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(popups.texts.size(), 1);   // the abort question, answered No
    // Answering No asks no stop, so firmware 1 receives main.hex in full.
    EXPECT_EQ(watch.stops, 0);
    EXPECT_EQ(inputs->image(1), image1);
}

// Upper-case "AUTO" counts as auto; with no interface listed Initialize throws, although the
// component has already been made and passed through Init with port 1 and no name.
TEST_F(FwUpgradTest, AutoWithoutAnInterfaceIsNoPort)
{
    global::Preferences.comPort = QStringLiteral("AUTO");
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    try {
        form->Initialize(list);
        ADD_FAILURE() << "Initialize passed";
    } catch (const TFirmwareUpgradeForm::TInitError& e) {
        EXPECT_STREQ(e.what(), "Invalid COM port");
    }
    EXPECT_EQ(watch.settings.CommPort, 1);
    EXPECT_EQ(watch.settings.CommPortName, QString());
    // The failed Initialize leaves no component behind.
    EXPECT_EQ(form->Component(), nullptr);

    // With the interface listed, "auto" is its port.
    platform::setExtraSerialPorts(Bus().devicePath() + QStringLiteral("=Tevra Interface"));
    EXPECT_EQ(Run(list), mrOk);
    platform::setExtraSerialPorts(QString());
    EXPECT_EQ(watch.settings.CommPortName, Bus().devicePath());
}

TEST_F(FwUpgradTest, AComponentThatCannotBeMadeFailsInitializeUnchanged)
{
    // A factory that throws stands for a component that cannot be made.
    SetUPDFRWFactory([]() -> std::unique_ptr<TUPDFRW> { throw std::runtime_error("Class not registered"); });
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    // The exception must leave Initialize with its own type and message, rethrown here after the
    // message check.
    EXPECT_THROW(
        {
            try {
                form->Initialize(list);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Class not registered");
                throw;
            }
        },
        std::runtime_error);
    // No working folder is left set after the failure.
    EXPECT_TRUE(form->WorkingFolder().isEmpty());
}

TEST_F(FwUpgradTest, TheWorkingFolderGoesWithTheWindowAndNothingOutsideIt)
{
    QTemporaryDir outside;
    ASSERT_TRUE(testsupport::writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep"));
    QString folder;
    // The hook runs inside the run: it takes the working folder, checks the hex file is in it and
    // its owner-only permissions, then plants a link to another folder.
    prepare = [&](WatchedComponent& c) {
        c.beforeRun = [&](const QString& hex) {
            folder = form->WorkingFolder();
            EXPECT_EQ(QFileInfo(hex).absolutePath(), folder);
            // The user, group and other bits: only this user may enter.
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777,
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            // A symbolic link to a folder outside; removing the working folder must not follow it
            // into keep.txt.
            EXPECT_TRUE(QFile::link(outside.path(), QDir(folder).filePath(QStringLiteral("link"))));
        };
    };
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    ASSERT_EQ(Run(list), mrOk);
    ASSERT_FALSE(folder.isEmpty());
    // The folder lies under the temp path and its name is 32 upper-case hexadecimal digits.
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
    EXPECT_TRUE(QFileInfo(folder).fileName().contains(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));
}

TEST_F(FwUpgradTest, TextsComeFromTheLanguageFile)
{
    AddLanguage("FRA", 0x040C,
                "[FW upgrade]\nTitle=Mise à jour\nOverallProgress1=Progression\nOkButton=Valider\n"
                "AbortButton=Interrompre\nDeviceProgress1Fw=Mise à jour de %s à l'adresse %d\n"
                "OverallProgress2=Réussis : %d, échecs : %d, restants : %d\n");
    // AddLanguage destroyed the forms, so they are made again before the language is selected.
    CreateForms();
    ShowMainWindow();
    uiTexts->SelectLanguage(0x040C, true);
    // The pointer taken in SetUp died with the old forms.
    form = static_cast<TFirmwareUpgradeForm*>(ui::FindForm(kFirmwareUpgradeFormName));
    EXPECT_EQ(form->Caption->text(), QStringLiteral("Mise à jour"));
    EXPECT_EQ(form->OverallLabel1->text(), QStringLiteral("Progression"));
    EXPECT_EQ(form->OkButton->text(), QStringLiteral("Valider"));
    EXPECT_EQ(form->AbortButton->text(), QStringLiteral("Interrompre"));
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    ASSERT_EQ(Run(list), mrOk);
    EXPECT_EQ(watch.calls[0].deviceLabel, QStringLiteral("Mise à jour de Input module 3DI à l'adresse 5"));
    EXPECT_EQ(overall, QStringLiteral("Réussis : 1, échecs : 0, restants : 0"));
}

// The component's progress played on a manual clock, to follow the estimate second by second.
class ScriptedComponent final : public TUPDFRW {
public:
    // One progress event played by the scripted component.
    struct Step {
        int advanceMs;   // before the event
        int done;
        int total;
    };

    ScriptedComponent(QList<Step> steps, std::function<void()> afterEach)
        : m_steps(std::move(steps)), m_afterEach(std::move(afterEach))
    {
    }
    // Reports success without opening any port.
    int Init() override { return inOk; }
    // Plays every step inside the call: the clock moves, progress is reported, then the test reads
    // the label; the run ends with an upgraded trace and raOk.
    int RunActionWithBooloaderVersion(int, const QString&, const QString&, const QString&, int, int, int) override
    {
        for (const Step& step : m_steps) {
            clock.advance(step.advanceMs);
            OnProgressPackUpgrade(this, step.done, step.total);
            m_afterEach();
        }
        OnTraceActivity(this, QStringLiteral("Firmware upgraded"), ttUpgraded);
        return raOk;
    }
    // Reports raUnknown; only the boot-loader-version path is scripted.
    int RunAction(int, const QString&, const QString&, int, int, int) override { return raUnknown; }
    bool StopUpgrade() override { return false; }
    bool CleanUp() override { return true; }

    // Shared by every instance; the ScopedClock in the test installs it for that test only.
    static inline platform::ManualClock clock;

private:
    QList<Step> m_steps;
    std::function<void()> m_afterEach;
};

// The figures in the rows' comments follow elapsed × (total − done) / done: row 4 has 2 s elapsed
// and 20 done, 2 × 980 / 20 = 98 s; row 8 has 5 s and 150 done, 5 × 850 / 150 = 28.3 s.
TEST_F(FwUpgradTest, TheTimeEstimateSettlesBeforeItIsShown)
{
    // One step and the label text the test expects right after it.
    struct Row {
        ScriptedComponent::Step step;
        const char* etc;   // EtcLabel after the event, less "Estimated time of completion:  " (the texts bring
                           // their own blank)
    };
    // 1000 blocks of an entry of 10 MB: bytes done = size x done / total passes 32 bits.
    const Row rows[] = {
        {{0, 1, 1000}, nullptr},                     // the clock starts, no second has passed
        {{1000, 10, 1000}, "calculating..."},        // 99 s, no estimate before it
        {{999, 11, 1000}, "calculating..."},         // the same second: no refresh
        {{1, 20, 1000}, "1 min, 38 s"},              // 98 s
        {{1000, 100, 1000}, "calculating..."},       // 27 s: 71 s off
        {{100, 105, 1000}, "calculating..."},
        {{900, 110, 1000}, "calculating..."},        // 32.4 s: 5 s off is not below 5
        {{1000, 150, 1000}, "28 s"},                 // 28.3 s
        {{4000, 500, 1000}, "calculating..."},       // 9 s
        {{1000, 600, 1000}, "< 10 s"},               // 6.7 s
    };
    // The steps alone, in row order, for the component to play.
    QList<ScriptedComponent::Step> steps;
    for (const Row& row : rows)
        steps << row.step;
    QStringList seen;
    // The manual clock stands in for the window's clock while this test runs.
    platform::ScopedClock manual(ScriptedComponent::clock);
    // Captures seen and steps by reference; both live until Run has returned.
    SetUPDFRWFactory([&]() -> std::unique_ptr<TUPDFRW> {
        return std::make_unique<ScriptedComponent>(steps, [&] { seen << form->EtcLabel->text(); });
    });
    std::vector<TEntry> list{Inputs(1, "main.hex")};
    // With 10,000,000 bytes, size × done exceeds 2^32 = 4,294,967,296 from done 430 on, so the
    // rows for 500 and 600 blocks pass that bound.
    list[0].EntrySize = 10'000'000;
    ASSERT_EQ(Run(list), mrOk);

    // A row with no text expects an empty label.
    QStringList expected;
    for (const Row& row : rows)
        expected << (row.etc ? QStringLiteral("Estimated time of completion:  ") + QString::fromLatin1(row.etc)
                             : QString());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(form->EtcLabel->text(), QString());   // the end empties it
}

} // namespace
