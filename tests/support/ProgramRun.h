#pragma once

// A program of the suite started as a process, as a person meets it: on a temporary profile, offscreen, its debug
// output on; the steps given to Drive are played inside it by the test driver (support/driver/ProgramDriver.cpp).

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

#include <csignal>

namespace testsupport {

class ProgramRun {
public:
    explicit ProgramRun(const QString& profileDir) : env(profileEnvironment(profileDir)), m_profileDir(profileDir)
    {
        env.insert(QStringLiteral("DEBUGPRINT"), QStringLiteral("1"));
    }
    ~ProgramRun()
    {
        // A program a failed test left running goes with it.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The driver's steps, separated by ';' (see ProgramDriver.cpp); before Start.
    void Drive(const QString& steps)
    {
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/tests/plugins"));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("suitedriver"));
        env.insert(QStringLiteral("SUITE_DRIVE"), steps);
    }

    // program: the executable below the build folder ("dravik/dravik").
    bool Start(const QString& program, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_profileDir);
        process.start(qEnvironmentVariable("SUITE_BINARY_DIR") + u'/' + program, arguments);
        return process.waitForStarted();
    }

    // Waits until the program's standard error holds text count times, or the program has ended; true when it
    // does. Generous: a loaded machine is slow, and a program that hangs fails the test instead of stalling it.
    bool WaitForError(const QByteArray& text, int count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        waitFor(
            [&] {
                errors += process.readAllStandardError();
                return errors.count(text) >= count || process.state() == QProcess::NotRunning;
            },
            timeout);
        errors += process.readAllStandardError();
        return errors.count(text) >= count;
    }

    void Signal(int signal) { ::kill(pid_t(process.processId()), signal); }

    // Waits for the program's end; true when it ended by itself with status 0.
    bool EndsWith0(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        // The loop runs meanwhile: peers of the test may serve from it.
        waitFor([&] { return process.state() == QProcess::NotRunning; }, timeout);
        errors += process.readAllStandardError();
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QProcessEnvironment env;
    QProcess process;
    QByteArray errors;   // standard error as far as read

private:
    QString m_profileDir;
};

} // namespace testsupport
