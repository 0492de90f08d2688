/*
 * Checks the XML helpers of shared/XmlDoc.h: ParseXmlDocument on bytes, ReadXmlDocument on a file
 * and WriteXmlDocument back to one. Failures come as FmtException, and ErrorOf turns them into
 * message text, so each check compares a whole message or its start. The fixture owns a temporary
 * folder: Write fills a file in it, and Read gives a file's bytes back.
 */
#include "shared/XmlDoc.h"

#include "shared/MiscRout.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// The message of what f throws; the empty text when it throws nothing.
QString ErrorOf(const std::function<void()>& f)
{
    // Only FmtException is caught; any other exception leaves the lambda and fails the test.
    try {
        f();
    } catch (const FmtException& e) {
        return e.Message();
    }
    return QString();
}

class XmlDocTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(XmlDoc, Parse)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;  // the whole message; null when the text is accepted
    } cases[] = {
        {"plain", "<a>x</a>", nullptr},
        {"byte-order mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA8</a>",
         nullptr},
        {"UTF-16 with its mark", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), nullptr},
        {"document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<a/>",
         "Document type declarations are not accepted (line 2, column 13)"},
        {"entity of a document type", "<!DOCTYPE a [<!ENTITY e \"eeeeeeee\">]><a>&e;&e;</a>",
         "Document type declarations are not accepted (line 1, column 38)"},
        {"not closed", "<a>\n<b>\n</a>", "Opening and ending tag mismatch. (line 3, column 5)"},
        {"empty", "", "Premature end of document. (line 1, column 1)"},
        {"two roots", "<a/><b/>", "Extra content at end of document. (line 1, column 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        // document is assigned inside the lambda, so it keeps the parsed result when nothing is
        // thrown.
        const QString error = ErrorOf([&] { document = ParseXmlDocument(c.bytes); });
        EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QString()) << error.toStdString();
        // The root's tag is checked only for accepted texts; a refused one leaves document empty.
        if (!c.error) {
            EXPECT_EQ(document.documentElement().tagName(), QStringLiteral("a"));
        }
    }
    // The byte-order mark is skipped, and the UTF-8 bytes C3 A8 read as the single character
    // U+00E8.
    EXPECT_EQ(ParseXmlDocument("\xEF\xBB\xBF<a>\xC3\xA8</a>").documentElement().text(), QStringLiteral("\u00e8"));
}

TEST_F(XmlDocTest, ReadRefusesWhatItCannotTake)
{
    // Refused unread.
    const QString large = Write("large.xml", "<a>" + QByteArray(MaxXmlDocumentSize - 6, ' ') + "</a>");
    // The file is "<a>" (3 bytes), plus MaxXmlDocumentSize - 6 spaces, plus "</a>" (4 bytes):
    // MaxXmlDocumentSize + 1 bytes in all, one past the limit. The message uses the native form of
    // the path.
    EXPECT_EQ(ErrorOf([&] { ReadXmlDocument(large); }),
              QDir::toNativeSeparators(large) + QStringLiteral(" is larger than 16 MiB"));

    const QString broken = Write("broken.xml", "<a>\n<b></a>");
    const QString error = ErrorOf([&] { ReadXmlDocument(broken); });
    // A parse error in a file comes as the parser's message after the native path and a colon.
    EXPECT_EQ(error, QDir::toNativeSeparators(broken) + QStringLiteral(": Opening and ending tag mismatch. (line 2, "
                                                                       "column 8)"))
        << error.toStdString();
    const QString missing = m_dir.filePath(QStringLiteral("missing.xml"));
    // Only the start of the message is compared.
    EXPECT_TRUE(ErrorOf([&] { ReadXmlDocument(missing); })
                    .startsWith(QStringLiteral("Cannot open ") + QDir::toNativeSeparators(missing)));
}

TEST_F(XmlDocTest, Write)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("devices"));
    document.appendChild(root);
    QDomElement item = document.createElement(QStringLiteral("item"));
    root.appendChild(item);
    QDomElement name = document.createElement(QStringLiteral("name"));
    name.appendChild(document.createTextNode(QStringLiteral("Caf\u00e9 & <bar>")));
    item.appendChild(name);
    item.appendChild(document.createElement(QStringLiteral("id")));

    // The file already holds "old", so the comparison below shows that the write replaces it
    // whole.
    const QString path = Write("out.xml", "old");
    WriteXmlDocument(document, path);
    // The output is UTF-8 with a declaration and two spaces per level. The empty id is written as
    // <id/>, and & and < are escaped while > is left as it stands.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<devices>\n"
                                "  <item>\n"
                                "    <name>Caf\xC3\xA9 &amp; &lt;bar></name>\n"
                                "    <id/>\n"
                                "  </item>\n"
                                "</devices>\n";
    EXPECT_EQ(Read(path), expected);
    EXPECT_EQ(ReadXmlDocument(path).documentElement().text(), QStringLiteral("Caf\u00e9 & <bar>"));

    // A document with a declaration of its own keeps it, not doubled.
    document.insertBefore(document.createProcessingInstruction(QStringLiteral("xml"),
                                                               QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                          root);
    WriteXmlDocument(document, path);
    EXPECT_EQ(Read(path), expected);

    // A character XML cannot carry: refused, the file stays as it was.
    QDomElement bad = document.createElement(QStringLiteral("bad"));
    bad.appendChild(document.createTextNode(QStringLiteral("a\u0001b")));
    item.appendChild(bad);
    EXPECT_TRUE(ErrorOf([&] { WriteXmlDocument(document, path); })
                    .startsWith(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path)));
    EXPECT_EQ(Read(path), expected);

    // A folder that does not exist: the message names the file, nothing is left behind.
    const QString nowhere = m_dir.filePath(QStringLiteral("no/out.xml"));
    EXPECT_TRUE(ErrorOf([&] { WriteXmlDocument(document, nowhere); })
                    .startsWith(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(nowhere)));
    EXPECT_FALSE(QFile::exists(nowhere));
}
