/*
 * Loads a Qt rcc file into in-memory string and data tables. The bytes are read up to a size
 * bound, and RccCheck walks them so that every offset Qt will follow lies inside them. They are
 * then registered under a fresh root, each entry is copied out through QFile, and the registration
 * is removed. After that, lookups use only the hashes. readFileEntry takes the same steps for one
 * entry without keeping anything.
 */
#include "platform/ResourceLibrary.h"

#include "platform/BoundedRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QSet>

#include <atomic>
#include <vector>

namespace platform {

namespace {

// Limits both the file read and the input to loadBytes to 64 MiB.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
constexpr quint16 kCompressed = 0x01;
constexpr quint16 kDirectory = 0x02;
constexpr quint16 kCompressedZstd = 0x04;

// Bounds-checked walk of the rcc structure: every node reachable from the root, every name and every data
// entry must lie inside the file, since Qt's own reader trusts the offsets.
class RccCheck {
public:
    explicit RccCheck(const QByteArray& bytes) : m_b(bytes) {}

    bool valid()
    {
        // The header is "qres" followed by four big-endian words: version, tree offset, data
        // offset and names offset, 20 bytes in all; version 3 needs 4 more bytes.
        if (!fits(0, 20) || m_b.left(4) != "qres")
            return false;
        const quint32 version = u32(4);
        if (version < 1 || version > 3)
            return false;
        m_tree = u32(8);
        m_data = u32(12);
        m_names = u32(16);
        m_nodeSize = version >= 2 ? 22 : 14;
        if (version >= 3 && !fits(0, 24))
            return false;
        if (m_tree >= size() || m_data >= size() || m_names >= size())
            return false;
        // The tree is assumed to run to the end of the file, so this is an upper bound on the node
        // count; for example, 220 bytes after the tree at version 2 give 10 nodes.
        m_nodeCount = (size() - m_tree) / m_nodeSize;
        // Node 0 is the root, and it must be a directory.
        if (m_nodeCount == 0 || !(flags(0) & kDirectory))
            return false;

        std::vector<qint64> pending{0};
        QSet<qint64> seen{0};
        while (!pending.empty()) {
            const qint64 node = pending.back();
            pending.pop_back();
            const qint64 at = m_tree + node * m_nodeSize;
            // The root is never looked up by name, so only the other nodes' name offsets are
            // checked.
            if (node != 0 && !nameFits(u32(at)))
                return false;
            const quint16 f = flags(node);
            if (f & kDirectory) {
                // A directory node holds its child count at offset 6 and the index of its first
                // child at offset 10.
                const qint64 count = u32(at + 6);
                const qint64 first = u32(at + 10);
                // The comparison is written as a subtraction so that first + count cannot
                // overflow; every child index must fall below the node count.
                if (first > m_nodeCount || count > m_nodeCount - first)
                    return false;
                for (qint64 child = first; child < first + count; ++child) {
                    // The seen set means each node is walked at most once, which also bounds the
                    // walk by the node count.
                    if (!seen.contains(child)) { // a damaged tree may loop
                        seen.insert(child);
                        pending.push_back(child);
                    }
                }
            } else {
                if (f & (kCompressed | kCompressedZstd))
                    return false; // libraries are built uncompressed; decompression would trust more sizes
                // A file node holds, at offset 10, an offset relative to the data section; there a
                // 4-byte big-endian length is followed by that many bytes, and both must fit.
                const qint64 offset = m_data + qint64(u32(at + 10));
                if (!fits(offset, 4) || !fits(offset + 4, u32(offset)))
                    return false;
            }
        }
        return true;
    }

private:
    qint64 size() const { return m_b.size(); }
    // Offsets and lengths are qint64, so the sum of two u32 values cannot overflow.
    bool fits(qint64 offset, qint64 length) const { return offset >= 0 && length >= 0 && offset + length <= size(); }
    quint32 u32(qint64 at) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_b.constData()) + at;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    quint16 u16(qint64 at) const
    {
        const auto* p = reinterpret_cast<const uchar*>(m_b.constData()) + at;
        return quint16((p[0] << 8) | p[1]);
    }
    quint16 flags(qint64 node) const { return u16(m_tree + node * m_nodeSize + 4); }
    // length (2), hash (4), UTF-16 characters
    bool nameFits(quint32 offset) const
    {
        const qint64 at = m_names + qint64(offset);
        // For example, a name of length 5 needs 6 + 10 = 16 bytes starting at its offset.
        return fits(at, 6) && fits(at + 6, qint64(u16(at)) * 2);
    }

    const QByteArray& m_b;
    qint64 m_tree = 0, m_data = 0, m_names = 0, m_nodeSize = 0, m_nodeCount = 0;
};

std::optional<int> parseId(QStringView text)
{
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    // The leading '+' check rejects a form that toInt accepts, so "+5" is not an id; values
    // outside 0..65535 are refused as well.
    if (!ok || id < 0 || id > 0xFFFF || text.startsWith(u'+'))
        return std::nullopt;
    return id;
}

bool readEntry(const QString& path, QByteArray* out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    // readAll does not report failure itself, so the device error is checked afterwards.
    return f.error() == QFileDevice::NoError;
}

// "id=text" lines; false on a line that is none of those, a comment or blank.
bool parseStrings(const QByteArray& bytes, QHash<int, QString>* strings)
{
    QString text = QString::fromUtf8(bytes);
    // A leading byte order mark is dropped so that it does not spoil the first line's id.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line of only whitespace counts as blank; '#' starts a comment only in the first
        // column.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 requires a non-empty id before the first '='; everything after it is kept as is,
        // so "12=a=b" maps id 12 to "a=b".
        const std::optional<int> id = eq > 0 ? parseId(QStringView(line).left(eq)) : std::nullopt;
        // A repeated id counts as damage; it does not replace the earlier string.
        if (!id || strings->contains(*id))
            return false;
        strings->insert(*id, line.mid(eq + 1));
    }
    return true;
}

