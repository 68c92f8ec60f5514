// The real-mode address space: 1 MB plus the 64 KB just above it that segment FFFFh reaches
// (the address line 20 is enabled, as on an AT with a memory manager).
//
//   00000h  interrupt vector table, 256 far addresses
//   00400h  BIOS data area (segment 0040h)
//   ...     DOS, the program (its PSP, code, data, stack) and its heap
//   A0000h  mode-13h frame buffer, 64,000 bytes at A000:0000
//   B0000h  monochrome text memory (mode 7)
//   B8000h  colour text memory (modes 0..3)
//   F0000h  BIOS ROM (our firmware's entry points live at F000:xxxx)
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pc/far_ptr.h"

namespace pc {

inline constexpr std::uint16_t BiosDataSegment = 0x0040;
inline constexpr std::uint16_t GraphicsSegment = 0xA000;
inline constexpr std::uint16_t MonoTextSegment = 0xB000;
inline constexpr std::uint16_t ColourTextSegment = 0xB800;
inline constexpr std::uint16_t BiosSegment = 0xF000;

class Memory {
public:
    // All zero at power-on. The space is taken from the system already zeroed, so that only the
    // pages the machine touches cost anything (a run uses a fraction of the megabyte); a process
    // that builds machine after machine (the tests, the fuzz target) clears the space the last
    // one left instead (Release keeps it).
    Memory();
    // Frees the space a switched-off machine left for the next one: for a host that is itself
    // unloaded from its process, after its last machine.
    static void ReleaseSpareSpace();

    // Addresses wrap at the end of the space, so no far address reaches outside it.
    std::uint8_t* At(std::uint32_t linear) { return Bytes.get() + (linear % MemorySize); }
    const std::uint8_t* At(std::uint32_t linear) const {
        return Bytes.get() + (linear % MemorySize);
    }
    std::uint8_t* At(FarPtr address) { return At(Linear(address)); }

    std::uint8_t Read8(std::uint32_t linear) const { return *At(linear); }
    void Write8(std::uint32_t linear, std::uint8_t value) { *At(linear) = value; }
    std::uint16_t Read16(std::uint32_t linear) const {
        return static_cast<std::uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
    }
    void Write16(std::uint32_t linear, std::uint16_t value) {
        Write8(linear, static_cast<std::uint8_t>(value));
        Write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
    }
    FarPtr ReadFar(std::uint32_t linear) const { return {Read16(linear), Read16(linear + 2)}; }
    void WriteFar(std::uint32_t linear, FarPtr value) {
        Write16(linear, value.Offset);
        Write16(linear + 2, value.Segment);
    }

    // Copies between host buffers and the address space, byte by byte with wrap-around.
    void CopyIn(std::uint32_t linear, const void* source, std::uint32_t count);
    void CopyOut(std::uint32_t linear, void* target, std::uint32_t count) const;
    void Fill(std::uint32_t linear, std::uint8_t value, std::uint32_t count);

    // The BIOS data area, by offset into segment 0040h.
    std::uint8_t BiosByte(std::uint16_t offset) const { return Read8(0x400 + offset); }
    std::uint16_t BiosWord(std::uint16_t offset) const { return Read16(0x400 + offset); }
    void SetBiosByte(std::uint16_t offset, std::uint8_t v) { Write8(0x400 + offset, v); }
    void SetBiosWord(std::uint16_t offset, std::uint16_t v) { Write16(0x400 + offset, v); }

private:
    struct Release {
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t[], Release> Bytes;
};

}  // namespace pc
