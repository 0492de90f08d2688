#include "shared/XmlFile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <optional>

namespace {

[[noreturn]] void Fail(const QString& message) { throw XmlFileError(message.toStdString()); }

[[noreturn]] void TooLarge(const QString& name)
{
    Fail(QStringLiteral("%1 is larger than %2 MiB").arg(name).arg(MaxXmlFileSize / (1024 * 1024)));
}

// The first character of the text that XML 1.0 cannot carry, with its line.
struct BadCharacter {
    int line;
    char16_t code;
};

std::optional<BadCharacter> FirstUnwritableCharacter(const QString& text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n')
            ++line;
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return BadCharacter{line, c};
    }
    return std::nullopt;
}

// Such a character named as a reason: it is mostly invisible, and the reader's own message shows it raw or not
// at all.
QString Reason(const BadCharacter& bad)
{
    return QStringLiteral("line %1 holds the character U+%2, which XML cannot carry")
        .arg(bad.line)
        .arg(QString::number(bad.code, 16).toUpper().rightJustified(4, u'0'));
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
    if (reader.hasError()) {
        if (const std::optional<BadCharacter> bad = FirstUnwritableCharacter(QString::fromUtf8(bytes));
            bad && bad->line == reader.lineNumber())
            Fail(QStringLiteral("%1 is not a well-formed XML document: %2").arg(name, Reason(*bad)));
        Fail(QStringLiteral("%1 is not a well-formed XML document: line %2, column %3: %4")
                 .arg(name)
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber())
                 .arg(reader.errorString()));
    }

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

QByteArray XmlDocumentBytes(const QDomDocument& document, const QString& name)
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
    if (check.hasError()) {
        const std::optional<BadCharacter> bad = FirstUnwritableCharacter(QString::fromUtf8(bytes));
        QString why;
        if (bad)
            why = Reason(*bad);
        else
            why = QStringLiteral("line %1, column %2: %3")
                      .arg(check.lineNumber())
                      .arg(check.columnNumber())
                      .arg(check.errorString());
        Fail(QStringLiteral("Cannot write %1: %2").arg(name, why));
    }
    return bytes;
}

void WriteXmlDocument(const QDomDocument& document, const QString& path)
{
    const QByteArray bytes = XmlDocumentBytes(document, path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
