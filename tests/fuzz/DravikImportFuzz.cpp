// Dravik's import of the field: the interface's configuration table, its link table and the display's group names
// as the interface returns them, imported into a project that is then saved and opened again in a fresh project.
// It must open as the user saw it; the import may only leave out units it names in its result.
//
// Byte 0: bit 0 skips failing units as the wizard's basic addressing does, bit 1 sets advanced addressing. Then a
// big-endian 16-bit length and the configuration table, the same for the link table, and group names to the end:
// a group address, a count n (at most 17) and n big-endian UTF-16 units each.

#include "dravik/field/FieldStruct.h"
#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "shared/XmlFile.h"
#include "tests/dravik/field/ProjectSnapshot.h"
#include "tests/dravik/field/TestCatalogue.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDomDocument>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

using dravik::ModuleSets;

// Takes a length-prefixed part off the front of the input; false when the input ends first.
bool TakePart(const uint8_t*& data, size_t& size, const uint8_t*& part, uint32_t& length)
{
    if (size < 2)
        return false;
    length = uint32_t(data[0] << 8 | data[1]);
    if (size - 2 < length)
        return false;
    part = data + 2;
    data += 2 + length;
    size -= 2 + length;
    return true;
}

void ClearProject()
{
    ModuleSets.ClearLinks();
    while (!ModuleSets.Sets.empty())
        ModuleSets.DeleteSet(ModuleSets.Sets.back());
    ModuleSets.InterfaceAddress = 0;
    ModuleSets.InterfaceModel = nullptr;
    ModuleSets.AdvancedAddressing = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool catalogued = (LoadTestCatalogue(), true);
    (void)catalogued;
    if (size < 1)
        return 0;
    const bool skipFailing = data[0] & 1;
    const bool advanced = data[0] & 2;
    ++data;
    --size;
    const uint8_t* table = nullptr;
    const uint8_t* linkTable = nullptr;
    uint32_t tableLength = 0, linkLength = 0;
    if (!TakePart(data, size, table, tableLength) || !TakePart(data, size, linkTable, linkLength))
        return 0;
    std::map<uint8_t, QString> names;
    while (size >= 2) {
        const uint8_t group = data[0];
        const uint32_t units = std::min<uint32_t>(data[1], 17);
        data += 2;
        size -= 2;
        QString name;
        for (uint32_t i = 0; i < units && size >= 2; ++i, data += 2, size -= 2)
            name.append(QChar(char16_t(data[0] << 8 | data[1])));
        names[group] = name;
    }

    ClearProject();
    dravik::TModuleFieldStructure structure;
    if (!dravik::StructureFromTable(table, tableLength, structure))
        return 0;
    ModuleSets.CheckFieldStructure(structure);
    const dravik::TFieldImportResult result = ModuleSets.ImportFieldStructure(structure, skipFailing);
    for (uint32_t i : result.OutsideAddresses)
        if (dravik::IsSetAddress(structure.Modules[i].GroupAddress))
            std::abort();
    for (uint32_t i : result.UnknownModels)
        if (structure.Modules[i].Model)
            std::abort();
    if (result.Complete() != result.Message(structure).isEmpty())
        std::abort();
    ModuleSets.AdvancedAddressing = advanced;
    dravik::TFieldLinks links;
    dravik::LinksFromTable(linkTable, linkLength, links);
    ModuleSets.SetLinksFromField(links);
    for (dravik::TModuleSet* set : ModuleSets.Sets)
        if (const auto name = names.find(set->Address); name != names.end())
            set->TakeFieldName(name->second);

    // The file's bytes as SaveToFile would write them and LoadFromFile read them.
    const QStringList seen = ProjectSnapshot();
    try {
        QDomDocument document = NewXmlDocument();
        ModuleSets.SaveToXml(document);
        const QByteArray file = XmlDocumentBytes(document, QStringLiteral("project.xml"));
        ClearProject();
        ModuleSets.LoadFromXml(ParseXmlDocument(file, QStringLiteral("project.xml")));
    } catch (const std::runtime_error&) {
        std::abort();
    }
    if (ProjectSnapshot() != seen)
        std::abort();
    return 0;
}
