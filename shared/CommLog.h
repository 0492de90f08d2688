#pragma once

#include "platform/Format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>

class QFile;

namespace commlog {

// What a printf conversion of a log line takes: an integer (d i u o x X c) or a text (s).
enum class ArgKind : char { Integer, Text };

template <typename T>
consteval ArgKind argKind()
{
    using D = std::remove_cvref_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<D, QString> || std::is_same_v<D, QByteArray> || std::is_same_v<D, const char*> ||
                  std::is_same_v<D, char*>)
        return ArgKind::Text;
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return ArgKind::Integer;
    else
        static_assert(sizeof(T) == 0, "a log line takes integers and texts");
}

// Reached only when a format does not fit its arguments, which makes the constant evaluation fail.
void formatDoesNotFitItsArguments();

// A log line's printf format, checked against the argument types when the program is compiled: conversions
// d i u o x X c take integers, s takes texts (QString, QByteArray, char strings); flags, width, precision and the
// length modifiers hh h l ll L q j z t as printf knows them; %% a percent sign. Nothing else is accepted.
template <typename... Args>
class Format {
public:
    template <std::size_t N>
    consteval Format(const char (&text)[N]) : m_text(text)
    {
        constexpr ArgKind kinds[] = {argKind<Args>()..., ArgKind::Integer};
        std::size_t next = 0;
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (text[i] != '%')
                continue;
            ++i;
            if (text[i] == '%')
                continue;
            while (text[i] == '-' || text[i] == '+' || text[i] == ' ' || text[i] == '#' || text[i] == '0')
                ++i;
            while (text[i] >= '0' && text[i] <= '9')
                ++i;
            if (text[i] == '.')
                for (++i; text[i] >= '0' && text[i] <= '9'; ++i) {
                }
            while (text[i] == 'h' || text[i] == 'l' || text[i] == 'L' || text[i] == 'q' || text[i] == 'j' ||
                   text[i] == 'z' || text[i] == 't')
                ++i;
            const char c = text[i];
            const bool integer = c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X' || c == 'c';
            if ((!integer && c != 's') || next >= sizeof...(Args) ||
                kinds[next] != (integer ? ArgKind::Integer : ArgKind::Text))
                formatDoesNotFitItsArguments();
            ++next;
        }
        if (next != sizeof...(Args))
            formatDoesNotFitItsArguments();
    }

    const char* text() const { return m_text; }

private:
    const char* m_text;
};

// One argument of a log line as printf takes it: an integer's bits, or a text in UTF-8.
class Arg {
public:
    Arg(const QString& text) : m_utf8(text.toUtf8()), m_text(m_utf8.constData()) {}
    Arg(const QByteArray& text) : m_text(text.constData()) {}
    Arg(const char* text) : m_text(text) {}
    template <typename T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    Arg(T value) : m_integer(static_cast<long long>(value))
    {
    }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    long long integer() const { return m_integer; }
    const char* text() const { return m_text ? m_text : ""; }

private:
    QByteArray m_utf8;
    const char* m_text = nullptr;
    long long m_integer = 0;
};

} // namespace commlog

// The communication log of a program run: one UTF-8 file (with a byte-order mark when new) in the program's
// application-data folder, named after the prefix and the minute of its first line ("<prefix>yyyyMMdd-hhmm.log")
// and kept for the rest of the run. Each line is the local time "hh:mm:ss.zzz", two blanks and the text; every
// line feed reaches the file as CR LF. Lines are gathered in 1024-byte blocks unless the unbuffered switch is on.
// Without an application-data folder nothing is written; a file that cannot be opened loses the line, and the
// next line tries again. Times come from platform::currentClock().
//
// A line's text is built only when the log will take it (active()): logging costs nothing without a log.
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
    // True when a line given now would be written, or its file tried: the file is open or a folder is given.
    bool active() const;

    // Appends one line of text (a text ending in a line feed leaves an empty line after it).
    void line(const QString& text);
    // The same with the text in UTF-8.
    void lineUtf8(QByteArrayView text);
    // A line of the program's own printf format, checked against the arguments when compiled.
    template <typename... Args>
    void formatLine(commlog::Format<std::type_identity_t<Args>...> format, const Args&... args)
    {
        if (!active())
            return;
        const std::array<commlog::Arg, sizeof...(Args)> list{commlog::Arg(args)...};
        writeFormatted(format.text(), list.data(), int(list.size()));
    }
    // A line of the program's own printf format with C arguments (their check is the compiler's, through the
    // caller's format attribute).
    void lineV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // printf-style line of a format given at run time; a format that does not fit its arguments is logged as it
    // stands.
    template <typename... Args>
    void linef(const QString& format, const Args&... args)
    {
        if (active())
            line(platform::formatPrintf(format, args...).value_or(format));
    }
    // A frame: the prefix, then each byte as two upper-case hexadecimal digits, one blank between; the bytes
    // [maskFrom, maskFrom + maskCount) show as "**".
    void frameLine(QByteArrayView prefix, const uint8_t* bytes, int count, int maskFrom = 0, int maskCount = 0);

    // Writes the gathered rest and closes the file; the name stays for the run.
    void close();

    // The fixed file path; empty before the first opening.
    QString fileName() const;
    // Forgets the name and the buffered bytes and closes the file, as at the start of a run; for tests.
    void reset();

private:
    void writeFormatted(const char* format, const commlog::Arg* args, int count);
    bool openLocked();
    void closeLocked();
    void writeLocked(const char* bytes, qsizetype size);
    // Writes "hh:mm:ss.zzz  " of the instant at at.
    void writeStampLocked(char* at, qint64 utcMs);

    const QString m_prefix;
    const std::function<QString()> m_folder;
    const std::function<bool()> m_unbuffered;

    mutable std::mutex m_mutex;
    QString m_fileName;           // guarded by m_mutex
    QFile* m_file = nullptr;      // guarded by m_mutex
    std::atomic<bool> m_open{false};   // m_file is set; changed under m_mutex
    char m_buffer[BlockSize];     // guarded by m_mutex
    int m_fill = 0;               // guarded by m_mutex
    qint64 m_stampSecond = -1;    // the second m_stampClock shows; guarded by m_mutex
    char m_stampClock[8] = {};    // "hh:mm:ss"; guarded by m_mutex
};
