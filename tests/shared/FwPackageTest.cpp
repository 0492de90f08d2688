/*
 * Tests the reading of firmware packages: ZIP archives holding a description entry called FWZ.XML
 * in any letter case, plus firmware entries that may be encrypted and deflated or stored. The
 * fixture writes archives into a temporary folder with the support writer. It reads them with
 * kPassword through ReadFirmwarePackageFile, whose callback records the object code asked about
 * and answers whether it is known, and turns a thrown FirmwarePackageError into its text. The
 * tests cover locating the description, parsing firmware elements and the hardware id, and the
 * error texts of damaged packages. They also cover ExtractFirmwarePackageEntry and its result
 * codes, folder listing, and an archive made by Info-ZIP's zip.
 */
#include "shared/FwPackage.h"

#include "tests/support/PackageWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using testsupport::writeZip;
using testsupport::ZipEntry;

namespace {

// The password that encrypted entries are written and read with, unless a case picks another.
const QByteArray kPassword = "Pk-73";

// Builds a description with FWZ as the top element and one HW element whose ID is hwId; fwElements
// goes inside HW and should end in a newline to keep the layout.
QByteArray Description(const QByteArray& hwId, const QByteArray& fwElements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FWZ>\n <HW ID=\"" + hwId + "\">\n" + fwElements
           + " </HW>\n</FWZ>\n";
}

// Fills size bytes from seed, stepping 7 per byte and adding one more every 512 bytes, so the
// contents vary along the entry and differ between seeds.
QByteArray Bytes(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

class FwPackage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Uses EXPECT rather than ASSERT because ASSERT only works in a function that returns void;
    // the path is returned even if writing failed.
    QString Package(const QString& name, const std::vector<ZipEntry>& entries)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }

    // Reads with kPassword; the object code the reader asked about lands in m_asked.
    TFirmwarePackageContent Read(const QString& path, bool known = true)
    {
        // The callback stores the object code it is asked about and answers known, so a test can
        // refuse a code and also see whether it was asked.
        return ReadFirmwarePackageFile(path, QString::fromLatin1(kPassword), [this, known](uint16_t code) {
            m_asked = code;
            return known;
        });
    }

