#include "shared/CommLog.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

class CommLogTest : public ::testing::Test {
protected:
    CommLogTest() : m_zone("UTC"), m_scoped(m_clock)
    {
        m_clock.setUtcNow(QDateTime(QDate(2022, 5, 17), QTime(9, 3, 12, 345), Qt::UTC));
    }

    QByteArray content(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    testsupport::ScopedTimeZone m_zone;
    platform::ManualClock m_clock;
    platform::ScopedClock m_scoped;
    std::atomic<bool> m_unbuffered{false};
    CommLogFile m_log{QStringLiteral("Test_comm_"), [this] { return m_dir.path(); },
                      [this] { return m_unbuffered.load(); }};
};

} // namespace

TEST_F(CommLogTest, NameFixedByTheFirstLineAndAppendedAfterClose)
{
    m_log.line(QStringLiteral("- Open COM port COM3: OK"));
    m_clock.advance(57 * 60 * 1000);   // 10:00
    m_log.line(QStringLiteral("RESULT: 0x00-0000\n"));
    m_log.close();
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
    QFile old(m_dir.filePath(QStringLiteral("Test_comm_20220517-0903.log")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("\xEF\xBB\xBFold\r\n");
    old.close();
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
    while (3 + 66 * (lines + 1) <= CommLogFile::BlockSize) {
        m_log.line(text);
        ++lines;
    }
    EXPECT_EQ(content(name), QByteArray("\xEF\xBB\xBF"));
    m_log.line(text);   // fills the block: exactly 1024 bytes reach the file
    ++lines;
    EXPECT_EQ(content(name).size(), 3 + CommLogFile::BlockSize);
    m_log.close();
    EXPECT_EQ(content(name).size(), 3 + 66 * lines);

    m_unbuffered = true;
    m_log.line(QStringLiteral("now"));
    EXPECT_TRUE(content(name).endsWith("09:03:12.345  now\r\n"));
}

TEST_F(CommLogTest, NoFolderNoLog)
{
    CommLogFile log(QStringLiteral("Test_comm_"), [] { return QString(); });
    EXPECT_FALSE(log.open());
    log.line(QStringLiteral("dropped"));
    EXPECT_TRUE(log.fileName().isEmpty());

    // A folder that cannot take the file loses the line; the next line tries again.
    const QString sub = m_dir.filePath(QStringLiteral("later"));
    CommLogFile late(QStringLiteral("Test_comm_"), [&] { return sub; });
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
    auto writer = [this](char tag) {
        for (int i = 0; i < perThread; ++i)
            m_log.line(QString(37, QChar::fromLatin1(tag)) + QString::number(i));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    m_log.close();
    const QList<QByteArray> lines = content(QStringLiteral("Test_comm_20220517-0903.log")).mid(3).split('\n');
    ASSERT_EQ(lines.size(), 2 * perThread + 1);
    int seen[2] = {0, 0};
    for (int i = 0; i < 2 * perThread; ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.endsWith('\r')) << l.toStdString();
        const QByteArray body = l.mid(14, l.size() - 15);
        const char tag = body.isEmpty() ? '?' : body[0];
        ASSERT_TRUE(tag == 'a' || tag == 'b') << l.toStdString();
        int& next = seen[tag - 'a'];
        EXPECT_EQ(body, QByteArray(37, tag) + QByteArray::number(next));
        ++next;
    }
}
