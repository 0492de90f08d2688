/*
 * Builds Intel HEX text from a byte image, makes repeatable pseudo-random test images and writes
 * bytes to files. intelHex walks the image, emitting an extended linear address record whenever
 * the upper 16 address bits change, data records through intelHexRecord, then the end-of-file
 * record.
 */
#include "tests/support/HexWriter.h"

#include <QFile>

#include <algorithm>

namespace testsupport {

QByteArray intelHexRecord(uint8_t type, uint16_t offset, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(data);
    uint8_t sum = 0;
    for (char c : bytes)
        sum = uint8_t(sum + uint8_t(c));
    // Two's complement of the byte sum, so all record bytes together sum to zero modulo 256; the
    // end record 00 00 00 01 gets FF.
    bytes.append(char(uint8_t(-sum)));
    return ':' + bytes.toHex().toUpper();
}

QByteArray intelHex(const QByteArray& image, uint32_t base, int recordSize)
{
    QByteArray text;
    int upper = -1;
    for (qsizetype at = 0; at < image.size();) {
        const uint32_t address = base + uint32_t(at);
        if (int(address >> 16) != upper) {
            upper = int(address >> 16);
            // Upper bits as two big-endian bytes: address 0x12340 gives upper 1, data "0001".
            text += intelHexRecord(0x04, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
            text += "\r\n";
        }
        // Address 0x1FFF8 with recordSize 16 leaves room 8, so the next record starts at 0x20000
        // after a new address record.
        const qsizetype room = 0x10000 - (address & 0xFFFF);
        const qsizetype n = std::min<qsizetype>({recordSize, image.size() - at, room});
        text += intelHexRecord(0x00, uint16_t(address), image.mid(at, n)) + "\r\n";
        at += n;
    }
    return text + intelHexRecord(0x01, 0, {}) + "\r\n";
}

QByteArray testImage(int size, uint32_t seed)
{
    QByteArray image(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    // Xorshift steps; each byte is the state's low byte.
    for (char& c : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return image;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace testsupport
