/*
 * Tests reading and writing a version block, a set of key=value lines framed behind a 16-byte
 * marker that can sit among other bytes of a file such as an executable. encodeVersionBlock makes
 * the bytes, appendVersionBlock adds a block at the end of a file, and readVersionBlock finds the
 * last intact block or gives none. parseFixedVersion is checked on its own.
 */
#include "platform/VersionBlock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using platform::VersionBlock;

namespace {

class VersionBlockTest : public ::testing::Test {
protected:
    // Writes bytes to a file in the test's temporary folder and returns its path; a failed open is
    // reported but does not end the test.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Values holding ';', '=' and non-ASCII characters, which must survive encoding as they are.
    static VersionBlock sample()
    {
        VersionBlock b;
        b.set(QStringLiteral("FixedProductVersion"), QStringLiteral("2.1.3.0"));
        b.set(QStringLiteral("InternalName"), QStringLiteral("Tevra;tolvane=x"));
        b.set(QStringLiteral("ProductName"), QStringLiteral("Tolvane – città"));
        return b;
    }

    QTemporaryDir m_dir;
};

} // namespace

// The CMake function embeds a block in this very executable.
TEST_F(VersionBlockTest, ExecutableCarriesGeneratedBlock)
{
    const auto block = platform::readVersionBlock(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->value(u"FixedProductVersion"), QStringLiteral(SUITE_TEST_FIXED_VERSION));
    EXPECT_EQ(block->value(u"fixedfileversion"), QStringLiteral(SUITE_TEST_FIXED_VERSION));
    // ProductRevision is expected to be exactly eight characters long.
    EXPECT_EQ(block->value(u"ProductRevision").size(), 8);
    EXPECT_EQ(block->value(u"InternalName"), QStringLiteral("Tevra;vbtest"));
    EXPECT_EQ(block->value(u"ProductName"), QStringLiteral("Version block test"));
}

TEST_F(VersionBlockTest, FoundInsideOtherBytesAndLastBlockWins)
{
    VersionBlock later;
    later.set(QStringLiteral("FixedProductVersion"), QStringLiteral("3.0.0.1"));
    const QByteArray garbage(100000, '\x89');
    // 100000 filler bytes on each side, so the reader must search for the block rather than expect
    // it at an edge.
    const QString path = write(QStringLiteral("mixed.bin"), garbage + platform::encodeVersionBlock(sample()) + garbage);
    auto block = platform::readVersionBlock(path);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->entries, sample().entries);

    platform::appendVersionBlock(path, later);
    block = platform::readVersionBlock(path);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->value(u"FixedProductVersion"), QStringLiteral("3.0.0.1"));
    // The later block holds a single key and replaces the earlier one whole; keys are not merged.
    EXPECT_FALSE(block->contains(u"InternalName"));
}

// Damaged or hostile blocks read as no block, never beyond the file.
TEST_F(VersionBlockTest, DamagedBlocksAreIgnored)
{
    const QByteArray good = platform::encodeVersionBlock(sample());
    const QByteArray marker(reinterpret_cast<const char*>(platform::kVersionBlockMarker.data()), 16);

    QByteArray flipped = good;
    flipped[30] = char(flipped[30] ^ 0x01);
    QByteArray hugeLength = good;
    // The four bytes after the 16-byte marker are set to all ones.
    hugeLength[16] = hugeLength[17] = hugeLength[18] = hugeLength[19] = char(0xFF);
    QByteArray pastEnd = marker + QByteArray("\x10\x00\x00\x00", 4) + "abc";
    QByteArray noLines = marker;
    const QByteArray payload = "no equals sign\n";
    // Built by hand as marker, a four-byte length whose first byte is the payload size, the
    // payload and its SHA-256, so the frame is complete and the payload lacks any key=value line.
    noLines += char(payload.size());
    noLines += QByteArray(3, '\0') + payload;
    noLines += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);

    // An empty file, bytes with no marker, a block one byte short, one bit flipped inside the
    // block, a length of all ones, a length past the file's end, the hand-built block and a bare
    // marker at the end of 200000 bytes.
    const QList<QByteArray> cases = {{}, "plain bytes", good.left(good.size() - 1), flipped, hugeLength,
                                     pastEnd, noLines, QByteArray(200000, 'x') + marker};
    int i = 0;
    for (const QByteArray& bytes : cases) {
        const QString path = write(QStringLiteral("case%1").arg(i), bytes);
        EXPECT_FALSE(platform::readVersionBlock(path).has_value()) << "case " << i;
        ++i;
    }
    EXPECT_FALSE(platform::readVersionBlock(m_dir.filePath(QStringLiteral("missing"))).has_value());
    // A folder gives no block either.
    EXPECT_FALSE(platform::readVersionBlock(m_dir.path()).has_value());
}

// A marker split across the reader's chunk boundary is still found.
TEST_F(VersionBlockTest, BlockAcrossChunkBoundary)
{
    // At 65536-8 the marker itself straddles the boundary, at 65536-17 it ends one byte before it
    // and what follows crosses it, and at 65536 the block starts exactly on it.
    for (int offset : {65536 - 8, 65536 - 17, 65536}) {
        const QString path = write(QStringLiteral("b%1").arg(offset),
                                   QByteArray(offset, 'z') + platform::encodeVersionBlock(sample()));
        EXPECT_TRUE(platform::readVersionBlock(path).has_value()) << offset;
    }
}

TEST_F(VersionBlockTest, EncoderRefusesBadLines)
{
    // An empty key, a key holding '=', a value spanning two lines and a value of 70000 characters.
    const QList<std::pair<QString, QString>> bad = {{QString(), QStringLiteral("v")},
                                                    {QStringLiteral("a=b"), QStringLiteral("v")},
                                                    {QStringLiteral("Key"), QStringLiteral("two\nlines")},
                                                    {QStringLiteral("Key"), QString(70000, u'x')}};
    for (const auto& [key, value] : bad) {
        VersionBlock b;
        b.entries.emplace_back(key, value);
        EXPECT_THROW(platform::encodeVersionBlock(b), std::invalid_argument) << key.toStdString();
    }
    // A folder that does not exist makes the append fail with runtime_error.
    EXPECT_THROW(platform::appendVersionBlock(m_dir.filePath(QStringLiteral("no/such/dir/f")), sample()),
                 std::runtime_error);
}

TEST(FixedVersion, Parse)
{
    using A = std::array<uint16_t, 4>;
    EXPECT_EQ(platform::parseFixedVersion(u"1.2.3.4"), (A{1, 2, 3, 4}));
    EXPECT_EQ(platform::parseFixedVersion(u"65535.0.10.0"), (A{65535, 0, 10, 0}));
    // Rejected: empty text, three or five parts, a part above 65535, an empty part, a non-digit
    // and a leading space.
    for (const char16_t* bad : {u"", u"1.2.3", u"1.2.3.4.5", u"1.2.3.65536", u"1.2..4", u"1.2.3.x", u" 1.2.3.4"})
        EXPECT_FALSE(platform::parseFixedVersion(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}
