#include "platform/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using platform::ResourceLibrary;

namespace {

// The library that CMake built from tests/platform/reslib beside this binary.
QString testLibraryPath() { return ResourceLibrary::pathBesideExecutable(QStringLiteral("TestResLib")); }

QByteArray testLibraryBytes()
{
    QFile f(testLibraryPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace

TEST(ResourceLibrary, ReadsStringsAndDataBesideTheExecutable)
{
    ResourceLibrary lib;
    ASSERT_EQ(lib.loadBesideExecutable(QStringLiteral("TestResLib")), QString());
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_EQ(lib.string(100), QStringLiteral("Tevra;7;Tevra Software"));
    EXPECT_EQ(lib.string(103), QStringLiteral("Test Data"));
    EXPECT_EQ(lib.string(104), QStringLiteral("Caf\u00e9 = 3 \u20ac ; kept"));
    EXPECT_EQ(lib.string(120).toInt(), 1000);
    EXPECT_EQ(lib.string(110), QString());
    EXPECT_FALSE(lib.hasString(110));

    const std::optional<QByteArray> part1 = lib.data(300);
    ASSERT_TRUE(part1.has_value());
    QByteArray expected = QByteArray::fromRawData(reinterpret_cast<const char*>(u"model table part 1\n"), 19 * 2);
    expected += QByteArray(2, '\0') + QByteArray("garbage after NUL");
    EXPECT_EQ(*part1, expected); // byte for byte, the NUL and what follows it included

    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(lib.data(400), all);
    EXPECT_EQ(lib.data(302), QByteArray()); // present but empty
    EXPECT_TRUE(lib.data(302).has_value());
    EXPECT_EQ(lib.data(500), std::nullopt); // missing
}

TEST(ResourceLibrary, MissingOrForeignFilesAreErrors)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool create;
    };
    const Case cases[] = {
        {"missing.rcc", {}, false},
        {"empty.rcc", {}, true},
        {"text.rcc", "100=not a resource library\n", true},
        {"header-only.rcc", QByteArray("qres\0\0\0\3", 8), true},
    };
    for (const Case& c : cases) {
        const QString path = c.create ? writeFile(dir, QString::fromUtf8(c.name), c.bytes)
                                      : dir.filePath(QString::fromUtf8(c.name));
        ResourceLibrary lib;
        const QString error = lib.load(path);
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(path)) << c.name;
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_EQ(lib.data(300), std::nullopt);
    }
}

// A failed load leaves nothing of an earlier one behind.
TEST(ResourceLibrary, FailedLoadEmptiesTheLibrary)
{
    QTemporaryDir dir;
    ResourceLibrary lib;
    ASSERT_EQ(lib.load(testLibraryPath()), QString());
    EXPECT_FALSE(lib.load(dir.filePath(QStringLiteral("none.rcc"))).isEmpty());
    EXPECT_EQ(lib.string(100), QString());
    EXPECT_EQ(lib.data(300), std::nullopt);
}

// Damage anywhere in the file gives an error or, where the damage misses everything we read, the library;
// never a crash. Truncation always damages the structure at the end of the file.
TEST(ResourceLibrary, DamagedFilesNeverCrash)
{
    const QByteArray good = testLibraryBytes();
    ASSERT_FALSE(good.isEmpty());
    const QString name = QStringLiteral("damaged.rcc");
    for (qsizetype length = 0; length < good.size(); ++length) {
        ResourceLibrary lib;
        EXPECT_FALSE(lib.loadBytes(good.left(length), name).isEmpty()) << "truncated to " << length;
    }
    int loaded = 0;
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (const char mask : {char(0xFF), char(0x80), char(0x01)}) {
            QByteArray bad = good;
            bad[at] = char(bad[at] ^ mask);
            ResourceLibrary lib;
            if (lib.loadBytes(bad, name).isEmpty())
                ++loaded;
        }
    }
    // Bytes of string text and data are not structure: flipping them still loads.
    EXPECT_GT(loaded, 0);
}

TEST(ResourceLibrary, MalformedStringTableIsDamage)
{
    // Reuse the real file, swapping the string table's text for one with a bad line of the same length.
    QByteArray bytes = testLibraryBytes();
    const QByteArray line = "103=Test Data";
    const qsizetype at = bytes.indexOf(line);
    ASSERT_GE(at, 0);
    bytes.replace(at, line.size(), "10x=Test Data");
    ResourceLibrary lib;
    EXPECT_TRUE(lib.loadBytes(bytes, QStringLiteral("bad.rcc")).startsWith(QStringLiteral("damaged")));
}
