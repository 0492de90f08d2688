/*
 * Computes the Modbus CRC byte by byte from a table built at compile time.
 */
#include "platform/Crc16.h"

#include <array>

namespace platform {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = std::uint16_t(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crcTable = makeTable();

} // namespace

std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = std::uint16_t((crc >> 8) ^ crcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

} // namespace platform
