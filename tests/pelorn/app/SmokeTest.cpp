// Starts the real program on a temporary profile and ends it the way a session end would.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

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

} // namespace
