// The keyboard controller as the program drives it.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint16_t KeyboardDataPort = 0x60;
inline constexpr std::uint16_t KeyboardControlPort = 0x61;
// Port 61h bit 7: a pulse acknowledges the byte read from port 60h.
inline constexpr std::uint8_t KeyboardAcknowledgeBit = 0x80;

}  // namespace intro
