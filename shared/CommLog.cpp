/*
 * Writes the communication log's lines. Each line is built in a stack buffer whose first 14 bytes
 * are left for the time stamp. The text comes from a printf subset handled here (d i u o x X c s),
 * or from the C library for any other conversion. Line feeds become CR LF. Under the mutex the
 * line is then stamped and written straight to the file, or gathered into a 1024-byte block. The
 * file is opened lazily by the first line, with its name fixed from the folder callback and the
 * current minute. close flushes the block, and reset also forgets the name. m_open lets active()
 * answer without the lock once the file is open.
 */
#include "shared/CommLog.h"

#include "platform/Clock.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace commlog {

// Not constexpr, so a call to it from Format's consteval constructor stops constant evaluation and
// the format fails to compile.
void formatDoesNotFitItsArguments() {}

} // namespace commlog

namespace {

// A line as it goes to the file; short ones never reach the heap.
using LineBytes = QVarLengthArray<char, 512>;

void append(LineBytes& line, const char* bytes, qsizetype size) { line.append(bytes, size); }

// Eight clock bytes, '.', three millisecond digits and two blanks; lineUtf8 reserves these at the
// front and writeStampLocked fills them under the lock.
constexpr qsizetype kStampSize = 14;   // "hh:mm:ss.zzz  "

void writeTwoDigits(char* at, int value)
{
    at[0] = char('0' + value / 10);
    at[1] = char('0' + value % 10);
}

// The text, each line feed as CR LF (text mode on the original platform), and the line's own end.
void appendText(LineBytes& line, QByteArrayView text)
{
    // Example: "a\nb" becomes "a\r\nb\r\n"; "a\n" becomes "a\r\n\r\n" (an empty line follows); an
    // empty text gives just "\r\n".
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

// One printf conversion as this log writes it: flags, width, precision, the length modifier (H for hh, L for ll,
// L and q) and the conversion letter, 0 for one it leaves to the C library.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    // 'H' for hh, 'L' for ll, L and q, otherwise the modifier letter itself, or 0 for none; bits()
    // relies on this.
    char length = 0;
    char letter = 0;

    // The bits an integer keeps, as printf cuts it.
    int bits() const { return length == 'H' ? 8 : length == 'h' ? 16 : length == 0 ? 32 : 64; }
    bool isSigned() const { return letter == 'd' || letter == 'i'; }
};

// Widths and precisions clamp here, so "%99999d" pads to at most 1024 characters.
constexpr int kMaxField = 1024;

// Reads the conversion that follows a '%'; returns what follows it.
const char* parseConversion(const char* p, Conversion& c)
{
    // Flags may come in any order and repeat; a '0' met here is a flag, so "%05d" reads zero plus
    // width 5.
    for (;; ++p) {
        if (*p == '-')
            c.left = true;
        else if (*p == '0')
            c.zero = true;
        else if (*p == '+')
            c.plus = true;
        else if (*p == ' ')
            c.space = true;
        else if (*p == '#')
            c.alternate = true;
        else
            break;
    }
    for (; *p >= '0' && *p <= '9'; ++p)
        c.width = std::min(c.width * 10 + (*p - '0'), kMaxField);
    if (*p == '.') {
        c.precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p)
            c.precision = std::min(c.precision * 10 + (*p - '0'), kMaxField);
    }
    // hh and ll are tested before single h and l so that "hh" is not read as h followed by a
    // letter h.
    if (p[0] == 'h' && p[1] == 'h') {
        c.length = 'H';
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        c.length = 'L';
        p += 2;
    } else if (*p == 'h' || *p == 'l' || *p == 'j' || *p == 'z' || *p == 't') {
        c.length = *p++;
    } else if (*p == 'L' || *p == 'q') {
        c.length = 'L';
        ++p;
    }
    // The *p test keeps strchr from matching the terminator; an unlisted letter (f, p, n...)
    // leaves letter 0, and formatInto then returns false.
    if (*p && std::strchr("diouxXcs", *p))
        c.letter = *p++;
    return p;
}

void appendRepeated(LineBytes& line, char c, int count)
{
    for (int i = 0; i < count; ++i)
        line.append(c);
}

