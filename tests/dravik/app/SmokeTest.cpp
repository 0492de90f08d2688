// Starts the real program on a temporary profile and ends it the way a session end would: from the menu, with the
// development field imported and unsaved, and in the middle of a firmware upgrade.
#include "dravik/field/Communic.h"
#include "tests/dravik/tools/DemoField.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

namespace {

TEST(DravikSmoke, ReachesTheMenuAndQuitsCleanlyOnSigterm)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));

    QProcess dravik;
    dravik.setProcessEnvironment(env);
    dravik.setWorkingDirectory(profile.path());
    dravik.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/dravik/dravik"), {});
    ASSERT_TRUE(dravik.waitForStarted());
    QByteArray errors;
    const bool reached = testsupport::waitFor(
        [&] {
            errors += dravik.readAllStandardError();
            return errors.contains("Page shown: MenuForm") || dravik.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(reached && errors.contains("Page shown: MenuForm")) << errors.toStdString();

    ::kill(pid_t(dravik.processId()), SIGTERM);
    ASSERT_TRUE(dravik.waitForFinished(30000));
    EXPECT_EQ(dravik.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dravik.exitCode(), 0) << (errors + dravik.readAllStandardError()).toStdString();
}

// The program on the development field as scripts/run starts it: the field on a pseudo-terminal named as the
// interface, the user's port set to it, the firmware folder (with the meter's newer package when asked) in the
// machine values; it opens on the USB import, which reads the field, and the test driver plays its steps in it.
struct DravikOnTheField {
    explicit DravikOnTheField(bool newerPackage)
    {
        dravik::demo::BuildField(bus, false);
        const QDir dir(profile.path());
        const QString firmware = dir.filePath(QStringLiteral("firmware"));
        if (newerPackage)
            dravik::demo::WriteFirmwarePackage(firmware);
        QSettings(dir.filePath(QStringLiteral("machine/Software/Tevra/Dravik.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("FirmwareDir"), firmware);
        QSettings(dir.filePath(QStringLiteral("config/Software/Tevra/Dravik.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("ComPort"), bus.devicePath());
    }

    bool Start(const QString& drive)
    {
        run.env.insert(QStringLiteral("SUITE_EXTRA_SERIAL_PORTS"),
                       bus.devicePath() + QStringLiteral("=Tevra Interface"));
        run.Drive(drive);
        return run.Start(QStringLiteral("dravik/dravik"), {QStringLiteral("-nosplash"), QStringLiteral("-noswupgrade"),
                                                           QStringLiteral("-start"), QStringLiteral("UsbImport")});
    }

    QTemporaryDir profile;
    peers::ModuleBusSim bus;
    testsupport::ProgramRun run{profile.path()};
};

// With the field imported and not saved, a signal ends the program with 0 and without a question.
class DravikUnsavedSignal : public ::testing::TestWithParam<testsupport::SignalCase> {};

TEST_P(DravikUnsavedSignal, EndsItWith0WithoutAQuestion)
{
    const testsupport::SignalCase& c = GetParam();
    DravikOnTheField field(false);
    ASSERT_TRUE(field.Start(QStringLiteral("click:UsbImportContinueButton") + QString::fromLatin1(c.drive)));
    testsupport::ExpectTheSignalEndsIt(field.run, c, "ModuleSetsForm");
}

INSTANTIATE_TEST_SUITE_P(DravikSmoke, DravikUnsavedSignal, ::testing::ValuesIn(testsupport::kUnsavedProjectSignals),
                         testsupport::SignalCaseName);

// A signal in the middle of the meter's upgrade, and a second one while the program waits for it: the firmware
// being written is finished, the meter runs its new version out of its boot loader, the program ends with 0, and
// the firmware component's log says the list was cut short.
TEST(DravikSmoke, ASignalDuringAnUpgradeFinishesTheModuleBeingWrittenThenEnds)
{
    DravikOnTheField field(true);
    const peers::BusUnit meter = *field.bus.unit(dravik::demo::kIncomerMeter);
    // The meter's last block waits until the program has taken both signals: milliseconds after they were raised,
    // well within the second the firmware component waits for its acknowledgement.
    meter.bootLoader->holdLastBlock();
    const auto release = qScopeGuard([&] { meter.bootLoader->releaseLastBlock(); });
    ASSERT_TRUE(field.Start(
        QStringLiteral("click:UsbImportFirmwareButton;wait:FirmwareUpgradeForm/DeviceLabel2=%;raise:TERM;raise:INT")));
    testsupport::ProgramRun& run = field.run;
    ASSERT_TRUE(run.WaitForError("Termination signal", 2)) << run.errors.toStdString();
    // They came in the middle of the meter's upgrade.
    EXPECT_TRUE(meter.bootLoader->inBootLoader());
    meter.bootLoader->releaseLastBlock();
    EXPECT_TRUE(run.EndsWith0()) << run.errors.toStdString();

    EXPECT_FALSE(meter.bootLoader->inBootLoader());
    dravik::TModbusClient client;
    client.SetPort(field.bus.devicePath());
    ASSERT_TRUE(client.Open());
    uint32_t versions[9] = {};
    uint32_t count = 9;
    ASSERT_EQ(client.ReadModuleVersions(peers::ModuleBusSim::InterfaceSlave, meter.groupAddress, meter.objectCode,
                                        versions, count),
              0u);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(versions[0], 2u << 24 | 0x020100u) << "firmware 2 at 2.1.0";
    const QByteArray log = run.ProfileFiles(QStringLiteral("Ostrel_*.log"));
    EXPECT_TRUE(log.contains("UPGRADE CUT SHORT by a termination signal: 0 of 1 firmware not started"))
        << log.toStdString();
}

} // namespace
