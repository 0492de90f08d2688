#pragma once

#include "dravik/field/ModModels.h"
#include "dravik/field/ModelTables.h"
#include "tests/peers/ModuleBusSim.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A simulated module with every register and bit its model type's table names, so a test declares a module in one
// line:
//     bus.addUnit(TableUnit(35, 12, 0x35000012));   // a type-35 meter at group 12
// The object code is the catalogue's (ModuleModels) for the type, 0 when it has none. Without optional registers
// the unit answers their requests with exception 2, as a module of an older series does. Values start at 0; set
// them with ModuleBusSim::setValues.
enum class TableOptional { Present, Absent };

inline peers::BusUnit TableUnit(int32_t modelType, uint8_t group, uint64_t id,
                                TableOptional optional = TableOptional::Present)
{
    struct Range {
        peers::BusArea area;
        int start, end;  // [start, end)
    };
    std::vector<Range> ranges;
    uint32_t count = 0;
    const dravik::TVariableSpec* table = dravik::GetVariableTable(modelType, count);
    for (uint32_t i = 0; i < count; ++i) {
        const dravik::TVariableSpec& row = table[i];
        if (optional == TableOptional::Absent && dravik::IsRegisterOptional(row.Register))
            continue;
        const int start = dravik::RegisterAddressOf(row.Register);
        switch (dravik::RegisterAreaOf(row.Register)) {
        case dravik::raCoils: ranges.push_back({peers::BusArea::Coils, start, start + 1}); break;
        case dravik::raDiscreteInputs: ranges.push_back({peers::BusArea::DiscreteInputs, start, start + 1}); break;
        case dravik::raHoldingRegisters:
            ranges.push_back({peers::BusArea::Holding, start, start + int(dravik::FormatValueSize(row.Format) / 2)});
            break;
        case dravik::raInputRegisters:
            ranges.push_back({peers::BusArea::Input, start, start + int(dravik::FormatValueSize(row.Format) / 2)});
            break;
        default: break;
        }
    }
    // Touching ranges of one area become one, so a block request finds them all in one place.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.area != b.area ? a.area < b.area : a.start < b.start;
    });
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (r.end <= r.start)
            continue;
        if (!merged.empty() && merged.back().area == r.area && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }

    const dravik::TModuleModel* model = dravik::ModuleModels.FindByType(modelType);
    peers::BusUnit unit(id);
    unit.object(model ? uint16_t(model->ObjectCode) : 0).group(group);
    for (const Range& r : merged)
        unit.area(r.area, uint16_t(r.start), r.end - r.start);
    return unit;
}

// Puts values (registers, or bits as 0 and 1) into a TableUnit from the first address of the model type's variable
// of that name; false when the table has no such variable or it has no register.
inline bool SetTableValue(peers::ModuleBusSim& bus, uint64_t id, int32_t modelType, const char* name,
                          const QList<uint16_t>& values)
{
    uint32_t count = 0;
    const dravik::TVariableSpec* table = dravik::GetVariableTable(modelType, count);
    const dravik::TVariableSpec* row = std::find_if(table, table + count, [name](const dravik::TVariableSpec& r) {
        return std::strcmp(r.Name, name) == 0;
    });
    if (row == table + count)
        return false;
    const uint16_t start = dravik::RegisterAddressOf(row->Register);
    switch (dravik::RegisterAreaOf(row->Register)) {
    case dravik::raCoils: bus.setValues(id, peers::BusArea::Coils, start, values); return true;
    case dravik::raDiscreteInputs: bus.setValues(id, peers::BusArea::DiscreteInputs, start, values); return true;
    case dravik::raHoldingRegisters: bus.setValues(id, peers::BusArea::Holding, start, values); return true;
    case dravik::raInputRegisters: bus.setValues(id, peers::BusArea::Input, start, values); return true;
    default: return false;
    }
}
