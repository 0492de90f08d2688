// Starts the real program on a temporary profile and ends it the way a session end would: from the menu, while a
// page polls the meters, after a search with the project unsaved, and in the middle of a firmware upgrade.
#include "tests/pelorn/app/SimMeters.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

#include <csignal>

namespace {

TEST(PelornSmoke, ReachesTheMenuAndEndsOnSigtermWithItsPreferencesWritten)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));

    QProcess pelorn;
    pelorn.setProcessEnvironment(env);
    pelorn.setWorkingDirectory(profile.path());
    pelorn.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/pelorn/pelorn"),
                 {QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade")});
    ASSERT_TRUE(pelorn.waitForStarted());
    QByteArray errors;
    const bool reached = testsupport::waitFor(
        [&] {
            errors += pelorn.readAllStandardError();
            return errors.contains("Page shown: MenuForm") || pelorn.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(reached && errors.contains("Page shown: MenuForm")) << errors.toStdString();

    ::kill(pid_t(pelorn.processId()), SIGTERM);
    ASSERT_TRUE(pelorn.waitForFinished(30000));
    EXPECT_EQ(pelorn.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pelorn.exitCode(), 0) << (errors + pelorn.readAllStandardError()).toStdString();

    QStringList written;
    for (QDirIterator it(profile.path(), {QStringLiteral("Pelorn.ini")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        written << it.next();
    ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
    QFile ini(written[0]);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray values = ini.readAll();
    EXPECT_TRUE(values.contains("DataDir=")) << values.toStdString();
    EXPECT_TRUE(values.contains("BaudRate=19200")) << values.toStdString();
}

// A page that polls the project's meters runs the variables loop: the signal ends it, and every other thread,
// before the program's records go, and the run's communication log ends with the loop's end.
TEST(PelornSmoke, EndsCleanlyOnSigtermWhileAPagePollsTheMeters)
{
    SimMeters meters;
    struct Case {
        const char* start;
        const char* page;
    };
    for (const Case& c : {Case{"View", "ViewForm"}, Case{"CfgOnlineEdit", "ConfigurationForm"}}) {
        SCOPED_TRACE(c.start);
        QTemporaryDir profile;
        ASSERT_TRUE(profile.isValid());
        const QString project = profile.filePath(QStringLiteral("project.xml"));
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><communication_channel>"
                                  "<protocol>modbus-rtu</protocol><com_port>%1</com_port><baudrate>%2</baudrate>"
                                  "<parity>0</parity><timeout>200</timeout></communication_channel><item>"
                                  "<model>0x%3</model><modbus_addr>1</modbus_addr><name>Feeder</name></item></devices>")
                       .arg(meters.RtuPort())
                       .arg(SimMeters::kRtuBaudRate)
                       .arg(SimMeters::kParvik3ph, 4, 16, QLatin1Char('0'))
                       .toUtf8());
        file.close();
        QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
        env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("SUITE_EXTRA_SERIAL_PORTS"), meters.RtuPort());
        meters.rtu.line().clearRequests();

        QProcess pelorn;
        pelorn.setProcessEnvironment(env);
        pelorn.setWorkingDirectory(profile.path());
        pelorn.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/pelorn/pelorn"),
                     {QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade"), QStringLiteral("-xml"), project,
                      QStringLiteral("-start"), QString::fromLatin1(c.start)});
        ASSERT_TRUE(pelorn.waitForStarted());
        const QByteArray shown = "Page shown: " + QByteArray(c.page);
        QByteArray errors;
        const bool reached = testsupport::waitFor(
            [&] {
                errors += pelorn.readAllStandardError();
                return errors.contains(shown) || pelorn.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(reached && errors.contains(shown)) << errors.toStdString();
        // Polled twice: the loop runs on after its first pass.
        ASSERT_TRUE(meters.rtu.line().waitForRequests(2, std::chrono::seconds(30)));

        ::kill(pid_t(pelorn.processId()), SIGTERM);
        ASSERT_TRUE(pelorn.waitForFinished(30000));
        errors += pelorn.readAllStandardError();
        EXPECT_EQ(pelorn.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(pelorn.exitCode(), 0) << errors.toStdString();

        QStringList logs;
        for (QDirIterator it(profile.path(), {QStringLiteral("Pelorn_comm_*.log")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            logs << it.next();
        ASSERT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
        QFile log(logs[0]);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll().trimmed();
        EXPECT_TRUE(text.endsWith("END VARIABLES LOOP")) << text.right(300).toStdString();
    }
}

// The program on the simulated meters as scripts/run starts it: both lines in the port list, the meters' newer
// packages in the firmware folder when asked, the search's channel in the user's values; it opens on the search
// page, and the test driver plays its steps in it.
struct PelornOnTheMeters {
    using Channel = std::function<void(QSettings& search, const SimMeters& meters)>;

    PelornOnTheMeters(bool newerPackages, const Channel& channel)
    {
        const QDir dir(profile.path());
        const QString firmware = dir.filePath(QStringLiteral("firmware"));
        if (newerPackages)
            offered = meters.OfferFirmware(firmware);
        QSettings(dir.filePath(QStringLiteral("machine/Software/Tevra/Pelorn.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("FirmwareDir"), firmware);
        QSettings user(dir.filePath(QStringLiteral("config/Software/Tevra/Pelorn.ini")), QSettings::IniFormat);
        user.beginGroup(QStringLiteral("Search"));
        channel(user, meters);
    }

    bool Start(const QString& drive)
    {
        run.env.insert(QStringLiteral("SUITE_EXTRA_SERIAL_PORTS"), meters.SerialPorts().join(u':'));
        run.Drive(drive);
        return run.Start(QStringLiteral("pelorn/pelorn"), {QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade"),
                                                           QStringLiteral("-start"), QStringLiteral("Search")});
    }

    QTemporaryDir profile;
    SimMeters meters;
    testsupport::ProgramRun run{profile.path()};
    bool offered = false;
};

// The meters at addresses 1 and 2 of the Modbus RTU line.
void SearchRtu(QSettings& search, const SimMeters& meters)
{
    search.setValue(QStringLiteral("Protocol"), 0);
    search.setValue(QStringLiteral("Modbus RTU/ComPort"), meters.RtuPort());
    search.setValue(QStringLiteral("Modbus RTU/BaudRate"), SimMeters::kRtuBaudRate);
    search.setValue(QStringLiteral("Modbus RTU/Parity"), 0);
    search.setValue(QStringLiteral("Modbus RTU/Timeout"), 1000);
    search.setValue(QStringLiteral("Modbus RTU/AddressTo"), 2);
}

const char kSearch[] = "click:SearchListForm/SearchButton;click:SearchDevicesForm/OkButton;";

// With the meters found and the project not saved, a signal ends the program with 0 and without a question.
class PelornUnsavedSignal : public ::testing::TestWithParam<testsupport::SignalCase> {};

TEST_P(PelornUnsavedSignal, EndsItWith0WithoutAQuestion)
{
    const testsupport::SignalCase& c = GetParam();
    PelornOnTheMeters pelorn(false, SearchRtu);
    ASSERT_TRUE(pelorn.Start(QString::fromLatin1(kSearch) + QStringLiteral("click:SearchListForm/ContinueButton")
                             + QString::fromLatin1(c.drive)));
    testsupport::ExpectTheSignalEndsIt(pelorn.run, c, "ConfigurationForm");
}

INSTANTIATE_TEST_SUITE_P(PelornSmoke, PelornUnsavedSignal, ::testing::ValuesIn(testsupport::kUnsavedProjectSignals),
                         testsupport::SignalCaseName);

// A signal in the middle of the first meter's upgrade, and a second one while the program waits for it, on each
// channel: that meter's firmware is finished and it runs its new version out of its boot loader (an M-Bus meter
// back at its own baud rate), the next meter is not started, the program ends with 0, and the firmware component's
// log says the list was cut short.
struct UpgradeCase {
    const char* name;
    SimMeters::Channel channel;
    PelornOnTheMeters::Channel search;
    const char* answers;   // to the questions before the upgrade
    const char* note;      // the log's
    int untouched;         // a meter of the list that is not started; 0: none
};
void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.name; }

class PelornUpgradeSignal : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(PelornUpgradeSignal, FinishesTheMeterBeingWrittenThenEnds)
{
    const UpgradeCase& c = GetParam();
    PelornOnTheMeters pelorn(true, c.search);
    ASSERT_TRUE(pelorn.offered);
    const std::shared_ptr<peers::BootLoaderSim> upgraded = pelorn.meters.Boot(c.channel, 1);
    // The meter's last block waits until the program has taken both signals: milliseconds after they were raised,
    // well within the second the firmware component waits for its acknowledgement.
    upgraded->holdLastBlock();
    const auto release = qScopeGuard([&] { upgraded->releaseLastBlock(); });
    ASSERT_TRUE(pelorn.Start(QString::fromLatin1(kSearch) + QStringLiteral("click:SearchListForm/FirmwareButton;")
                             + QString::fromLatin1(c.answers)
                             + QStringLiteral("wait:FirmwareUpgradeForm/DeviceLabel2=%;raise:TERM;raise:INT")));
    testsupport::ProgramRun& run = pelorn.run;
    ASSERT_TRUE(run.WaitForError("Termination signal", 2)) << run.errors.toStdString();
    // They came in the middle of the meter's upgrade.
    EXPECT_TRUE(upgraded->inBootLoader());
    upgraded->releaseLastBlock();
    EXPECT_TRUE(run.EndsWith0()) << run.errors.toStdString();

    EXPECT_FALSE(upgraded->inBootLoader());
    EXPECT_EQ(upgraded->applicationVersion(1), SimMeters::kOfferedVersion);
    if (c.channel == SimMeters::MBus) {
        EXPECT_EQ(pelorn.meters.MeterOn(1, SimMeters::MBus).baudRate, SimMeters::kMBusBaudRate);
    }
    if (c.untouched != 0) {
        const std::shared_ptr<peers::BootLoaderSim> untouched = pelorn.meters.Boot(c.channel, c.untouched);
        EXPECT_FALSE(untouched->inBootLoader());
        EXPECT_EQ(untouched->blocksTaken(), 0);
    }
    const QByteArray log = run.ProfileFiles(QStringLiteral("Ostrel_*.log"));
    EXPECT_TRUE(log.contains(c.note)) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    PelornSmoke, PelornUpgradeSignal,
    ::testing::Values(
        UpgradeCase{"ModbusRtu", SimMeters::Rtu, SearchRtu, "",
                    "UPGRADE CUT SHORT by a termination signal: 1 of 2 firmware not started", 2},
        UpgradeCase{"ModbusTcp", SimMeters::Gateway,
                    [](QSettings& search, const SimMeters& meters) {
                        search.setValue(QStringLiteral("Protocol"), 1);
                        search.setValue(QStringLiteral("Modbus TCP/IpAddress"),
                                        QStringLiteral("127.0.0.1:%1").arg(meters.GatewayPort()));
                        search.setValue(QStringLiteral("Modbus TCP/ReadTimeout"), 1000);
                        // The page's one set of Modbus address controls shows the RTU values.
                        search.setValue(QStringLiteral("Modbus RTU/AddressTo"), 2);
                    },
                    "", "UPGRADE CUT SHORT by a termination signal: 1 of 2 firmware not started", 2},
        // 2400 baud: the meter is raised to 9600 for its upgrade, as the question offers.
        UpgradeCase{"MBus", SimMeters::MBus,
                    [](QSettings& search, const SimMeters& meters) {
                        search.setValue(QStringLiteral("Protocol"), 2);
                        search.setValue(QStringLiteral("M-Bus/ComPort"), meters.MBusPort());
                        search.setValue(QStringLiteral("M-Bus/BaudRate"), SimMeters::kMBusBaudRate);
                        search.setValue(QStringLiteral("M-Bus/AddressTo"), 1);
                    },
                    "click:MessagePopup/buttonYes;",
                    "UPGRADE CUT SHORT by a termination signal: 0 of 1 firmware not started", 0}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

} // namespace
