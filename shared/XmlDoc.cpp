/*
 * Reads, parses and writes XML files, reporting failures as FmtException with a printf-style
 * message. Reading opens the file, reads at most MaxXmlDocumentSize bytes and passes them to
 * ParseXmlDocument. Parsing first runs a stream reader over the bytes to refuse a document type
 * declaration or malformed text, and only then builds the DOM. Writing adds a declaration when
 * needed and re-reads the produced bytes with a stream reader. It then replaces the file through
 * QSaveFile.
 */
#include "shared/XmlDoc.h"

#include "platform/BoundedRead.h"
#include "shared/MiscRout.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

// This many spaces per nesting depth are passed to QDomDocument::toByteArray.
constexpr int Indent = 2;

} // namespace

QDomDocument ParseXmlDocument(const QByteArray& bytes)
{
    // A first pass with the stream reader sees the declaration before any entity of it could be expanded.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        // The scan stops at the first DTD token, before the DOM parser sees the bytes.
        if (reader.readNext() == QXmlStreamReader::DTD)
            throw FmtException(QStringLiteral("Document type declarations are not accepted (line %lld, column %lld)"),
                               qint64(reader.lineNumber()), qint64(reader.columnNumber()) + 1);
    }
    // Columns counted from 1, as editors show them.
    if (reader.hasError())
        throw FmtException(QStringLiteral("%s (line %lld, column %lld)"), reader.errorString(),
                           qint64(reader.lineNumber()), qint64(reader.columnNumber()) + 1);
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // The DOM parse runs without namespace processing; its line and column are reported as the
    // parser gives them.
    if (!document.setContent(bytes, false, &message, &line, &column))
        throw FmtException(QStringLiteral("%s (line %d, column %d)"), message, line, column);
    return document;
}

QDomDocument ReadXmlDocument(const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FmtException(QStringLiteral("Cannot open %s: %s"), shown, file.errorString());
    const platform::BoundedRead read = platform::readBounded(file, MaxXmlDocumentSize);
    if (read.failed)
        throw FmtException(QStringLiteral("Cannot read %s: %s"), shown, file.errorString());
    // With the 16 MiB limit, the message reads "larger than 16 MiB".
    if (read.tooLarge)
        throw FmtException(QStringLiteral("%s is larger than %d MiB"), shown, int(MaxXmlDocumentSize >> 20));
    try {
        return ParseXmlDocument(read.bytes);
    } catch (const FmtException& e) {
        // Parse messages carry no file name, so the native path is prefixed here.
        throw FmtException(QStringLiteral("%s: %s"), shown, e.Message());
    }
}

void WriteXmlDocument(const QDomDocument& document, const QString& fileName)
{
    QByteArray bytes;
    const QDomNode first = document.firstChild();
    // A declaration is prepended only when the first child is not an "xml" processing instruction,
    // so a document from the DOM never gets two.
    if (!first.isProcessingInstruction() || first.nodeName() != QLatin1String("xml"))
        bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    bytes += document.toByteArray(Indent);

    const QString shown = QDir::toNativeSeparators(fileName);
    // The DOM writes whatever it was given, control characters included: a file that no reader would take back is
    // not written at all.
    QXmlStreamReader check(bytes);
    while (!check.atEnd())
        check.readNext();
    if (check.hasError())
        throw FmtException(QStringLiteral("Cannot write %s: %s"), shown, check.errorString());

    // QSaveFile writes to a temporary file and replaces the target only on commit. On failure the
    // old file stays.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw FmtException(QStringLiteral("Cannot write %s: %s"), shown, file.errorString());
    // A short write skips commit, so the partial temporary file is discarded.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FmtException(QStringLiteral("Cannot write %s: %s"), shown, file.errorString());
}
