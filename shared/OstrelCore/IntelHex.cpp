/*
 * Turns Intel HEX text into one contiguous firmware image in two passes. The first pass decodes
 * each line, checks its checksum and length, tracks the base address set by segment and linear
 * address records, and appends each data record's bytes to one buffer, noting its absolute address
 * and offset. The second pass sorts those records by address, rejects overlaps, data past 4 GiB
 * and images wider than maxSize, then copies each record into a 0xFF-filled buffer that starts at
 * the lowest address. ReadIntelHexFile caps the file's size before handing the text to the parser.
 */
#include "shared/OstrelCore/IntelHex.h"

#include "platform/BoundedRead.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

// Returns the digit's value, or -1 for any other character, which the caller treats as a malformed
// record.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

struct Record {
    uint64_t address;   // 64 bits: a record near the top of the address space must not wrap round
    qsizetype from;     // its data in the gathered bytes
    int length;
};

// Sets the message and returns false, so each check can end the parse in one return statement.
bool Fail(QString& error, int line, const char* what)
{
    error = QStringLiteral("Line %1: %2").arg(line).arg(QLatin1String(what));
    return false;
}

} // namespace

bool ParseIntelHex(const QByteArray& text, uint32_t maxSize, TIntelHexImage& image, QString& error)
{
    std::vector<Record> records;
    QByteArray data;   // the data of every record, back to back
    uint64_t base = 0;
    bool ended = false;
    int lineNumber = 0;
    // Lines are counted before blank ones are skipped, so messages give the true line in the file.
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (ended)
            return Fail(error, lineNumber, "data after the end-of-file record");
        // A record is ':' followed by pairs of digits, so its length is odd; 11 is the shortest:
        // ':' plus length, two address bytes, type and checksum.
        if (line[0] != ':' || line.size() % 2 == 0 || line.size() < 11)
            return Fail(error, lineNumber, "not a HEX record");
        // The length byte allows 255 data bytes, plus 5 framing bytes.
        uint8_t bytes[256 + 5];
        const int count = int(line.size() - 1) / 2;
        // Checked before decoding, so an over-long line cannot write past the buffer.
        if (count > int(sizeof bytes))
            return Fail(error, lineNumber, "record too long");
        uint8_t sum = 0;
        for (int i = 0; i < count; ++i) {
            const int high = HexDigit(line[1 + 2 * i]), low = HexDigit(line[2 + 2 * i]);
            if (high < 0 || low < 0)
                return Fail(error, lineNumber, "not a hexadecimal digit");
            bytes[i] = uint8_t(high << 4 | low);
            // Every byte, checksum included, is summed modulo 256 and must come to 0;
            // ":00000001FF" gives 00+00+00+01+FF = 0x100, i.e. 0.
            sum = uint8_t(sum + bytes[i]);
        }
        const int length = bytes[0];
        // The decoded byte count must equal the length byte plus 5; a line with extra or missing
        // digits fails here.
        if (count != length + 5)
            return Fail(error, lineNumber, "record length does not match its byte count");
        if (sum != 0)
            return Fail(error, lineNumber, "checksum error");
        // Big-endian 16-bit offset added to the current base.
        const uint32_t offset = uint32_t(bytes[1]) << 8 | bytes[2];
        const uint8_t* payload = bytes + 4;
        switch (bytes[3]) {
        case 0x00:
            // Data records of length 0 are dropped, so they take no part in the overlap check.
            if (length > 0) {
                // The 64-bit sum lets base 0xFFFF0000 plus offset 0xFFF0 plus 32 bytes reach past
                // 4 GiB and be caught below rather than wrap.
                records.push_back({base + offset, data.size(), length});
                data.append(reinterpret_cast<const char*>(payload), length);
            }
            break;
        case 0x01:
            if (length != 0)
                return Fail(error, lineNumber, "malformed end-of-file record");
            ended = true;
            break;
        case 0x02:
            if (length != 2)
                return Fail(error, lineNumber, "malformed extended segment address record");
            // Segment base is the value times 16, e.g. 0x1000 gives 0x10000.
            base = (uint64_t(payload[0]) << 8 | payload[1]) << 4;
            break;
        case 0x04:
            if (length != 2)
                return Fail(error, lineNumber, "malformed extended linear address record");
            // Linear base is the value times 65536, e.g. 0x0800 gives 0x08000000.
            base = (uint64_t(payload[0]) << 8 | payload[1]) << 16;
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            return Fail(error, lineNumber, "unknown record type");
        }
    }
    if (!ended)
        return Fail(error, lineNumber, "no end-of-file record");
    if (records.empty())
        return Fail(error, lineNumber, "no data");

    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.address < b.address; });
    // end is one past the last byte of the previous record; a record at 0x108 after one of 16
    // bytes at 0x100 (end 0x110) overlaps.
    uint64_t end = records.front().address;
    for (const Record& r : records) {
        if (r.address < end) {
            error = QStringLiteral("Two records fill address 0x%1").arg(r.address, 8, 16, QLatin1Char('0'));
            return false;
        }
        end = r.address + uint64_t(r.length);
    }
    const uint64_t first = records.front().address;
    // With records sorted and not overlapping, the last record's end is the highest end.
    if (end > (uint64_t(1) << 32)) {
        error = QStringLiteral("Data beyond the 32-bit address space");
        return false;
    }
    if (end - first > maxSize) {
        error = QStringLiteral("Image of %1 bytes exceeds the device's %2 bytes").arg(end - first).arg(maxSize);
        return false;
    }
    image.BaseAddress = uint32_t(first);
    // Gaps between records keep the value 0xFF.
    image.Bytes = QByteArray(qsizetype(end - first), '\xFF');
    for (const Record& r : records)
        std::copy_n(data.constData() + r.from, r.length, image.Bytes.data() + (r.address - first));
    return true;
}

bool ReadIntelHexFile(const QString& path, uint32_t maxSize, TIntelHexImage& image, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // The size cap applies while reading, so an over-long file is refused before any parsing.
    const platform::BoundedRead read = platform::readBounded(file, MaxIntelHexFileSize);
    if (read.failed || read.tooLarge) {
        error = read.failed ? QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())
                            : QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxIntelHexFileSize);
        return false;
    }
    return ParseIntelHex(read.bytes, maxSize, image, error);
}

} // namespace ostrel