// An integer conversion, from the argument's bits, as printf writes it.
void appendInteger(LineBytes& line, const Conversion& c, unsigned long long bits)
{
    // Example: "%hhd" with bits 0x1FF masks to 0xFF; its sign bit is set, so it is widened to -1
    // and written "-1".
    const int width = c.bits();
    const unsigned long long mask = width == 64 ? ~0ull : (1ull << width) - 1;
    unsigned long long value = bits & mask;
    // A character is one byte with width - 1 blanks on the padded side; precision and zero flag
    // are ignored.
    if (c.letter == 'c') {
        if (!c.left)
            appendRepeated(line, ' ', c.width - 1);
        line.append(char(value & 0xFF));
        if (c.left)
            appendRepeated(line, ' ', c.width - 1);
        return;
    }
    const char* sign = "";
    if (c.isSigned()) {
        if (width < 64 && (value >> (width - 1)) & 1)
            value |= ~mask;
        if (static_cast<long long>(value) < 0) {
            sign = "-";
            // Negating in unsigned arithmetic gives the magnitude even for the most negative
            // 64-bit value.
            value = 0ull - value;
        } else if (c.plus || c.space) {
            sign = c.plus ? "+" : " ";
        }
    }
    const unsigned base = c.letter == 'x' || c.letter == 'X' ? 16 : c.letter == 'o' ? 8 : 10;
    const char* set = c.letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int n = 0;
    // With value 0 and precision 0 no digit is written, as printf does; otherwise at least one. 24
    // places cover the 22 octal digits of 64 bits.
    for (unsigned long long v = value; v != 0 || (n == 0 && c.precision != 0); v /= base)
        digits[n++] = set[v % base];
    const char* prefix = "";
    if (c.alternate && value != 0 && base == 16)
        prefix = c.letter == 'X' ? "0X" : "0x";
    int zeros = std::max(c.precision - n, 0);
    // The '#' octal form needs a leading zero only when neither the precision nor the value
    // already gave one.
    if (c.alternate && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
        zeros = 1;
    const int sizeBeforePad = int(std::strlen(sign) + std::strlen(prefix)) + zeros + n;
    const int pad = std::max(c.width - sizeBeforePad, 0);
    // The zero flag is dropped under '-' or a precision. Example: "%-+5d" of 42 gives sign "+",
    // two digits and pad 2, so the output is "+42  ".
    const bool zeroPad = c.zero && !c.left && c.precision < 0;
    if (!c.left && !zeroPad)
        appendRepeated(line, ' ', pad);
    append(line, sign, qsizetype(std::strlen(sign)));
    append(line, prefix, qsizetype(std::strlen(prefix)));
    appendRepeated(line, '0', zeros + (zeroPad ? pad : 0));
    while (n > 0)
        line.append(digits[--n]);
    if (c.left)
        appendRepeated(line, ' ', pad);
}

void appendString(LineBytes& line, const Conversion& c, const char* text)
{
    if (!text)
        text = "(null)";
    // A precision cuts the text in bytes and bounds how far it is read.
    const qsizetype size =
        c.precision >= 0 ? qsizetype(strnlen(text, size_t(c.precision))) : qsizetype(std::strlen(text));
    // The clamp only keeps the int arithmetic of the pad in range; the full text is still
    // appended.
    const int pad = std::max(c.width - int(std::min<qsizetype>(size, kMaxField)), 0);
    if (!c.left)
        appendRepeated(line, ' ', pad);
    append(line, text, size);
    if (c.left)
        appendRepeated(line, ' ', pad);
}

// The next C argument of an integer conversion, by its length modifier, as 64 bits.
unsigned long long integerArgument(const Conversion& c, va_list& args)
{
    const bool isSigned = c.isSigned();
    switch (c.length) {
    case 'l':
        return isSigned ? static_cast<unsigned long long>(va_arg(args, long)) : va_arg(args, unsigned long);
    case 'L':
        return isSigned ? static_cast<unsigned long long>(va_arg(args, long long)) : va_arg(args, unsigned long long);
    case 'j':
        return isSigned ? static_cast<unsigned long long>(va_arg(args, intmax_t)) : va_arg(args, uintmax_t);
    case 'z':
        return isSigned ? static_cast<unsigned long long>(va_arg(args, ssize_t)) : va_arg(args, size_t);
    case 't':
        return static_cast<unsigned long long>(va_arg(args, ptrdiff_t));
    default:
        // Also h and hh: such arguments arrive promoted to int, and appendInteger cuts them with
        // bits().
        return isSigned ? static_cast<unsigned long long>(va_arg(args, int)) : va_arg(args, unsigned int);
    }
}

// Walks a printf format: its text and %% as they stand, each conversion through write, which writes it and returns
// false for one it cannot write; false then, with the line unfinished.
template <typename Write>
bool formatInto(LineBytes& text, const char* format, Write write)
{
    for (const char* p = format; *p;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            append(text, p, qsizetype(std::strlen(p)));
            break;
        }
        append(text, p, percent - p);
        // "%%" is copied as one '%'; a lone '%' at the end parses with no letter and makes the
        // walk return false.
        if (percent[1] == '%') {
            text.append('%');
            p = percent + 2;
            continue;
        }
        Conversion c;
        p = parseConversion(percent + 1, c);
        // On false the text holds a partial line; callers discard or replace it.
        if (!c.letter || !write(c))
            return false;
    }
    return true;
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
    // Once the file is open, this answers without the lock. Before that, it calls the folder
    // callback under the lock on every line. It is true with a folder even if opening then fails.
    if (m_open.load(std::memory_order_acquire))
        return true;
    std::lock_guard lock(m_mutex);
    return !m_fileName.isEmpty() || (m_folder && !m_folder().isEmpty());
}

