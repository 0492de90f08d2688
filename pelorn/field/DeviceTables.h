#pragma once

#include "pelorn/field/Variable.h"

namespace pelorn {

// The register tables of the four device families, in the order of each device's variable list.
inline constexpr int Parvik3phRowCount = 100;
inline constexpr int Parvik1phRowCount = 52;
inline constexpr int LumaroBasicRowCount = 74;
inline constexpr int LumaroStandardRowCount = 161;

extern const TVariableSpec Parvik3phTable[Parvik3phRowCount];
extern const TVariableSpec Parvik1phTable[Parvik1phRowCount];
extern const TVariableSpec LumaroBasicTable[LumaroBasicRowCount];
extern const TVariableSpec LumaroStandardTable[LumaroStandardRowCount];

} // namespace pelorn
