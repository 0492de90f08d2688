/*
 * Checks platform::readBounded on regular files and on a named pipe, always with a 100 KiB limit.
 * Each case writes known bytes, reads them back through readBounded and checks the BoundedRead it
 * returns. failed stays false. tooLarge is set only past the limit. bytes then hold either the
 * whole content or nothing at all.
 */
#include "platform/BoundedRead.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>

namespace {

// The file cases sit at 0, 10, 70 KiB, exactly 102400 and 102401 bytes, so both sides of the
// boundary are tried.
constexpr qint64 kLimit = 100 * 1024;

TEST(BoundedRead, ReadsUpToTheLimitAndHoldsOnlyWhatIsThere)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        qint64 size;
        bool tooLarge;
    } cases[] = {
        {"empty", 0, false},
        {"small", 10, false},
        {"several pieces", 70 * 1024, false},
        {"exactly the limit", kLimit, false},
        {"one byte more", kLimit + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Each byte is char(i * 7), so a read with the right length but shifted or wrong data
        // still fails the comparison.
        QByteArray content(c.size, 'x');
        for (qint64 i = 0; i < c.size; ++i)
            content[i] = char(i * 7);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(content), c.size);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const platform::BoundedRead r = platform::readBounded(f, kLimit);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.tooLarge, c.tooLarge);
        EXPECT_EQ(r.bytes, c.tooLarge ? QByteArray() : content);
        // Memory follows the file, not the limit.
        EXPECT_LE(r.bytes.capacity(), std::max<qint64>(2 * c.size, 64));
    }
}

// A pipe has no size to check first: the read itself stops past the limit.
TEST(BoundedRead, PipeLongerThanTheLimitIsRefused)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    // Opening a FIFO for reading waits until a writer opens the other end, so each size needs its
    // own writer thread. The two sizes are one byte under the limit and 4096 bytes over it.
    for (const qint64 size : {kLimit - 1, kLimit + 4096}) {
        SCOPED_TRACE(size);
        std::thread writer([&] {
            QFile out(QString::fromLocal8Bit(path));
            if (out.open(QIODevice::WriteOnly))
                out.write(QByteArray(size, 'y'));
        });
        QFile in(QString::fromLocal8Bit(path));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const platform::BoundedRead r = platform::readBounded(in, kLimit);
        // The read end is closed before the join, so the writer is not left waiting on a reader
        // for bytes readBounded did not take.
        in.close();
        writer.join();
        EXPECT_EQ(r.tooLarge, size > kLimit);
        EXPECT_EQ(r.bytes.size(), size > kLimit ? 0 : size);
    }
}

} // namespace
