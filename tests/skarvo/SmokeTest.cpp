// Starts the real program on a temporary profile and ends it the way a session end would.
#include "platform/WindowChannel.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

namespace {

TEST(SkarvoSmoke, ListensAsMainWindowAndSavesItsPreferencesOnSigterm)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QDir dir(profile.path());
    const QProcessEnvironment env = testsupport::profileEnvironment(profile.path());
    // Gives this process the program's runtime folder, so that listWindows here looks where the
    // program registers its window.
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", env.value(QStringLiteral("XDG_RUNTIME_DIR")).toUtf8());

    QProcess skarvo;
    skarvo.setProcessEnvironment(env);
    skarvo.setWorkingDirectory(profile.path());
    skarvo.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/skarvo/skarvo"), {});
    ASSERT_TRUE(skarvo.waitForStarted());
    // Also stops waiting if the program exits. The size check below then fails with its error
    // output.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return !platform::listWindows(QStringLiteral("TMainForm")).empty()
                || skarvo.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)));
    const auto windows = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(windows.size(), 1u) << skarvo.readAllStandardError().toStdString();
    // The window must belong to the started program, not to a leftover process.
    EXPECT_EQ(windows[0].processId, skarvo.processId());
    EXPECT_TRUE(windows[0].caption.startsWith(QStringLiteral("Tevra")));

    // The first cycle is the agent's own: over its (here no) managed products, not over its own program.
    const QString log = dir.filePath(QStringLiteral("data/Tevra Skarvo/swupdlog.txt"));
    QByteArray logText;
    // Polls the agent's log until the cycle header is written or the program has exited.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                logText = file.readAll();
            return logText.contains("Publisher name: Tevra") || skarvo.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(logText.contains("Publisher name: Tevra")) << logText.toStdString();
    EXPECT_FALSE(logText.contains("Gathering info")) << "a managed product or the program itself was checked";

    ::kill(pid_t(skarvo.processId()), SIGTERM);
    ASSERT_TRUE(skarvo.waitForFinished(30000));
    EXPECT_EQ(skarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(skarvo.exitCode(), 0) << skarvo.readAllStandardError().toStdString();
    const QSettings user(dir.filePath(QStringLiteral("config/Software/Tevra/Skarvo.ini")), QSettings::IniFormat);
    // The preferences file is only present if the program saved on the way out. It is expected to
    // hold a period of 1.
    EXPECT_EQ(user.value(QStringLiteral("UpdateCheckPeriod")).toInt(), 1);
}

TEST(SkarvoSmoke, WithoutItsResourceLibraryTheProgramEndsAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("skarvo"));
    // A copy alone in an empty folder has no resource library beside it.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/skarvo/skarvo"), copy));
    QProcess skarvo;
    const QProcessEnvironment env = testsupport::profileEnvironment(folder.path());
    skarvo.setProcessEnvironment(env);
    skarvo.start(copy, {});
    ASSERT_TRUE(skarvo.waitForFinished(30000));
    EXPECT_EQ(skarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(skarvo.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("config/Software/Tevra/Skarvo.ini"))));
    // The runtime folder stays empty when no window registered.
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("run/tevra"))).isEmpty()) << "no window listened";
}

// Two signals at once: the agent ends with 0 as on Exit, its preferences written.
TEST(SkarvoSmoke, TwoSignalsEndItWithItsPreferencesWritten)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    testsupport::ProgramRun run(profile.path());
    // Raises SIGTERM and then SIGINT inside the program, one right after the other.
    run.Drive(QStringLiteral("raise:TERM;raise:INT"));
    ASSERT_TRUE(run.Start(QStringLiteral("skarvo/skarvo")));
    EXPECT_TRUE(run.EndsWith0()) << run.errors.toStdString();
    // The error output shows that the driver reached the second raise.
    EXPECT_TRUE(run.errors.contains("drive: raise:INT")) << run.errors.toStdString();
    const QSettings user(QDir(profile.path()).filePath(QStringLiteral("config/Software/Tevra/Skarvo.ini")),
                         QSettings::IniFormat);
    EXPECT_EQ(user.value(QStringLiteral("UpdateCheckPeriod")).toInt(), 1);
}

} // namespace
