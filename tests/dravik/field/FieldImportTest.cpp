/*
 * Each case builds a simulated module bus with an interface of the display model and one unit at
 * group 5, reads the field structure from it, imports it and reads the group names from the
 * display. The project's snapshot is then saved to XML, loaded into a reset project with the
 * catalogue loaded again, and compared with the snapshot taken before saving. The cases vary the
 * interface's own address, add a unit the import must leave out, and give the display names that
 * need blanks and control characters removed.
 */
#include "dravik/field/FieldStruct.h"
#include "shared/XmlFile.h"
#include "tests/dravik/field/ModuleFixture.h"
#include "tests/dravik/field/ProjectSnapshot.h"
#include "tests/peers/ModuleBusSim.h"

#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

// A field imported from the simulated module bus, named from its display, saved and opened again in a fresh
// program: it opens as the user saw it, or the import said what it left out.
using namespace dravik;
using peers::BusUnit;

// Lets googletest print a QString in quotes in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Object code of a model type, for example 23 gives 0x1017.
constexpr uint16_t Code(int type) { return uint16_t(0x1000 + type); }
// The interface model of the test catalogue that shows the group names itself.
constexpr int DisplayInterface = 47;

class FieldImportTest : public ModuleFixture {
protected:
    // The test points the preferred COM port at the bus, so it is set back to "auto" after each
    // test.
    ~FieldImportTest() override { global::Preferences.comPort = QStringLiteral("auto"); }

    QTemporaryDir m_dir;
};

TEST_F(FieldImportTest, ImportedFieldSavesAndOpensAsSeen)
{
    const QString pumps = QStringLiteral("Pumps");
    const struct {
        const char* name;
        uint8_t interfaceGroup;
        std::optional<BusUnit> extra;   // a second unit beside the one of group 5
        QString displayName;            // what the display keeps for group 5
        uint8_t interfaceAddress;       // of the project
        QString setName;                // of the set at 5
        const char* left;               // the import's message
    } cases[] = {
        {"interface at its serial address", 248, {}, pumps, 248, pumps, ""},
        {"interface with an address of its own", 12, {}, pumps, 12, pumps, ""},
        {"interface not yet addressed", 254, {}, pumps, 248, pumps, ""},
        {"unit at group 0", 248, BusUnit(0x21).object(Code(24)).group(0), pumps, 248, pumps,
         "Units at group addresses outside 1-247 were not imported (0)"},
        {"unit at group 250", 248, BusUnit(0x21).object(Code(24)).group(250), pumps, 248, pumps,
         "Units at group addresses outside 1-247 were not imported (250)"},
        {"unit the catalogue lacks", 248, BusUnit(0x21).object(0x0EEE).group(6), pumps, 248, pumps,
         "Units of models not in the catalogue were not imported (0x0eee)"},
        {"name of blanks", 248, {}, QStringLiteral("   "), 248, QStringLiteral("Group 5"), ""},
        {"name of a wide blank", 248, {}, QStringLiteral("\u2000"), 248, QStringLiteral("Group 5"), ""},
        {"name with a control character", 248, {}, QStringLiteral("Pu\u0001mps"), 248, pumps, ""},
        {"name with blanks and controls around it", 248, {}, QStringLiteral(" \u2000Pumps\u0001\t"), 248, pumps, ""},
        {"name of a control character", 248, {}, QStringLiteral("\u0001"), 248, QStringLiteral("Group 5"), ""},
        {"name with an unpaired surrogate", 248, {}, QStringLiteral("Pumps") + QChar(0xD800), 248, pumps, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset and a fresh catalogue for every case, so no set or model is carried over from the
        // case before.
        Reset();
        LoadCatalogue();
        peers::ModuleBusSim bus;
        bus.setInterface(BusUnit(0xF8).object(Code(DisplayInterface)).group(c.interfaceGroup));
        bus.addUnit(BusUnit(0x20).object(Code(23)).group(5));
        if (c.extra)
            bus.addUnit(*c.extra);
        bus.setGroupName(0xF8, 5, c.displayName);

        TModuleFieldStructure s;
        ASSERT_EQ(ModuleSets.GetFieldStructure(s, bus.devicePath()), 0u);
        const TFieldImportResult result = ModuleSets.ImportFieldStructure(s, false);
        EXPECT_EQ(result.Message(s), QString::fromUtf8(c.left));
        // The import is complete exactly when its message is empty.
        EXPECT_EQ(result.Complete(), !*c.left);
        ASSERT_TRUE(ModuleSets.FindDisplay());
        // The preferred COM port is pointed at the bus before the group names are read.
        global::Preferences.comPort = bus.devicePath();
        ASSERT_EQ(ModuleSets.ReadGroupNames(), 0u);

        const QStringList seen = ProjectSnapshot();
        EXPECT_EQ(seen.value(0), QStringLiteral("interface %1 advanced 0").arg(c.interfaceAddress));
        EXPECT_EQ(seen.value(1), QStringLiteral("set [%1] 5").arg(c.setName));
        EXPECT_EQ(ModuleSets.Sets.size(), 1u);

        const QString path = m_dir.filePath(QStringLiteral("project.xml"));
        try {
            ModuleSets.SaveToFile(path);
            Reset();
            LoadCatalogue();
            ModuleSets.LoadFromFile(path);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
            // A save or load that throws is reported, and the comparison is skipped for that case.
            continue;
        }
        EXPECT_EQ(ProjectSnapshot().join(u'\n'), seen.join(u'\n'));
    }
}

} // namespace
