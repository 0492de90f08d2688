#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// INI document with the profile-file rules of the desktop platform the suite comes from:
// - section and key names match without regard to case and keep the spelling they were written with;
// - sections and keys keep their order; new ones go to the end;
// - a value is the text after the first '=' with surrounding blanks removed, otherwise verbatim: no escapes,
//   no quote handling, '=' and ';' inside it stay;
// - comment, blank and malformed lines are kept in place and written back; only "[name]" and "key=value" lines
//   carry data; lines before the first section hold no keys; a section that appears twice is one section;
// - files are read as UTF-8 (with or without BOM) or UTF-16 LE/BE with BOM; written as UTF-8, LF line ends.
// Not thread-safe for writing; const methods may run on several threads at once.
class IniFile {
public:
    IniFile() = default;

    // Replaces the content with the file's. False when the file cannot be opened or read (a missing file
    // included) or is larger than 64 MiB; the document is then empty and *error says why.
    bool load(const QString& path, QString* error = nullptr);
    // Writes the document, replacing the file atomically; false with *error when it cannot be written.
    bool save(const QString& path, bool withBom = false, QString* error = nullptr) const;

    // Replaces the content with the given file bytes, decoded by their BOM as load() does.
    void parse(const QByteArray& bytes);
    // Replaces the content with the given text.
    void parseText(const QString& text);
    // Replaces the content with the given lines; a line break inside a line stays part of it (of a value, say).
    void parseLines(const QStringList& lines);
    // The lines of a file read as load() reads it: CR, LF and CR LF each end a line. False with *error as load().
    static bool readLines(const QString& path, QStringList& lines, QString* error = nullptr);
    // The document as file bytes (UTF-8) or as text.
    QByteArray toBytes(bool withBom = false) const;
    QString toText() const;

    void clear();

    // Section names in file order.
    QStringList sections() const;
    bool hasSection(const QString& section) const;
    // Key names of a section in file order; empty when the section is missing.
    QStringList keys(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;

    // The value, or def when the section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // The value as a 32-bit integer: decimal with optional sign, or hexadecimal after "0x" or "$";
    // def when missing or not such a number.
    int readInteger(const QString& section, const QString& key, int def) const;

    // Sets a value, adding the section and key when missing. False, with nothing changed, when a name is empty,
    // a name or the value holds a line break, a key holds '=' or begins with ';' or '[' (a comment or a section
    // when read back), or a section name holds ']'.
    // Surrounding blanks of a value are not kept (they are not read back).
    bool writeString(const QString& section, const QString& key, const QString& value);
    // Sets a value as decimal text (no locale).
    bool writeInteger(const QString& section, const QString& key, int value);

    // Removes a section with its keys and lines; nothing when missing.
    void eraseSection(const QString& section);
    // Removes one key; nothing when missing.
    void eraseKey(const QString& section, const QString& key);

private:
    struct Line {
        QString text;  // the line as read, or as it is to be written
        QString key;   // empty for a line that carries no key
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
        QHash<QString, int> keyIndex; // folded key -> first line with it
        void reindex();
    };

    static QString fold(const QString& name) { return name.toCaseFolded(); }
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    void reindex();

    std::vector<Line> m_preamble;           // lines before the first section
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex;     // folded name -> index in m_sections
};

} // namespace platform