// Gives every registration its own root name, across all objects and threads.
std::atomic<int> g_rootCounter{0};

} // namespace

QString ResourceLibrary::pathBesideExecutable(const QString& baseName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + baseName + QStringLiteral(".rcc");
}

QString ResourceLibrary::loadBesideExecutable(const QString& baseName)
{
    return load(pathBesideExecutable(baseName));
}

void ResourceLibrary::clear()
{
    m_loaded = false;
    m_strings.clear();
    m_data.clear();
}

QString ResourceLibrary::load(const QString& path)
{
    // Clearing first means the library is empty after every error return.
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open resource library ") + path + QStringLiteral(": ") + file.errorString();
    const BoundedRead read = readBounded(file, kMaxFileSize);
    // A file above the cap is reported as damage, not as a read error.
    if (read.tooLarge)
        return QStringLiteral("damaged resource library: ") + path;
    if (read.failed)
        return QStringLiteral("cannot read resource library ") + path + QStringLiteral(": ") + file.errorString();
    return loadBytes(read.bytes, path);
}

QString ResourceLibrary::loadBytes(const QByteArray& bytes, const QString& name)
{
    clear();
    const QString damaged = QStringLiteral("damaged resource library: ") + name;
    // The size is checked here again because callers can pass any array to loadBytes directly.
    if (bytes.size() > kMaxFileSize || !RccCheck(bytes).valid())
        return damaged;

    const QString root = QStringLiteral("/platform-resource-library-%1").arg(g_rootCounter.fetch_add(1));
    const auto* raw = reinterpret_cast<const uchar*>(bytes.constData());
    // raw points into bytes, which stays alive until the matching unregisterResource below.
    if (!QResource::registerResource(raw, root))
        return damaged;

    QHash<int, QString> strings;
    QHash<int, QByteArray> data;
    bool ok = true;
    const QString base = QLatin1Char(':') + root;
    QByteArray table;
    // A library without strings.txt loads with an empty string table.
    if (QFile::exists(base + QStringLiteral("/strings.txt")))
        ok = readEntry(base + QStringLiteral("/strings.txt"), &table) && parseStrings(table, &strings);
    const QStringList entries = QDir(base + QStringLiteral("/data")).entryList(QDir::Files);
    for (const QString& entry : entries) {
        const std::optional<int> id = parseId(entry);
        QByteArray content;
        if (!id)
            continue; // not a data resource of ours
        if (!readEntry(base + QStringLiteral("/data/") + entry, &content)) {
            ok = false;
            break;
        }
        data.insert(*id, content);
    }
    // This runs on every path after a successful registration, whether copying succeeded or not.
    QResource::unregisterResource(raw, root);
    if (!ok)
        return damaged;

    // The tables are replaced only after every entry has been copied, so a failure leaves them
    // empty.
    m_strings = std::move(strings);
    m_data = std::move(data);
    m_loaded = true;
    return QString();
}

std::optional<QByteArray> ResourceLibrary::readFileEntry(const QString& path, const QString& entry)
{
    QFile file(path);
    // The entry must be a single top-level name; a '/' would reach into a folder.
    if (entry.isEmpty() || entry.contains(u'/') || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const BoundedRead read = readBounded(file, kMaxFileSize);
    if (read.tooLarge || read.failed || !RccCheck(read.bytes).valid())
        return std::nullopt;
    const QString root = QStringLiteral("/platform-resource-library-%1").arg(g_rootCounter.fetch_add(1));
    const auto* raw = reinterpret_cast<const uchar*>(read.bytes.constData());
    if (!QResource::registerResource(raw, root))
        return std::nullopt;
    QByteArray content;
    const QString name = QLatin1Char(':') + root + u'/' + entry;
    // isFile rules out both a missing entry and a directory.
    const bool found = QFileInfo(name).isFile() && readEntry(name, &content);
    QResource::unregisterResource(raw, root);
    if (!found)
        return std::nullopt;
    return content;
}

QString ResourceLibrary::string(int id) const { return m_strings.value(id); }

std::optional<QByteArray> ResourceLibrary::data(int id) const
{
    const auto it = m_data.constFind(id);
    // nullopt for a missing id keeps it apart from an empty entry, which returns an empty array.
    if (it == m_data.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> ResourceLibrary::utf16Text(int id) const
{
    const std::optional<QByteArray> bytes = data(id);
    if (!bytes)
        return std::nullopt;
    // The characters are read in host byte order, and an odd trailing byte is dropped, so 7 bytes
    // give 3 characters.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->constData()), bytes->size() / 2);
    // The text stops at the first NUL, so the characters "ab", NUL, "c" give "ab".
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

} // namespace platform
