#pragma once

#include <cstdint>

namespace tolvane {

// One row of a device family's static variable table. Never modified at run time, so every table is
// constant data; texts are UTF-16 literals (u"...").
struct TVariableDef {
    const char16_t* name;        // key within the device: "*x" raw, "#x" identification, "~x" derived, "-n" filler
    uint32_t valueType;          // 0 none, 1 unsigned 32, 2 signed 32, 3 double, 4 Boolean
    uint32_t decimals;           // decimals shown for a double value
    double scale;                // raw register value -> value
    uint8_t readFunction;        // 1, 2, 3, 4, 7; 0 never read; bit 7 = optional, only bits 0-6 are sent
    uint8_t writeFunction;       // 5, 6, 16; 0 read-only
    uint16_t registerAddress;    // first register or bit address
    int32_t format;              // register format code; -1 asks the owning device
    uint32_t blockCount;         // rows read in one request with this one first; 0 = never a head
    uint32_t interval;           // seconds; 0 = read only when focused
    uint32_t focusMask;          // poll-focus groups; 0x8000 identification
    uint32_t focusInterval;      // seconds, while focused
    uint32_t eqInterval;         // seconds, while the device is its gateway's energy-quality device (0 = unused)
    uint32_t lists;              // recording lists: 1 energies CSV, 2 statistics, 4 THD, 8 harmonics
    const char16_t* csvUnit;     // CSV column unit; u"@qty" = unit of the device's measure type
    double csvMultiplier;        // value -> CSV unit
    uint32_t variantMask;        // device variants having the variable (only families that use it)
};

// Register format codes of TVariableDef::format.
enum TRegisterFormat : int32_t {
    rfAskDevice = -1,
    rfDerived = 0,
    rfBit = 1,
    rfExceptionStatus = 2,
    rfUInt16 = 3,
    rfInt16 = 4,
    rfSignMagnitude16 = 5,
    rfUInt32 = 6,
    rfInt32 = 7,
    rfSignMagnitude32 = 8,
    rfUInt64 = 9,
    rfMantissaExp = 10,
};

// Value types of TVariableDef::valueType.
enum TValueType : uint32_t { vtNone = 0, vtUInt = 1, vtInt = 2, vtDouble = 3, vtBool = 4 };

// Poll-focus groups of TVariableDef::focusMask.
enum TFocusGroup : uint32_t {
    fgInstant = 0x1,
    fgEnergies = 0x2,
    fgAverages = 0x4,
    fgThd = 0x8,
    fgCurrentHarmonics = 0x10,
    fgP2pVoltageHarmonics = 0x20,
    fgVoltageHarmonics = 0x40,
    fgProtection = 0x80,
    fgStates = 0x100,
    fgChannelConfig = 0x200,
    fgIdentification = 0x8000,
};

// Recording lists of TVariableDef::lists.
enum TRecordingList : uint32_t { rlEnergies = 1, rlStatistics = 2, rlThd = 4, rlHarmonics = 8 };

constexpr uint8_t kOptionalRead = 0x80;

} // namespace tolvane
