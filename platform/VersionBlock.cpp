/*
 * Writes and finds a block of key=value lines appended to a file: encodeVersionBlock lays out the
 * marker, a 4-byte little-endian payload length, the UTF-8 payload and its SHA-256 digest, and
 * appendVersionBlock writes that at the file's end. readVersionBlock scans the whole file in fixed
 * chunks for the marker and checks each hit with blockAt, which accepts it only when the length
 * fits, the digest matches and parsePayload finds well-formed lines. The last valid block in the
 * file wins, so a block appended later supersedes an earlier one. VersionBlock looks keys up
 * without regard to case, and parseFixedVersion reads a four-part dotted number.
 */
#include "platform/VersionBlock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

constexpr qsizetype kMarkerSize = qsizetype(kVersionBlockMarker.size());
constexpr qsizetype kLengthSize = 4;
constexpr qsizetype kDigestSize = 32;
// Bytes read per step; the buffer adds kMarkerSize - 1 carried-over bytes in front.
constexpr qint64 kScanChunk = 64 * 1024;
// A crafted file full of markers must not make the scan hash megabytes per marker without end.
constexpr int kMaxRejectedCandidates = 64;

QByteArrayView marker()
{
    return QByteArrayView(reinterpret_cast<const char*>(kVersionBlockMarker.data()), kMarkerSize);
}

bool hasControlChar(QStringView text)
{
    for (QChar c : text) {
        // Everything below 0x20 counts, including '\n' and '\r', so no key or value can split a
        // line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

std::optional<VersionBlock> parsePayload(QByteArrayView payload)
{
    // An empty payload is valid and gives a block with no entries; otherwise the final '\n'
    // guarantees that indexOf below always finds a line end.
    if (!payload.isEmpty() && payload.back() != '\n')
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    // Invalid UTF-8 rejects the whole block.
    if (decoder.hasError())
        return std::nullopt;
    VersionBlock block;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype end = all.indexOf(u'\n', start);
        const QStringView line = all.mid(start, end - start);
        const qsizetype eq = line.indexOf(u'=');
        // eq == -1 (no '=') and eq == 0 (empty key) are rejected; values may be empty or hold more
        // '=': "a=b=c" gives key "a", value "b=c".
        if (eq <= 0 || hasControlChar(line))
            return std::nullopt;
        // Duplicate keys are all kept in order; value() returns the first.
        block.entries.emplace_back(line.left(eq).toString(), line.mid(eq + 1).toString());
        start = end + 1;
    }
    return block;
}

// The block whose marker starts at offset at, when its length fits the file and its digest matches.
std::optional<VersionBlock> blockAt(QFile& file, qint64 at, qint64 fileSize)
{
    // A marker at offset 100 has its header end at 100 + kMarkerSize + 4.
    const qint64 headerEnd = at + kMarkerSize + kLengthSize;
    if (headerEnd > fileSize || !file.seek(at + kMarkerSize))
        return std::nullopt;
    const QByteArray lengthBytes = file.read(kLengthSize);
    if (lengthBytes.size() != kLengthSize)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(lengthBytes.constData());
    // Little-endian, matching the shift loop in encodeVersionBlock.
    const quint32 length = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    // The length is bounded before anything is read, so a corrupt length never allocates more than
    // the maximum payload plus the digest.
    if (length > quint32(kVersionBlockMaxPayload) || headerEnd + qint64(length) + kDigestSize > fileSize)
        return std::nullopt;
    const QByteArray rest = file.read(qint64(length) + kDigestSize);
    if (rest.size() != qsizetype(length) + kDigestSize)
        return std::nullopt;
    const QByteArrayView payload = QByteArrayView(rest).first(length);
    // A marker that occurs by chance in the file's other bytes fails here, as its following bytes
    // do not hash to the stored digest.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != QByteArrayView(rest).sliced(length))
        return std::nullopt;
    return parsePayload(payload);
}

} // namespace

