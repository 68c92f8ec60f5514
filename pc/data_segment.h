// Blocks of the program's data segment that a device reads by physical address (the DMA
// controller reads the mixing ring there). The loader places the data segment (see
// MachineSettings::LoadSegment), so where such a block lies in physical memory depends on it,
// as on a real machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/far_ptr.h"
#include "pc/system.h"

namespace pc {

template <std::size_t Size>
class DataSegmentBlock {
public:
    static_assert(Size <= 0x10000);

    // The block's offset in the program's data segment.
    explicit constexpr DataSegmentBlock(std::uint16_t offset) : Offset(offset) {}

    FarPtr Address() const { return {Offset, DataSegment()}; }
    std::uint8_t* Data() const { return Pointer(Address()); }
    std::uint8_t& operator[](std::size_t index) const { return Data()[index]; }
    static constexpr std::size_t size() { return Size; }

private:
    std::uint16_t Offset;
};

}  // namespace pc
