/*
 * Checks the shared helper routines: version text read from files, MD5 of bytes, files and
 * streams, splitting text into fields and lines, axis maxima, hex dumps, host and port parsing,
 * integer parsing and the formatted exception. The fixture owns a temporary directory. write drops
 * bytes into it and returns the path, and withVersion adds a version block to a file of filler
 * bytes, so GetFileVersionText runs on files whose contents are known. Most tests are tables of
 * inputs and expected results checked in a loop, with the input streamed on failure so the failing
 * case is named.
 */
#include "shared/MiscRout.h"

#include "platform/VersionBlock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Each test gets its own QTemporaryDir, removed with the fixture, so files written by one test
// never reach another.
class MiscRoutTest : public ::testing::Test {
protected:
    // Writes bytes to a file named name in the temporary directory and returns its path. A failed
    // open is only a non-fatal failure and the path is still returned, so the test goes on and
    // fails at its later check.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f leaves scope, so the bytes are on disk before the caller uses
        // the path.
        f.write(bytes);
        return path;
    }

    QString withVersion(const QString& name, const QString& productVersion)
    {
        const QString path = write(name, QByteArray(5000, '\x7f'));
        platform::VersionBlock b;
        b.set(QStringLiteral("FixedFileVersion"), QStringLiteral("9.8.7.6"));
        b.set(QStringLiteral("FixedProductVersion"), productVersion);
        b.set(QStringLiteral("ProductRevision"), QStringLiteral("20261214"));
        b.set(QStringLiteral("InternalName"), QStringLiteral("Tevra;tolvane"));
        platform::appendVersionBlock(path, b);
        return path;
    }

    QTemporaryDir m_dir;
};

// A stream whose reads fail after the first block.
class FailingDevice : public QIODevice {
public:
    // Opens itself read-only when constructed, so it can be handed straight to Md5OfStream.
    FailingDevice() { open(QIODevice::ReadOnly); }

protected:
    // Fills the whole request with 'a' on the first call and returns -1 on every later one, so a
    // reader gets one good block and then a read error.
    qint64 readData(char* data, qint64 max) override
    {
        // The post-increment compares the old count: call 0 succeeds, calls 1 and on fail.
        if (m_calls++ > 0)
            return -1;
        std::fill_n(data, max, 'a');
        return max;
    }
    // Writes are refused; the device is only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_calls = 0;
};

} // namespace

// Format 0 gives major.minor.patch with each part after the first padded to at least two digits,
// and adds " Pre-release N" only when the fourth part is not zero. Format 1 gives all four parts
// dotted, and format 2 gives them as two digits each with no dots. Formats outside 0..2 and keys
// not in the block give an empty string, key lookup ignores case, and keys holding plain text
// return it unchanged whatever the format.
TEST_F(MiscRoutTest, FileVersionTextFormats)
{
    const QString release = withVersion(QStringLiteral("release.exe"), QStringLiteral("1.2.3.0"));
    const QString pre = withVersion(QStringLiteral("pre.exe"), QStringLiteral("1.2.3.4"));
    const QString big = withVersion(QStringLiteral("big.exe"), QStringLiteral("10.11.120.0"));
    struct Case {
        QString file;
        const char* key;
        int format;
        const char* text;
    } cases[] = {
        {release, "FixedProductVersion", 0, "1.02.03"},
        {release, "FixedProductVersion", 1, "1.02.03.00"},
        {release, "FixedProductVersion", 2, "01020300"},
        {release, "fixedproductversion", 1, "1.02.03.00"},
        {release, "FixedFileVersion", 1, "9.08.07.06"},
        {release, "FixedProductVersion", 3, ""},
        {release, "FixedProductVersion", -1, ""},
        {pre, "FixedProductVersion", 0, "1.02.03 Pre-release 4"},
        {pre, "FixedProductVersion", 1, "1.02.03.04"},
        {pre, "FixedProductVersion", 2, "01020304"},
        {big, "FixedProductVersion", 0, "10.11.120"},
        {release, "ProductRevision", 0, "20261214"},
        {release, "InternalName", 2, "Tevra;tolvane"},
        {release, "CompanyName", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileVersionText(c.file, QString::fromLatin1(c.key), c.format), QString::fromUtf8(c.text))
            << c.key << " format " << c.format;
    }
}

