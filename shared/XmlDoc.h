#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QDomDocument;

// The programs' XML project files on disk. Failures throw FmtException (shared/MiscRout.h) with a message for the
// user; nothing is ever half-written or half-read.

// The largest XML file the programs read.
inline constexpr int64_t MaxXmlDocumentSize = 16 * 1024 * 1024;

// The document of an XML text: UTF-8, or what its byte-order mark or declaration names. Refuses a document type
// declaration (no entities of the file's own) and a text that is not well formed, with the parser's message, line
// and column.
QDomDocument ParseXmlDocument(const QByteArray& bytes);
// Reads a file of at most MaxXmlDocumentSize bytes with ParseXmlDocument.
QDomDocument ReadXmlDocument(const QString& fileName);
// Writes the document as UTF-8 under the declaration version "1.0", encoding "UTF-8" (unless the document carries
// its own), two blanks of indentation per depth; the file is replaced only once the whole text is on disk. A
// document whose text would not be well formed (a character XML cannot carry) is refused and nothing is written.
void WriteXmlDocument(const QDomDocument& document, const QString& fileName);
