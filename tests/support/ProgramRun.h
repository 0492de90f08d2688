#pragma once

// A program of the suite started as a process, as a person meets it: on a temporary profile, offscreen, its debug
// output on; the steps given to Drive are played inside it by the test driver (support/driver/ProgramDriver.cpp).

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <ostream>
#include <string>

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
        env.insert(QStringLiteral("QT_PLUGIN_PATH"),
                   qEnvironmentVariable("SUITE_BINARY_DIR") + QStringLiteral("/tests/plugins"));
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

    // The text of the files named like pattern ("Ostrel_*.log") anywhere in the profile, one after the other.
    QByteArray ProfileFiles(const QString& pattern) const
    {
        QByteArray text;
        for (QDirIterator it(m_profileDir, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    }

    QProcessEnvironment env;
    QProcess process;
    QByteArray errors;   // standard error as far as read

private:
    QString m_profileDir;
};

// How a termination signal reaches a configurator whose project is unsaved: from outside, as a session end sends
// it, or raised by the driver while the closing question a person brought up is open.
struct SignalCase {
    const char* name;
    const char* drive;   // played after the project was made
    int outside;         // the signal the test sends; 0: the drive raises it
};
inline void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
inline std::string SignalCaseName(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }
inline const SignalCase kUnsavedProjectSignals[] = {
    {"Sigterm", "", SIGTERM},
    {"Sigint", "", SIGINT},
    {"SigtermUnderTheClosingQuestion",
     ";close:MainForm;wait:MessagePopup/MessageText=Do you want to export project to a file?;raise:TERM", 0},
};

// Once the page of the project shows, the case's signal: the program ends with 0, the signal taken once.
inline void ExpectTheSignalEndsIt(ProgramRun& run, const SignalCase& c, const QByteArray& projectPage)
{
    ASSERT_TRUE(run.WaitForError("Page shown: " + projectPage)) << run.errors.toStdString();
    if (c.outside != 0)
        run.Signal(c.outside);
    else
        ASSERT_TRUE(run.WaitForError("drive: raise:TERM")) << run.errors.toStdString();
    EXPECT_TRUE(run.EndsWith0()) << run.errors.toStdString();
    EXPECT_EQ(run.errors.count("Termination signal"), 1) << run.errors.toStdString();
}

} // namespace testsupport
