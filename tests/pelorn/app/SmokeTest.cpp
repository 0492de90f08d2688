// Starts the real program on a temporary profile and ends it the way a session end would.
#include "tests/pelorn/app/SimMeters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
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

} // namespace
