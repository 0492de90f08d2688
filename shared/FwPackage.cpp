#include "shared/FwPackage.h"

#include "platform/Settings.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

QString FirmwareVersionText(uint32_t version)
{
    return QString::asprintf("%d.%d.%d", int((version >> 16) & 0xFF), int((version >> 8) & 0xFF), int(version & 0xFF));
}

std::optional<uint32_t> ParseFirmwareVersionText(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    uint32_t packed = 0;
    for (const QString& part : parts) {
        const bool digits = !part.isEmpty() && part.size() <= 3 &&
                            std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const uint value = digits ? part.toUInt() : 256;
        if (value > 255)
            return std::nullopt;
        packed = packed << 8 | value;
    }
    return packed;
}

QString PackagePasswordValueName() { return QStringLiteral("PackagePassword"); }

QString DefaultPackagePassword() { return QStringLiteral("QWM4"); }

QString ReadPackagePassword(const platform::SettingsKey& machine)
{
    return machine.readString(PackagePasswordValueName()).value_or(DefaultPackagePassword());
}

QStringList ListFirmwarePackages(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(u'.') || !name.endsWith(u".fwz", Qt::CaseInsensitive))
            continue;
        if (QFileInfo(dir.filePath(name)).isFile())
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QStringList paths;
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

namespace {

const char* const kOpenPackage = "Unable to open .FWZ file";
const char* const kLocateDescription = "Unable to locate file FWZ.XML";
const char* const kOpenDescription = "Unable to open file FWZ.XML";
const char* const kReadDescription = "Error reading XML file";
const char* const kNoFwz = "<fwz> node not found";
const char* const kNoHw = "<hw> node not found";

// The traditional ZIP encryption (PKWARE's stream cipher). The system's minizip is built without decryption, so
// encrypted entries are read raw and deciphered here.
class ZipCipher {
public:
    explicit ZipCipher(const QByteArray& password)
    {
        for (const char c : password)
            update(uint8_t(c));
    }

    void decrypt(char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const uint32_t t = (m_keys[2] | 2u) & 0xFFFFu;
            const uint8_t plain = uint8_t(data[i]) ^ uint8_t((t * (t ^ 1u)) >> 8);
            update(plain);
            data[i] = char(plain);
        }
    }

private:
    void update(uint8_t c)
    {
        m_keys[0] = Crc(m_keys[0], c);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
        m_keys[2] = Crc(m_keys[2], uint8_t(m_keys[1] >> 24));
    }
    static uint32_t Crc(uint32_t crc, uint8_t c) { return uint32_t(get_crc_table()[(crc ^ c) & 0xFFu]) ^ (crc >> 8); }

    uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// One open archive, closed with its object (which also closes an open entry).
class Archive {
public:
    explicit Archive(const QString& path) : m_zip(unzOpen64(QFile::encodeName(path).constData())) {}
    ~Archive()
    {
        endInflate();
        if (m_zip)
            unzClose(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    // Makes the first entry whose name equals name without regard to letter case the current one. The names are
    // indexed once, so a description with many FW elements costs no walk of the directory for each.
    bool locate(const QString& name)
    {
        if (!m_index)
            indexEntries();
        const auto it = m_index->constFind(name.toCaseFolded());
        return !name.isEmpty() && it != m_index->constEnd() && unzGoToFilePos64(m_zip, &it.value()) == UNZ_OK;
    }

    std::optional<unz_file_info64> currentInfo() const
    {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return std::nullopt;
        return info;
    }

    // Opens the current entry, with the password when its information says it is encrypted.
    bool openCurrent(const std::optional<unz_file_info64>& info, const QString& password)
    {
        m_cipher.reset();
        if (!info || !(info->flag & 1))
            return unzOpenCurrentFile(m_zip) == UNZ_OK;
        m_method = int(info->compression_method);
        if ((m_method != 0 && m_method != Z_DEFLATED) || unzOpenCurrentFile2(m_zip, nullptr, nullptr, 1) != UNZ_OK)
            return false;
        m_cipher.emplace(password.toUtf8());
        // The 12-byte header only primes the cipher. Its check byte is not compared: a wrong password shows as a
        // CRC mismatch once the entry is read.
        std::array<char, 12> header;
        int got = 0;
        while (got < int(header.size())) {
            const int n = unzReadCurrentFile(m_zip, header.data() + got, unsigned(int(header.size()) - got));
            if (n <= 0) {
                closeCurrent();
                return false;
            }
            got += n;
        }
        m_cipher->decrypt(header.data(), qsizetype(header.size()));
        if (m_method == Z_DEFLATED) {
            m_inflate = z_stream{};
            if (inflateInit2(&m_inflate, -MAX_WBITS) != Z_OK) {
                closeCurrent();
                return false;
            }
            m_inflating = true;
            m_rawEnd = false;
        }
        return true;
    }

    // Reads the open current entry in 4096-byte pieces up to limit bytes and closes it. False on a read error,
    // more than limit bytes (declared or read), another size than declared, or a CRC mismatch (which is also what
    // a wrong password gives for an entry that inflates without error).
    bool readCurrent(const std::optional<unz_file_info64>& info, uint32_t limit, QByteArray& bytes)
    {
        bytes.clear();
        std::array<char, 4096> piece;
        bool ok = !info || info->uncompressed_size <= limit;
        uLong crc = crc32(0, nullptr, 0);
        while (ok) {
            const int n = readPiece(piece.data(), unsigned(piece.size()));
            if (n < 0 || uint64_t(bytes.size()) + uint64_t(n) > limit) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            bytes.append(piece.data(), n);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), uInt(n));
        }
        if (ok && info && (uint64_t(bytes.size()) != info->uncompressed_size || crc != info->crc))
            ok = false;
        if (!closeCurrent())
            ok = false;
        if (!ok)
            bytes.clear();
        return ok;
    }

private:
    void indexEntries()
    {
        m_index.emplace();
        // A stored name has at most 65535 bytes.
        QByteArray raw(65536, '\0');
        for (int rc = unzGoToFirstFile(m_zip); rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
            unz_file_info64 info{};
            unz64_file_pos pos{};
            if (unzGetCurrentFileInfo64(m_zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK
                || unzGetFilePos64(m_zip, &pos) != UNZ_OK)
                return;
            const QByteArray stored = raw.left(qsizetype(std::min<uLong>(info.size_filename, uLong(raw.size()))));
            // Flag bit 11: the name is UTF-8; older archives have no marked code page.
            const QString entry = (info.flag & 0x800) ? QString::fromUtf8(stored) : QString::fromLatin1(stored);
            const QString key = entry.toCaseFolded();
            if (!m_index->contains(key))  // the first of equal names wins
                m_index->insert(key, pos);
        }
    }

    // Up to size bytes of the entry's content: > 0 bytes, 0 at its end, < 0 on an error.
    int readPiece(char* out, unsigned size)
    {
        if (!m_cipher)
            return unzReadCurrentFile(m_zip, out, size);
        if (m_method == 0) {
            const int n = unzReadCurrentFile(m_zip, out, size);
            if (n > 0)
                m_cipher->decrypt(out, n);
            return n;
        }
        m_inflate.next_out = reinterpret_cast<Bytef*>(out);
        m_inflate.avail_out = size;
        for (;;) {
            if (m_inflate.avail_in == 0 && !m_rawEnd) {
                const int n = unzReadCurrentFile(m_zip, m_in.data(), unsigned(m_in.size()));
                if (n < 0)
                    return n;
                m_rawEnd = n == 0;
                m_cipher->decrypt(m_in.data(), n);
                m_inflate.next_in = reinterpret_cast<Bytef*>(m_in.data());
                m_inflate.avail_in = uInt(n);
            }
            const int rc = inflate(&m_inflate, Z_NO_FLUSH);
            const int produced = int(size - m_inflate.avail_out);
            if (produced > 0)
                return produced;
            if (rc == Z_STREAM_END || (m_rawEnd && m_inflate.avail_in == 0))
                return 0;
            // No progress with input at hand would repeat for ever.
            if (rc != Z_OK && (rc != Z_BUF_ERROR || m_inflate.avail_in != 0))
                return -1;
        }
    }

    // Closes the current entry; false when minizip finds its CRC wrong.
    bool closeCurrent()
    {
        endInflate();
        m_cipher.reset();
        return unzCloseCurrentFile(m_zip) == UNZ_OK;
    }

    void endInflate()
    {
        if (m_inflating)
            inflateEnd(&m_inflate);
        m_inflating = false;
    }

    unzFile m_zip;
    std::optional<QHash<QString, unz64_file_pos>> m_index;
    // Only while an encrypted entry is open:
    std::optional<ZipCipher> m_cipher;
    int m_method = 0;
    z_stream m_inflate{};
    bool m_inflating = false;
    bool m_rawEnd = false;
    std::array<char, 4096> m_in{};
};

// FW_VER: two digits each of major, minor and patch, scanned as the format has always been scanned (so 10203 is
// 10.20.3 and a text that gives fewer than three numbers is 0).
uint32_t VersionOfText(const QString& text)
{
    unsigned short major = 0, minor = 0, patch = 0;
    if (std::sscanf(text.toUtf8().constData(), "%2hu%2hu%2hu", &major, &minor, &patch) != 3)
        return 0;
    return uint32_t(major) * 65536u + uint32_t(minor) * 256u + uint32_t(patch);
}

struct FwElement {
    std::optional<QString> id;
    std::optional<QString> versionAttribute, versionChild;
    std::optional<QString> nameAttribute, nameChild;
};

struct Description {
    bool hasFwz = false;
    bool hasHw = false;
    std::optional<QString> hwId;
    std::vector<FwElement> firmware;
};

std::optional<QString> Attribute(const QXmlStreamAttributes& attributes, QStringView name)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.qualifiedName() == name)
            return a.value().toString();
    }
    return std::nullopt;
}

