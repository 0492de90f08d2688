#pragma once

#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace pelorn {

// Device families of the meters.
enum TModelFamily : int32_t {
    mfParvikThreePhase = 0,
    mfParvikSinglePhase = 1,
    mfLumaroBasic = 2,
    mfLumaroStandard = 3,
};

// Current-input kinds (capability bits 8-11). Kinds 0 and 2 both mean the meter has no current-input setting.
enum TCurrentInputKind : uint32_t {
    ciNone = 0,
    ciTransformerRatios = 1,  // current and voltage transformer ratios
    ciNoSetting = 2,
    ciMaximumCurrent = 3,
};

// What the program itself must know of a meter model, keyed by its object code.
struct TModelSpec {
    uint16_t ObjectCode;
    int32_t Family;        // TModelFamily
    int32_t NoUpgrade;     // 1: the search never offers a firmware upgrade
    uint32_t Capabilities; // bits 0-5 connections, bits 8-11 current-input kind, bits 12-15 two-part (1)
    uint32_t ExtInputs;    // bit 0 tariff selection, bit 1 measurement pulse
    QStringView FamilyName; // "Parvik" or "Lumaro": the live view of the family
    uint32_t DirectEnergy; // bit 0: the Parvik live view shows the direct energies

    constexpr uint32_t Connections() const { return Capabilities & 0x3F; }
    constexpr uint32_t CurrentInputKind() const { return (Capabilities >> 8) & 0xF; }
    // Two devices in one housing.
    constexpr bool IsTwoPart() const { return ((Capabilities >> 12) & 0xF) == 1; }
};

// One wiring connection a meter may accept: its bit in the capability word and its code, the high byte of the
// meter's Connection variable.
struct TModelConnection {
    int32_t Bit;
    QStringView Name;
    uint8_t Code;
};

inline constexpr std::size_t ModelSpecCount = 31;
extern const TModelSpec ModelSpecs[ModelSpecCount];

inline constexpr std::size_t ModelConnectionCount = 6;
extern const TModelConnection ModelConnections[ModelConnectionCount];

// The row of that object code; null when the table has none.
const TModelSpec* FindModelSpec(uint16_t objectCode);

} // namespace pelorn
