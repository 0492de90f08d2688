#pragma once

#include <QByteArray>
#include <QLocale>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

// Sets an environment variable for the life of the object; the previous value comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

// Pins the process time zone (TZ) and calls tzset, restoring the old zone after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();

private:
    std::unique_ptr<ScopedEnv> m_env;
};

// Pins QLocale's default and the C library's LC_NUMERIC to one locale, restoring both after.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();

private:
    QLocale m_oldQt;
    QByteArray m_oldC;
};

// Runs the Qt event loop until pred() holds or the time runs out; true when pred() held.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a program to completion and returns its exit code (-1 when it could not start);
// standard output lands in *out when given.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr,
               const QByteArray& input = {});

// The environment of a program started on a temporary profile: home, data and configuration folders, the private
// runtime folder (made with mode 0700), the machine values' folder and the offscreen platform, all below profileDir.
QProcessEnvironment profileEnvironment(const QString& profileDir);

// The Debian system interpreter, where python3-pymodbus and friends load.
QString systemPython();

// A CSV file's rows as Python's csv module reads them (the system interpreter; "utf-8-sig" drops a byte-order mark).
QList<QStringList> readCsvWithPython(const QString& path, QChar delimiter, const char* encoding = "utf-8-sig");

// A file of the source tree, named from its top ("tests/tolvane/field/x.py").
QString sourcePath(const QString& relative);

} // namespace testsupport
