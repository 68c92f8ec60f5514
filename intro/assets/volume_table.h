// The mixer's volume table: row v (0..64) scales a signed 8-bit sample byte by v / 256, so that
// four channels at full volume add up to 00h..FCh around the silence level 80h without clipping.
// Looking the product up keeps multiplication out of the mixer's inner loop.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr int VolumeRows = 65;

// VolumeTable[v][b] = floor(s * v / 256) for the byte b read as two's complement s, -32..31.
extern const std::array<std::array<std::int8_t, 256>, VolumeRows> VolumeTable;

}  // namespace intro
