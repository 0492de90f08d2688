#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace testsupport {

// Intel HEX text of an image placed at base: extended linear address records wherever the upper 16 bits change,
// data records of recordSize bytes that never cross a 64 KiB boundary, and the end-of-file record; CR LF lines.
QByteArray intelHex(const QByteArray& image, uint32_t base = 0, int recordSize = 16);

// One record line (without its line end) with its checksum.
QByteArray intelHexRecord(uint8_t type, uint16_t offset, const QByteArray& data);

// An image of size bytes whose contents depend on seed, so two test images never agree by chance.
QByteArray testImage(int size, uint32_t seed = 1);

// Writes bytes to path; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace testsupport