// A missing key gives an empty string, the same as an empty value; contains() tells them apart.
QString VersionBlock::value(QStringView key) const
{
    for (const auto& [k, v] : entries) {
        if (QStringView(k).compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool VersionBlock::contains(QStringView key) const
{
    for (const auto& entry : entries) {
        if (QStringView(entry.first).compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An existing key keeps its spelling and position and only the value changes; otherwise the pair
// goes last.
void VersionBlock::set(const QString& key, const QString& value)
{
    for (auto& entry : entries) {
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    entries.emplace_back(key, value);
}

QByteArray encodeVersionBlock(const VersionBlock& block)
{
    QByteArray payload;
    for (const auto& [key, value] : block.entries) {
        // Throws on the key and value rules parsePayload applies when reading.
        if (key.isEmpty() || key.contains(u'=') || hasControlChar(key) || hasControlChar(value))
            throw std::invalid_argument("version block: invalid line for key \"" + key.toStdString() + '"');
        payload += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    // The same limit blockAt enforces when reading.
    if (payload.size() > kVersionBlockMaxPayload)
        throw std::invalid_argument("version block: payload too large");
    QByteArray out(marker().data(), kMarkerSize);
    const auto length = quint32(payload.size());
    for (int shift = 0; shift < 32; shift += 8)
        out += char((length >> shift) & 0xFF);
    out += payload;
    out += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return out;
}

std::optional<VersionBlock> readVersionBlock(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    std::optional<VersionBlock> found;
    int rejected = 0;
    // One buffer for the whole scan: the last bytes of a chunk that may begin a marker move to its front, so the scan
    // of a large executable neither grows nor reallocates anything.
    std::vector<char> buffer(size_t(kMarkerSize - 1 + kScanChunk));
    qsizetype kept = 0;  // bytes at the buffer's front carried over from the chunk before
    qint64 readAt = 0;   // file offset just past the bytes in the buffer
    while (readAt < fileSize) {
        // blockAt moves the file position, so each chunk seeks to readAt again.
        if (!file.seek(readAt))
            break;
        const qint64 got = file.read(buffer.data() + kept, std::min(kScanChunk, fileSize - readAt));
        if (got <= 0)
            break;
        readAt += got;
        const QByteArrayView window(buffer.data(), kept + qsizetype(got));
        // File offset of the window's first byte: with kept = kMarkerSize - 1 and two full chunks
        // read, it is 65536 - (kMarkerSize - 1).
        const qint64 windowAt = readAt - window.size();
        // Searching from i + 1 also finds overlapping markers.
        for (qsizetype i = window.indexOf(marker()); i >= 0; i = window.indexOf(marker(), i + 1)) {
            // The later valid block replaces the earlier one; rejections count across the whole
            // file.
            if (auto block = blockAt(file, windowAt + i, fileSize))
                found = std::move(block);
            else if (++rejected > kMaxRejectedCandidates)
                return found;
        }
        // A marker split across chunks leaves at most kMarkerSize - 1 bytes in the first, and a
        // whole marker in those bytes was already found, so none is seen twice.
        kept = std::min(window.size(), kMarkerSize - 1);
        // memmove because source and destination may overlap when the window is short.
        std::memmove(buffer.data(), window.data() + window.size() - kept, size_t(kept));
    }
    return found;
}

void appendVersionBlock(const QString& path, const VersionBlock& block)
{
    const QByteArray bytes = encodeVersionBlock(block);
    QFile file(path);
    // Append mode leaves any earlier block in place; the new one lies later and is what
    // readVersionBlock returns.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("Cannot write the version block to " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

std::optional<std::array<uint16_t, 4>> parseFixedVersion(QStringView text)
{
    std::array<uint16_t, 4> numbers{};
    qsizetype index = 0;
    for (QStringView part : text.tokenize(u'.')) {
        // A fifth part, an empty part as in "1..2.3", or over five digits fails; five digits at
        // most (99999) keep value far from uint overflow before the 0xFFFF check.
        if (index == 4 || part.isEmpty() || part.size() > 5)
            return std::nullopt;
        uint value = 0;
        for (QChar c : part) {
            // Only ASCII digits; signs and spaces fail.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + uint(c.unicode() - u'0');
        }
        if (value > 0xFFFF)
            return std::nullopt;
        numbers[size_t(index++)] = uint16_t(value);
    }
    if (index != 4)
        return std::nullopt;
    return numbers;
}

} // namespace platform