    // The error text of reading path; empty when it reads.
    QString ErrorOf(const QString& path, bool known = true)
    {
        // Returns the exception's text, or an empty string when the package reads without
        // throwing.
        try {
            Read(path, known);
        } catch (const FirmwarePackageError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // Returns an empty array when the file cannot be opened.
    static QByteArray Load(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Save(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    // Empty until the reader asks about an object code; a test that relies on it resets it first.
    std::optional<uint16_t> m_asked;
};

} // namespace

TEST_F(FwPackage, DescriptionIsFoundInAnyCaseAndOpenedByItsEncryptionFlag)
{
    struct Case {
        const char* entry;
        bool encrypted;
        bool deflate;
    };
    // The description's name case, its encryption and its stored or deflated form vary; the
    // firmware entry always stays encrypted with kPassword.
    const Case cases[] = {
        {"fwz.xml", false, true}, {"FWZ.XML", true, true}, {"Fwz.Xml", true, false}, {"fwz.XML", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString path = Package(QStringLiteral("p.fwz"),
                                     {{QStringLiteral("img.bin"), Bytes(3000, 'a'), kPassword},
                                      {QString::fromLatin1(c.entry),
                                       Description("0x7000", "  <FW ID=\"1\" FW_VER=\"010203\" NAME=\"img.bin\"/>\n"),
                                       c.encrypted ? kPassword : QByteArray(), c.deflate}});
        // The ID 0x7000 becomes the object code, and EntrySize is the image's 3000 bytes.
        const TFirmwarePackageContent content = Read(path);
        EXPECT_EQ(content.ObjectCode, 0x7000);
        ASSERT_EQ(content.Items.size(), 1u);
        EXPECT_EQ(content.Items[0].EntrySize, 3000u);
    }
}

TEST_F(FwPackage, EachFirmwareElementIsReadOrSkippedAlone)
{
    const QByteArray fw =
        // the attribute form and the child-element form
        "  <FW ID=\"1A\" FW_VER=\"010203\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"2\"><FW_VER>010300</FW_VER><NAME>b.bin</NAME></FW>\n"
        // a child wins over the attribute of the same name
        "  <FW ID=\"3\" FW_VER=\"020000\" NAME=\"a.bin\"><FW_VER> 000102 </FW_VER><NAME>c.bin</NAME></FW>\n"
        // two digits each: 10203 is 10.20.3; an id is kept to 8 bits
        "  <FW ID=\"1FF\" FW_VER=\"10203\" NAME=\"b.bin\"/>\n"
        // the entry is found without regard to case and keeps the description's spelling
        "  <FW ID=\"5\" FW_VER=\"000001\" NAME=\"D.BIN\"/>\n"
        // skipped: fewer than three numbers, a version of 0, no or a non-hexadecimal id, an id of 0, no such entry,
        // no name
        "  <FW ID=\"6\" FW_VER=\"0102\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"6\" FW_VER=\"1.2.3\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"6\" FW_VER=\"000000\" NAME=\"a.bin\"/>\n"
        "  <FW FW_VER=\"010203\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"GG\" FW_VER=\"010203\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"0x7\" FW_VER=\"010203\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"100\" FW_VER=\"010203\" NAME=\"a.bin\"/>\n"
        "  <FW ID=\"7\" FW_VER=\"010203\" NAME=\"missing.bin\"/>\n"
        "  <FW ID=\"7\" FW_VER=\"010203\"/>\n"
        // other elements are not firmware, nor is an FW below one
        "  <XX ID=\"8\" FW_VER=\"010203\" NAME=\"a.bin\"><FW ID=\"8\" FW_VER=\"010203\" NAME=\"a.bin\"/></XX>\n";
    // The HW ID 28672 is decimal for 0x7000. a.bin is encrypted, c.bin is stored without a
    // password, and the other entries are deflated without one.
    const QString path = Package(QStringLiteral("p.fwz"), {{QStringLiteral("fwz.xml"), Description("28672", fw)},
                                                           {QStringLiteral("a.bin"), Bytes(1111, 'a'), kPassword},
                                                           {QStringLiteral("b.bin"), Bytes(2222, 'b')},
                                                           {QStringLiteral("c.bin"), Bytes(3333, 'c'), {}, false},
                                                           {QStringLiteral("d.bin"), Bytes(4444, 'd')},
                                                           // names equal but for case: the first one counts
                                                           {QStringLiteral("D.BIN"), Bytes(5555, 'D')}});
    struct Expected {
        uint8_t id;
        uint32_t version;
        const char* name;
        uint32_t size;
    };
    // Items follow the description's order. The fourth element's FW_VER 10203 splits into 10, 20
    // and 3, giving 0x0A1403, and its ID 1FF is cut to 0xFF. The fifth keeps the spelling D.BIN
    // but takes the 4444 bytes of d.bin, the first entry that matches without case.
    const Expected expected[] = {{0x1A, 0x010203, "a.bin", 1111}, {0x02, 0x010300, "b.bin", 2222},
                                 {0x03, 0x000102, "c.bin", 3333}, {0xFF, 0x0A1403, "b.bin", 2222},
                                 {0x05, 0x000001, "D.BIN", 4444}};
    // ID 100 is among the skipped elements, because kept to 8 bits it is 0.
    const TFirmwarePackageContent content = Read(path);
    EXPECT_EQ(content.ObjectCode, 0x7000);
    ASSERT_EQ(content.Items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(content.Items[i].FirmwareId, expected[i].id);
        EXPECT_EQ(content.Items[i].Version, expected[i].version);
        EXPECT_EQ(content.Items[i].EntryName, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(content.Items[i].EntrySize, expected[i].size);
    }
}

TEST_F(FwPackage, HardwareIdIsTheRunTimesIntegerTextTakenAs16Bits)
{
    struct Case {
        const char* text;
        std::optional<uint16_t> code;  // nullopt: not a number
    };
    // Decimal, 0x, 0X and $ hexadecimal forms are read, with leading spaces allowed. Decimal must
    // fit a signed 32-bit value and hexadecimal 32 bits, and the result is then cut to 16 bits.
    // 74565 is 0x12345 and keeps 0x2345, -1 and $FFFFFFFF keep 0xFFFF, while 2147483648 and
    // $1FFFFFFFF fail.
    const Case cases[] = {
        {"28692", 0x7014},   {"0x7114", 0x7114}, {"0X7114", 0x7114}, {"$7114", 0x7114},  {"  29000", 29000},
        {"74565", 0x2345},   {"-1", 0xFFFF},     {"$FFFFFFFF", 0xFFFF}, {"7114h", {}},   {"", {}},
        {"0x", {}},          {"29000 ", {}},     {"2147483648", {}}, {"$1FFFFFFFF", {}}, {"x7114", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = Package(QStringLiteral("p.fwz"), {{QStringLiteral("fwz.xml"), Description(c.text, "")}});
        // Reset so that a failing case shows the callback was never reached.
        m_asked.reset();
        if (c.code) {
            EXPECT_EQ(Read(path).ObjectCode, *c.code);
            EXPECT_EQ(m_asked, c.code);
        } else {
            EXPECT_EQ(ErrorOf(path), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(c.text)));
            EXPECT_EQ(m_asked, std::nullopt);  // the package ends before the program is asked
        }
    }
    // No ID at all is no number either.
    const QString path = Package(QStringLiteral("p.fwz"),
                                 {{QStringLiteral("fwz.xml"), QByteArray("<FWZ><HW><FW ID=\"1\"/></HW></FWZ>")}});
    EXPECT_EQ(ErrorOf(path), QStringLiteral("'' is not a valid integer value"));
}

TEST_F(FwPackage, DamagedPackagesGiveTheirErrorText)
{
    const QByteArray good = Description("0x7000", "  <FW ID=\"1\" FW_VER=\"010203\" NAME=\"img.bin\"/>\n");
    const ZipEntry image{QStringLiteral("img.bin"), Bytes(500, 'i')};
    // A description of exactly n bytes: padded with a comment.
    const auto sized = [&](int n) {
        QByteArray d = good + "<!--";
        d += QByteArray(n - d.size() - 3, 'x') + "-->";
        return d;
    };
    // Packages the description under the lower-case name, with the given password and form,
    // followed by the plain image entry.
    const auto describe = [&](const QByteArray& xml, const QByteArray& password = {}, bool deflate = true) {
        return Package(QStringLiteral("p.fwz"), {{QStringLiteral("fwz.xml"), xml, password, deflate}, image});
    };
    struct Case {
        const char* what;
        std::function<QString()> make;
        const char* error;  // empty: the package reads
    };
    // A file that is missing, is not an archive or is cut short cannot be opened at all. A missing
    // description, a bad local header and a description that does not read or parse each give
    // their own text.
    const Case cases[] = {
        {"no file", [&] { return m_dir.filePath(QStringLiteral("none.fwz")); }, "Unable to open .FWZ file"},
        {"no archive",
         [&] {
             const QString p = m_dir.filePath(QStringLiteral("p.fwz"));
             Save(p, good);
             return p;
         },
         "Unable to open .FWZ file"},
        {"cut in half",
         [&] {
             const QString p = describe(good);
             const QByteArray b = Load(p);
             Save(p, b.left(b.size() / 2));
             return p;
         },
         "Unable to open .FWZ file"},
        {"no description",
         [&] { return Package(QStringLiteral("p.fwz"), {{QStringLiteral("fwz.xml.bak"), good}, image}); },
         "Unable to locate file FWZ.XML"},
        {"damaged local header",
         [&] {
             const QString p = describe(good);
             QByteArray b = Load(p);
             b[0] = 'X';  // the description is the first entry
             Save(p, b);
             return p;
         },
         "Unable to open file FWZ.XML"},
        {"another password", [&] { return describe(good, "QWM4"); }, "Error reading XML file"},
        {"another password, stored", [&] { return describe(good, "QWM4", false); }, "Error reading XML file"},
        {"damaged stored bytes",
         [&] {
             const QString p = describe(good, {}, false);
             QByteArray b = Load(p);
             // The stored description lies in the archive as plain text, so its bytes can be
             // changed in place.
             b.replace("<FWZ>", "<FWY>");
             Save(p, b);
             return p;
         },
         "Error reading XML file"},
        {"damaged deflated bytes",
         [&] {
             const QString p = describe(sized(20000));
             QByteArray b = Load(p);
             // Flipping these bytes with 0x5A damages the deflated data, while the archive and the
             // entry still open.
             for (int i = 45; i < 60; ++i)  // past the local header of the first entry
                 b[i] = char(b[i] ^ 0x5A);
             Save(p, b);
             return p;
         },
         "Error reading XML file"},
        {"exactly 1 MiB", [&] { return describe(sized(1024 * 1024)); }, ""},
        {"above 1 MiB", [&] { return describe(sized(1024 * 1024 + 1)); }, "Error reading XML file"},
        {"not well formed", [&] { return describe(good.chopped(3)); }, "Error reading XML file"},
        {"undeclared entity", [&] { return describe(Description("&code;", "")); }, "Error reading XML file"},
        {"DTD",
         [&] {
             return describe("<?xml version=\"1.0\"?>\n<!DOCTYPE FWZ [<!ENTITY code \"0x7000\">]>\n"
                             "<FWZ><HW ID=\"&code;\"/></FWZ>\n");
         },
         "Error reading XML file"},
        {"external DTD",
         [&] { return describe("<?xml version=\"1.0\"?>\n<!DOCTYPE FWZ SYSTEM \"fwz.dtd\">\n<FWZ><HW ID=\"1\"/></FWZ>"); },
         "Error reading XML file"},
        {"another top element", [&] { return describe("<PKG><FWZ><HW ID=\"1\"/></FWZ></PKG>"); },
         "<fwz> node not found"},
        {"lower-case top element", [&] { return describe("<fwz><HW ID=\"1\"/></fwz>"); }, "<fwz> node not found"},
        {"no HW child", [&] { return describe("<FWZ><X><HW ID=\"1\"/></X></FWZ>"); }, "<hw> node not found"},
        {"unsupported object code", [&] { return describe(Description("0x7F00", "")); }, "Object code 7F00 is unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make();
        // Only the unsupported-object-code case has the callback answer false.
        const bool known = QByteArray(c.what) != "unsupported object code";
        EXPECT_EQ(ErrorOf(path, known), QString::fromLatin1(c.error));
    }
}

TEST_F(FwPackage, EntryIsTakenOutExactlyOrRefused)
{
    // A 150000-byte image, taken out under each mix of encryption and form.
    const QByteArray image = Bytes(150000, 'f');
    struct Case {
        const char* what;
        QByteArray password;
        bool deflate;
    };
    const Case cases[] = {{"plain deflated", {}, true},
                          {"plain stored", {}, false},
                          {"encrypted deflated", kPassword, true},
                          {"encrypted stored", kPassword, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The minimal description does not stop extraction, which looks the entry up by name, here
        // without regard to case.
        const QString path = Package(QStringLiteral("p.fwz"), {{QStringLiteral("fwz.xml"), QByteArray("<FWZ/>")},
                                                               {QStringLiteral("Meter.hex"), image, c.password, c.deflate}});
        // Starts non-empty to show that a successful call replaces the contents.
        QByteArray bytes = "stale";
        EXPECT_EQ(ExtractFirmwarePackageEntry(path, QStringLiteral("METER.HEX"), QString::fromLatin1(kPassword), bytes),
                  ferOk);
        EXPECT_EQ(bytes, image);
    }
}

TEST_F(FwPackage, DamagedEntriesAreNotTakenOut)
{
    const QByteArray image = Bytes(20000, 'g');
    const auto package = [&](const QByteArray& password, bool deflate) {
        return Package(QStringLiteral("p.fwz"), {{QStringLiteral("img.bin"), image, password, deflate}});
    };
    struct Case {
        const char* what;
        std::function<QString()> make;
        QString entry;
        TFirmwareExtractResult result;
    };
    const QString img = QStringLiteral("img.bin");
    // Each failure has its own result: the package not opening, no entry of that name, a bad local
    // header, and data that does not read back, whether damaged or under another password.
    const Case cases[] = {
        {"no package", [&] { return m_dir.filePath(QStringLiteral("none.fwz")); }, img, ferOpenPackage},
        {"no such entry", [&] { return package({}, true); }, QStringLiteral("img.bin.old"), ferLocateEntry},
        {"damaged local header",
         [&] {
             const QString p = package({}, true);
             QByteArray b = Load(p);
             // Altering the second byte breaks the start of the entry's local header while the
             // archive still opens.
             b[1] = 'X';
             Save(p, b);
             return p;
         },
         img, ferOpenEntry},
        {"damaged stored byte",
         [&] {
             const QString p = package({}, false);
             QByteArray b = Load(p);
             // The stored image appears unchanged in the archive, so a 16-byte run of it locates a
             // byte to flip.
             const qsizetype at = b.indexOf(image.mid(5000, 16));
             b[at] = char(b[at] ^ 1);
             Save(p, b);
             return p;
         },
         img, ferReadEntry},
        {"another password", [&] { return package("QWM4", false); }, img, ferReadEntry},
        {"another password, deflated", [&] { return package("QWM4", true); }, img, ferReadEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = "stale";
        EXPECT_EQ(ExtractFirmwarePackageEntry(c.make(), c.entry, QString::fromLatin1(kPassword), bytes), c.result);
        // On each failure the output is left empty rather than stale.
        EXPECT_TRUE(bytes.isEmpty());
    }
}

TEST_F(FwPackage, FolderListsVisiblePackagesByNameWithoutCase)
{
    const QDir dir(m_dir.path());
    // Only visible plain files ending in .fwz, in any case, are listed; the hidden one, the .bak,
    // the text file and the d.fwz folder are left out.
    for (const char* name : {"b.FWZ", "C.fwz", "A.fwz", "a.fwz", ".hidden.fwz", "c.fwz.bak", "readme.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(dir.mkdir(QStringLiteral("d.fwz")));
    QStringList expected;
    // Full paths, sorted by name without case, with A.fwz ahead of a.fwz.
    for (const char* name : {"A.fwz", "a.fwz", "b.FWZ", "C.fwz"})
        expected.append(dir.filePath(QString::fromLatin1(name)));
    EXPECT_EQ(ListFirmwarePackages(m_dir.path()), expected);
    // A missing folder and an empty path both give an empty list.
    EXPECT_TRUE(ListFirmwarePackages(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(ListFirmwarePackages(QString()).isEmpty());
}

// Info-ZIP's zip writes the encrypted entries, with data descriptors: an independent writer of the format.
TEST_F(FwPackage, PackageEncryptedByInfoZipReads)
{
    const QDir dir(m_dir.path());
    const QByteArray image = Bytes(70000, 'z');
    // Writes the files zip will pack; the description gives its ID in $ form and its firmware in
    // the child-element form.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("FWZ.XML", Description("$7000", "<FW ID=\"C3\"><FW_VER>020103</FW_VER><NAME>meter.hex</NAME></FW>"));
    write("meter.hex", image);
    // -6 deflates and -0 stores; -j drops folder names and -P encrypts every entry with the
    // password.
    for (const char* level : {"-6", "-0"}) {
        SCOPED_TRACE(level);
        const QString path = dir.filePath(QStringLiteral("zip.fwz"));
        // Removed first because zip adds to an archive that already exists instead of replacing
        // it.
        QFile::remove(path);
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("zip"),
                                          {QString::fromLatin1(level), QStringLiteral("-q"), QStringLiteral("-j"),
                                           QStringLiteral("-P"), QString::fromLatin1(kPassword), path,
                                           dir.filePath(QStringLiteral("FWZ.XML")),
                                           dir.filePath(QStringLiteral("meter.hex"))}),
                  0);
        const TFirmwarePackageContent content = Read(path);
        EXPECT_EQ(content.ObjectCode, 0x7000);
        ASSERT_EQ(content.Items.size(), 1u);
        EXPECT_EQ(content.Items[0].FirmwareId, 0xC3);
        EXPECT_EQ(content.Items[0].Version, 0x020103u);
        EXPECT_EQ(content.Items[0].EntrySize, uint32_t(image.size()));
        QByteArray bytes;
        EXPECT_EQ(ExtractFirmwarePackageEntry(path, QStringLiteral("meter.hex"), QString::fromLatin1(kPassword), bytes),
                  ferOk);
        EXPECT_EQ(bytes, image);
        // The same entry under another password is refused as a read error.
        EXPECT_EQ(ExtractFirmwarePackageEntry(path, QStringLiteral("meter.hex"), QStringLiteral("QWM4"), bytes),
                  ferReadEntry);
    }
}
