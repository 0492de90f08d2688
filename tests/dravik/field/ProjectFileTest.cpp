/*
 * Tests that the global ModuleSets project goes through XML files unchanged, writes an exact
 * document, rejects bad input with exact messages, and keeps its state when a load or a write
 * fails. The fixture helpers turn each operation into plain data. Saved serializes the project to
 * bytes, Load and LoadFile return the error text or an empty string, and Write puts bytes into the
 * temporary folder. All tests share ModuleSets and the ModuleModels catalogue. Tests with several
 * cases therefore call Reset and LoadCatalogue before each case, so no case sees another's sets,
 * addresses or flags.
 */
#include "tests/dravik/field/ModuleFixture.h"

#include "shared/MiscRout.h"
#include "shared/XmlFile.h"
#include "tests/support/TestSupport.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace dravik;

namespace {

// Fixture whose files all live in one temporary folder, so a test never touches a real project
// file.
class ProjectFileTest : public ModuleFixture {
protected:
    // Resolves a bare file name inside the temporary folder; the name may include a subfolder that
    // does not exist, as FailedWriteKeepsModified relies on.
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Serializes the whole project through SaveToXml with an indent of 2, the same layout
    // WrittenDocument compares byte for byte; WriterEdgeCases expects this to clear Modified too.
    static QByteArray Saved()
    {
        QDomDocument document;
        ModuleSets.SaveToXml(document);
        return document.toByteArray(2);
    }

    // Loads a document given as text; the exception's message, or the empty text when the load succeeded.
    static QString Load(const QByteArray& xml)
    {
        // Only FmtException is turned into text here; any other exception leaves the helper and
        // fails the test, so a case cannot pass by throwing the wrong kind.
        try {
            ModuleSets.LoadFromXml(ParseXmlDocument(xml, QStringLiteral("test.xml")));
        } catch (const FmtException& e) {
            return e.Message();
        }
        // The empty string stands for success, so callers compare the result with QString() rather
        // than testing a flag.
        return QString();
    }

