/*
 * Implements the shared test helpers: guards that set an environment variable, the time zone or
 * the locale and put the old state back when destroyed, an event-pumping wait, a child-process
 * runner with time limits, and helpers for a temporary-profile environment and for reading CSV
 * through the system Python. ScopedTimeZone is built on ScopedEnv. readCsvWithPython goes through
 * runProgram and systemPython.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace testsupport {

// Whether the variable existed is recorded before qputenv, so one that was unset ends unset again
// rather than set to an empty value.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : m_env(std::make_unique<ScopedEnv>("TZ", zone)) { tzset(); }

ScopedTimeZone::~ScopedTimeZone()
{
    // The variable must be restored before tzset runs, so tzset rereads the old TZ; in the other
    // order the C library keeps the pinned zone.
    m_env.reset();
    tzset();
}

ScopedLocale::ScopedLocale(const char* name) : m_oldQt(QLocale())
{
    // A null name only queries the current setting; a null answer is remembered as "C".
    const char* cur = std::setlocale(LC_NUMERIC, nullptr);
    m_oldC = cur ? QByteArray(cur) : QByteArray("C");
    // Qt gets only the part before the first '.', so "de_DE.UTF-8" becomes "de_DE", while the C
    // library gets the whole name.
    QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
    std::setlocale(LC_NUMERIC, name);
}

ScopedLocale::~ScopedLocale()
{
    QLocale::setDefault(m_oldQt);
    std::setlocale(LC_NUMERIC, m_oldC.constData());
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // Once time is up, pred is asked one last time, so a condition that came true during the
        // last nap still counts.
        if (t.elapsed() > timeout.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A nap, not a spin: on a machine with two cores a spinning wait starves the threads it waits for.
        QThread::msleep(1);
    }
    return true;
}

QProcessEnvironment profileEnvironment(const QString& profileDir)
{
    const QDir dir(profileDir);
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profileDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("SUITE_MACHINE_SETTINGS_DIR"), dir.filePath(QStringLiteral("machine")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

int runProgram(const QString& program, const QStringList& args, QByteArray* out, const QByteArray& input)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // The write channel is closed even without input, so a program reading standard input sees end
    // of file instead of waiting out the 60 s limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    // A crash gives -1, like a failed start or a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString systemPython() { return QStringLiteral("/usr/bin/python3"); }

QList<QStringList> readCsvWithPython(const QString& path, QChar delimiter, const char* encoding)
{
    // The script takes the path, delimiter and encoding as argv[1] to argv[3] and prints all rows
    // as one JSON array of string arrays.
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding=sys.argv[3]) as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n");
    QByteArray out;
    // A file Python cannot read gives no rows, which the caller's expectations then show.
    if (runProgram(systemPython(), {QStringLiteral("-c"), script, path, QString(delimiter), QLatin1String(encoding)},
                   &out) != 0)
        return {};
    QList<QStringList> rows;
    // Output that is not a JSON array gives an empty array and so no rows.
    for (const QJsonValue& row : QJsonDocument::fromJson(out).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

QString sourcePath(const QString& relative)
{
    return QDir(qEnvironmentVariable("SUITE_SOURCE_DIR")).filePath(relative);
}

} // namespace testsupport
