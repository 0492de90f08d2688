#include "shared/XmlFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

[[noreturn]] void Fail(const QString& message) { throw XmlFileError(message.toStdString()); }

[[noreturn]] void TooLarge(const QString& name)
{
    Fail(QStringLiteral("%1 is larger than %2 MiB").arg(name).arg(MaxXmlFileSize / (1024 * 1024)));
}

} // namespace

QDomDocument NewXmlDocument()
{
    QDomDocument document;
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    return document;
}

QDomDocument ReadXmlDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > MaxXmlFileSize)
        TooLarge(path);
    // Read at most one byte past the limit: a file that grows meanwhile is still caught.
    return ParseXmlDocument(file.read(MaxXmlFileSize + 1), path);
}

QDomDocument ParseXmlDocument(const QByteArray& bytes, const QString& name)
{
    if (bytes.size() > MaxXmlFileSize)
        TooLarge(name);
    // A first pass with the stream reader: it reports a document type declaration before anything expands it.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::DTD)
            Fail(QStringLiteral("%1 holds a document type declaration (line %2, column %3), which is not accepted")
                     .arg(name)
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber()));
    }
    if (reader.hasError())
        Fail(QStringLiteral("%1 is not a well-formed XML document: line %2, column %3: %4")
                 .arg(name)
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber())
                 .arg(reader.errorString()));

    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &error, &line, &column))
        Fail(QStringLiteral("%1 is not a well-formed XML document: line %2, column %3: %4")
                 .arg(name)
                 .arg(line)
                 .arg(column)
                 .arg(error));
    return document;
}

void WriteXmlDocument(const QDomDocument& document, const QString& path)
{
    QByteArray bytes;
    const QDomNode first = document.firstChild();
    if (!first.isProcessingInstruction() || first.nodeName() != u"xml")
        bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    bytes += document.toByteArray(2);
    // The DOM writes whatever it was given, control characters included: a file no reader would take back is not
    // written at all.
    QXmlStreamReader check(bytes);
    while (!check.atEnd())
        check.readNext();
    if (check.hasError())
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, check.errorString()));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
