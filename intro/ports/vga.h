// The VGA as the program drives it: the DAC and input status register 1.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint16_t DacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t DacDataPort = 0x3C9;
inline constexpr std::uint16_t InputStatusPort = 0x3DA;
inline constexpr std::uint8_t VerticalRetraceBit = 0x08;

}  // namespace intro
