#include "platform/FileAppend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The header goes only into a file that is empty, in the same write as the bytes; a file that cannot be opened
// is refused and nothing is made in its place.
TEST(FileAppend, HeaderOnlyIntoAnEmptyFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        const char* what;
        const char* name;
        QByteArray before;  // "<missing>": no such file
        bool ok;
        QByteArray after;
        int headers;        // times the header was asked for
    } cases[] = {
        {"new file", "new.csv", "<missing>", true, "H\r\nrow\r\n", 1},
        {"empty file", "empty.csv", "", true, "H\r\nrow\r\n", 1},
        {"file with rows", "rows.csv", "H\r\nold\r\n", true, "H\r\nold\r\nrow\r\n", 0},
        {"missing folder", "gone/x.csv", "<missing>", false, "<missing>", 0},
        {"a folder", "folder", "<missing>", false, "<missing>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.before != "<missing>") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.before);
        }
        int headers = 0;
        EXPECT_EQ(platform::appendToFile(path, [&] { ++headers; return QByteArray("H\r\n"); }, "row\r\n"), c.ok);
        EXPECT_EQ(headers, c.headers);
        if (QString::fromLatin1(c.name) != QStringLiteral("folder")) {
            EXPECT_EQ(Contents(path), c.after);
        }
    }
}

} // namespace
