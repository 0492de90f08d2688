#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// CRC-16/MODBUS (reflected polynomial 0xA001, start 0xFFFF, no final XOR): 0x4B37 for "123456789". Over a whole
// frame with its CRC appended low byte first the result is 0.
std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t count);

} // namespace platform
