#pragma once

// Dravik's development field, shared by the demo tool (scripts/run dravik --simulated-field) and the tests that
// check what it shows.

#include "tests/peers/ModuleBusSim.h"

#include <QString>

#include <cstdint>

namespace dravik::demo {

// Id codes of the units the live views show.
constexpr uint64_t kIncomerBreaker = 0x1101;
constexpr uint64_t kIncomerMeter = 0x1102;
constexpr uint64_t kLightingInputs = 0x1201;
constexpr uint64_t kLightingOutputs = 0x1202;
constexpr uint64_t kSocketsMeter = 0x1301;
constexpr uint64_t kDisplay = 0x1401;
constexpr uint64_t kAdapter = 0x1600;
constexpr uint64_t kAdaptedBreaker = 0x1601;

// The interface with three module sets, a display and two alarms, and a link; for the USB wizard a three-unit
// meter, an adapter with its breaker, an unconfigured universal module and a unit with its rotary switch at 0; the
// incomer's meter has a boot loader that takes a newer package. Each unit answers for the registers of its model's
// table only, holding what the live views show: the incomer's breaker closed and its meter's measures, energies
// and harmonics, an input and an output of the lighting on, the sockets' meter, and the adapted breaker's
// protection. With software every unit has its switch at 0 and no address yet. Boot loaders identify themselves
// as the firmware component's description beside the program gives their models; throws when that file cannot be
// read or lacks one of them.
void BuildField(peers::ModuleBusSim& bus, bool software);

// The newer package of the incomer's meter, written into folder (made when missing).
void WriteFirmwarePackage(const QString& folder);

} // namespace dravik::demo
