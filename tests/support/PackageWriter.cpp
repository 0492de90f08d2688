#include "tests/support/PackageWriter.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

#include <cstdint>

namespace testsupport {

namespace {

// Raw deflate, as a ZIP entry holds it.
QByteArray Deflate(const QByteArray& data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// The traditional ZIP encryption, written out here: the minizip writer of the system reads zlib's 32-bit CRC table
// through 64-bit pointers and so writes entries no standard reader opens.
QByteArray Encrypt(const QByteArray& password, uint32_t crc, const QByteArray& compressed)
{
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    const z_crc_t* table = get_crc_table();
    const auto update = [&](uint8_t c) {
        keys[0] = table[(keys[0] ^ c) & 0xFFu] ^ (keys[0] >> 8);
        keys[1] = (keys[1] + (keys[0] & 0xFFu)) * 134775813u + 1u;
        keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFFu] ^ (keys[2] >> 8);
    };
    for (const char c : password)
        update(uint8_t(c));
    // Ten filler bytes, then the two high bytes of the CRC, which readers may use as a password check.
    QByteArray plain("0123456789");
    plain += char((crc >> 16) & 0xFFu);
    plain += char(crc >> 24);
    plain += compressed;
    QByteArray out(plain.size(), '\0');
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const uint32_t t = (keys[2] | 2u) & 0xFFFFu;
        out[i] = char(uint8_t(plain[i]) ^ uint8_t((t * (t ^ 1u)) >> 8));
        update(uint8_t(plain[i]));
    }
    return out;
}

} // namespace

bool writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const int method = e.deflate ? Z_DEFLATED : 0;
        const QByteArray name = e.name.toUtf8();
        if (e.password.isEmpty()) {
            ok = ok
                 && zipOpenNewFileInZip64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                          Z_DEFAULT_COMPRESSION, 0)
                        == ZIP_OK;
            ok = ok && zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size())) == ZIP_OK;
            ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
            continue;
        }
        // Written raw, with flag bit 0 set by hand.
        const QByteArray body = Encrypt(e.password, crc, e.deflate ? Deflate(e.data) : e.data);
        ok = ok
             && zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                        Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                        1, 0)
                    == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zf, body.constData(), unsigned(body.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZipRaw64(zf, ZPOS64_T(e.data.size()), crc) == ZIP_OK;
    }
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

} // namespace testsupport
