#pragma once

#include "tests/peers/ModbusGatewaySim.h"

#include <cstdint>
#include <vector>

namespace peers {

// What an output module does after a write of its coils: the holding register at stateAddress shows coil
// coils[n] as bit n.
ModbusGatewaySim::WriteReaction OutputWordFollowsCoils(std::vector<uint16_t> coils, uint16_t stateAddress);

} // namespace peers
