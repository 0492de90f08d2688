// Starts the real program on a temporary profile and quits it the way a session end would.
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

// The machine values of an installation: the initial PINs of a new system database.
void WriteMachineValues(const QDir& profile)
{
    const QString machine = profile.filePath(QStringLiteral("machine/Software/Tevra"));
    ASSERT_TRUE(QDir().mkpath(machine));
    QFile values(machine + QStringLiteral("/Tolvane.ini"));
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    values.write("[General]\nInitialPinAdministrator=11111\nInitialPinInstaller=22222\nInitialPinUser=33333\n");
}

TEST(TolvaneSmoke, ReachesTheLoginPageAndQuitsCleanlyOnSigterm)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QDir dir(profile.path());
    WriteMachineValues(dir);
    QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
    env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));

    QProcess tolvane;
    tolvane.setProcessEnvironment(env);
    tolvane.setWorkingDirectory(profile.path());
    tolvane.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/tolvane/tolvane"),
                  {QStringLiteral("-nosample")});
    ASSERT_TRUE(tolvane.waitForStarted());
    QByteArray errors;
    const bool reached = testsupport::waitFor(
        [&] {
            errors += tolvane.readAllStandardError();
            return errors.contains("Page shown: LoginForm") || tolvane.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(reached && errors.contains("Page shown: LoginForm")) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("data/Tolvane/system.db"))));

    ::kill(pid_t(tolvane.processId()), SIGTERM);
    ASSERT_TRUE(tolvane.waitForFinished(30000));
    EXPECT_EQ(tolvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tolvane.exitCode(), 0) << (errors + tolvane.readAllStandardError()).toStdString();
}

// Two signals while a message is open over the login page (a PIN that is nobody's): the message closes unanswered
// and the program ends with 0.
TEST(TolvaneSmoke, TwoSignalsUnderAMessageEndItWith0)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    WriteMachineValues(QDir(profile.path()));
    testsupport::ProgramRun run(profile.path());
    QString drive;
    for (int digit = 0; digit < 5; ++digit)
        drive += QStringLiteral("click:LoginForm/Digit9Button;");
    run.Drive(drive + QStringLiteral("click:LoginForm/OkButton;wait:MessagePopup/MessageText=Invalid PIN;"
                                     "raise:TERM;raise:INT"));
    ASSERT_TRUE(run.Start(QStringLiteral("tolvane/tolvane"), {QStringLiteral("-nosample")}));
    EXPECT_TRUE(run.WaitForError("drive: raise:INT")) << run.errors.toStdString();
    EXPECT_TRUE(run.EndsWith0()) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("Termination signal")) << run.errors.toStdString();
}

} // namespace
