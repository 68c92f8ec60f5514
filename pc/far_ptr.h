// Real-mode addresses.
#pragma once

#include <cstdint>

namespace pc {

// The real-mode address space: 1 MB plus the 64 KB just above it that segment FFFFh reaches.
inline constexpr std::uint32_t MemorySize = 0x110000;

// A far address as the processor keeps it in memory: the offset word, then the segment word.
struct FarPtr {
    std::uint16_t Offset = 0;
    std::uint16_t Segment = 0;

    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

// The physical (20-bit, or just above 1 MB for segment FFFFh) address of a far address.
constexpr std::uint32_t Linear(FarPtr address) {
    return (std::uint32_t{address.Segment} << 4) + address.Offset;
}

constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return Linear(FarPtr{offset, segment});
}

}  // namespace pc
