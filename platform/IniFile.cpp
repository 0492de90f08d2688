/*
 * Parses INI text into a preamble and sections of Line records that keep each line's original
 * text, and writes them back by joining those texts. Reading goes through a bounded file read,
 * decoding by byte-order mark and line splitting. Lookups use case-folded hash indexes:
 * m_sectionIndex maps a folded section name to its position in m_sections, and each Section's
 * keyIndex maps a folded key to a line position. These indexes hold plain positions, so any insert
 * or erase that shifts lines or sections is followed by the matching reindex. Pointers from
 * findSection point into m_sections and must not be kept across adding or removing a section.
 */
#include "platform/IniFile.h"

#include "platform/BoundedRead.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace platform {

namespace {

// readLines refuses a file above this size with "file too large".
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// writeString rejects such names and values, since a stored break would become a separate line
// when the file is read back.
bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

// UTF-16 by its byte-order mark, else UTF-8 with or without one.
QString decodeText(const QByteArray& bytes)
{
    // Without a byte-order mark the bytes are taken as UTF-8; UTF-16 without a mark is not
    // detected.
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes).sliced(skip));
}

// Example: "a\r\nb\n\nc" gives "a", "b", "", "c"; a break at the very end adds no empty line, and
// empty text gives no lines.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        lines.append(text.mid(pos, end - pos));
        pos = end + 1; // CR, LF and CR LF each end a line
        if (end < n && text[end] == QLatin1Char('\r') && pos < n && text[pos] == QLatin1Char('\n'))
            ++pos;
    }
    return lines;
}

} // namespace

void IniFile::Section::reindex()
{
    // Walk backwards so the first of repeated keys is the one read and written, as the platform does.
    keyIndex.clear();
    // Lines without a key (comments, blanks, malformed lines) are left out of the index.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        if (!lines[size_t(i)].key.isEmpty())
            keyIndex.insert(fold(lines[size_t(i)].key), i);
    }
}

// Needed after a section is erased, since every later section moves down by one position.
void IniFile::reindex()
{
    m_sectionIndex.clear();
    for (int i = 0; i < int(m_sections.size()); ++i)
        m_sectionIndex.insert(fold(m_sections[size_t(i)].name), i);
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const auto it = m_sectionIndex.constFind(fold(name));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[size_t(*it)];
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    // Forwards to the const version so both share one lookup.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

bool IniFile::load(const QString& path, QString* error)
{
    // Cleared first so that a failed read leaves the document empty.
    clear();
    QStringList lines;
    if (!readLines(path, lines, error))
        return false;
    parseLines(lines);
    return true;
}

bool IniFile::readLines(const QString& path, QStringList& lines, QString* error)
{
    lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const BoundedRead read = readBounded(file, kMaxFileSize);
    if (read.failed || read.tooLarge) {
        if (error)
            *error = read.failed ? file.errorString() : QStringLiteral("file too large");
        return false;
    }
    lines = splitLines(decodeText(read.bytes));
    return true;
}

bool IniFile::save(const QString& path, bool withBom, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toBytes(withBom);
    // QSaveFile replaces the target only on commit; after a short write commit is skipped and the
    // old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void IniFile::parse(const QByteArray& bytes) { parseText(decodeText(bytes)); }

void IniFile::parseText(const QString& text) { parseLines(splitLines(text)); }

void IniFile::parseLines(const QStringList& lines)
{
    clear();
    Section* current = nullptr;
    for (const QString& raw : lines) {
        const QString trimmed = raw.trimmed();
        // Only a line whose ']' comes after the '[' is a header; an unclosed "[abc" falls through
        // as an ordinary line. Anything after the ']' is dropped, since toText rebuilds the header
        // from the name.
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            if (close > 0) {
                const QString name = trimmed.mid(1, close - 1).trimmed();
                // A repeated header finds the earlier section, so the lines that follow join it
                // and are written back under its first header.
                current = findSection(name);
                if (!current) {
                    m_sections.push_back(Section{name, {}, {}});
                    // Indexed at once so that a repeat of this name later in the same parse is
                    // found; current is reset at every header, the only place m_sections grows, so
                    // it never points into a reallocated vector.
                    m_sectionIndex.insert(fold(name), int(m_sections.size()) - 1);
                    current = &m_sections.back();
                }
                continue;
            }
        }
        Line line{raw, {}, {}};
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        // A key needs a section, an '=' after the first character, and a line that is no ';'
        // comment. Example: "  Name = Bob ;x" gives key "Name" and value "Bob ;x"; a line "  =x"
        // gives an empty key and carries no data.
        if (current && eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            line.key = raw.left(eq).trimmed();
            line.value = raw.mid(eq + 1).trimmed();
        }
        (current ? current->lines : m_preamble).push_back(line);
    }
    // Key indexes are built once after all lines are in place rather than line by line.
    for (Section& s : m_sections)
        s.reindex();
}

QString IniFile::toText() const
{
    // Every line, the last included, ends with LF; headers are rebuilt as "[name]" from the stored
    // spelling.
    QString out;
    for (const Line& line : m_preamble)
        out += line.text + QLatin1Char('\n');
    for (const Section& s : m_sections) {
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const Line& line : s.lines)
            out += line.text + QLatin1Char('\n');
    }
    return out;
}

