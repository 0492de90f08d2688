#pragma once

#include "tolvane/field/VariableDef.h"

#include <cstddef>
#include <cstdint>

// A module model accepted in a set behind the interface, with the presence bits it adds per function kind
// (0 state, 1 command, 2 pulse metering, 3 measuring).
struct TTevraModuleCode {
    uint32_t code;
    uint8_t presence[4];
};

inline constexpr size_t kTevraModuleCodes = 27;
extern const TTevraModuleCode TevraModuleCodes[kTevraModuleCodes];

// Byte i of a row's variantMask selects the bits of presence word i that make the row exist.
inline constexpr size_t kTevraTableRows = 181;
extern const TVariableDef TevraTable[kTevraTableRows];