bool CommLogFile::openLocked()
{
    if (m_file)
        return true;
    // The name is fixed once; reopening after close appends to the same file even in a later
    // minute.
    if (m_fileName.isEmpty()) {
        // No folder, no log: never a file at the root or in the working directory.
        const QString folder = m_folder ? m_folder() : QString();
        if (folder.isEmpty())
            return false;
        const QString stamp = platform::localNow().toString(QStringLiteral("yyyyMMdd-HHmm"));
        m_fileName = QDir(folder).filePath(m_prefix + stamp + QStringLiteral(".log"));
    }
    auto* file = new QFile(m_fileName);
    // Append keeps earlier lines when the file is reopened; buffering is done here in m_buffer
    // instead of in QFile.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        delete file;
        return false;
    }
    // The byte-order mark goes only into an empty file, so reopening does not repeat it.
    if (file->size() == 0)
        file->write("\xEF\xBB\xBF", 3);
    file->flush();
    m_file = file;
    // Forces writeStampLocked to recompute the clock, picking up a changed time zone.
    m_stampSecond = -1;
    // Release pairs with the acquire in active(), which reads m_open without the lock.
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
    // Text is formatted outside the lock; only stamping and writing happen under it.
    LineBytes bytes(kStampSize);
    appendText(bytes, text);
    const qint64 ms = platform::utcNow().toMSecsSinceEpoch();
    const bool unbuffered = m_unbuffered && m_unbuffered();

    std::lock_guard lock(m_mutex);
    // A failed open loses this line; the next line tries openLocked again.
    if (!openLocked())
        return;
    writeStampLocked(bytes.data(), ms);
    if (unbuffered) {
        // Gathered bytes go first so the file keeps line order when the switch turns on.
        if (m_fill > 0) {
            writeLocked(m_buffer, m_fill);
            m_fill = 0;
        }
        writeLocked(bytes.constData(), bytes.size());
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A line may span blocks. Example: m_fill 1000 and a 60-byte line fill 24 bytes, write the
        // block, then start the next block with 36.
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

void CommLogFile::writeStampLocked(char* at, qint64 utcMs)
{
    // The local time of the instant, from the C library's zone as Qt's local time takes it; worked out once a
    // second, and again whenever the file is opened, so a changed zone shows within a second.
    const qint64 second = utcMs / 1000;
    // Example: utcMs 1234567 gives second 1234 and milli 567, written ".567" as digit 5 then
    // writeTwoDigits(67).
    if (second != m_stampSecond) {
        const std::time_t t = std::time_t(second);
        std::tm local{};
        localtime_r(&t, &local);
        writeTwoDigits(m_stampClock, local.tm_hour);
        m_stampClock[2] = ':';
        writeTwoDigits(m_stampClock + 3, local.tm_min);
        m_stampClock[5] = ':';
        writeTwoDigits(m_stampClock + 6, local.tm_sec);
        m_stampSecond = second;
    }
    std::memcpy(at, m_stampClock, sizeof m_stampClock);
    const int milli = int(utcMs % 1000);
    at[8] = '.';
    at[9] = char('0' + milli / 100);
    writeTwoDigits(at + 10, milli % 100);
    at[12] = at[13] = ' ';
}

void CommLogFile::writeFormatted(const char* format, const commlog::Arg* args, int count)
{
    LineBytes text;
    int next = 0;
    // Checked when compiled: every conversion is one of ours and has its argument.
    formatInto(text, format, [&](const Conversion& c) {
        // Format has already matched the count at compile time. A null text arrives as "" through
        // Arg::text(), so "(null)" is not reached here.
        if (next >= count)
            return false;
        const commlog::Arg& arg = args[next++];
        if (c.letter == 's')
            appendString(text, c, arg.text());
        else
            appendInteger(text, c, static_cast<unsigned long long>(arg.integer()));
        return true;
    });
    lineUtf8(QByteArrayView(text.constData(), text.size()));
}

void CommLogFile::lineV(const char* format, va_list args)
{
    if (!active())
        return;
    LineBytes text;
    va_list mine;
    // A copy is walked so that args stays unread for the vsnprintf fallback.
    va_copy(mine, args);
    const bool written = formatInto(text, format, [&](const Conversion& c) {
        if (c.letter == 's')
            appendString(text, c, va_arg(mine, const char*));
        else if (c.letter == 'c')
            appendInteger(text, c, static_cast<unsigned long long>(va_arg(mine, int)));
        else
            appendInteger(text, c, integerArgument(c, mine));
        return true;
    });
    va_end(mine);
    // The partial text is replaced: the first call measures, the buffer gets room for the
    // terminator, then is cut back to n.
    if (!written) {
        // A conversion this log does not write itself (a floating number, say): the C library writes the line.
        va_copy(mine, args);
        const int n = std::vsnprintf(nullptr, 0, format, mine);
        va_end(mine);
        if (n < 0)
            return;
        text.resize(n + 1);
        va_copy(mine, args);
        std::vsnprintf(text.data(), size_t(n) + 1, format, mine);
        va_end(mine);
        text.resize(n);
    }
    lineUtf8(QByteArrayView(text.constData(), text.size()));
}

void CommLogFile::frameLine(QByteArrayView prefix, const uint8_t* bytes, int count, int maskFrom, int maskCount)
{
    if (!active())
        return;
    // A negative count logs the prefix alone.
    count = std::max(count, 0);
    // Three bytes per data byte, two digits and a blank; masking below relies on that spacing.
    LineBytes text(prefix.size() + qsizetype(count) * 3);
    std::memcpy(text.data(), prefix.data(), size_t(prefix.size()));
    char* hex = text.data() + prefix.size();
    const char* end = HexDumpTo(hex, bytes, uint32_t(count));
    // The mask is clamped to the bytes present. Example: maskFrom 2, maskCount 3, count 4 masks
    // bytes 2 and 3 only.
    for (int i = std::max(maskFrom, 0); i < std::min(maskFrom + maskCount, count); ++i)
        hex[3 * i] = hex[3 * i + 1] = '*';
    lineUtf8(QByteArrayView(text.constData(), end - text.constData()));
}

void CommLogFile::close()
{
    std::lock_guard lock(m_mutex);
    // Gathered bytes are written before closing; a closed file keeps its name, so the next line
    // reopens and appends.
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
    // Unlike close, buffered bytes are dropped, not written.
    closeLocked();
    m_fill = 0;
    m_fileName.clear();
}
