/*
 * Checks TDeviceDescription, which reads an XML list of Device elements, each keyed by its hex
 * object code and giving part id, block size, flash size and least boot loader version. The
 * shipped resource is read, one entry's values are checked, and every model in the two catalogue
 * resources must be found in it. Parse on broken bytes must throw DeviceDescriptionError whose
 * text names the bad attribute or line, or XmlFileError when the XML is not well formed or carries
 * a DOCTYPE.
 */
#include "shared/OstrelCore/DeviceDescription.h"
#include "shared/XmlFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

// The device description file: the shipped one against Dravik's catalogue, and broken documents.
using ostrel::TDeviceDescription;

namespace {

// Path of the description file in the source tree, the same file MeterUpgradeTest loads into the
// core.
QString Shipped() { return testsupport::sourcePath(QStringLiteral("resources/ostrel/DeviceDescription.xml")); }

// Wraps device elements in the DeviceDescription root that Parse requires.
QByteArray Document(const QByteArray& devices) { return "<DeviceDescription>" + devices + "</DeviceDescription>"; }

} // namespace

TEST(DeviceDescriptionTest, TheShippedFileDescribesEveryModelOfTheCatalogue)
{
    // Read takes a path; Parse, used below, takes the bytes and a name for its messages.
    const TDeviceDescription description = TDeviceDescription::Read(Shipped());
    const std::optional<ostrel::TDeviceEntry> iface = description.Find(0x1001);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->PartId, 0x5101);
    EXPECT_EQ(iface->BlockSize, 240);
    EXPECT_EQ(iface->FlashSize, 262144u);
    // The least boot loader version is packed one byte per part, so 1.0.0 reads as 0x010000; this
    // is why "1.256.0" is refused below.
    EXPECT_EQ(iface->LeastBootLoader, 0x010000u);

    // The catalogues (resource 302, UTF-16LE lines of fields split by ';') name the object codes: Dravik's modules
    // in the fourth field, Pelorn's meters in the first.
    const struct {
        const char* catalogue;
        int field;
        int least;
    } programs[] = {{"resources/dravik/data/302", 3, 40}, {"resources/pelorn/data/302", 0, 31}};
    for (const auto& program : programs) {
        QFile catalogue(testsupport::sourcePath(QString::fromLatin1(program.catalogue)));
        ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly)) << program.catalogue;
        const QByteArray bytes = catalogue.readAll();
        // Half the byte count is the number of UTF-16 units, and an odd final byte is dropped.
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        int models = 0;
        // Runs of CR and LF split the lines, so blank lines between them are skipped.
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u';');
            // Lines with fewer than three fields, or without the object code field, are not model
            // lines and are not counted.
            if (fields.size() < 3 || fields.size() <= program.field)
                continue;
            ++models;
            // The code field is read as hex after trimming; text that is not hex yields 0, which
            // would then have to be found as object code 0.
            EXPECT_TRUE(description.Find(uint16_t(fields[program.field].trimmed().toUInt(nullptr, 16))))
                << line.toStdString();
        }
        // A floor on the count catches a catalogue that decoded into no model lines, which would
        // otherwise pass with nothing checked.
        EXPECT_GE(models, program.least) << program.catalogue;
    }
}

TEST(DeviceDescriptionTest, BrokenDocumentsAreRefused)
{
    const QByteArray good = R"(<Device ObjectCode="2201" PartId="6101" BlockSize="128" FlashSize="1024" LeastBootLoader="1.0.0"/>)";
    // Replaces one substring in a copy of good and wraps the result, so good itself stays
    // unchanged for the next case.
    auto with = [&](const char* from, const char* to) { return Document(QByteArray(good).replace(from, to)); };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"root", "<Devices>" + good + "</Devices>", "the root element is not DeviceDescription"},
        {"object code", with("2201", "22G1"), "ObjectCode \"22G1\" is not valid"},
        {"prefix", with("2201", "0x2201"), "ObjectCode \"0x2201\" is not valid"},
        {"part id", with("PartId=\"6101\"", "PartId=\"\""), "PartId \"\" is not valid"},
        {"block 0", with("\"128\"", "\"0\""), "BlockSize \"0\" is not valid"},
        {"block too big", with("\"128\"", "\"241\""), "BlockSize \"241\" is not valid"},
        {"flash", with("\"1024\"", "\"-1\""), "FlashSize \"-1\" is not valid"},
        {"least", with("1.0.0", "1.0"), "LeastBootLoader \"1.0\" is not valid"},
        {"least 256", with("1.0.0", "1.256.0"), "LeastBootLoader \"1.256.0\" is not valid"},
        {"twice", Document(good + "\n" + good), "line 2: object code 2201 is listed twice"},
    };
    // Each case must throw DeviceDescriptionError containing the expected text, and any return
    // from Parse counts as a failure.
    for (const auto& c : cases) {
        try {
            TDeviceDescription::Parse(c.bytes, QStringLiteral("d.xml"));
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const ostrel::DeviceDescriptionError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.message))) << c.name << ": " << e.what();
        }
    }
    // An unclosed root and a DOCTYPE declaring an entity are refused by the XML layer before any
    // device is read.
    EXPECT_THROW(TDeviceDescription::Parse("<DeviceDescription>", QStringLiteral("d.xml")), XmlFileError);
    EXPECT_THROW(TDeviceDescription::Parse("<!DOCTYPE x [<!ENTITY a \"b\">]>" + Document(good), QStringLiteral("d.xml")),
                 XmlFileError);
    // Elements other than Device are skipped: Count stays 1, and a code that is not listed gives
    // an empty optional.
    const TDeviceDescription one = TDeviceDescription::Parse(Document(good + "<Other/>"), QStringLiteral("d.xml"));
    EXPECT_EQ(one.Count(), 1);
    EXPECT_FALSE(one.Find(0x2202));
}
