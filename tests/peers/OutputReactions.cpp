/*
 * Builds a write reaction that runs only after a coil write (function 5 or 15) and packs the
 * listed coils into one holding register, with coil coils[n] as bit n.
 */
#include "tests/peers/OutputReactions.h"

#include "tests/peers/ModbusSlaveImage.h"

namespace peers {

ModbusGatewaySim::WriteReaction OutputWordFollowsCoils(std::vector<uint16_t> coils, uint16_t stateAddress)
{
    return [coils = std::move(coils), stateAddress](ModbusSlaveImage& image, int function, int, int) {
        if (function != 5 && function != 15)
            return;
        uint16_t bits = 0;
        for (size_t n = 0; n < coils.size(); ++n)
            bits |= image.coils.value(coils[n]) ? uint16_t(1u << n) : 0;
        image.holding[stateAddress] = bits;
    };
}

} // namespace peers
