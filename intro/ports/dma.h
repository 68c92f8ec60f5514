// The DMA controller (8237) as the program drives it: channel 1, which the Sound Blaster uses.
#pragma once

#include <cstdint>

namespace intro {

inline constexpr std::uint16_t DmaChannel1AddressPort = 0x02;
inline constexpr std::uint16_t DmaChannel1CountPort = 0x03;
inline constexpr std::uint16_t DmaSingleMaskPort = 0x0A;
inline constexpr std::uint16_t DmaModePort = 0x0B;
inline constexpr std::uint16_t DmaClearFlipFlopPort = 0x0C;
inline constexpr std::uint16_t DmaChannel1PagePort = 0x83;

// Single mask values: channel 1 in bits 0..1, bit 2 set = masked.
inline constexpr std::uint8_t DmaUnmaskChannel1 = 0x01;
inline constexpr std::uint8_t DmaMaskChannel1 = 0x05;
// Channel 1, single transfer, address increment, no auto-initialisation, read from memory.
inline constexpr std::uint8_t DmaChannel1Playback = 0x49;

}  // namespace intro
