#pragma once

#include "tolvane/field/VariableDef.h"

#include <cstddef>

namespace tolvane {

// Static variable tables of the three measuring circuit breaker series, one row per variable in poll order.
inline constexpr size_t kHarvu3TableRows = 174;
inline constexpr size_t kSulv3TableRows = 120;
inline constexpr size_t kTovikTableRows = 60;

extern const TVariableDef Harvu3Table[kHarvu3TableRows];
extern const TVariableDef Sulv3Table[kSulv3TableRows];
extern const TVariableDef TovikTable[kTovikTableRows];

} // namespace tolvane
