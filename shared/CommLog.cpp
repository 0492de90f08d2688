#include "shared/CommLog.h"

#include "platform/Clock.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace commlog {

void formatDoesNotFitItsArguments() {}

} // namespace commlog

namespace {

// A line as it goes to the file; short ones never reach the heap.
using LineBytes = QVarLengthArray<char, 512>;

void append(LineBytes& line, const char* bytes, qsizetype size) { line.append(bytes, size); }

// "hh:mm:ss.zzz  ": the local time of the current clock's instant, from the C library's time zone as Qt's local
// time takes it, without building a local date and time.
void appendStamp(LineBytes& line)
{
    const qint64 ms = platform::utcNow().toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int milli = int(ms % 1000);
    const char stamp[] = {char('0' + local.tm_hour / 10), char('0' + local.tm_hour % 10), ':',
                          char('0' + local.tm_min / 10),  char('0' + local.tm_min % 10),  ':',
                          char('0' + local.tm_sec / 10),  char('0' + local.tm_sec % 10),  '.',
                          char('0' + milli / 100),        char('0' + milli / 10 % 10),    char('0' + milli % 10),
                          ' ',                            ' '};
    append(line, stamp, sizeof stamp);
}

// The text, each line feed as CR LF (text mode on the original platform), and the line's own end.
void appendText(LineBytes& line, QByteArrayView text)
{
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = text.indexOf('\n', at);
        const qsizetype stop = end < 0 ? text.size() : end;
        append(line, text.data() + at, stop - at);
        if (end < 0)
            break;
        append(line, "\r\n", 2);
        at = end + 1;
    }
    append(line, "\r\n", 2);
}

// Formats one value with the C library: into a stack buffer, or a larger one when it does not fit.
template <typename T>
void appendPrintf(LineBytes& line, const char* format, T value)
{
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return;
    if (n < int(sizeof buffer)) {
        append(line, buffer, n);
        return;
    }
    QByteArray wide(n + 1, '\0');
    std::snprintf(wide.data(), size_t(n) + 1, format, value);
    append(line, wide.constData(), n);
}

// One conversion of a checked format (see commlog::Format): its flags, width and precision as written. An integer
// goes to the C library as 64 bits, first cut to the width its length modifier names, as printf would cut it.
void appendConversion(LineBytes& line, QByteArrayView spec, const commlog::Arg& arg)
{
    const char conversion = spec.back();
    qsizetype modifierAt = spec.size() - 1;
    while (modifierAt > 1 && std::strchr("hlLqjzt", spec[modifierAt - 1]))
        --modifierAt;
    const QByteArrayView modifier = spec.sliced(modifierAt, spec.size() - 1 - modifierAt);
    QVarLengthArray<char, 48> format;
    format.append(spec.data(), modifierAt);
    if (conversion == 's') {
        format.append("s", 2);
        appendPrintf(line, format.constData(), arg.text());
        return;
    }
    const int bits = modifier == "hh" ? 8 : modifier == "h" ? 16 : modifier.isEmpty() ? 32 : 64;
    const unsigned long long mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    unsigned long long value = static_cast<unsigned long long>(arg.integer()) & mask;
    if (conversion == 'c') {
        format.append("c", 2);
        appendPrintf(line, format.constData(), int(value & 0xFF));
        return;
    }
    format.append("ll", 2);
    format.append(conversion);
    format.append('\0');
    if (conversion == 'd' || conversion == 'i') {
        if (bits < 64 && (value >> (bits - 1)) & 1)
            value |= ~mask;
        appendPrintf(line, format.constData(), static_cast<long long>(value));
    } else {
        appendPrintf(line, format.constData(), value);
    }
}

} // namespace

CommLogFile::CommLogFile(QString prefix, std::function<QString()> folder, std::function<bool()> unbuffered)
    : m_prefix(std::move(prefix)), m_folder(std::move(folder)), m_unbuffered(std::move(unbuffered))
{
}

CommLogFile::~CommLogFile() { close(); }

bool CommLogFile::open()
{
    std::lock_guard lock(m_mutex);
    return openLocked();
}

