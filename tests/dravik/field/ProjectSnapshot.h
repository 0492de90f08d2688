#pragma once

#include "dravik/field/ModModels.h"
#include "dravik/field/ModuleSets.h"
#include "dravik/field/Variable.h"

#include <QStringList>

// What the user sees of the open project and its file keeps, one line per set and module: the interface address
// and the addressing mode (which only set items carry), each set's name and address, each module's model, saved
// values and settings. Id codes, links and values the file does not keep are left out.
inline QStringList ProjectSnapshot()
{
    using dravik::ModuleSets;
    QStringList lines;
    if (!ModuleSets.Sets.empty())
        lines << QStringLiteral("interface %1 advanced %2").arg(ModuleSets.InterfaceAddress).arg(ModuleSets.AdvancedAddressing);
    for (const dravik::TModuleSet* set : ModuleSets.Sets) {
        lines << QStringLiteral("set [%1] %2").arg(set->Name).arg(set->Address);
        for (const dravik::TModule* module : set->Modules) {
            QString line = QStringLiteral("  module %1").arg(module->Model ? module->Model->ModelCode : -1);
            for (const auto& v : module->Variables)
                if (v->Spec->Flags & dravik::VariableSaved)
                    line += QStringLiteral(" %1=%2").arg(v->GetName(), v->Valid ? v->ToXmlText() : QStringLiteral("-"));
            for (const auto& [key, text] : module->Settings)
                line += QStringLiteral(" %1=[%2]").arg(key, text);
            lines << line;
        }
    }
    return lines;
}