// Four inputs have no readable block: a file without one, a file whose block is cut short, a path
// that does not exist and a directory. For every key and format they give empty text, not an
// error.
TEST_F(MiscRoutTest, FileVersionTextWithoutBlockIsEmpty)
{
    const QString plain = write(QStringLiteral("plain.exe"), QByteArray(70000, 'M'));
    const QString truncated = withVersion(QStringLiteral("cut.exe"), QStringLiteral("1.2.3.0"));
    // Removing the last byte leaves the appended block incomplete, and reading must still give
    // empty text rather than partial values.
    QFile::resize(truncated, QFileInfo(truncated).size() - 1);
    for (const QString& file : {plain, truncated, m_dir.filePath(QStringLiteral("missing.exe")), m_dir.path()}) {
        for (const char* key : {"FixedProductVersion", "FixedFileVersion", "ProductRevision", "InternalName"}) {
            for (int format : {0, 1, 2})
                EXPECT_TRUE(GetFileVersionText(file, QString::fromLatin1(key), format).isEmpty()) << key;
        }
    }
}

// RFC 1321, appendix A.5.
TEST(Md5, Rfc1321Vectors)
{
    // Each input is hashed as raw bytes and compared with its digest as 32 lower-case hex digits.
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors)
        EXPECT_EQ(Md5OfString(QByteArray(input)), QString::fromLatin1(digest)) << input;
    // Bytes are digested as given: UTF-8 of "è" is c3 a8.
    EXPECT_EQ(Md5OfString(QStringLiteral("è").toUtf8()), Md5OfString(QByteArray("\xc3\xa8")));
}

// Md5OfFile and Md5OfStream must agree with Md5OfString on the same bytes. A 10000-byte file is
// two full 4096-byte blocks plus 1808 bytes, so a block-wise reader must also handle a short final
// read.
TEST_F(MiscRoutTest, Md5OfFileAndStream)
{
    // Larger than one 4096-byte block and not a multiple of it.
    QByteArray content;
    for (int i = 0; i < 10000; ++i)
        content += char(i * 7);
    const QString path = write(QStringLiteral("data.bin"), content);
    const QString expected = Md5OfString(content);
    EXPECT_EQ(expected.size(), 32);
    EXPECT_EQ(Md5OfFile(path), expected);
    // An empty file hashes to the digest of empty input, not to the empty string that marks an
    // unreadable file.
    EXPECT_EQ(Md5OfFile(write(QStringLiteral("empty.bin"), {})), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));

    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    // Md5OfStream starts at the device's current position: after seek(3) only the bytes from
    // offset 3 on are hashed.
    buffer.seek(3);
    EXPECT_EQ(Md5OfStream(buffer), Md5OfString(content.mid(3)));

    FailingDevice failing;
    // A read error partway through a stream is a std::runtime_error, unlike Md5OfFile's empty
    // result for a file it cannot open.
    EXPECT_THROW(Md5OfStream(failing), std::runtime_error);
}

// Missing files, directories and files without read permission all give an empty string instead of
// throwing.
TEST_F(MiscRoutTest, Md5OfUnreadableFileIsEmpty)
{
    EXPECT_TRUE(Md5OfFile(m_dir.filePath(QStringLiteral("missing.bin"))).isEmpty());
    EXPECT_TRUE(Md5OfFile(m_dir.path()).isEmpty());
    if (geteuid() != 0) { // root reads a file of mode 000 anyway
        const QString path = write(QStringLiteral("locked.bin"), "secret");
        // No permission bits at all, so opening for reading fails for any user but root.
        QFile::setPermissions(path, {});
        EXPECT_TRUE(Md5OfFile(path).isEmpty());
    }
}

