// Starts the real program on a temporary profile and quits it the way a session end would.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

TEST(TolvaneSmoke, ReachesTheLoginPageAndQuitsCleanlyOnSigterm)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QDir dir(profile.path());
    const QString machine = dir.filePath(QStringLiteral("machine/Software/Tevra"));
    ASSERT_TRUE(QDir().mkpath(machine));
    QFile values(machine + QStringLiteral("/Tolvane.ini"));
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    values.write("[General]\nInitialPinAdministrator=11111\nInitialPinInstaller=22222\nInitialPinUser=33333\n");
    values.close();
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

} // namespace
