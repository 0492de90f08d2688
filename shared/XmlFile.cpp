#include "shared/XmlFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

[[noreturn]] void Fail(const QString& message) { throw XmlFileError(message.toStdString()); }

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
        Fail(QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(MaxXmlFileSize / (1024 * 1024)));
    const QByteArray bytes = file.read(MaxXmlFileSize + 1);
    if (bytes.size() > MaxXmlFileSize)
        Fail(QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(MaxXmlFileSize / (1024 * 1024)));

    // A first pass with the stream reader: it reports a document type declaration before anything expands it.
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::DTD)
            Fail(QStringLiteral("%1 holds a document type declaration (line %2, column %3), which is not accepted")
                     .arg(path)
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber()));
    }
    if (reader.hasError())
        Fail(QStringLiteral("%1 is not a well-formed XML document: line %2, column %3: %4")
                 .arg(path)
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber())
                 .arg(reader.errorString()));

    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &error, &line, &column))
        Fail(QStringLiteral("%1 is not a well-formed XML document: line %2, column %3: %4")
                 .arg(path)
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

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
