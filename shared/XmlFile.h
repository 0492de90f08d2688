#pragma once

#include <QDomDocument>
#include <QString>

#include <stdexcept>

// Project files of Dravik and Pelorn: XML documents read from and written to files the user chooses.

// A file that cannot be read or written as an XML document; the message names the file and what went wrong.
class XmlFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest file ReadXmlDocument takes.
inline constexpr qint64 MaxXmlFileSize = 16 * 1024 * 1024;

// An empty document that begins with the declaration of XML 1.0 in UTF-8.
QDomDocument NewXmlDocument();

// The document of a file. The file is outside input: one above MaxXmlFileSize, one with a document type
// declaration (whose entities could blow up or reach other files) and one that is not well-formed are refused;
// a parse error names its line and column.
QDomDocument ReadXmlDocument(const QString& path);
// The checks and the parse of ReadXmlDocument on bytes already read; name stands for the file in messages.
QDomDocument ParseXmlDocument(const QByteArray& bytes, const QString& name);

// The bytes WriteXmlDocument writes: the document with its declaration (added when it has none), elements
// indented by depth, in UTF-8. A document whose text would not be well-formed (a character XML cannot carry) is
// refused with XmlFileError; name stands for the file in the message.
QByteArray XmlDocumentBytes(const QDomDocument& document, const QString& name);
// Writes XmlDocumentBytes of the document; the old file stays intact until the new one is complete, and nothing
// is written when the document is refused.
void WriteXmlDocument(const QDomDocument& document, const QString& path);