// SplitText fills the destinations in order with the separated fields and returns how many it
// filled. Fields beyond the last destination are dropped ("a;b;c" into two gives a and b), empty
// fields between separators count, and a trailing separator opens no field ("a;" fills one).
// Destinations beyond the fields keep their old text.
TEST(SplitText, Table)
{
    struct Case {
        const char* text;
        int destinations;
        int count;
        std::vector<const char*> parts;
    } cases[] = {
        {"a;b;c", 2, 2, {"a", "b"}},
        {"a;;b", 3, 3, {"a", "", "b"}},
        {"a;", 3, 1, {"a"}},
        {"", 3, 0, {}},
        {";a", 3, 2, {"", "a"}},
        {"Tevra Srl;12;tevra", 3, 3, {"Tevra Srl", "12", "tevra"}},
        {"one", 3, 1, {"one"}},
    };
    const QString untouched = QStringLiteral("untouched");
    for (const Case& c : cases) {
        // Each destination starts as "untouched", so a field set to empty can be told from one
        // never written.
        QString d[3] = {untouched, untouched, untouched};
        // The case picks two or three destinations, and in the two-destination case d[2] must
        // still read "untouched".
        const int n = c.destinations == 2 ? SplitText(QString::fromUtf8(c.text), u';', {&d[0], &d[1]})
                                          : SplitText(QString::fromUtf8(c.text), u';', {&d[0], &d[1], &d[2]});
        EXPECT_EQ(n, c.count) << c.text;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d[i], size_t(i) < c.parts.size() ? QString::fromUtf8(c.parts[size_t(i)]) : untouched) << c.text << " part " << i;
    }
    // A null destination ends the list.
    QString a, b = untouched;
    // With nullptr second, only a is filled and the count is 1; b after the null is never reached.
    EXPECT_EQ(SplitText(QStringLiteral("x;y"), u';', {&a, nullptr, &b}), 1);
    EXPECT_EQ(a, QStringLiteral("x"));
    EXPECT_EQ(b, untouched);
}

// CR LF, LF and a lone CR each end one line, LF then CR counts as two breaks, and a break at the
// very end starts no further line. An empty text gives no lines at all.
TEST(SplitTextLines, EveryBreakEndsALineAndTheLastOpensNone)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\r\nb\n\n", {"a", "", "b", ""}},  // only the last break opens no line
        {"\r\n", {""}},
        {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const QString& line : SplitTextLines(QString::fromLatin1(c.text)))
            lines.push_back(line.toStdString());
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

// Values of 1 or more round up to the nearest 1, 2 or 5 times a power of ten, and a value already
// on one stays: 10 gives 10, 11 gives 20, 5.0001 gives 10, 123456 gives 200000. In the table,
// values between 0 and 1 round up to a power of ten instead (0.5 and 0.99 give 1, 0.05 gives 0.1),
// and zero or a negative gives 1.
TEST(AxisMaximum, Table)
{
    const std::pair<double, double> cases[] = {
        {0, 1},     {1.5, 2},  {3, 5},     {7, 10},   {10, 10},         {11, 20},    {45, 50},
        {99, 100},  {0.5, 1},  {0.99, 1},  {0.05, 0.1}, {150, 200},     {1000, 1000}, {-5, 1},
        {1, 1},     {2, 2},    {5.0001, 10}, {123456, 200000},
    };
    for (const auto& [value, axis] : cases)
        EXPECT_DOUBLE_EQ(AxisMaximum(value), axis) << value;
    EXPECT_TRUE(std::isinf(AxisMaximum(std::numeric_limits<double>::infinity())));
    // Infinity passes through unchanged, while NaN falls back to 10.
    EXPECT_DOUBLE_EQ(AxisMaximum(std::numeric_limits<double>::quiet_NaN()), 10);
}

// Each byte becomes two upper-case hex digits, with single spaces between bytes and none at either
// end; an empty buffer gives an empty string.
TEST(HexDump, Table)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x01, 0xAB, 0xFF}, "01 AB FF"},
        {{0x00}, "00"},
        {{0x11, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x9C, 0x40}, "11 00 00 00 06 01 03 9C 40"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexDump(c.bytes.data(), uint32_t(c.bytes.size())), QString::fromLatin1(c.text)) << c.text;
}

