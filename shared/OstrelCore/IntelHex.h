#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ostrel {

// A firmware image as an Intel HEX file describes it: the bytes from the lowest address any data record fills to
// the highest, gaps filled with 0xFF (the erased state of flash).
struct TIntelHexImage {
    uint32_t BaseAddress = 0;
    QByteArray Bytes;
};

// The largest HEX text read; a larger file is refused before it is parsed.
inline constexpr qint64 MaxIntelHexFileSize = 64 * 1024 * 1024;

// Reads Intel HEX text: data (00), end of file (01), extended segment (02) and extended linear (04) address
// records; start-address records (03, 05) carry no data and are passed over. Every record's checksum is checked.
// A file is refused with a message naming the line when a record is malformed or of another type, when two
// records fill the same address, when it has no data or no end record, or when its image would exceed maxSize
// bytes (checked before anything of that size is allocated). Lines after the end record must be blank.
bool ParseIntelHex(const QByteArray& text, uint32_t maxSize, TIntelHexImage& image, QString& error);

// ParseIntelHex on a file; a missing, unreadable or over-long file is refused with a message as well.
bool ReadIntelHexFile(const QString& path, uint32_t maxSize, TIntelHexImage& image, QString& error);

} // namespace ostrel