    static QString LoadFile(const QString& path)
    {
        try {
            // Goes through the file path, so errors of reading the file (missing, too large, badly
            // formed) are caught along with load errors, as any std::runtime_error and its what()
            // text.
            ModuleSets.LoadFromFile(path);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on and
        // then fails on the load of a file that was not written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static TVariable* Var(const TModuleSet* set, const char* name)
    {
        // Yields whatever FindVariable returns; callers dereference it at once, so the name must
        // belong to a variable of the set.
        return set->FindVariable(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
};

// One set item around one module item with the given elements.
QByteArray OneModule(const char* moduleElements)
{
    // Wraps the given elements in a set of model 21 at address 11 with interface address 3, so the
    // loader cases can vary just one module item.
    return QByteArray("<devices><item><model>21</model><name>A</name><modbus_addr>11</modbus_addr>"
                      "<interface_addr>3</interface_addr><tevra_modules><item>")
           + moduleElements + "</item></tevra_modules></item></devices>";
}

} // namespace

// Every model type with its saved variables and settings set to values of their own goes through a file and comes
// back the same; the file it writes again is the same file.
TEST_F(ProjectFileTest, RoundTripOfEveryModelType)
{
    // Values other than the defaults, so the load must really read them back from the file rather
    // than keep what the fixture started with.
    ModuleSets.InterfaceAddress = 7;
    ModuleSets.AdvancedAddressing = true;
    // Leading and trailing spaces and the characters & < > test that names are escaped and never
    // trimmed; address 200 tests a high set address, and the empty set tests an empty module list.
    TModuleSet* first = AddSet(QStringLiteral(" Main board "), 12);
    TModuleSet* second = AddSet(QStringLiteral("Pumps & <valves>"), 200);
    AddSet(QStringLiteral("Empty"), 1);
    // Counts saved variables across all models; because of the short-circuit, n grows only for
    // saved ones, so the 5th, 10th, 15th saved variable and so on stays invalid.
    int n = 0;
    for (int32_t i = 0; i < ModuleModels.Count(); ++i) {
        auto* module = NewModule(ModuleModels.GetModel(i)->ModelType);
        for (const auto& v : module->Variables) {
            if (!(v->Spec->Flags & VariableSaved) || ++n % 5 == 0)  // some saved values stay unknown
                continue;
            switch (v->Kind()) {
            // Unsigned gets n*7 and signed gets -n, so each value differs from its neighbours; for
            // n = 3 that is 21 and -3.
            case vkUnsigned: v->Store(n * 7); break;
            case vkSigned: v->Store(-n); break;
            // A real with decimals gets a half, e.g. 3.5, so the fraction must survive the text
            // form; a real without decimals keeps a whole number.
            case vkReal: v->Store(v->Spec->Decimals > 0 ? n + 0.5 : n); break;
            default: v->Store(n % 2); break;
            }
        }
        // Each setting text joins its key and the model index, so a setting landing on the wrong
        // module or key would show up.
        for (auto& [key, text] : module->Settings)
            text = key + QStringLiteral(" of ") + QString::number(i);
        (i % 2 ? second : first)->AddModule(module);
    }

    const QString path = Path("project.xml");
    ModuleSets.SaveToFile(path);
    // A successful save leaves the project unmodified.
    EXPECT_FALSE(ModuleSets.Modified);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file starts with the UTF-8 declaration and two-space indentation, and d_id is the first
    // element of a set item even though it is empty.
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<devices>\n  <item>\n    <d_id/>"));

    // What the load must bring back, taken before the project goes.
    struct Module {
        int32_t modelCode;
        std::vector<std::pair<bool, double>> saved;
        std::map<QString, QString> settings;
    };
    struct Set {
        QString name;
        uint8_t address;
        std::vector<Module> modules;
    };
    // Copies names, addresses, model codes, saved values and settings by value, so the comparison
    // still works after the load replaces every set and module.
    const auto snapshot = [] {
        std::vector<Set> sets;
        for (const TModuleSet* set : ModuleSets.Sets) {
            Set s{set->Name, set->Address, {}};
            for (const TModule* module : set->Modules) {
                Module m{module->Model->ModelCode, {}, module->Settings};
                for (const auto& v : module->Variables)
                    if (v->Spec->Flags & VariableSaved)
                        m.saved.emplace_back(v->Valid.load(), v->GetFloat());
                s.modules.push_back(m);
            }
            sets.push_back(s);
        }
        return sets;
    };
    const std::vector<Set> before = snapshot();

    // Changed after the snapshot so the load has to restore them; Modified is set so the test can
    // see the load clear it.
    ModuleSets.InterfaceAddress = 0;
    ModuleSets.AdvancedAddressing = false;
    ModuleSets.Modified = true;
    ModuleSets.LoadFromFile(path);
    EXPECT_EQ(ModuleSets.InterfaceAddress, 7);
    EXPECT_TRUE(ModuleSets.AdvancedAddressing);
    EXPECT_FALSE(ModuleSets.Modified);
    EXPECT_TRUE(ModuleSets.ProjectLoaded);
    const std::vector<Set> after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < before.size(); ++s) {
        EXPECT_EQ(after[s].name, before[s].name);
        EXPECT_EQ(after[s].address, before[s].address);
        ASSERT_EQ(after[s].modules.size(), before[s].modules.size());
        for (size_t m = 0; m < before[s].modules.size(); ++m) {
            SCOPED_TRACE(before[s].modules[m].modelCode);
            EXPECT_EQ(after[s].modules[m].modelCode, before[s].modules[m].modelCode);
            // Each pair holds validity and value, compared exactly, so an unknown value must come
            // back unknown and a real must come back without rounding.
            EXPECT_EQ(after[s].modules[m].saved, before[s].modules[m].saved);
            EXPECT_EQ(after[s].modules[m].settings, before[s].modules[m].settings);
        }
    }
    // Loaded and saved again without an edit, the project keeps every value.
    ModuleSets.SaveToFile(path);
    // Reopened so the second read starts at the beginning of the rewritten file.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The second save must give the same bytes as the first, so nothing is lost or reformatted by
    // a load.
    EXPECT_EQ(file.readAll(), written);
}

TEST_F(ProjectFileTest, WrittenDocument)
{
    ModuleSets.InterfaceAddress = 5;
    // One set at 12 holding a model 34 module, plus a set with no modules, giving d_type 0 and -1
    // in the expected text.
    TModuleSet* set = AddSet(QStringLiteral("Counters"), 12, {34});
    Var(set, "Unit 1")->Store(3);
    Var(set, "Weight 1")->Store(1.5);
    Var(set, "Counter 1")->Store(99);  // not saved
    AddSet(QStringLiteral("Spare"), 13);
    // A field unit the catalogue lacks stays out of the file.
    set->AddModule(new TModule);

    // Variables without a value are written as empty elements, a real with decimals as "1.50", and
    // the unsaved counter not at all.
    EXPECT_EQ(Saved(), QByteArray(R"(<devices>
  <item>
    <d_id/>
    <model>21</model>
    <name>Counters</name>
    <advanced_addr>0</advanced_addr>
    <modbus_addr>12</modbus_addr>
    <modbus_pos/>
    <interface_addr>5</interface_addr>
    <tevra_modules>
      <item>
        <id/>
        <model>34</model>
        <unit_1>3</unit_1>
        <weight_1>1.50</weight_1>
        <unit_2/>
        <weight_2/>
        <unit_3/>
        <weight_3/>
      </item>
    </tevra_modules>
    <lnk_gtw/>
    <lnk_load/>
    <lnk_groups/>
    <state>1</state>
    <lnk_conc/>
    <d_type>0</d_type>
    <supply/>
  </item>
  <item>
    <d_id/>
    <model>21</model>
    <name>Spare</name>
    <advanced_addr>0</advanced_addr>
    <modbus_addr>13</modbus_addr>
    <modbus_pos/>
    <interface_addr>5</interface_addr>
    <tevra_modules/>
    <lnk_gtw/>
    <lnk_load/>
    <lnk_groups/>
    <state>1</state>
    <lnk_conc/>
    <d_type>-1</d_type>
    <supply/>
  </item>
</devices>
)"));
}

TEST_F(ProjectFileTest, WriterEdgeCases)
{
    // d_type by the functions of the set's modules: 23 breaker states, 31 breaker commands, 35 measures, 34 counters.
    struct Case {
        std::initializer_list<int32_t> types;
        const char* dType;
    };
    // Traced against the types above: measures or counters only give 0, breaker states or commands
    // only give 1, a mix of both kinds gives 2, and a set without modules gives -1.
    const Case cases[] = {
        {{}, "-1"}, {{23, 35}, "2"}, {{35}, "0"}, {{34}, "0"}, {{23}, "1"}, {{31}, "1"}, {{31, 34}, "2"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh project with the catalogue loaded, so only this case's set
        // is in the document.
        Reset();
        LoadCatalogue();
        AddSet(QStringLiteral("S"), 11, c.types);
        // Reads back the first set item of the saved text, which is the only one here.
        const QDomElement set = ParseXmlDocument(Saved(), QString()).documentElement().firstChildElement(QStringLiteral("item"));
        EXPECT_EQ(set.firstChildElement(QStringLiteral("d_type")).text(), QLatin1String(c.dType));
    }

    // The empty project is a devices element without children; the item names of settings come from their keys.
    Reset();
    LoadCatalogue();
    // Marked modified so the check below shows that saving even an empty project clears the flag.
    ModuleSets.Modified = true;
    EXPECT_EQ(Saved(), QByteArray("<devices/>\n"));
    EXPECT_FALSE(ModuleSets.Modified);
    // Per these three examples, keys are lowercased and their spaces become underscores.
    EXPECT_EQ(XmlKeyName(QStringLiteral("Map position 1")), QStringLiteral("map_position_1"));
    EXPECT_EQ(XmlKeyName(QStringLiteral("CT Ratio")), QStringLiteral("ct_ratio"));
    EXPECT_EQ(XmlKeyName(QStringLiteral("Input 1 Tag")), QStringLiteral("input_1_tag"));
}

// The loader's cases, each on a fresh project holding one set at address 99, interface 9, advanced addressing.
TEST_F(ProjectFileTest, LoaderCases)
{
    struct Case {
        const char* name;
        QByteArray xml;
        const char* error;  // null: the load succeeds
        std::function<void()> check;
    };
    // Looks in the first loaded set, so it may be used only by cases that load at least one set.
    const auto value = [](const char* name) {
        return ModuleSets.Sets.at(0)->FindVariable(QString::fromLatin1(name));
    };
    const Case cases[] = {
        {"empty project", "<devices/>", nullptr,
         [] {
             EXPECT_TRUE(ModuleSets.Sets.empty());
             EXPECT_EQ(ModuleSets.InterfaceAddress, 9);
             EXPECT_TRUE(ModuleSets.AdvancedAddressing);
         }},
        {"names in any case", R"(<DEVICES><Item><MODEL>21</MODEL><NAME> Group A </NAME><Advanced_Addr>0</Advanced_Addr>
             <MODBUS_ADDR>11</MODBUS_ADDR><Interface_Addr>4</Interface_Addr><Tevra_Modules><ITEM><Model>22</Model>
             <Map_Position_1>40960</Map_Position_1><INPUT_1_TAG>Door</INPUT_1_TAG></ITEM></Tevra_Modules></Item>
             </DEVICES>)",
         nullptr,
         [&] {
             // Element names match in any case, while the set name keeps its spaces; Advanced_Addr
             // 0 clears the flag that was true before the load.
             ASSERT_EQ(ModuleSets.Sets.size(), 1u);
             const TModuleSet* set = ModuleSets.Sets[0];
             EXPECT_EQ(set->Name, QStringLiteral(" Group A "));
             EXPECT_EQ(set->Address, 11);
             EXPECT_EQ(ModuleSets.InterfaceAddress, 4);
             EXPECT_FALSE(ModuleSets.AdvancedAddressing);
             ASSERT_EQ(set->Modules.size(), 1u);
             EXPECT_EQ(set->Modules[0]->Owner, set);
             EXPECT_EQ(value("Map position 1")->GetUInt(), 40960u);
             EXPECT_EQ(set->Modules[0]->GetSetting(QStringLiteral("Input 1 Tag")), QStringLiteral("Door"));
         }},
        {"reals, empty and bad values",
         OneModule("<model>34</model><weight_1>1.50</weight_1><weight_2>1.5</weight_2><weight_3/>"
                   "<unit_1>abc</unit_1><unit_2>12abc</unit_2><unit_3>-</unit_3>"),
         nullptr,
         [&] {
             // Both "1.50" and "1.5" are read as 1.5; an empty element leaves the variable
             // invalid.
             EXPECT_EQ(value("Weight 1")->GetFloat(), 1.5);
             EXPECT_EQ(value("Weight 2")->GetFloat(), 1.5);
             EXPECT_TRUE(value("Weight 2")->Valid);
             EXPECT_FALSE(value("Weight 3")->Valid);
             // "abc" and "-" leave the variable invalid, while "12abc" reads its leading digits as
             // 12 and counts as valid.
             EXPECT_FALSE(value("Unit 1")->Valid);
             EXPECT_EQ(value("Unit 2")->GetUInt(), 12u);
             EXPECT_TRUE(value("Unit 2")->Valid);
             EXPECT_FALSE(value("Unit 3")->Valid);
         }},
        {"elements before the model, unknown names, settings never created, a variable not saved",
         OneModule("<id>1</id><map_position_1>5</map_position_1><model>30</model><input_1_tag>x</input_1_tag>"
                   "<output_1_tag/><interlock_1>2</interlock_1><output_2_tag>Pump</output_2_tag>"),
         nullptr,
         [&] {
             // Elements before the model are skipped, a setting the model does not have is never
             // created, and an empty setting element gives an empty setting.
             const TModule* module = ModuleSets.Sets.at(0)->Modules.at(0);
             EXPECT_FALSE(value("Map position 1")->Valid);
             EXPECT_EQ(module->Settings.count(QStringLiteral("Input 1 Tag")), 0u);
             EXPECT_EQ(module->GetSetting(QStringLiteral("Output 1 Tag")), QString());
             EXPECT_EQ(module->GetSetting(QStringLiteral("Output 2 Tag")), QStringLiteral("Pump"));
             EXPECT_EQ(value("Interlock 1")->GetUInt(), 2u);
         }},
        {"a second model starts the module over",
         OneModule("<model>30</model><output_1_tag>x</output_1_tag><time_1>2</time_1><model>22</model>"
                   "<input_1_tag>Door</input_1_tag>"),
         nullptr,
         [&] {
             // The second model replaces the module: settings read under model 30 are gone, and
             // Time 1, a variable model 22 lacks, is absent.
             const TModule* module = ModuleSets.Sets.at(0)->Modules.at(0);
             EXPECT_EQ(module->ModelType(), 22);
             EXPECT_EQ(module->Settings.count(QStringLiteral("Output 1 Tag")), 0u);
             EXPECT_EQ(module->GetSetting(QStringLiteral("Input 1 Tag")), QStringLiteral("Door"));
             EXPECT_EQ(value("Time 1"), nullptr);
         }},
        {"interface address 0 of a project built offline",
         "<devices><item><model>21</model><name>A</name><modbus_addr>11</modbus_addr>"
         "<interface_addr>0</interface_addr></item></devices>",
         nullptr, [] { EXPECT_EQ(ModuleSets.InterfaceAddress, 0); }},
        {"interface address 248 of a field whose interface had no address of its own",
         "<devices><item><model>21</model><name>A</name><modbus_addr>11</modbus_addr>"
         "<interface_addr>248</interface_addr></item></devices>",
         nullptr, [] { EXPECT_EQ(ModuleSets.InterfaceAddress, 248); }},
        {"the last interface address wins; equal addresses and names are loaded as they are",
         "<devices><item><model>21</model><name>Pumps</name><modbus_addr>11</modbus_addr>"
         "<interface_addr>3</interface_addr></item><item><model>21</model><name>PUMPS</name>"
         "<modbus_addr>11</modbus_addr><interface_addr>5</interface_addr></item>"
         "<item><model>21</model><name>x</name><modbus_addr>12</modbus_addr></item></devices>",
         nullptr,
         [] {
             // Duplicate names and addresses are loaded as written, and the last interface address
             // wins; AdvancedAddressing keeps its earlier true because no item had advanced_addr.
             ASSERT_EQ(ModuleSets.Sets.size(), 3u);
             EXPECT_EQ(ModuleSets.Sets[0]->Name, QStringLiteral("Pumps"));
             EXPECT_EQ(ModuleSets.Sets[1]->Name, QStringLiteral("PUMPS"));
             EXPECT_EQ(ModuleSets.Sets[1]->Address, 11);
             EXPECT_EQ(ModuleSets.InterfaceAddress, 5);
             EXPECT_TRUE(ModuleSets.AdvancedAddressing);  // no item said otherwise
         }},
        {"an item of another model is dropped whole",
         "<devices><item><name>Other</name><interface_addr>6</interface_addr><model>22</model>"
         "<modbus_addr>abc</modbus_addr></item><item><model>21</model><name>A</name><modbus_addr>11</modbus_addr>"
         "</item></devices>",
         nullptr,
         [] {
             // The dropped item's interface_addr 6 came before its model, yet it is not applied,
             // and its bad modbus_addr raises no error.
             ASSERT_EQ(ModuleSets.Sets.size(), 1u);
             EXPECT_EQ(ModuleSets.Sets[0]->Name, QStringLiteral("A"));
             EXPECT_EQ(ModuleSets.InterfaceAddress, 9);
         }},
        {"no devices", "<project/>", "<devices> node not found", {}},
        {"set address 0", "<devices><item><modbus_addr>0</modbus_addr></item></devices>",
         "Invalid set Modbus address (0)", {}},
        {"set address 248", "<devices><item><modbus_addr>248</modbus_addr></item></devices>",
         "Invalid set Modbus address (248)", {}},
        {"set address abc", "<devices><item><modbus_addr>abc</modbus_addr></item></devices>",
         "Invalid set Modbus address (abc)", {}},
        {"interface address 249", "<devices><item><interface_addr>249</interface_addr></item></devices>",
         "Invalid interface Modbus address (249)", {}},
        {"interface address -1", "<devices><item><interface_addr>-1</interface_addr></item></devices>",
         "Invalid interface Modbus address (-1)", {}},
        {"interface address x", "<devices><item><interface_addr>x</interface_addr></item></devices>",
         "Invalid interface Modbus address (x)", {}},
        {"model 9999", OneModule("<model>9999</model>"), "Undefined module model (9999)", {}},
        {"module model abc", OneModule("<model>abc</model>"), "Undefined module model (abc)", {}},
        {"empty name", "<devices><item><name/></item></devices>", "Empty element <name>", {}},
        {"no name", "<devices><item><model>21</model><modbus_addr>11</modbus_addr></item></devices>",
         "Missing element <name>", {}},
        {"empty set model", "<devices><item><Model></Model></item></devices>", "Empty element <Model>", {}},
        {"empty addressing mode", "<devices><item><advanced_addr/></item></devices>",
         "Empty element <advanced_addr>", {}},
        {"empty set address", "<devices><item><modbus_addr/></item></devices>", "Empty element <modbus_addr>", {}},
        {"empty interface address", "<devices><item><interface_addr/></item></devices>",
         "Empty element <interface_addr>", {}},
        {"empty module model", OneModule("<model/>"), "Empty element <model>", {}},
    };
    // Each case starts from one old set at 99, interface 9 and advanced addressing, so a success
    // must replace them and a failure must keep them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        LoadCatalogue();
        ModuleSets.InterfaceAddress = 9;
        ModuleSets.AdvancedAddressing = true;
        // The old pointer is kept so a failed load can be shown to leave the very same set object.
        TModuleSet* old = AddSet(QStringLiteral("Old"), 99, {22});
        const QString error = Load(c.xml);
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            EXPECT_EQ(ModuleSets.Sets, std::vector<TModuleSet*>{old});
            // The messages are compared exactly; they quote the element name as written, e.g.
            // <Model>.
            EXPECT_FALSE(ModuleSets.ProjectLoaded);
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_FALSE(ModuleSets.Modified);
            EXPECT_TRUE(ModuleSets.ProjectLoaded);
            // Called only on success; failing cases hold an empty function, which would throw if
            // called.
            c.check();
        }
    }
}

// A failed load, at any level, leaves the project as it was: sets, links, addresses and flags.
TEST_F(ProjectFileTest, FailedLoadsKeepTheProject)
{
    // Two modules joined by a link, so the checks can see that a failed load keeps the links on
    // both the project and the module.
    TModuleSet* set = AddSet(QStringLiteral("Inputs"), 11, {22, 30});
    TModulesLink* link = new TModulesLink;
    link->Trigger = set->Modules[0];
    link->Action = set->Modules[1];
    ModuleSets.AddLink(link);
    ModuleSets.InterfaceAddress = 4;
    const QString good = Path("good.xml");
    // Written with the link present; the load at the end shows what this file brings back.
    ModuleSets.SaveToFile(good);
    // Written while the project was clean.
    ModuleSets.Modified = false;

    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    // A file whose second set fails after the first was read.
    QByteArray lateFailure = goodBytes;
    // Adds a bad set after the good ones, so the failure comes after the first set was read; no
    // part of the file may be taken in.
    lateFailure.replace("</devices>", "<item><model>21</model><name>B</name><modbus_addr>300</modbus_addr></item>"
                                      "</devices>");

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;  // what the error says, among other things
    };
    // Messages are matched as substrings, since they may also carry the file name and position.
    const Case cases[] = {
        {"late failure", lateFailure, "Invalid set Modbus address (300)"},
        {"module model", OneModule("<model>9999</model>"), "Undefined module model (9999)"},
        {"empty element", "<devices><item><name></name></item></devices>", "Empty element <name>"},
        {"no devices", "<?xml version=\"1.0\"?><sets/>", "<devices> node not found"},
        {"document type", "<!DOCTYPE devices [<!ENTITY a \"b\">]><devices>&a;</devices>",
         "document type declaration"},
        {"not well formed", "<devices>\n<item>\n</devices>", "line 3"},
        // Named, not shown: the raw character is invisible or garbles the message.
        {"control character", "<devices>\n<item><name>A\x01" "B</name></item></devices>", "line 2 holds the character U+0001"},
        {"empty file", "", "line"},
        {"too large", QByteArray(MaxXmlFileSize + 1, ' '), "larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("bad.xml");
        Write(path, c.bytes);
        // The message after << is built only when the check fails, so the second LoadFile happens
        // only to show the text of a failure.
        EXPECT_TRUE(LoadFile(path).contains(QString::fromUtf8(c.message))) << LoadFile(path).toStdString();
        // The same pointers before and after each bad load show that the sets, modules and links
        // stayed in place rather than being rebuilt.
        EXPECT_EQ(ModuleSets.Sets, std::vector<TModuleSet*>{set});
        EXPECT_EQ(set->Modules.size(), 2u);
        EXPECT_EQ(ModuleSets.Links, std::vector<TModulesLink*>{link});
        EXPECT_EQ(set->Modules[0]->Links, std::vector<TModulesLink*>{link});
        EXPECT_EQ(ModuleSets.InterfaceAddress, 4);
        EXPECT_FALSE(ModuleSets.Modified);
        EXPECT_FALSE(ModuleSets.ProjectLoaded);
    }
    // A missing file gives an error that names the file.
    EXPECT_TRUE(LoadFile(Path("missing.xml")).contains(QStringLiteral("missing.xml")));

    // The good file replaces the project and its links.
    EXPECT_EQ(LoadFile(good), QString());
    ASSERT_EQ(ModuleSets.Sets.size(), 1u);
    // A new set object replaces the old one; the links list is empty after this load.
    EXPECT_NE(ModuleSets.Sets[0], set);
    EXPECT_TRUE(ModuleSets.Links.empty());
    EXPECT_TRUE(ModuleSets.ProjectLoaded);
}

// A write that fails names the file and why, writes nothing and keeps the question on closing.
TEST_F(ProjectFileTest, FailedWriteKeepsModified)
{
    // One write fails on a folder that does not exist, the other on a control character in a set
    // name that an XML file cannot hold.
    const struct {
        const char* name;
        QString setName;
        const char* file;
        const char* why;
    } cases[] = {
        {"missing folder", QStringLiteral("A"), "missing-folder/project.xml", "missing-folder/project.xml"},
        {"a character no XML file holds", QStringLiteral("A\u0001B"), "project.xml", "U+0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        LoadCatalogue();
        // Adding the set marks the project modified, which a failed save must not clear.
        AddSet(c.setName, 11, {34});
        ASSERT_TRUE(ModuleSets.Modified);
        const QString path = Path(c.file);
        // Only XmlFileError is caught; a save that throws any other exception leaves the test, and
        // one that throws nothing is reported as a failure.
        try {
            ModuleSets.SaveToFile(path);
            ADD_FAILURE() << "the write succeeded";
        } catch (const XmlFileError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.why))) << e.what();
        }
        EXPECT_TRUE(ModuleSets.Modified);
        // The failed save leaves no file at the path, not even a partial one.
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Under a locale with a decimal comma the file still holds "." and the values read back the same.
TEST_F(ProjectFileTest, DecimalCommaLocale)
{
    // Under this locale the display format uses a decimal comma, as checked just below, while the
    // file must still use a dot.
    testsupport::ScopedLocale italian("it_IT.UTF-8");
    TModuleSet* set = AddSet(QStringLiteral("A"), 11, {34});
    Var(set, "Weight 1")->Store(1.5);
    Var(set, "Weight 2")->Store(-0.25);
    ASSERT_EQ(Var(set, "Weight 1")->FormatValue(QString(), QString()), QStringLiteral("1,50"));
    const QString path = Path("project.xml");
    ModuleSets.SaveToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("<weight_1>1.50</weight_1>"));
    EXPECT_TRUE(bytes.contains("<weight_2>-0.25</weight_2>"));

    // Read back under the same locale, so the parser must take the dot regardless of the locale.
    ModuleSets.LoadFromFile(path);
    EXPECT_EQ(Var(ModuleSets.Sets.at(0), "Weight 1")->GetFloat(), 1.5);
    EXPECT_EQ(Var(ModuleSets.Sets.at(0), "Weight 2")->GetFloat(), -0.25);
}
