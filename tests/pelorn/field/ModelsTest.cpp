/*
 * Tests of TModels: building the model catalogue from text lines of object code, name and
 * description, the firmware record each TModel keeps, reading firmware packages from a folder,
 * opening encrypted packages with the machine's password, and checking the shipped model list
 * against the spec table. The catalogue tests construct TModels directly. The ModelPackages
 * fixture writes zip packages into a temporary "firmware" folder, points system-scope INI settings
 * at that temporary directory, and resets global::Secrets after each test, so a password loaded by
 * one test is gone in the next.
 */
#include "pelorn/field/ModelSpecs.h"
#include "pelorn/field/Models.h"
#include "pelorn/field/Secrets.h"

#include "platform/Settings.h"
#include "tests/support/PackageWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <map>

using namespace pelorn;
using testsupport::writeZip;
using testsupport::ZipEntry;

namespace {

// Object code -> name of every model in the catalogue, by probing each code.
std::map<uint16_t, QString> Contents(const TModels& models)
{
    // Probes every 16-bit code with Find and keeps the name of each model found, so two catalogues
    // compare as plain maps.
    std::map<uint16_t, QString> out;
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF back to 0, and the
    // loop would never end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (const TModel* m = models.Find(uint16_t(code)))
            out[uint16_t(code)] = m->Name;
    }
    return out;
}

} // namespace

