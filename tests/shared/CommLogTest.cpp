/*
 * Checks CommLogFile, which writes stamped lines to a file in a folder given by a callback, named
 * from a prefix and the local minute of the first line. The fixture sets up a UTC zone, a manual
 * clock installed as the process clock, a temporary folder, and a log whose buffering is switched
 * through an atomic flag that a callback reads. Each test reads the file back and checks the
 * three-byte mark that opens a new file, the 14-byte stamp before each text, and the CRLF endings.
 * The tests also cover block buffering, retrying when the folder is missing, two writing threads,
 * the log's own printf formats, masked frame bytes and local-time stamps.
 */
#include "shared/CommLog.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Passes its variable arguments on as a va_list to lineV; the format attribute has the compiler
// check the arguments against the format as it does for printf.
void logV(CommLogFile& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logV(CommLogFile& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log.lineV(format, args);
    va_end(args);
}

QByteArray printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats with the C library's vsnprintf into a 256-byte buffer and returns the n bytes written as
// the expected text, so an expected text must stay under 256 bytes.
QByteArray printed(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QByteArray(text, n);
}

// Members are built in declaration order: the clock before the scoped clock that installs it, and
// the folder and flag before the log whose callbacks read them. They are destroyed in reverse, so
// the log goes first while its folder still exists.
class CommLogTest : public ::testing::Test {
protected:
    CommLogTest() : m_zone("UTC"), m_scoped(m_clock)
    {
        // Every stamp and file name below follows from this instant: stamps read 09:03:12.345 and
        // the name ends in the minute 0903.
        m_clock.setUtcNow(QDateTime(QDate(2022, 5, 17), QTime(9, 3, 12, 345), Qt::UTC));
    }

    QByteArray content(const QString& name) const
    {
        // Returns the text <missing> when the file cannot be opened, so a check fails visibly
        // instead of matching an empty file.
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    testsupport::ScopedTimeZone m_zone;
    platform::ManualClock m_clock;
    platform::ScopedClock m_scoped;
    std::atomic<bool> m_unbuffered{false};
    // The buffering flag is read through the callback, so a test can switch to unbuffered writing
    // partway through.
    CommLogFile m_log{QStringLiteral("Test_comm_"), [this] { return m_dir.path(); },
                      [this] { return m_unbuffered.load(); }};
};

} // namespace

TEST_F(CommLogTest, NameFixedByTheFirstLineAndAppendedAfterClose)
{
    m_log.line(QStringLiteral("- Open COM port COM3: OK"));
    m_clock.advance(57 * 60 * 1000);   // 10:00
    // A text that ends in a newline gets one more CRLF after the line's own, which leaves an empty
    // line in the file.
    m_log.line(QStringLiteral("RESULT: 0x00-0000\n"));
    m_log.close();
    // After close, the next line reopens the same file and appends to it, so one file holds all
    // three lines; %016Lx pads the 64-bit value to 16 lower-case digits.
    m_log.linef(QStringLiteral("   -> %s %016Lx %u"), QStringLiteral("F8 64"), quint64(0x0123456789ABCDEF), 7u);
    m_log.close();

    EXPECT_EQ(m_log.fileName(), m_dir.filePath(QStringLiteral("Test_comm_20220517-0903.log")));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Test_comm_20220517-0903.log")});
    EXPECT_EQ(content(QStringLiteral("Test_comm_20220517-0903.log")),
              QByteArray("\xEF\xBB\xBF"
                         "09:03:12.345  - Open COM port COM3: OK\r\n"
                         "10:00:12.345  RESULT: 0x00-0000\r\n\r\n"
                         "10:00:12.345     -> F8 64 0123456789abcdef 7\r\n"));
}

TEST_F(CommLogTest, ExistingFileGetsNoSecondMark)
{
    // A file already present under the name the first line will choose, starting with the mark;
    // the log appends to it without writing the mark again.
    QFile old(m_dir.filePath(QStringLiteral("Test_comm_20220517-0903.log")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xEF\xBB\xBFold\r\n");
    old.close();
    // The non-ASCII text reaches the file as UTF-8.
    m_log.line(QStringLiteral("città"));
    m_log.close();
    EXPECT_EQ(content(QStringLiteral("Test_comm_20220517-0903.log")),
              QByteArray("\xEF\xBB\xBFold\r\n09:03:12.345  citt\xC3\xA0\r\n"));
}

TEST_F(CommLogTest, BufferedInBlocksUnbufferedAtOnce)
{
    const QString name = QStringLiteral("Test_comm_20220517-0903.log");
    const QString text(50, u'x');   // 14 + 50 + 2 = 66 bytes a line
    int lines = 0;
    // Each line costs a 14-byte stamp, 50 characters and a CRLF, 66 bytes in all. With the
    // 1024-byte block the loop stops after 15 lines, whose 990 bytes stay buffered while only the
    // mark is on disk.
    while (3 + 66 * (lines + 1) <= CommLogFile::BlockSize) {
        m_log.line(text);
        ++lines;
    }
    EXPECT_EQ(content(name), QByteArray("\xEF\xBB\xBF"));
    m_log.line(text);   // fills the block: exactly 1024 bytes reach the file
    ++lines;
    // The 16th line brings the buffer to 1056 bytes: one block of 1024 is written and 32 bytes
    // wait for close.
    EXPECT_EQ(content(name).size(), 3 + CommLogFile::BlockSize);
    m_log.close();
    EXPECT_EQ(content(name).size(), 3 + 66 * lines);

    // The flag is read again for this line, so the line reaches the file at once without a close.
    m_unbuffered = true;
    m_log.line(QStringLiteral("now"));
    EXPECT_TRUE(content(name).endsWith("09:03:12.345  now\r\n"));
}

TEST_F(CommLogTest, NoFolderNoLog)
{
    // An empty folder from the callback makes open fail, drops lines and leaves the file name
    // empty.
    CommLogFile log(QStringLiteral("Test_comm_"), [] { return QString(); });
    EXPECT_FALSE(log.open());
    log.line(QStringLiteral("dropped"));
    EXPECT_TRUE(log.fileName().isEmpty());

    // A folder that cannot take the file loses the line; the next line tries again.
    const QString sub = m_dir.filePath(QStringLiteral("later"));
    CommLogFile late(QStringLiteral("Test_comm_"), [&] { return sub; });
    // The folder does not exist yet, so this line is lost. Once the folder is made, the next line
    // opens the file, still named after the unchanged clock minute.
    late.line(QStringLiteral("lost"));
    ASSERT_TRUE(QDir().mkpath(sub));
    late.line(QStringLiteral("kept"));
    late.close();
    QFile f(QDir(sub).filePath(QStringLiteral("Test_comm_20220517-0903.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF" "09:03:12.345  kept\r\n"));
}

// Runs in the ThreadSanitizer build too.
TEST_F(CommLogTest, TwoThreadsNeverInterleave)
{
    constexpr int perThread = 400;
    // Each thread writes 400 lines of 37 copies of its tag followed by its running index, so every
    // line can be matched to its writer and its place.
    auto writer = [this](char tag) {
        for (int i = 0; i < perThread; ++i)
            m_log.line(QString(37, QChar::fromLatin1(tag)) + QString::number(i));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    m_log.close();
    // Past the mark, splitting on LF leaves one empty piece after the final CRLF, hence one piece
    // more than there are lines.
    const QList<QByteArray> lines = content(QStringLiteral("Test_comm_20220517-0903.log")).mid(3).split('\n');
    ASSERT_EQ(lines.size(), 2 * perThread + 1);
    int seen[2] = {0, 0};
    for (int i = 0; i < 2 * perThread; ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.endsWith('\r')) << l.toStdString();
        // The body lies between the 14-byte stamp and the trailing CR; a line torn by the other
        // thread would fail the tag check or the per-thread sequence check.
        const QByteArray body = l.mid(14, l.size() - 15);
        const char tag = body.isEmpty() ? '?' : body[0];
        ASSERT_TRUE(tag == 'a' || tag == 'b') << l.toStdString();
        int& next = seen[tag - 'a'];
        EXPECT_EQ(body, QByteArray(37, tag) + QByteArray::number(next));
        ++next;
    }
}

// The program's own formats: integers cut to their length modifier as printf cuts them, texts as UTF-8.
TEST_F(CommLogTest, CheckedFormatsWriteAsPrintf)
{
    m_unbuffered = true;
    const QString name = QStringLiteral("Test_comm_20220517-0903.log");
    qsizetype seen = 3;
    // Returns the newest line without its 14-byte stamp and final CRLF, then moves seen to the
    // file's end; seen starts at 3 to skip the mark.
    const auto last = [&] {
        const QByteArray all = content(name);
        const QByteArray line = all.mid(seen + 14, all.size() - seen - 16);
        seen = all.size();
        return line;
    };
    m_log.formatLine("  Result: 0x%04X", uint32_t(0x201));
    EXPECT_EQ(last(), "  Result: 0x0201");
    m_log.formatLine("- Read %s (start address: 0x%04X, quantity: %u)", QStringLiteral("città"), uint16_t(0xAB),
                     uint16_t(125));
    EXPECT_EQ(last(), "- Read citt\xC3\xA0 (start address: 0x00AB, quantity: 125)");
    // Values are cut to the length modifier: %hu of 0x12345 keeps 0x2345, written 9029, and %hhu
    // of 0x1FF keeps 255.
    m_log.formatLine("id code: %016Lx, %hu, %hhu, %d, %02X", quint64(0x00A1000000000001ull), 0x12345, 0x1FF, -7,
                     uint8_t(0x0A));
    EXPECT_EQ(last(), "id code: 00a1000000000001, 9029, 255, -7, 0A");
    m_log.formatLine("%-4s|%5s|%c|100%%", "on", QByteArray("off"), 'x');
    EXPECT_EQ(last(), "on  |  off|x|100%");
    // The text's own newline stays in the slice as a CRLF, because last strips only the final
    // CRLF.
    m_log.formatLine("RESULT: 0x%02X-%04X\n", 3u, 0x201u);
    EXPECT_EQ(last(), "RESULT: 0x03-0201\r\n");
}

TEST_F(CommLogTest, FrameLinesWithMaskedBytes)
{
    const uint8_t frame[] = {0xF8, 0x64, 0x00, 0x31, 0x32, 0x0A};
    // With count 6 and the trailing arguments 3 and 2, the bytes at indexes 3 and 4 print as **; a
    // count of 0 writes the prefix alone.
    m_log.frameLine("   -> ", frame, 6, 3, 2);
    m_log.frameLine("   <- ", frame, 0);
    m_log.close();
    EXPECT_EQ(content(QStringLiteral("Test_comm_20220517-0903.log")),
              QByteArray("\xEF\xBB\xBF"
                         "09:03:12.345     -> F8 64 00 ** ** 0A\r\n"
                         "09:03:12.345     <- \r\n"));
}

// A log takes lines while a folder is given or its file is open; without, no line is even built.
TEST_F(CommLogTest, ActiveOnlyWithAFolderOrAnOpenFile)
{
    QString folder;
    // Until the file opens, active follows the folder callback. Once the file is open it keeps the
    // log active without a folder, and reset makes the log inactive again.
    CommLogFile log(QStringLiteral("Test_comm_"), [&] { return folder; });
    EXPECT_FALSE(log.active());
    folder = m_dir.path();
    EXPECT_TRUE(log.active());
    ASSERT_TRUE(log.open());
    folder.clear();
    EXPECT_TRUE(log.active());
    log.reset();
    EXPECT_FALSE(log.active());
}

// The time stamp is the local time of the clock's instant, summer time included.
TEST_F(CommLogTest, StampFollowsTheLocalZone)
{
    // This POSIX TZ rule is UTC+1, or UTC+2 in summer time. The first line's 09:03 UTC names the
    // file 11:03 local, and 23:30 UTC in winter is stamped 00:30. The second line goes to the file
    // already named.
    testsupport::ScopedTimeZone central("CET-1CEST,M3.5.0,M10.5.0/3");
    m_unbuffered = true;
    m_log.line(QStringLiteral("summer"));
    m_clock.setUtcNow(QDateTime(QDate(2022, 12, 1), QTime(23, 30, 0, 7), Qt::UTC));
    m_log.line(QStringLiteral("winter"));
    EXPECT_EQ(content(QStringLiteral("Test_comm_20220517-1103.log")),
              QByteArray("\xEF\xBB\xBF"
                         "11:03:12.345  summer\r\n"
                         "00:30:00.007  winter\r\n"));
}

// The log's own printf writes every flag, width, precision and length modifier as the C library does; a conversion
// it does not write itself (a floating number) is left to the C library.
#define PRINTF_CASE(format, ...)                                                                                      \
    {format, [](CommLogFile& log) { logV(log, format, __VA_ARGS__); }, printed(format, __VA_ARGS__)}
TEST_F(CommLogTest, OwnPrintfMatchesTheCLibrary)
{
    // Each case keeps its format for the trace, a call that writes it through lineV, and the C
    // library's text for the same arguments.
    const struct {
        const char* format;
        std::function<void(CommLogFile&)> log;
        QByteArray expected;
    } cases[] = {
        PRINTF_CASE("%d|%i|%u", -7, 0, 4000000000u),
        PRINTF_CASE("%5d|%-5d|%05d|%+d|% d|%+05d", 42, 42, -42, 5, 5, 7),
        PRINTF_CASE("%.3d|%.0d|%5.2d|%-8.3u|", 7, 0, -3, 9u),
        PRINTF_CASE("%x|%X|%#x|%#X|%#o|%o|%08X|%#010x", 255u, 255u, 255u, 0u, 8u, 0u, 0xBEEFu, 0xABu),
        PRINTF_CASE("%hu|%hhd|%hhu|%hd", 70000, 200, 511, -40000),
        PRINTF_CASE("%lu|%ld|%lld|%llu|%016Lx", ULONG_MAX, LONG_MIN, LLONG_MIN, ULLONG_MAX, 0xA1ull),
        PRINTF_CASE("%zu|%jd|%td", size_t(12), intmax_t(-3), ptrdiff_t(-9)),
        PRINTF_CASE("%c|%3c|%-3c|", 'A', 'z', 'z'),
        PRINTF_CASE("%s|%5s|%-5s|%.2s|%8.3s|", "abc", "ab", "ab", "abc", "abcdef"),
        PRINTF_CASE("100%% %s", "done"),
        PRINTF_CASE("%.2f %s", 1.5, "C library"),
    };
    m_unbuffered = true;
    // With unbuffered writing each case's line is in the file at once, so the bytes past the size
    // taken before the call are exactly that line.
    ASSERT_TRUE(m_log.open());
    const QString name = QStringLiteral("Test_comm_20220517-0903.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const qsizetype before = content(name).size();
        c.log(m_log);
        const QByteArray line = content(name).mid(before);
        EXPECT_EQ(line, QByteArray("09:03:12.345  ") + c.expected + "\r\n");
    }
}
#undef PRINTF_CASE