// Parses the whole description first, so a document that is not well formed is refused as a whole. Only FWZ, its
// first HW and that HW's FW children matter. A DTD is refused: nothing is declared or fetched from outside.
Description ParseDescription(const QByteArray& bytes)
{
    Description d;
    QXmlStreamReader xml(bytes);
    int depth = 0;
    bool inHw = false;  // depth 2 is the first HW of FWZ
    FwElement* fw = nullptr;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            throw FirmwarePackageError(kReadDescription);
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = xml.qualifiedName();
            if (depth == 1) {
                d.hasFwz = name == u"FWZ";
            } else if (depth == 2 && d.hasFwz && !d.hasHw && name == u"HW") {
                d.hasHw = inHw = true;
                d.hwId = Attribute(xml.attributes(), u"ID");
            } else if (depth == 3 && inHw && name == u"FW") {
                const QXmlStreamAttributes attributes = xml.attributes();
                d.firmware.push_back({Attribute(attributes, u"ID"), Attribute(attributes, u"FW_VER"), std::nullopt,
                                      Attribute(attributes, u"NAME"), std::nullopt});
                fw = &d.firmware.back();
            } else if (depth == 4 && fw && (name == u"FW_VER" || name == u"NAME")) {
                std::optional<QString>& child = name == u"FW_VER" ? fw->versionChild : fw->nameChild;
                const bool first = !child;
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                --depth;  // the element's end was read with its text
                if (first && !xml.hasError())
                    child = text;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth == 3)
                fw = nullptr;
            else if (depth == 2)
                inHw = false;
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        throw FirmwarePackageError(kReadDescription);
    return d;
}

} // namespace

TFirmwarePackageContent ReadFirmwarePackageFile(const QString& path, const QString& password,
                                                const std::function<bool(uint16_t)>& knowsObjectCode)
{
    Archive archive(path);
    if (!archive.isOpen())
        throw FirmwarePackageError(kOpenPackage);
    if (!archive.locate(QStringLiteral("fwz.xml")))
        throw FirmwarePackageError(kLocateDescription);
    const auto info = archive.currentInfo();
    if (!archive.openCurrent(info, password))
        throw FirmwarePackageError(kOpenDescription);
    QByteArray bytes;
    if (!archive.readCurrent(info, MaxPackageDescriptionSize, bytes))
        throw FirmwarePackageError(kReadDescription);

    const Description d = ParseDescription(bytes);
    if (!d.hasFwz)
        throw FirmwarePackageError(kNoFwz);
    if (!d.hasHw)
        throw FirmwarePackageError(kNoHw);
    const QString hwText = d.hwId.value_or(QString());
    const auto hw = IntegerOfText(hwText);
    if (!hw)
        throw FirmwarePackageError(QStringLiteral("'%1' is not a valid integer value").arg(hwText).toStdString());
    TFirmwarePackageContent content;
    content.ObjectCode = uint16_t(*hw);
    if (!knowsObjectCode(content.ObjectCode))
        throw FirmwarePackageError(
            QString::asprintf("Object code %04X is unsupported", unsigned(content.ObjectCode)).toStdString());

    for (const FwElement& fw : d.firmware) {
        const uint8_t id = fw.id ? uint8_t(IntegerOfText(QStringLiteral("0x") + *fw.id).value_or(0)) : 0;
        const uint32_t version =
            VersionOfText(fw.versionChild ? *fw.versionChild : fw.versionAttribute.value_or(QString()));
        const QString name = fw.nameChild ? *fw.nameChild : fw.nameAttribute.value_or(QString());
        if (id == 0 || version == 0 || !archive.locate(name))
            continue;
        const auto entry = archive.currentInfo();
        const uint32_t size = entry ? uint32_t(entry->uncompressed_size) : UnknownFirmwareEntrySize;
        content.Items.push_back({id, version, name, size});
    }
    return content;
}

TFirmwareExtractResult ExtractFirmwarePackageEntry(const QString& path, const QString& entryName,
                                                   const QString& password, QByteArray& bytes)
{
    bytes.clear();
    Archive archive(path);
    if (!archive.isOpen())
        return ferOpenPackage;
    if (!archive.locate(entryName))
        return ferLocateEntry;
    const auto info = archive.currentInfo();
    if (!archive.openCurrent(info, password))
        return ferOpenEntry;
    // Without its information the entry has no size to hold it to, nor a CRC to check it by. (Closing the
    // archive closes the entry.)
    if (!info)
        return ferReadEntry;
    return archive.readCurrent(info, MaxFirmwareEntrySize, bytes) ? ferOk : ferReadEntry;
}
