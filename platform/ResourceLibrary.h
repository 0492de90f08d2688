#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace platform {

// A program's resource library: a Qt binary resource file (<base>.rcc, built by suite_add_resource_library)
// holding the string table as "strings.txt" (UTF-8 lines "id=text"; blank lines and lines starting with '#'
// are skipped) and each data resource byte for byte as "data/<id>".
// load() checks the whole file structure before Qt reads it, registers it under a private root only while the
// entries are copied out, and unregisters it again: a missing or damaged file gives an error text, never a crash.
// load() and clear() are for one thread; after a successful load the const readers may run on any thread.
class ResourceLibrary {
public:
    // <executable's folder>/<baseName>.rcc: where the programs look for their library, and only there.
    static QString pathBesideExecutable(const QString& baseName);

    // Reads the library; empty on success, else a text naming the file and the fault (the library is then
    // empty). Files above 64 MiB, compressed entries and string lines that are not "id=text" count as damage.
    QString load(const QString& path);
    // As load(), for a library already read into memory; name stands for the file in error texts.
    QString loadBytes(const QByteArray& bytes, const QString& name);
    // load(pathBesideExecutable(baseName)).
    QString loadBesideExecutable(const QString& baseName);

    // One top-level entry of the library at path, checked as load() checks the file; nullopt when the file is
    // missing, damaged or has no such entry.
    static std::optional<QByteArray> readFileEntry(const QString& path, const QString& entry);

    void clear();
    bool isLoaded() const { return m_loaded; }

    // The string with that id; empty when the table has none.
    QString string(int id) const;
    bool hasString(int id) const { return m_strings.contains(id); }
    // The bytes of the data resource with that id; nullopt when the library has none (an empty entry gives an
    // empty array).
    std::optional<QByteArray> data(int id) const;
    // A data resource that holds UTF-16LE text: the text up to its first NUL character or the resource's end;
    // nullopt when the library has no such resource.
    std::optional<QString> utf16Text(int id) const;

private:
    bool m_loaded = false;
    QHash<int, QString> m_strings;
    QHash<int, QByteArray> m_data;
};

} // namespace platform
