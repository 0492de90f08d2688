// Starts the real program on a temporary profile and quits it the way a session end would.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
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

} // namespace
