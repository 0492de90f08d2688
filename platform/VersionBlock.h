#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// The version information of an executable or installer, in place of a Windows version resource.
//
// On disk a block is: the 16-byte marker kVersionBlockMarker, the payload length as a 32-bit little-endian
// number, the payload (UTF-8 lines "key=value\n"), then the SHA-256 of the payload. The fixed versions are
// the lines "FixedFileVersion" and "FixedProductVersion" with four numbers "a.b.c.d" of 0 to 65535; the
// other lines are the string values (ProductRevision, InternalName, ProductName, ...). A block is found
// anywhere in a file: CMake embeds one as a static array in every executable (suite_add_version_block), and
// installers get one appended. When a file holds several valid blocks, the last one counts, so a block
// appended to a copy of an executable overrides the one the executable carries.
struct VersionBlock {
    std::vector<std::pair<QString, QString>> entries;

    // The value of a key compared without regard to case (the first such line); empty when missing.
    QString value(QStringView key) const;
    bool contains(QStringView key) const;
    // Sets a key, replacing a line with the same key (without regard to case) or appending one.
    void set(const QString& key, const QString& value);
};

inline constexpr std::array<unsigned char, 16> kVersionBlockMarker = {
    0x89, 'S', 'U', 'I', 'T', 'E', '-', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '\r', '\n'};
inline constexpr qsizetype kVersionBlockMaxPayload = 64 * 1024;

// The block as bytes. Throws std::invalid_argument for an empty key, a key with '=', a key or value with a
// control character, or a payload above kVersionBlockMaxPayload.
QByteArray encodeVersionBlock(const VersionBlock& block);

// The last valid block of the file, read in bounded chunks with every length checked against the file size;
// nothing when the file cannot be read or holds no valid block. Files from outside pass through here.
std::optional<VersionBlock> readVersionBlock(const QString& path);

// Appends the block to the file (created when missing). Throws std::runtime_error with a message on failure.
void appendVersionBlock(const QString& path, const VersionBlock& block);

// The four numbers of a fixed version text "a.b.c.d"; nothing unless exactly four decimal numbers of 0 to 65535.
std::optional<std::array<uint16_t, 4>> parseFixedVersion(QStringView text);

} // namespace platform
