// Dravik project files: an XML document of module sets and modules, loaded over a catalogue with one model per
// model type (the model code is the type). A load that fails must leave the project as it was; one that succeeds
// must save a document that loads and saves again to the same bytes.

#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "shared/XmlFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDomDocument>
#include <QStringList>

#include <cstdlib>
#include <stdexcept>

namespace {

void LoadCatalogue()
{
    QStringList lines;
    const dravik::TModelTableIndexes& indexes = dravik::ModelTableIndexes();
    for (uint32_t i = 0; i < indexes.FlagCount; ++i) {
        const int32_t type = indexes.Flags[i].ModelType;
        lines << QStringLiteral("%1;%1;Type %1;%2;0").arg(type).arg(0x1000 + type, 0, 16);
    }
    dravik::ModuleModels.LoadCatalogue(lines.join(u'\n'));
}

QByteArray Saved()
{
    QDomDocument document;
    dravik::ModuleSets.SaveToXml(document);
    return document.toByteArray(2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using dravik::ModuleSets;
    static const bool catalogued = (LoadCatalogue(), true);
    (void)catalogued;

    ModuleSets.InterfaceAddress = 0;
    ModuleSets.AdvancedAddressing = false;
    const std::vector<dravik::TModuleSet*> before = ModuleSets.Sets;
    ModuleSets.Modified = true;
    try {
        ModuleSets.LoadFromXml(ParseXmlDocument(FuzzBytes(data, size), QStringLiteral("fuzz.xml")));
    } catch (const std::runtime_error&) {
        if (ModuleSets.Sets != before || !ModuleSets.Modified)
            std::abort();
        return 0;
    }
    if (ModuleSets.Modified)
        std::abort();
    const QByteArray first = Saved();
    try {
        ModuleSets.LoadFromXml(ParseXmlDocument(first, QStringLiteral("again.xml")));
    } catch (const std::runtime_error&) {
        std::abort();
    }
    if (Saved() != first)
        std::abort();
    return 0;
}