QByteArray IniFile::toBytes(bool withBom) const
{
    QByteArray bytes = withBom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return bytes + toText().toUtf8();
}

void IniFile::clear()
{
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names << s.name;
    return names;
}

bool IniFile::hasSection(const QString& section) const { return findSection(section) != nullptr; }

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section)) {
        for (int i = 0; i < int(s->lines.size()); ++i) {
            const Line& line = s->lines[size_t(i)];
            // a repeated key is listed once, at its first place
            if (!line.key.isEmpty() && s->keyIndex.value(fold(line.key)) == i)
                names << line.key;
        }
    }
    return names;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s && s->keyIndex.contains(fold(key));
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = findSection(section);
    if (!s)
        return def;
    const auto it = s->keyIndex.constFind(fold(key));
    return it == s->keyIndex.cend() ? def : s->lines[size_t(*it)].value;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    if (!hasKey(section, key))
        return def;
    const QString text = readString(section, key);
    bool ok = false;
    // Example: "$FF" gives 255; "0xFFFFFFFF" parses as the uint 4294967295 and is returned as -1;
    // "0x-1" and "0x+1" give def. Decimal text out of int range or with trailing characters also
    // gives def.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || text.startsWith(QLatin1Char('$'))) {
        const QString digits = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2);
        const uint value = digits.toUInt(&ok, 16);
        // hexadecimal spells the 32 bits, so 0xFFFFFFFF is -1
        return ok && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-')) ? int(value) : def;
    }
    const int value = text.toInt(&ok, 10);
    return ok ? value : def;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Trimmed as parsing trims them, so the names written are the names read back.
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || hasLineBreak(sectionName) || hasLineBreak(keyName)
        || hasLineBreak(value) || keyName.contains(QLatin1Char('=')) || sectionName.contains(QLatin1Char(']'))
        || keyName.startsWith(QLatin1Char(';')) || keyName.startsWith(QLatin1Char('[')))
        return false;
    const QString stored = value.trimmed();
    Section* s = findSection(sectionName);
    if (!s) {
        // keep a blank line between the previous section and the new one
        std::vector<Line>& before = m_sections.empty() ? m_preamble : m_sections.back().lines;
        // No blank line is added when the block before is empty or already ends with a blank line.
        if (!before.empty() && !before.back().text.trimmed().isEmpty())
            before.push_back(Line{});
        m_sections.push_back(Section{sectionName, {}, {}});
        // Appended at the end, so no other section's position changes and no full reindex is
        // needed.
        m_sectionIndex.insert(fold(sectionName), int(m_sections.size()) - 1);
        s = &m_sections.back();
    }
    const Line line{keyName + QLatin1Char('=') + stored, keyName, stored};
    const auto it = s->keyIndex.constFind(fold(keyName));
    // Only the first of repeated keys is rewritten, and later copies stay. Line positions do not
    // move, so keyIndex stays valid.
    if (it != s->keyIndex.cend()) {
        Line& old = s->lines[size_t(*it)];
        old = Line{old.key + QLatin1Char('=') + stored, old.key, stored}; // the key keeps its spelling
        return true;
    }
    // after the last key, so blank lines that end the section stay at its end
    size_t at = 0;
    // Example: lines "a=1", "", "; c" give at = 1, so the key goes between "a=1" and the blank
    // line. A section without keys gets it at position 0, before its comments.
    for (size_t i = 0; i < s->lines.size(); ++i) {
        if (!s->lines[i].key.isEmpty())
            at = i + 1;
    }
    s->lines.insert(s->lines.begin() + qsizetype(at), line);
    // The insertion shifts every later line, so the index is rebuilt.
    s->reindex();
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

void IniFile::eraseSection(const QString& section)
{
    const auto it = m_sectionIndex.constFind(fold(section));
    if (it == m_sectionIndex.cend())
        return;
    m_sections.erase(m_sections.begin() + *it);
    reindex();
}

void IniFile::eraseKey(const QString& section, const QString& key)
{
    Section* s = findSection(section);
    if (!s)
        return;
    const QString folded = fold(key);
    // Every line with the key goes, repeated copies included, while comment lines stay.
    std::erase_if(s->lines, [&](const Line& line) { return !line.key.isEmpty() && fold(line.key) == folded; });
    s->reindex();
}

} // namespace platform
