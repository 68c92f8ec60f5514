// The interrupt controller (the master 8259) as the program drives it.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint16_t PicCommandPort = 0x20;
inline constexpr std::uint16_t PicMaskPort = 0x21;  // bit n set: line n masked
inline constexpr std::uint8_t EndOfInterruptCommand = 0x20;
// The vector of interrupt line n is PicVectorBase + n, as the BIOS programs the controller.
inline constexpr std::uint8_t PicVectorBase = 0x08;

}  // namespace intro
