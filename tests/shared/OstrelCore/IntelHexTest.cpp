/*
 * Checks ParseIntelHex and ReadIntelHexFile, which turn Intel HEX text into one contiguous image.
 * BaseAddress is the lowest address written and Bytes run up to the highest, with unwritten
 * addresses between records filled with 0xFF. Lines are built by testsupport::intelHexRecord from
 * type, address and data. On failure the parse returns false with a message naming the line, and
 * the image passed in is left as it was.
 */
#include "shared/OstrelCore/IntelHex.h"
#include "tests/support/HexWriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// Intel HEX images: what the records place where, and every way a file is refused.
using ostrel::ParseIntelHex;
using ostrel::TIntelHexImage;
using testsupport::intelHexRecord;

namespace {

// Joins records with an LF after each one, the last included.
QByteArray Lines(std::initializer_list<QByteArray> records)
{
    QByteArray text;
    for (const QByteArray& r : records)
        text += r + "\n";
    return text;
}

// End-of-file record of type 01 with no data, which every accepted text needs.
const QByteArray Eof = intelHexRecord(0x01, 0, {});

} // namespace

TEST(IntelHexTest, ImagesSpanTheirRecordsWithGapsErased)
{
    // Linear base 0x0800_0000, a gap of 4 bytes, a start-address record (no data), records out of order.
    const QByteArray text = Lines({intelHexRecord(0x04, 0, QByteArray::fromHex("0800")),
                                   intelHexRecord(0x00, 0x0008, "\x05\x06"),
                                   intelHexRecord(0x05, 0, QByteArray::fromHex("08000101")),
                                   intelHexRecord(0x00, 0x0000, QByteArray::fromHex("01020304")), Eof});
    TIntelHexImage image;
    QString error;
    ASSERT_TRUE(ParseIntelHex(text, 1024, image, error)) << error.toStdString();
    EXPECT_EQ(image.BaseAddress, 0x08000000u);
    // Bytes at offsets 0..3, FF for the unwritten 4..7, then 05 06 at 8..9: ten bytes from
    // 0x08000000, even though the record at 0 came last.
    EXPECT_EQ(image.Bytes, QByteArray::fromHex("01020304FFFFFFFF0506"));

    // Segment addressing (base = value x 16), lower-case digits, CR LF and trailing blank lines.
    const QByteArray segment = intelHexRecord(0x02, 0, QByteArray::fromHex("1000")).toLower() + "\r\n" +
                               intelHexRecord(0x00, 0x0010, "AB") + "\r\n" + Eof + "\r\n\r\n";
    ASSERT_TRUE(ParseIntelHex(segment, 1024, image, error)) << error.toStdString();
    // Segment 0x1000 times 16 is 0x10000, and the record's address 0x10 puts the data at 0x10010.
    EXPECT_EQ(image.BaseAddress, 0x10010u);
    EXPECT_EQ(image.Bytes, QByteArray("AB"));

    // What the test writer makes comes back whole, across a 64 KiB boundary.
    const QByteArray big = testsupport::testImage(70000, 7);
    // 70000 bytes from 0x1FFF0 run past 0x1FFFF, so records after that point need a new upper
    // address, which the parse must apply.
    ASSERT_TRUE(ParseIntelHex(testsupport::intelHex(big, 0x1FFF0), 70000, image, error)) << error.toStdString();
    EXPECT_EQ(image.BaseAddress, 0x1FFF0u);
    EXPECT_EQ(image.Bytes, big);
}

TEST(IntelHexTest, BrokenFilesAreRefusedWithTheirLine)
{
    const QByteArray data = intelHexRecord(0x00, 0, "ABCD");
    QByteArray badSum = data;
    // Swapping the last checksum digit for another keeps the line valid hex but makes the sum
    // wrong.
    badSum[badSum.size() - 1] = badSum.endsWith('0') ? '1' : '0';
    QByteArray badDigit = data;
    // Index 9 is the first data digit, after ':', two length digits, four address digits and two
    // type digits.
    badDigit[9] = 'G';
    const struct {
        const char* name;
        QByteArray text;
        uint32_t maxSize;
        const char* message;
    } cases[] = {
        {"checksum", Lines({badSum, Eof}), 64, "Line 1: checksum error"},
        {"digit", Lines({badDigit, Eof}), 64, "Line 1: not a hexadecimal digit"},
        {"no colon", Lines({data.mid(1), Eof}), 64, "Line 1: not a HEX record"},
        {"count", Lines({":05000000414243449A", Eof}), 64, "Line 1: record length does not match its byte count"},
        {"type 06", Lines({data, intelHexRecord(0x06, 0, {}), Eof}), 64, "Line 2: unknown record type"},
        {"short 04", Lines({intelHexRecord(0x04, 0, "\x01"), Eof}), 64,
         "Line 1: malformed extended linear address record"},
        {"no end", Lines({data}), 64, "no end-of-file record"},
        {"after end", Lines({data, Eof, data}), 64, "Line 3: data after the end-of-file record"},
        {"no data", Lines({Eof}), 64, "no data"},
        {"overlap", Lines({data, intelHexRecord(0x00, 3, "XY"), Eof}), 64, "Two records fill address 0x00000003"},
        {"too large", Lines({data, intelHexRecord(0x00, 0x1000, "Z"), Eof}), 0x1000,
         "Image of 4097 bytes exceeds the device's 4096 bytes"},
        {"top of memory", Lines({intelHexRecord(0x04, 0, QByteArray::fromHex("FFFF")), intelHexRecord(0x00, 0xFFFE, "XYZ"), Eof}),
         64, "Data beyond the 32-bit address space"},
    };
    for (const auto& c : cases) {
        TIntelHexImage image;
        // Bytes start as "kept" to prove that a refused text writes nothing into the image.
        image.Bytes = "kept";
        QString error;
        EXPECT_FALSE(ParseIntelHex(c.text, c.maxSize, image, error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(image.Bytes, QByteArray("kept")) << c.name;
    }
}

// A path that cannot be opened gives a message starting "Cannot open". A folder is refused too,
// and a file written by the test writer with its default address reads back as exactly its bytes.
TEST(IntelHexTest, FilesThatCannotBeReadAreRefused)
{
    QTemporaryDir dir;
    TIntelHexImage image;
    QString error;
    EXPECT_FALSE(ostrel::ReadIntelHexFile(dir.filePath(QStringLiteral("missing.hex")), 64, image, error));
    EXPECT_TRUE(error.startsWith(QLatin1String("Cannot open"))) << error.toStdString();
    EXPECT_FALSE(ostrel::ReadIntelHexFile(dir.path(), 64, image, error));   // a folder
    const QString good = dir.filePath(QStringLiteral("good.hex"));
    ASSERT_TRUE(testsupport::writeFile(good, testsupport::intelHex("firmware")));
    EXPECT_TRUE(ostrel::ReadIntelHexFile(good, 64, image, error));
    EXPECT_EQ(image.Bytes, QByteArray("firmware"));
}
