/*
 * Tests turning catalogue text into module models, looking them up, naming them and attaching
 * firmware read from package files. A TModuleModel is built from one semicolon-separated line, and
 * TModuleModels::LoadCatalogue builds one model per line in order. LoadFirmwarePackages then reads
 * a folder of packages and adds package items to the matching models, so a catalogue must be
 * loaded first, as the package fixture's SetUp does. Some tests change global state: the UI text
 * source, the configuration and the secrets. Their fixtures reset that state in TearDown. The
 * process-wide ModuleModels is filled once, the first time a shipped-catalogue test asks for it.
 */
#include "dravik/field/Globals.h"
#include "dravik/field/ModModels.h"

#include "shared/FwPackage.h"
#include "shared/UiText.h"
#include "tests/support/PackageWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <vector>

using namespace dravik;
using testsupport::writeZip;

namespace {

// One firmware item reduced to id and version; the defaulted equality lets whole vectors be
// compared with EXPECT_EQ.
struct FirmwareItem {
    int id;
    uint32_t version;
    bool operator==(const FirmwareItem&) const = default;
};

// Catalogue items carry only an id and a minimum version, so every one must have an empty path, an
// empty entry name and size 0; package items are the ones with those filled.
std::vector<FirmwareItem> CatalogueItems(const TModuleModel& m)
{
    std::vector<FirmwareItem> out;
    for (const auto& fw : m.CatalogueFirmware) {
        EXPECT_TRUE(fw->PackagePath.isEmpty() && fw->EntryName.isEmpty() && fw->Size == 0);
        out.push_back({fw->FirmwareId, fw->Version});
    }
    return out;
}

// Copies what() into a std::string so the message can be searched with find.
std::string What(const std::exception& e) { return e.what(); }

QString ShippedCatalogue()
{
    // The file is located through the SUITE_SOURCE_DIR environment variable, so the suite must be
    // run with it set.
    QFile f(qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/dravik/data/302"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file is UTF-16, two bytes per unit; an odd size would leave half a unit.
    EXPECT_EQ(bytes.size() % 2, 0);
    // The byte count is halved to get the number of UTF-16 units.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // Everything from the first NUL character on is dropped, so zero padding at the end of the
    // file never reaches the parser.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    return text;
}

// The global catalogue, filled once per process with the shipped one.
const TModuleModels& GlobalCatalogue()
{
    // Loading only while the global is empty lets every shipped-catalogue test call this without
    // appending the catalogue a second time.
    if (ModuleModels.Count() == 0)
        ModuleModels.LoadCatalogue(ShippedCatalogue());
    return ModuleModels;
}

} // namespace

TEST(ModuleCatalogue, LinesGiveModels)
{
    struct Case {
        const char* line;
        int32_t type, code;
        const char* name;
        int32_t objectCode, fifth;
        std::vector<FirmwareItem> firmware;
    };
    // Traced examples: object codes are read as hex, so "1302" gives 0x1302. A version packs one
    // byte per part, so 1.2.3 gives 0x010203. In "3:1.2" the version has only two parts and the
    // item is dropped. "1FF" is kept to 8 bits, giving id 0xFF. In 300.2.260, 300 & 0xFF is 0x2C
    // and 260 & 0xFF is 0x04, giving 0x2C0204. "x:1.1.1" has no numeric id and is dropped.
    const Case cases[] = {
        {"22;22;Model A;1302;0;3:1.2.3,4:0.9.1", 22, 22, "Model A", 0x1302, 0, {{3, 0x010203}, {4, 0x000901}}},
        {"23;7;No firmware;4201;-1", 23, 7, "No firmware", 0x4201, -1, {}},
        {"21;1;I;1001;5;3:1.2,1FF:1.2.3", 21, 1, "I", 0x1001, 5, {{0xFF, 0x010203}}},
        // A ";" between items reads as ","; several separators in a row count as one.
        {"30;;31;;Out put;;0x3001;0;;1:1.0.0;2:2.0.0,,3:3.0.0;", 30, 31, "Out put", 0x3001, 0,
         {{1, 0x010000}, {2, 0x020000}, {3, 0x030000}}},
        // C conversions: blanks before a number, reading up to the first other character; each number kept to
        // 8 bits.
        {" 35x; 12 ;Meter;  5a01zz; -3abc; 1:300.2.260 , x:1.1.1, 2:1.1.1junk", 35, 12, "Meter", 0x5A01, -3,
         {{1, 0x2C0204}, {2, 0x010101}}},
        {"1011;9;Name with é;1402;0", 1011, 9, "Name with \u00e9", 0x1402, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each model is built straight from its line, with no catalogue around it.
        const TModuleModel m(QString::fromUtf8(c.line));
        EXPECT_EQ(m.ModelType, c.type);
        EXPECT_EQ(m.ModelCode, c.code);
        EXPECT_EQ(m.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(m.ObjectCode, c.objectCode);
        EXPECT_EQ(m.FifthNumber, c.fifth);
        EXPECT_EQ(CatalogueItems(m), c.firmware);
        // A catalogue line fills only catalogue items; package items come from
        // LoadFirmwarePackages alone.
        EXPECT_TRUE(m.PackageFirmware.empty());
    }
}

TEST(ModuleCatalogue, LineLackingAFieldStopsTheLoadingThere)
{
    const char* texts[] = {
        "22;1;A;1302;0\r\n23;2;B;4201\r\n24;3;C;4202;0\r\n",
        "22;1;A;1302;0\n\n24;3;C;4202;0\n",  // an empty line in the middle lacks every field
        "22;1;A;1302;0\r;;;;\r24;3;C;4202;0",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TModuleModels models;
        try {
            models.LoadCatalogue(QString::fromLatin1(text));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The message names the failing line, counted from 1.
            EXPECT_NE(What(e).find("line 2"), std::string::npos) << e.what();
        }
        // The model read before the bad line stays loaded, and nothing after it is read. ASSERT
        // guards GetModel(0).
        ASSERT_EQ(models.Count(), 1);
        EXPECT_EQ(models.GetModel(0)->ModelCode, 1);
    }
}

TEST(ModuleCatalogue, LookupsTakeTheFirstMatchInLineOrder)
{
    struct Case {
        const char* text;
        int32_t count;
    };
    // CR LF, LF and CR all end lines; a final break opens no further line.
    for (const Case& c : {Case{"22;1;A;1302;0\r\n23;2;B;1302;0\r\n22;3;C;4201;0\r\n", 3},
                          Case{"22;1;A;1302;0\n23;2;B;1302;0\n22;3;C;4201;0", 3},
                          Case{"22;1;A;1302;0\r23;2;B;1302;0\r22;3;C;4201;0\r", 3}}) {
        SCOPED_TRACE(c.text);
        TModuleModels models;
        models.LoadCatalogue(QString::fromLatin1(c.text));
        ASSERT_EQ(models.Count(), c.count);
        // Object code 0x1302 is on the first two lines; the lookup returns the first, model code
        // 1.
        EXPECT_EQ(models.FindByObjectCode(0x1302)->ModelCode, 1);
        EXPECT_EQ(models.FindByType(22)->ModelCode, 1);
        EXPECT_EQ(models.FindByType(23)->ModelCode, 2);
        EXPECT_EQ(models.FindByModelCode(3), models.GetModel(2));
        EXPECT_EQ(models.FindByObjectCode(0x1303), nullptr);
        EXPECT_EQ(models.FindByType(21), nullptr);
        EXPECT_EQ(models.FindByModelCode(4), nullptr);
        // Capability entry and flag word were looked up with the line.
        EXPECT_EQ(models.GetModel(0)->GetCapabilities(0), 0x10u);
        EXPECT_EQ(models.GetModel(1)->GetFlags(), 0x156u);
    }
}

namespace {

class DisplayNames : public ::testing::Test {
protected:
    // Clears the text source and restores a default configuration, so later tests see no language
    // file and company 0.
    void TearDown() override
    {
        SetUiTextSource({});
        global::Config = global::TConfig();
    }
    // A language file whose "Model names" hold text under the key of object code 0x1302.
    void Names(const QString& text)
    {
        // Answers only the "Model names" section with key "0x1302"; any other lookup gets back the
        // default text the caller passed.
        SetUiTextSource([text](const QString& section, const QString& key, const QString& defaultText) {
            return section == QStringLiteral("Model names") && key == QStringLiteral("0x1302") ? text : defaultText;
        });
    }
};

} // namespace

TEST_F(DisplayNames, VariantOfTheCompanyOrTheFirstOrTheObjectCode)
{
    struct Case {
        const char* text;
        int32_t company;
        const char* name;
    };
    // companyNumber picks a '|'-separated variant. Per these cases, 1 and 2 pick the second and
    // third, while 0, -1, 5 and also 3 with four variants fall back to the first. An empty first
    // variant, or empty text, gives "Device 0x" with the object code. An empty chosen variant
    // ("First|" with company 1) falls back to the first.
    const Case cases[] = {
        {"First|Second", 1, "Second"}, {"First|Second", 5, "First"},  {"First|Second", 0, "First"},
        {"First|Second", -1, "First"}, {"A|B|C|D", 2, "C"},           {"A|B|C|D", 3, "A"},
        {"", 0, "Device 0x1302"},      {"|Second", 0, "Device 0x1302"}, {"First|", 1, "First"},
    };
    const TModuleModel m(QStringLiteral("22;22;Model A;1302;0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.company));
        Names(QString::fromLatin1(c.text));
        global::Config.companyNumber = c.company;
        EXPECT_EQ(m.GetDisplayName(), QString::fromLatin1(c.name));
    }
}

// A fresh install has no language file, and a file may lack a model: the catalogue's name is the English one.
TEST_F(DisplayNames, TheCatalogueNameWithoutALanguageFileOrItsKey)
{
    struct Case {
        const char* what;
        bool file;
        const char* line;
        int32_t company;
        const char* name;
    };
    const Case cases[] = {
        {"no file", false, "22;22;Input module 3DI;4b;0", 0, "Input module 3DI"},
        {"no file, another company", false, "22;22;Input module 3DI;4b;0", 1, "Input module 3DI"},
        {"a file without the key", true, "35;23;1-phase meter, 75 A;3501;0;2:2.0.0", 0, "1-phase meter, 75 A"},
        {"a file with the key", true, "22;22;Model A;1302;0", 0, "First"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no text source at all the catalogue's own name must be returned, as with a source
        // that lacks the key.
        if (c.file)
            Names(QStringLiteral("First|Second"));
        else
            SetUiTextSource({});
        global::Config.companyNumber = c.company;
        EXPECT_EQ(TModuleModel(QString::fromLatin1(c.line)).GetDisplayName(), QString::fromLatin1(c.name));
    }
}

TEST(ModuleModel, AdaptersUnitsAndUnitCounts)
{
    const TModuleModel adapter(QStringLiteral("55;1;Adapter;4109;0"));
    const TModuleModel breaker(QStringLiteral("1002;2;Breaker;1306;0"));
    const TModuleModel meter(QStringLiteral("49;3;Meter;4901;0"));
    const TModuleModel input(QStringLiteral("22;4;Input;2201;0"));
    struct Case {
        int32_t objectCode;
        bool accepted;
    };
    // The adapter, type 55, accepts object code 0 and the listed codes, but not 0x1108 and not its
    // own code 0x4109. Models of other types accept none of them.
    for (const Case& c : {Case{0, true}, Case{0x1109, true}, Case{0x1108, false}, Case{0x1035, true},
                          Case{0x120A, true}, Case{0x4109, false}}) {
        EXPECT_EQ(adapter.IsAdapterFor(c.objectCode), c.accepted) << c.objectCode;
        EXPECT_FALSE(breaker.IsAdapterFor(c.objectCode));
        EXPECT_FALSE(input.IsAdapterFor(c.objectCode));
    }
    // The breaker, type 1002, counts as an adapted unit for code 0 or the adapter's code 0x4109,
    // and for no other code; type 1010 does not count for 0.
    EXPECT_TRUE(breaker.IsAdaptedUnit(0));
    EXPECT_TRUE(breaker.IsAdaptedUnit(0x4109));
    EXPECT_FALSE(breaker.IsAdaptedUnit(0x4108));
    EXPECT_FALSE(adapter.IsAdaptedUnit(0));
    EXPECT_FALSE(TModuleModel(QStringLiteral("1010;5;B;1401;0")).IsAdaptedUnit(0));
    // Type 49 has three units; the other types here have one.
    EXPECT_EQ(meter.GetUnitCount(), 3u);
    for (const TModuleModel* m : {&adapter, &breaker, &input})
        EXPECT_EQ(m->GetUnitCount(), 1u);
    // A type the tables lack has no capabilities and no flags.
    const TModuleModel unknown(QStringLiteral("99;6;X;9901;0"));
    // A type missing from the tables leaves Capabilities null. GetCapabilities then gives 0 for
    // every index and GetFlags gives 0 rather than reading through the pointer.
    EXPECT_EQ(unknown.Capabilities, nullptr);
    EXPECT_EQ(unknown.GetFlags(), 0u);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(unknown.GetCapabilities(n), 0u);
    // Breaker entries 3 and 4 are set, and entry 5 reads as 0.
    EXPECT_EQ(breaker.GetCapabilities(3), 0x4u);
    EXPECT_EQ(breaker.GetCapabilities(4), 0x1u);
    EXPECT_EQ(breaker.GetCapabilities(5), 0u);
}

TEST(ModuleModel, FirmwareVersionTests)
{
    // Id 3 appears twice. Only its first item, 1.2.3, decides, so 9.9.9 raises nothing and 1.2.2
    // is unsupported.
    TModuleModel m(QStringLiteral("22;22;Model A;1302;0;3:1.2.3,4:0.9.1,3:9.9.9"));
    struct Case {
        uint8_t id;
        uint32_t version;
        bool supported;
    };
    // The first catalogue item of an id decides; an id the catalogue does not name is supported.
    for (const Case& c : {Case{3, 0x010203, true}, Case{3, 0x010202, false}, Case{3, 0x020000, true},
                          Case{4, 0x000900, false}, Case{5, 0, true}})
        EXPECT_EQ(m.IsFirmwareSupported(c.id, c.version), c.supported) << int(c.id) << " " << c.version;

    // -1 means no package item exists for the id.
    EXPECT_EQ(m.IsFirmwareUpToDate(3, 0x010203), -1);
    EXPECT_EQ(m.FindFirmwarePackage(3), nullptr);
    m.AddFirmwarePackage(3, 0x010300, QStringLiteral("/a.fwz"), QStringLiteral("a.hex"), 10);
    // A lower version than the one held for the id is ignored.
    m.AddFirmwarePackage(3, 0x010200, QStringLiteral("/b.fwz"), QStringLiteral("b.hex"), 20);  // lower: stays
    m.AddFirmwarePackage(4, 0x000100, QStringLiteral("/c.fwz"), QStringLiteral("c.hex"), 30);
    ASSERT_EQ(m.PackageFirmware.size(), 2u);
    EXPECT_EQ(m.FindFirmwarePackage(3)->PackagePath, QStringLiteral("/a.fwz"));
    // An equal version replaces the held item's path, entry and size, keeping one item per id.
    m.AddFirmwarePackage(3, 0x010300, QStringLiteral("/d.fwz"), QStringLiteral("d.hex"), 40);  // equal: replaces
    const TModuleModel::TFirmware* fw = m.FindFirmwarePackage(3);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->PackagePath, QStringLiteral("/d.fwz"));
    EXPECT_EQ(fw->EntryName, QStringLiteral("d.hex"));
    EXPECT_EQ(fw->Size, 40);
    EXPECT_EQ(m.PackageFirmware.size(), 2u);
    struct UpToDate {
        uint8_t id;
        uint32_t version;
        int result;
    };
    // Against the held 0x010300, a version at or above it gives 1 and 0x0102FF gives 0. Id 4 holds
    // 0x000100, so version 0 gives 0. Id 5 has no package and gives -1.
    for (const UpToDate& c : {UpToDate{3, 0x010300, 1}, UpToDate{3, 0x020000, 1}, UpToDate{3, 0x0102FF, 0},
                              UpToDate{4, 0, 0}, UpToDate{5, 0x010300, -1}})
        EXPECT_EQ(m.IsFirmwareUpToDate(c.id, c.version), c.result) << int(c.id) << " " << c.version;

    EXPECT_EQ(VersionToText(0x010203), QStringLiteral("1.2.3"));
    // Only the low three bytes are shown in decimal: 0xFFFF0A00 gives 255.10.0, and the top byte
    // 0xFF is dropped.
    EXPECT_EQ(VersionToText(0xFFFF0A00), QStringLiteral("255.10.0"));
}

TEST(ShippedCatalogue, ModelsShareCapability)
{
    // Called for its side effect: ModelsShareCapability reads the global catalogue, which must be
    // filled first.
    GlobalCatalogue();
    struct Case {
        int32_t a, b;
        bool shared;
    };
    // An unknown code gives false in either position, and a code with no capability shares none
    // even with itself.
    const Case cases[] = {
        {0x2301, 0x4201, true},   // two breaker-state modules
        {0x2301, 0x2401, false},  // breaker state and draw-out position
        {0x1302, 0x1401, true},   // both breakers: state, measure and adapted-unit words
        {0x3501, 0x1302, true},   // measures
        {0x3001, 0x3101, false},  // generic outputs and breaker command
        {0x3301, 0x3201, true},   // contactor command
        {0x2601, 0x2601, false},  // no capability at all
        {0x2301, 0x7777, false},  // a code the catalogue lacks
        {0x7777, 0x2301, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelsShareCapability(c.a, c.b), c.shared) << std::hex << c.a << " " << c.b;
}

TEST(ShippedCatalogue, CoversEveryModelTypeAndTheFieldsCodes)
{
    const TModuleModels& models = GlobalCatalogue();
    ASSERT_GT(models.Count(), 0);
    std::set<int32_t> types, objectCodes, modelCodes;
    bool display = false, minimumVersions = false;
    for (int32_t i = 0; i < models.Count(); ++i) {
        const TModuleModel* m = models.GetModel(i);
        types.insert(m->ModelType);
        // insert().second is false on a repeat, so each object code and each model code must be
        // unique across the catalogue.
        EXPECT_TRUE(objectCodes.insert(m->ObjectCode).second) << "object code twice: " << m->ObjectCode;
        EXPECT_TRUE(modelCodes.insert(m->ModelCode).second) << "model code twice: " << m->ModelCode;
        EXPECT_NE(m->Capabilities, nullptr) << m->ModelType;
        EXPECT_FALSE(m->Name.isEmpty());
        EXPECT_GT(m->ObjectCode, 0);
        EXPECT_LE(m->ObjectCode, 0xFFFF);
        // At least one model in the shipped catalogue must carry the mfDisplay flag.
        display = display || (m->GetFlags() & mfDisplay) != 0;
        // Type 21 is left out, so some other type must name a minimum firmware version.
        minimumVersions = minimumVersions || (m->ModelType != 21 && !m->CatalogueFirmware.empty());
    }
    const TModelTableIndexes& ix = ModelTableIndexes();
    // types is a set, so a count of 1 means every capability-table type occurs in the catalogue.
    for (uint32_t i = 0; i < ix.CapabilityCount; ++i)
        EXPECT_EQ(types.count(ix.Capabilities[i].ModelType), 1u) << ix.Capabilities[i].ModelType;
    EXPECT_EQ(types.size(), 35u);
    EXPECT_TRUE(display);
    EXPECT_TRUE(minimumVersions);

    // Type 21 has a negative fifth number and 0x11 as its first catalogue firmware id.
    const TModuleModel* interface = models.FindByType(21);
    ASSERT_NE(interface, nullptr);
    EXPECT_LT(interface->FifthNumber, 0);
    ASSERT_FALSE(interface->CatalogueFirmware.empty());
    EXPECT_EQ(interface->CatalogueFirmware[0]->FirmwareId, 0x11);

    const TModuleModel* adapter = models.FindByType(AdapterModelType);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->ObjectCode, 0x4109);
    // Types 1000 to 1003 and the adapter must accept each other in both directions.
    for (int32_t type : {1000, 1001, 1002, 1003}) {
        const TModuleModel* unit = models.FindByType(type);
        ASSERT_NE(unit, nullptr) << type;
        EXPECT_TRUE(unit->IsAdaptedUnit(uint32_t(adapter->ObjectCode))) << type;
        EXPECT_TRUE(adapter->IsAdapterFor(unit->ObjectCode)) << type;
    }

    // The object codes a universal module takes for each configuration: the state half on models without
    // command functions, the command half on models with them.
    const uint16_t universal[2][16] = {
        {0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C, 0, 0, 0, 0x4206, 0x4205, 0, 0x4209,
         0x420D},
        {0x420A, 0x420A, 0x420A, 0x420E, 0x420E, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420B,
         0x420B, 0x420B, 0x420B},
    };
    for (int command = 0; command < 2; ++command)
        for (uint16_t code : universal[command]) {
            // Zero marks a configuration with no object code in that half.
            if (code == 0)
                continue;
            const TModuleModel* m = models.FindByObjectCode(code);
            ASSERT_NE(m, nullptr) << std::hex << code;
            // Capability entry 1 is set exactly on the models of the command half.
            EXPECT_EQ(m->GetCapabilities(1) != 0, command == 1) << std::hex << code;
        }
}

TEST(ShippedCatalogue, IsUtf16TextOfCrLfLines)
{
    QFile f(qEnvironmentVariable("SUITE_SOURCE_DIR") + QStringLiteral("/resources/dravik/data/302"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 4);
    // The parser does not skip a byte-order mark, so the file must start directly with the first
    // type.
    EXPECT_NE(bytes.left(2), QByteArray("\xFF\xFE", 2)) << "a byte-order mark would become part of the first type";
    // A zero second byte means the low byte comes first.
    EXPECT_EQ(bytes[1], '\0');  // little-endian ASCII digits
    const QString text = ShippedCatalogue();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // Equal counts mean every LF is preceded by a CR.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), text.count(u'\n'));
}

namespace {

// Packages of Dravik's models, read through the catalogue. The reader's own cases are tested with it in shared/.
class DravikPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every package is written under the temporary directory's "firmware" folder, created
        // here.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // Three models with object codes 0x1302, 0x4201 and 0x1001; type 21 also names catalogue
        // firmware 0x11.
        m_models.LoadCatalogue(QStringLiteral("22;1;A;1302;0\r\n23;2;B;4201;0\r\n21;3;I;1001;-1;11:1.0.0\r\n"));
    }
    // Tests may set the package password, so the default secrets are restored after each one.
    void TearDown() override { global::Secrets = global::TSecrets(); }

    QString Folder() const { return m_dir.filePath(QStringLiteral("firmware")); }
    QString Path(const char* name) const { return QDir(Folder()).filePath(QString::fromLatin1(name)); }

    // Builds a package description: one HW element with the given ID holding the FW elements
    // passed in.
    static QByteArray Description(const char* hw, const QByteArray& fw)
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FWZ><HW ID=\"") + hw + "\">" + fw
               + "</HW></FWZ>\n";
    }
    static QByteArray Fw(const char* id, const char* version, const char* name)
    {
        return QByteArray("<FW ID=\"") + id + "\"><FW_VER>" + version + "</FW_VER><NAME>" + name + "</NAME></FW>";
    }
    // A package with its description and images "a.hex" (1000 bytes) and "b.hex" (2000 bytes), encrypted with
    // imagePassword when it is not empty.
    QString Package(const char* name, const QByteArray& description, const char* descriptionName = "fwz.xml",
                    const QByteArray& descriptionPassword = {}, const QByteArray& imagePassword = {})
    {
        const QString path = Path(name);
        EXPECT_TRUE(writeZip(path, {{QString::fromLatin1(descriptionName), description, descriptionPassword},
                                    {QStringLiteral("a.hex"), QByteArray(1000, 'a'), imagePassword},
                                    {QStringLiteral("b.hex"), QByteArray(2000, 'b'), imagePassword}}));
        return path;
    }
    // Only FirmwarePackageError is caught. Any other exception fails the test, and success returns
    // "no error".
    std::string ReadError(const QString& path)
    {
        try {
            m_models.ReadFirmwarePackage(path);
        } catch (const FirmwarePackageError& e) {
            return e.what();
        }
        return "no error";
    }

    QTemporaryDir m_dir;
    TModuleModels m_models;
};

} // namespace

TEST_F(DravikPackages, DescriptionsPlainOrEncryptedWithTheSecretsPassword)
{
    // The password must be set before LoadFirmwarePackages, which uses it for encrypted entries.
    global::Secrets.packagePassword = QStringLiteral("Zt-9");
    // The description entry is found whatever the case of its name: FWZ.XML, fwz.xml and Fwz.Xml
    // all resolve.
    const QString a = Package("a.fwz", Description("0x1302", Fw("3", "010203", "a.hex")), "FWZ.XML", "Zt-9", "Zt-9");
    // A plain description beside encrypted images.
    const QString b = Package("b.fwz", Description("$4201", Fw("1A", "10203", "B.HEX")), "fwz.xml", {}, "Zt-9");
    // Encrypted with another password: its check fails when the entry closes.
    Package("c.fwz", Description("4097", Fw("11", "020000", "a.hex")), "Fwz.Xml", "QWM4");
    m_models.LoadFirmwarePackages(Folder());

    const TModuleModel::TFirmware* fa = m_models.FindByObjectCode(0x1302)->FindFirmwarePackage(3);
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(fa->Version, 0x010203u);
    EXPECT_EQ(fa->PackagePath, a);
    EXPECT_EQ(fa->EntryName, QStringLiteral("a.hex"));
    EXPECT_EQ(fa->Size, 1000);
    const TModuleModel::TFirmware* fb = m_models.FindByObjectCode(0x4201)->FindFirmwarePackage(0x1A);
    ASSERT_NE(fb, nullptr);
    // "10203" gives 10.20.3, so version digits are taken two at a time from the left.
    EXPECT_EQ(VersionToText(fb->Version), QStringLiteral("10.20.3"));
    EXPECT_EQ(fb->PackagePath, b);
    EXPECT_EQ(fb->EntryName, QStringLiteral("B.HEX"));  // as the description names it
    EXPECT_EQ(fb->Size, 2000);
    // The wrongly encrypted package added nothing to 0x1001, so -1 stays.
    EXPECT_EQ(m_models.FindByObjectCode(0x1001)->IsFirmwareUpToDate(0x11, 0), -1);
    EXPECT_EQ(ReadError(Path("c.fwz")), "Error reading XML file");
}

TEST_F(DravikPackages, FirmwareElementsAreTakenOrSkippedAlone)
{
    // Only ids 1 and 5 survive. Id 2's dotted version, the non-hex id "GG", the entry missing from
    // the archive, the FW with no ID, id 6 with no version and the OTHER element are each skipped,
    // without dropping the rest.
    Package("a.fwz",
            Description("0x1302", Fw("1", "010203", "a.hex") + Fw("2", "1.2.3", "a.hex") + Fw("GG", "010000", "a.hex")
                                      + Fw("4", "010000", "missing.hex") + "<FW FW_VER=\"010000\" NAME=\"a.hex\"/>"
                                      + "<FW ID=\"5\" FW_VER=\"020304\" NAME=\"b.hex\"/>" + "<FW ID=\"6\"/>"
                                      + "<OTHER ID=\"7\" FW_VER=\"010000\" NAME=\"a.hex\"/>"));
    m_models.LoadFirmwarePackages(Folder());
    const TModuleModel* m = m_models.FindByObjectCode(0x1302);
    std::vector<FirmwareItem> items;
    for (const auto& fw : m->PackageFirmware)
        items.push_back({fw->FirmwareId, fw->Version});
    EXPECT_EQ(items, (std::vector<FirmwareItem>{{1, 0x010203}, {5, 0x020304}}));
}

TEST_F(DravikPackages, HighestVersionWinsAndOfEqualOnesTheLaterName)
{
    struct Case {
        const char* what;
        const char* first;   // name, version
        const char* firstVersion;
        const char* second;
        const char* secondVersion;
        const char* winner;
    };
    const Case cases[] = {
        {"newer read second", "a.fwz", "010200", "b.fwz", "010300", "b.fwz"},
        {"newer read first", "a.fwz", "010300", "b.fwz", "010200", "a.fwz"},
        {"equal versions", "a.fwz", "010300", "B.FWZ", "010300", "B.FWZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case so packages from the previous case do not compete.
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        TModuleModels models;
        models.LoadCatalogue(QStringLiteral("22;1;A;1302;0"));
        Package(c.first, Description("0x1302", Fw("3", c.firstVersion, "a.hex")));
        Package(c.second, Description("0x1302", Fw("3", c.secondVersion, "b.hex")));
        models.LoadFirmwarePackages(Folder());
        const TModuleModel* m = models.GetModel(0);
        ASSERT_EQ(m->PackageFirmware.size(), 1u);
        EXPECT_EQ(m->PackageFirmware[0]->PackagePath, Path(c.winner));
        // The winner holds 0x010300 in every case, so that version is up to date and 0x010200 is
        // not.
        EXPECT_EQ(m->IsFirmwareUpToDate(3, 0x010300), 1);
        EXPECT_EQ(m->IsFirmwareUpToDate(3, 0x010200), 0);
    }
}

TEST_F(DravikPackages, BrokenPackagesContributeNothingAndTheOthersAreRead)
{
    Package("a.fwz", Description("0x1302", Fw("1", "010000", "a.hex")));
    {
        const QString path = Path("b-no-description.fwz");
        ASSERT_TRUE(writeZip(path, {{QStringLiteral("a.hex"), QByteArray(10, 'a')}}));
        QFile broken(Path("c-broken.fwz"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 not an archive");
    }
    // Cutting the last five bytes leaves the closing tags unfinished.
    Package("d-bad-xml.fwz", Description("0x4201", Fw("1", "010000", "a.hex")).chopped(5));
    // A document type declaration with an entity is refused as an XML error rather than expanded.
    Package("e-dtd.fwz", "<!DOCTYPE FWZ [<!ENTITY e \"0x4201\">]><FWZ><HW ID=\"&e;\">"
                             + Fw("1", "010000", "a.hex") + "</HW></FWZ>");
    Package("f-unknown.fwz", Description("0x7F00", Fw("1", "010000", "a.hex")));
    Package("g-no-hw.fwz", "<FWZ>" + Fw("1", "010000", "a.hex") + "</FWZ>");
    Package("h-no-fwz.fwz", "<PKG><HW ID=\"0x4201\"/></PKG>");
    Package("i-hw-text.fwz", Description("x4201", Fw("1", "010000", "a.hex")));
    Package("z.fwz", Description("0x1001", Fw("11", "010500", "a.hex")));
    m_models.LoadFirmwarePackages(Folder());
    // The good packages are still read, whatever their place among the broken ones.
    EXPECT_NE(m_models.FindByObjectCode(0x1302)->FindFirmwarePackage(1), nullptr);
    EXPECT_TRUE(m_models.FindByObjectCode(0x4201)->PackageFirmware.empty());
    // z.fwz holds 0x010500 for id 0x11, so 0x010400 is not up to date.
    EXPECT_EQ(m_models.FindByObjectCode(0x1001)->IsFirmwareUpToDate(0x11, 0x010400), 0);

    // Read alone, each reports why, once per text.
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"c-broken.fwz", "Unable to open .FWZ file"},
        {"b-no-description.fwz", "Unable to locate file FWZ.XML"},
        {"d-bad-xml.fwz", "Error reading XML file"},
        {"e-dtd.fwz", "Error reading XML file"},
        {"h-no-fwz.fwz", "<fwz> node not found"},
        {"g-no-hw.fwz", "<hw> node not found"},
        {"f-unknown.fwz", "Object code 7F00 is unsupported"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(Path(c.name)), c.error) << c.name;
    // Only that some error is reported is checked here, not its text.
    EXPECT_NE(ReadError(Path("i-hw-text.fwz")), "no error");
}

TEST_F(DravikPackages, AttributesReadLikeChildElements)
{
    // HW ID "4866" is decimal for 0x1302.
    Package("a.fwz", Description("4866", "<FW ID=\"3\" FW_VER=\"010203\" NAME=\"a.hex\"/>"
                                         "<FW ID=\"4\" FW_VER=\"999999\"><FW_VER>020000</FW_VER><NAME>b.hex</NAME></FW>"));
    m_models.LoadFirmwarePackages(Folder());
    const TModuleModel* m = m_models.FindByObjectCode(0x1302);
    ASSERT_NE(m->FindFirmwarePackage(3), nullptr);
    EXPECT_EQ(m->FindFirmwarePackage(3)->EntryName, QStringLiteral("a.hex"));
    ASSERT_NE(m->FindFirmwarePackage(4), nullptr);
    EXPECT_EQ(m->FindFirmwarePackage(4)->Version, 0x020000u);  // the child element before the attribute
}

TEST_F(DravikPackages, MissingOrEmptyFolderLeavesModelsWithoutPackages)
{
    // A folder that does not exist is not an error; like the empty one, it adds no packages.
    m_models.LoadFirmwarePackages(m_dir.filePath(QStringLiteral("nowhere")));
    m_models.LoadFirmwarePackages(Folder());
    for (int32_t i = 0; i < m_models.Count(); ++i) {
        EXPECT_TRUE(m_models.GetModel(i)->PackageFirmware.empty());
        EXPECT_EQ(m_models.GetModel(i)->IsFirmwareUpToDate(1, 0), -1);
    }
}
