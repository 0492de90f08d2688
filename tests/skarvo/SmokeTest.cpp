// Starts the real program on a temporary profile and ends it the way a session end would.
#include "platform/WindowChannel.h"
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
    const QString run = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(run));
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(run));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("SUITE_MACHINE_SETTINGS_DIR"), dir.filePath(QStringLiteral("machine")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess skarvo;
    skarvo.setProcessEnvironment(env);
    skarvo.setWorkingDirectory(profile.path());
    skarvo.start(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/skarvo/skarvo"), {});
    ASSERT_TRUE(skarvo.waitForStarted());
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return !platform::listWindows(QStringLiteral("TMainForm")).empty()
                || skarvo.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)));
    const auto windows = platform::listWindows(QStringLiteral("TMainForm"));
    ASSERT_EQ(windows.size(), 1u) << skarvo.readAllStandardError().toStdString();
    EXPECT_EQ(windows[0].processId, skarvo.processId());
    EXPECT_TRUE(windows[0].caption.startsWith(QStringLiteral("Tevra")));

    ::kill(pid_t(skarvo.processId()), SIGTERM);
    ASSERT_TRUE(skarvo.waitForFinished(30000));
    EXPECT_EQ(skarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(skarvo.exitCode(), 0) << skarvo.readAllStandardError().toStdString();
    const QSettings user(dir.filePath(QStringLiteral("config/Software/Tevra/Skarvo.ini")), QSettings::IniFormat);
    EXPECT_EQ(user.value(QStringLiteral("UpdateCheckPeriod")).toInt(), 1);
}

TEST(SkarvoSmoke, WithoutItsResourceLibraryTheProgramEndsAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("skarvo"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/skarvo/skarvo"), copy));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess skarvo;
    skarvo.setProcessEnvironment(env);
    skarvo.start(copy, {});
    ASSERT_TRUE(skarvo.waitForFinished(30000));
    EXPECT_EQ(skarvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(skarvo.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("config/Software/Tevra/Skarvo.ini"))));
}

} // namespace
