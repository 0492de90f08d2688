/*
 * Writes a document made by NewXmlDocument with WriteXmlDocument and reads it back with
 * ReadXmlDocument in a temporary folder. It then parses the same bytes with a byte-order mark in
 * front, and checks that a character XML cannot carry makes the write throw XmlFileError.
 */
#include "shared/XmlFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Fails the test if path cannot be opened, and still returns whatever readAll gives.
QByteArray Read(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(XmlFile, WriteGivesTheTextAReaderTakesBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    QDomDocument document = NewXmlDocument();
    QDomElement root = document.createElement(QStringLiteral("devices"));
    document.appendChild(root);
    QDomElement item = document.createElement(QStringLiteral("item"));
    root.appendChild(item);
    QDomElement name = document.createElement(QStringLiteral("name"));
    // The text ends in "]]>", whose > the writer escapes as ]]&gt;, while the > of <bar> stays as
    // it is.
    name.appendChild(document.createTextNode(QStringLiteral("Caf\u00e9 & <bar> ]]>")));
    item.appendChild(name);
    item.appendChild(document.createElement(QStringLiteral("id")));

    WriteXmlDocument(document, path);
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<devices>\n"
                                "  <item>\n"
                                "    <name>Caf\xC3\xA9 &amp; &lt;bar> ]]&gt;</name>\n"
                                "    <id/>\n"
                                "  </item>\n"
                                "</devices>\n";
    EXPECT_EQ(Read(path), expected);
    EXPECT_EQ(ReadXmlDocument(path).documentElement().text(), QStringLiteral("Caf\u00e9 & <bar> ]]>"));
    // A byte-order mark before the declaration is accepted.
    EXPECT_EQ(ParseXmlDocument("\xEF\xBB\xBF" + expected, path).documentElement().text(),
              QStringLiteral("Caf\u00e9 & <bar> ]]>"));

    // A character XML cannot carry: refused, the file stays as it was.
    QDomElement bad = document.createElement(QStringLiteral("bad"));
    bad.appendChild(document.createTextNode(QStringLiteral("a\u0001b")));
    item.appendChild(bad);
    // XmlFileError is the exception type expected from a refused write.
    EXPECT_THROW(WriteXmlDocument(document, path), XmlFileError);
    EXPECT_EQ(Read(path), expected);
}