TEST(ModelList, LinesGiveModelsByObjectCode)
{
    struct Case {
        const char* what;
        const char* text;
        std::map<uint16_t, QString> models;
    };
    const auto s = [](const char* t) { return QString::fromLatin1(t); };
    // The code field is read as hexadecimal, with or without a 0x/0X prefix and after leading
    // spaces, up to the first non-hex character. For example "12345" reads as 0x12345 and keeps
    // only its low 16 bits, 0x2345, while "zz" has no digit and gives 0. Fields after the third
    // are ignored. A line ending that closes the text adds no empty line.
    const Case cases[] = {
        {"CR LF", "7000;A;a\r\n7001;B;b\r\n", {{0x7000, s("A")}, {0x7001, s("B")}}},
        {"LF", "7000;A;a\n7001;B;b", {{0x7000, s("A")}, {0x7001, s("B")}}},
        {"CR", "7000;A;a\r7001;B;b\r", {{0x7000, s("A")}, {0x7001, s("B")}}},
        {"later line wins", "0x7000;A;a\n7000;B;b\n", {{0x7000, s("B")}}},
        {"low 16 bits", "12345;A;a", {{0x2345, s("A")}}},
        {"digits up to the first other character", "  0X7114 rev2;A;a;extra;fields", {{0x7114, s("A")}}},
        {"no hexadecimal digit", "zz;A;a", {{0, s("A")}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TModels models;
        models.LoadFromText(QString::fromLatin1(c.text));
        EXPECT_EQ(Contents(models), c.models);
        // Count equals the number of distinct codes, so a second line for the same code replaces
        // the earlier model instead of adding one.
        EXPECT_EQ(models.Count(), int(c.models.size()));
    }
}

TEST(ModelList, ModelTakesNameDescriptionAndSpecRow)
{
    TModels models;
    models.LoadFromText(QStringLiteral("7114;X;Y\nzz;N;D\n12345;P;Q"));
    const TModel* m = models.Find(0x7114);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name, QStringLiteral("X"));
    EXPECT_EQ(m->Description, QStringLiteral("Y"));
    EXPECT_EQ(m->ObjectCode, 0x7114);
    // The model for 0x7114 points into the ModelSpecs table itself, not at a copy, so pointer
    // equality identifies the entry.
    ASSERT_EQ(m->Spec, &ModelSpecs[19]);
    EXPECT_EQ(m->Spec->Family, mfLumaroStandard);
    EXPECT_TRUE(m->Spec->IsTwoPart());
    EXPECT_EQ(m->Spec->CurrentInputKind(), ciMaximumCurrent);
    EXPECT_EQ(m->Spec->FamilyName, u"Lumaro");
    // A model loaded from text has no firmware until a package or UpdateFirmware registers one.
    EXPECT_EQ(m->GetFirmware(), nullptr);
    // Codes the model-spec table lacks give models without a TModelSpec.
    EXPECT_EQ(models.Find(0)->Spec, nullptr);
    // The line "12345;P;Q" became code 0x2345, which the spec table lacks.
    EXPECT_EQ(models.Find(0x2345)->Spec, nullptr);
}

TEST(ModelList, ShortLineThrowsNamingItAndKeepsTheEarlierModels)
{
    const char* texts[] = {"7000;A;a\r\n7001;B\r\n7002;C;c\r\n", "7000;A;a\r\n\r\n7002;C;c\r\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TModels models;
        try {
            models.LoadFromText(QString::fromLatin1(text));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
        EXPECT_NE(models.Find(0x7000), nullptr);
        EXPECT_EQ(models.Find(0x7002), nullptr);
    }
}

TEST(ModelFirmware, UpdateKeepsTheHighestAndTheFirstOfEqualVersions)
{
    TModel m;
    // The low 16 bits of the version stand in for the entry size, so the size shows which offer
    // was kept, e.g. 0x010300 gives 0x0300.
    const auto offer = [&](uint8_t id, uint32_t version, const char* path) {
        m.UpdateFirmware(id, version, QString::fromLatin1(path), QStringLiteral("fw.hex"), version & 0xFFFF);
    };
    offer(1, 0x010203, "first.fwz");
    ASSERT_NE(m.GetFirmware(), nullptr);
    EXPECT_EQ(m.GetFirmware()->PackagePath, QStringLiteral("first.fwz"));
    offer(1, 0x010203, "equal.fwz");
    offer(1, 0x010202, "lower.fwz");
    // An equal version does not replace the record and a lower one does not either, so the first
    // package stays.
    EXPECT_EQ(m.Firmware.PackagePath, QStringLiteral("first.fwz"));
    // A higher version replaces all five fields, the firmware id too.
    offer(2, 0x010300, "higher.fwz");
    EXPECT_EQ(m.Firmware.FirmwareId, 2);
    EXPECT_EQ(m.Firmware.Version, 0x010300u);
    EXPECT_EQ(m.Firmware.PackagePath, QStringLiteral("higher.fwz"));
    EXPECT_EQ(m.Firmware.EntrySize, 0x0300u);
    // The version text is its three low bytes in decimal, major first: 0x010300 gives "1.3.0".
    EXPECT_EQ(m.Firmware.GetVersionText(), QStringLiteral("1.3.0"));
}

TEST(ModelFirmware, CheckComparesWithTheRegisteredVersion)
{
    TModel m;
    // With nothing registered, the result is -1 for any id and version.
    EXPECT_EQ(m.CheckFirmware(1, 0x010203), -1);  // nothing registered
    m.UpdateFirmware(1, 0x010203, QStringLiteral("p.fwz"), QStringLiteral("fw.hex"), 10);
    struct Case {
        uint8_t id;
        uint32_t version;
        int result;
    };
    // Against the registered id 1 at 0x010203, an equal or higher version gives 1, a lower one
    // gives 0, and another firmware id gives -1, as if nothing were registered.
    const Case cases[] = {{1, 0x010203, 1}, {1, 0x010300, 1}, {1, 0x010202, 0}, {1, 0, 0}, {2, 0x010203, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(m.CheckFirmware(c.id, c.version), c.result) << int(c.id) << " " << c.version;
    // Each byte is printed in decimal, so 0x0A shows as 10. The top byte of 0xFFFFFFFF does not
    // appear in the text.
    EXPECT_EQ(FormatFirmwareVersion(0x010A03), QStringLiteral("1.10.3"));
    EXPECT_EQ(FormatFirmwareVersion(0xFFFFFFFF), QStringLiteral("255.255.255"));
}

namespace {

class ModelPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // Redirects system-scope INI settings into the temporary directory, so the machine values
        // that WriteMachineValue writes there are the ones Secrets.Load later reads.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.filePath(QStringLiteral("machine")));
        m_models.LoadFromText(QStringLiteral("7000;A;a\r\n7001;B;b\r\n7114;C;c\r\n"));
    }
    // global::Secrets is process-wide, so it is reset here; otherwise a machine password from one
    // test would decide which packages open in the next.
    void TearDown() override { global::Secrets = global::TSecrets(); }

    QString Folder() const { return m_dir.filePath(QStringLiteral("firmware")); }

    // Builds the fwz.xml description with one HW element, whose ID attribute is hw and whose
    // content is the given FW markup.
    static QByteArray Description(const char* hw, const QByteArray& fw)
    {
        return QByteArray("<?xml version=\"1.0\"?>\n<FWZ><HW ID=\"") + hw + "\">" + fw + "</HW></FWZ>\n";
    }
    // A package of one firmware entry "fw.hex" of size bytes.
    QString PackageOf(const char* name, const QByteArray& description, const QByteArray& password = {},
                      int size = 1000)
    {
        const QString path = QDir(Folder()).filePath(QString::fromLatin1(name));
        // Both entries are written with the same password, so an encrypted package hides its
        // description as well as the firmware.
        EXPECT_TRUE(writeZip(path, {{QStringLiteral("fwz.xml"), description, password},
                                    {QStringLiteral("fw.hex"), QByteArray(size, 'h'), password}}));
        return path;
    }
    QString Package(const char* name, const char* hw, const char* version, int size = 1000)
    {
        // FW_VER is written as six hex digits, so "010300" is version 0x010300, shown as "1.3.0".
        return PackageOf(name, Description(hw, QByteArray("<FW ID=\"1\" FW_VER=\"") + version + "\" NAME=\"fw.hex\"/>"),
                       {}, size);
    }
    // Writes a one-line [General] section. An empty line leaves the section without any key, so no
    // machine password is named.
    void WriteMachineValue(const QByteArray& line)
    {
        const QString folder = m_dir.filePath(QStringLiteral("machine/Software/Tevra"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/Pelorn.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n" + line + "\n");
    }

    QTemporaryDir m_dir;
    TModels m_models;
};

} // namespace

TEST_F(ModelPackages, HigherVersionWinsInEitherOrder)
{
    struct Case {
        const char* older;
        const char* newer;
    };
    // Each order starts from an empty folder and a fresh catalogue, so the higher version "010300"
    // must win whether its file name sorts before or after the older one.
    for (const Case& c : {Case{"a.fwz", "b.fwz"}, Case{"b.fwz", "a.fwz"}}) {
        SCOPED_TRACE(c.older);
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        TModels models;
        models.LoadFromText(QStringLiteral("7000;A;a\n"));
        Package(c.older, "0x7000", "010203", 1111);
        const QString newer = Package(c.newer, "0x7000", "010300", 2222);
        models.LoadFirmwarePackages(Folder());
        const TModel::TFirmware* fw = models.Find(0x7000)->GetFirmware();
        ASSERT_NE(fw, nullptr);
        EXPECT_EQ(fw->GetVersionText(), QStringLiteral("1.3.0"));
        EXPECT_EQ(fw->PackagePath, newer);
        EXPECT_EQ(fw->EntryName, QStringLiteral("fw.hex"));
        // EntrySize comes from the size of the fw.hex entry in the archive, here 2222 bytes from
        // the newer package.
        EXPECT_EQ(fw->EntrySize, 2222u);
    }
}

TEST_F(ModelPackages, EqualVersionsKeepThePackageReadFirst)
{
    // Read in the order of the names without regard to case: "a" before "B".
    const QString first = Package("a.fwz", "0x7000", "010203");
    Package("B.FWZ", "0x7000", "010203");
    m_models.LoadFirmwarePackages(Folder());
    ASSERT_NE(m_models.Find(0x7000)->GetFirmware(), nullptr);
    EXPECT_EQ(m_models.Find(0x7000)->Firmware.PackagePath, first);
}

TEST_F(ModelPackages, IncompleteFirmwareElementsAreSkippedAlone)
{
    // Each skipped element would win if it were read.
    PackageOf("a.fwz", Description("28672", "<FW ID=\"1\" FW_VER=\"0102\" NAME=\"fw.hex\"/>"
                                          "<FW FW_VER=\"990000\" NAME=\"fw.hex\"/>"
                                          "<FW ID=\"1\" FW_VER=\"990000\" NAME=\"other.hex\"/>"
                                          "<FW ID=\"1\"><FW_VER>010203</FW_VER><NAME>FW.HEX</NAME></FW>"));
    // The HW ID "28672" is 0x7000 written in decimal, and the package is registered for that
    // model.
    m_models.LoadFirmwarePackages(Folder());
    const TModel::TFirmware* fw = m_models.Find(0x7000)->GetFirmware();
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->Version, 0x010203u);
    // The element that wins gives its version and name as child elements instead of attributes.
    // Its name "FW.HEX" still matches the archive entry "fw.hex" and is kept as written, while the
    // element naming "other.hex" and the element without an ID are not taken despite version
    // 99.0.0.
    EXPECT_EQ(fw->EntryName, QStringLiteral("FW.HEX"));
}

TEST_F(ModelPackages, BrokenPackagesRegisterNothingAndTheOthersAreRead)
{
    const QByteArray fw = "<FW ID=\"1\" FW_VER=\"020000\" NAME=\"fw.hex\"/>";
    // Sorted between the good packages, each for 0x7001.
    Package("a-good.fwz", "0x7000", "010000");
    {
        const QString path = QDir(Folder()).filePath(QStringLiteral("b-no-description.fwz"));
        ASSERT_TRUE(writeZip(path, {{QStringLiteral("fw.hex"), QByteArray(10, 'h')}}));
        QFile broken(QDir(Folder()).filePath(QStringLiteral("c-broken.fwz")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 not an archive");
    }
    // Dropping the last four characters removes "WZ>\n", leaving the closing FWZ tag unfinished,
    // so the XML is malformed.
    PackageOf("d-bad-xml.fwz", Description("0x7001", fw).chopped(4));
    // Names the hardware through an entity declared in a DTD. The test expects this package to
    // register nothing for 0x7001.
    PackageOf("e-dtd.fwz", "<!DOCTYPE FWZ [<!ENTITY e \"0x7001\">]><FWZ><HW ID=\"&e;\">" + fw + "</HW></FWZ>");
    // A comment of one mebibyte makes the description oversize; its version 2.0.0 would otherwise
    // register for 0x7001.
    PackageOf("f-oversize.fwz", Description("0x7001", fw) + "<!--" + QByteArray(1024 * 1024, 'x') + "-->");
    // 0x7002 is not in the fixture's catalogue.
    Package("g-unknown.fwz", "0x7002", "020000");
    PackageOf("h-no-hw.fwz", "<FWZ>" + fw + "</FWZ>");
    Package("z-good.fwz", "0x7114", "010000");
    m_models.LoadFirmwarePackages(Folder());
    EXPECT_NE(m_models.Find(0x7000)->GetFirmware(), nullptr);
    // The packages from b to h all fail, so 0x7001 gets no firmware even though three of them name
    // it with a valid-looking FW element.
    EXPECT_EQ(m_models.Find(0x7001)->GetFirmware(), nullptr);
    EXPECT_EQ(m_models.Find(0x7002), nullptr);
    EXPECT_NE(m_models.Find(0x7114)->GetFirmware(), nullptr);
    // One package read alone reports why.
    try {
        m_models.ReadFirmwarePackage(QDir(Folder()).filePath(QStringLiteral("g-unknown.fwz")));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        // The message gives the code in hexadecimal without a prefix.
        EXPECT_STREQ(e.what(), "Object code 7002 is unsupported");
    }
}

TEST_F(ModelPackages, EncryptedPackagesOpenWithThePasswordOfTheMachine)
{
    const QByteArray fw = "<FW ID=\"1\" FW_VER=\"010000\" NAME=\"fw.hex\"/>";
    // Each package is encrypted with a different password.
    PackageOf("a.fwz", Description("0x7000", fw), "QWM4");
    PackageOf("b.fwz", Description("0x7001", fw), "Rk-51");
    struct Case {
        const char* what;
        QByteArray machineLine;  // empty: the machine names no password
        bool defaultRead;
        bool ownRead;
    };
    // With no machine value, only a.fwz opens, so its password is the default. With
    // PackagePassword set to b's password, only b.fwz opens, so the machine value replaces the
    // default instead of adding to it.
    const Case cases[] = {{"default", "", true, false}, {"machine value", "PackagePassword=Rk-51", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteMachineValue(c.machineLine);
        // Reloads the secrets from the settings file written just above, so each case sees only
        // its own machine line.
        global::Secrets.Load(platform::MachineSettings(QStringLiteral("Tevra"), QStringLiteral("Pelorn")));
        TModels models;
        models.LoadFromText(QStringLiteral("7000;A;a\r\n7001;B;b\r\n"));
        models.LoadFirmwarePackages(Folder());
        EXPECT_EQ(models.Find(0x7000)->GetFirmware() != nullptr, c.defaultRead);
        EXPECT_EQ(models.Find(0x7001)->GetFirmware() != nullptr, c.ownRead);
    }
}

TEST(ShippedModelList, CoversTheSpecTableBothWays)
{
    // The shipped list is read from the source tree named by SUITE_SOURCE_DIR, not from a copy
    // built into the test.
    QFile f(qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/pelorn/data/302"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size() % 2, 0);
    // Even size and a trailing zero code unit mean the file is whole UTF-16 code units ending in a
    // zero character.
    ASSERT_TRUE(bytes.endsWith(QByteArray(2, '\0')));  // UTF-16 ending with a zero character
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // Text stops at the first zero character, so nothing after it reaches LoadFromText.
    text.truncate(text.indexOf(QChar(0)));
    for (const QChar c : text)
        ASSERT_TRUE(c.unicode() < 128 && (c.isPrint() || c == u'\r' || c == u'\n')) << int(c.unicode());

    TModels models;
    models.LoadFromText(text);
    // Equal counts, together with each spec finding a model that points at that very spec, mean
    // the list holds exactly the table's codes: none missing and none extra.
    EXPECT_EQ(models.Count(), int(ModelSpecCount));
    for (const TModelSpec& spec : ModelSpecs) {
        const TModel* m = models.Find(spec.ObjectCode);
        ASSERT_NE(m, nullptr) << spec.ObjectCode;
        EXPECT_EQ(m->Spec, &spec);
        EXPECT_FALSE(m->Name.isEmpty());
        EXPECT_FALSE(m->Description.isEmpty());
    }
}
