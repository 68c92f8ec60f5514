// One channel's output over a stretch that meets no event: no jump to LoopStart, no subtraction
// of Length, every position inside the sample's data. There the play position is a 16.8
// fixed-point number that grows by Step each sample, so sample j of the stretch plays the byte at
// (start + j x Step) >> 8, looked up in the channel's volume row and stored plus 80h (channel 0)
// or added to the ring byte (channels 1..3), with 8-bit wrap-around.
//
// The processor's vector unit, where it has one, does sixteen samples at a time: their byte
// offsets from the first one's fall within a window of 32 bytes while Step is at most
// MostVectorStep, and a byte shuffle picks them out of the window. The volume row entry
// floor(s x v / 256) is then the high half of the 16-bit product (s x 256) x v, exactly the
// table's value. Elsewhere, and for larger steps, a plain loop does the same with the table.
#pragma once

#include <cstdint>

namespace intro {

// Bytes past a stretch's last position that the vector form may read (and never uses).
inline constexpr std::uint32_t StretchReadSlack = 32;
// The largest Step for which sixteen samples stay within a 32-byte window.
inline constexpr std::uint32_t MostVectorStep = (32 * 256 - 256) / 15;

struct StretchSource {
    const std::uint8_t* Data;  // the sample's bytes; Data[p] is played at position p
    const std::int8_t* Row;    // the channel's row of VolumeTable
    unsigned RowIndex;         // that row's number, 0..64
    std::uint32_t Step;        // 8.8 advance per sample
    // The StretchReadSlack bytes after every position the stretch plays may be read.
    bool SlackReadable;
};

// Mixes `count` samples into out[0..count-1] from the 16.8 position `start`; returns the 16.8
// position after them. Channel 0 stores (`stores`), the others add.
std::uint32_t MixStretch(std::uint8_t* out, std::uint32_t count, std::uint32_t start,
                         const StretchSource& source, bool stores);

// The same with the plain loop alone, whatever the processor offers.
std::uint32_t MixStretchPlain(std::uint8_t* out, std::uint32_t count, std::uint32_t start,
                              const StretchSource& source, bool stores);

// The longest loop whose bytes a run of loop offsets plays (two 16-byte windows).
inline constexpr std::uint32_t OffsetLoopMost = 32;

// A run of samples in a short loop given by the loop offset each one plays.
struct OffsetSource {
    const std::uint8_t* Offsets;  // one a sample, each below OffsetLoopMost
    const std::uint8_t* Bytes;    // OffsetLoopMost bytes: the loop's, then any
    const std::int8_t* Row;       // the channel's row of VolumeTable
    unsigned RowIndex;            // that row's number, 0..64
};

// Mixes `count` samples into out[0..count-1], sample j playing Bytes[Offsets[j]] (the vector
// form picks sixteen or thirty-two of them out of the two windows at once).
void MixOffsets(std::uint8_t* out, std::uint32_t count, const OffsetSource& source, bool stores);
// The same with the plain loop alone.
void MixOffsetsPlain(std::uint8_t* out, std::uint32_t count, const OffsetSource& source,
                     bool stores);

}  // namespace intro