bool CommLogFile::active() const
{
    if (m_open.load(std::memory_order_acquire))
        return true;
    std::lock_guard lock(m_mutex);
    return !m_fileName.isEmpty() || (m_folder && !m_folder().isEmpty());
}

bool CommLogFile::openLocked()
{
    if (m_file)
        return true;
    if (m_fileName.isEmpty()) {
        // No folder, no log: never a file at the root or in the working directory.
        const QString folder = m_folder ? m_folder() : QString();
        if (folder.isEmpty())
            return false;
        const QString stamp = platform::localNow().toString(QStringLiteral("yyyyMMdd-HHmm"));
        m_fileName = QDir(folder).filePath(m_prefix + stamp + QStringLiteral(".log"));
    }
    auto* file = new QFile(m_fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        delete file;
        return false;
    }
    if (file->size() == 0)
        file->write("\xEF\xBB\xBF", 3);
    file->flush();
    m_file = file;
    m_open.store(true, std::memory_order_release);
    return true;
}

void CommLogFile::closeLocked()
{
    if (!m_file)
        return;
    m_file->close();
    delete m_file;
    m_file = nullptr;
    m_open.store(false, std::memory_order_release);
}

void CommLogFile::writeLocked(const char* bytes, qsizetype size)
{
    m_file->write(bytes, size);
    m_file->flush();
}

void CommLogFile::line(const QString& text) { lineUtf8(text.toUtf8()); }

void CommLogFile::lineUtf8(QByteArrayView text)
{
    LineBytes bytes;
    appendStamp(bytes);
    appendText(bytes, text);
    const bool unbuffered = m_unbuffered && m_unbuffered();

    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return;
    if (unbuffered) {
        if (m_fill > 0) {
            writeLocked(m_buffer, m_fill);
            m_fill = 0;
        }
        writeLocked(bytes.constData(), bytes.size());
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype piece = std::min<qsizetype>(BlockSize - m_fill, bytes.size() - at);
        std::memcpy(m_buffer + m_fill, bytes.constData() + at, size_t(piece));
        m_fill += int(piece);
        at += piece;
        if (m_fill == BlockSize) {
            writeLocked(m_buffer, BlockSize);
            m_fill = 0;
        }
    }
}

void CommLogFile::writeFormatted(const char* format, const commlog::Arg* args, int count)
{
    LineBytes text;
    int next = 0;
    for (const char* p = format; *p;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            append(text, p, qsizetype(std::strlen(p)));
            break;
        }
        append(text, p, percent - p);
        if (percent[1] == '%') {
            append(text, "%", 1);
            p = percent + 2;
            continue;
        }
        // The format was checked when compiled: the conversion letter ends the spec.
        const char* end = percent + 1 + std::strcspn(percent + 1, "diouxXcs");
        if (*end && next < count)
            appendConversion(text, QByteArrayView(percent, end - percent + 1), args[next++]);
        p = *end ? end + 1 : end;
    }
    lineUtf8(QByteArrayView(text.constData(), text.size()));
}

void CommLogFile::frameLine(QByteArrayView prefix, const uint8_t* bytes, int count, int maskFrom, int maskCount)
{
    if (!active())
        return;
    count = std::max(count, 0);
    LineBytes text(prefix.size() + qsizetype(count) * 3);
    std::memcpy(text.data(), prefix.data(), size_t(prefix.size()));
    char* hex = text.data() + prefix.size();
    const char* end = HexDumpTo(hex, bytes, uint32_t(count));
    for (int i = std::max(maskFrom, 0); i < std::min(maskFrom + maskCount, count); ++i)
        hex[3 * i] = hex[3 * i + 1] = '*';
    lineUtf8(QByteArrayView(text.constData(), end - text.constData()));
}

void CommLogFile::close()
{
    std::lock_guard lock(m_mutex);
    if (m_file && m_fill > 0)
        writeLocked(m_buffer, m_fill);
    m_fill = 0;
    closeLocked();
}

QString CommLogFile::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

void CommLogFile::reset()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
    m_fill = 0;
    m_fileName.clear();
}
