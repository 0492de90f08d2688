#pragma once

#include "platform/Format.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

class QFile;

// The communication log of a program run: one UTF-8 file (with a byte-order mark when new) in the program's
// application-data folder, named after the prefix and the minute of its first line ("<prefix>yyyyMMdd-hhmm.log")
// and kept for the rest of the run. Each line is the local time "hh:mm:ss.zzz", two blanks and the text; every
// line feed reaches the file as CR LF. Lines are gathered in 1024-byte blocks unless the unbuffered switch is on.
// Without an application-data folder nothing is written; a file that cannot be opened loses the line, and the
// next line tries again. Times come from platform::currentClock().
//
// Thread-safe: a line is formatted first and appended under one lock, so lines never interleave.
class CommLogFile {
public:
    static constexpr int BlockSize = 1024;

    // folder gives the application-data folder when the name is fixed; unbuffered is asked at every line.
    CommLogFile(QString prefix, std::function<QString()> folder, std::function<bool()> unbuffered = {});
    ~CommLogFile();
    CommLogFile(const CommLogFile&) = delete;
    CommLogFile& operator=(const CommLogFile&) = delete;

    // Opens the file (fixing its name on first use); true when it is open.
    bool open();
    // Appends one line of text (a text ending in a line feed leaves an empty line after it).
    void line(const QString& text);
    // printf-style line; a format that does not fit its arguments is logged as it stands.
    template <typename... Args>
    void linef(const QString& format, const Args&... args)
    {
        line(platform::formatPrintf(format, args...).value_or(format));
    }
    // Writes the gathered rest and closes the file; the name stays for the run.
    void close();

    // The fixed file path; empty before the first opening.
    QString fileName() const;
    // Forgets the name and the buffered bytes and closes the file, as at the start of a run; for tests.
    void reset();

private:
    bool openLocked();
    void writeLocked(const QByteArray& bytes);

    const QString m_prefix;
    const std::function<QString()> m_folder;
    const std::function<bool()> m_unbuffered;

    mutable std::mutex m_mutex;
    QString m_fileName;           // guarded by m_mutex
    QFile* m_file = nullptr;      // guarded by m_mutex
    char m_buffer[BlockSize];     // guarded by m_mutex
    int m_fill = 0;               // guarded by m_mutex
};
