#pragma once

#include "dravik/field/ModModels.h"
#include "dravik/field/ModelTables.h"

#include <QStringList>

// Fills the program's catalogue with one model per model type of the tables: object code 0x1000 + type, model
// code the type.
inline void LoadTestCatalogue()
{
    QStringList lines;
    const dravik::TModelTableIndexes& indexes = dravik::ModelTableIndexes();
    for (uint32_t i = 0; i < indexes.FlagCount; ++i) {
        const int32_t type = indexes.Flags[i].ModelType;
        lines << QStringLiteral("%1;%1;Type %1;%2;0").arg(type).arg(0x1000 + type, 0, 16);
    }
    dravik::ModuleModels.LoadCatalogue(lines.join(QStringLiteral("\r\n")));
}