// Returns whether host and port are usable, but writes both even when it returns false. The host
// is the trimmed text before the first colon. The port is the number after it, or the default when
// there is no colon, nothing after it, or text that is not a number ("1502:7" is not, so
// "gw:1502:7" gives 502). A port outside 1..65535 is stored as read and makes the result false, as
// does an empty host, and a number with no colon is taken as both host and port.
TEST(SplitHostPort, Table)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"192.168.1.10", true, "192.168.1.10", 502},      // no colon: the default port
        {"192.168.1.10:1502", true, "192.168.1.10", 1502},
        {"gw:0", false, "gw", 0},                         // out of range, kept as read
        {"gw:70000", false, "gw", 70000},
        {"gw:65535", true, "gw", 65535},
        {"gw:http", true, "gw", 502},                     // letters: the default port
        {"gw:", true, "gw", 502},
        {"  my gateway  :1502", true, "my gateway", 1502}, // blanks around the host go, inside they stay
        {":1502", false, "", 1502},                       // no host
        {"   ", false, "", 502},
        {"1502", true, "1502", 1502},                     // a number alone is host and port
        {"0", false, "0", 0},
        {"gw:1502:7", true, "gw", 502},                   // only the first colon splits
    };
    for (const Case& c : cases) {
        // host and port start with values no case expects, so each case proves both are written.
        QString host = QStringLiteral("old");
        int port = -1;
        EXPECT_EQ(SplitHostPort(QString::fromUtf8(c.text), host, port, 502), c.ok) << c.text;
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Accepts leading blanks, an optional sign, then decimal or hex with a '$' or "0x" prefix, and the
// rest must be digits only. Trailing blanks or letters, a lone sign or prefix, and empty text give
// no value. Decimal must fit int32_t ("2147483648" fails), while hex is read as 32 bits, so
// "0xFFFFFFFF" gives -1.
TEST(IntegerOfText, Table)
{
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"12", 12},          {"  -12", -12},        {"+7", 7},          {"$1F", 31},
        {"0x1f", 31},        {"-$10", -16},         {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"0xFFFFFFFF", -1},  {"2147483648", {}},    {"12 ", {}},        {"12abc", {}},
        {"abc", {}},         {"", {}},              {"-", {}},          {"0x", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntegerOfText(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Message() and what() both hold the formatted text, what() as UTF-8. A program format whose
// placeholders do not fit the argument types is kept as written, and a null format gives an empty
// message whatever the arguments. Translated formats with the translation when it fits and
// otherwise with the English text; "%n%s" with one string argument is refused as well.
TEST(FmtException, MessageIsTheFormattedText)
{
    const QString name = QStringLiteral("CT ratio");
    struct Case {
        FmtException error;
        const char* message;
    } cases[] = {
        {FmtException(QStringLiteral("%s"), name), "CT ratio"},
        {FmtException(QStringLiteral("Parameter '%s' cannot be written to the device."), name),
         "Parameter 'CT ratio' cannot be written to the device."},
        {FmtException(QStringLiteral("%s: %d"), QStringLiteral("code"), 513), "code: 513"},
        {FmtException(QString()), ""},
        {FmtException(QString(), name), ""},
        // A format of the program that does not fit its arguments is shown as it stands.
        {FmtException(QStringLiteral("%d"), name), "%d"},
        {FmtException::Translated(QStringLiteral("Parametro '%s' non scritto."), QStringLiteral("Parameter '%s'."), name),
         "Parametro 'CT ratio' non scritto."},
        // A translation that does not fit falls back to its English default.
        {FmtException::Translated(QStringLiteral("Parametro %d"), QStringLiteral("Parameter '%s'."), name),
         "Parameter 'CT ratio'."},
        {FmtException::Translated(QStringLiteral("%n%s"), QStringLiteral("Parameter '%s'."), name),
         "Parameter 'CT ratio'."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.Message(), QString::fromUtf8(c.message));
        // EXPECT_STREQ compares what() with the UTF-8 source text of the case.
        EXPECT_STREQ(c.error.what(), c.message);
    }
    // Catch sites treat it as any exception.
    try {
        throw FmtException(QStringLiteral("Error reading %s"), QStringLiteral("è.xml"));
    } catch (const std::exception& e) {
        // Caught only as std::exception, what() still decodes from UTF-8 back to the accented file
        // name.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Error reading è.xml"));
    }
}
