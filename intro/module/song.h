// The in-memory song: the order list and the song's numbers in the program's globals, the
// patterns and samples in heap blocks that the loader allocates once and never frees.
//
// A pattern block: 1,024 bytes, 64 rows of 4 notes (channel 0 first), each note two words in
// the processor's byte order: the first b0 x 256 + b1 (sample-number high nibble in bits 12-15,
// period in bits 0-11), the second b2 x 256 + b3 (sample-number low nibble in bits 12-15,
// effect in bits 8-11, parameter in bits 0-7).
//
// A sample block: a 32-byte record followed by the sample's signed 8-bit data and 16 to 31 spare
// bytes, BlockSize in all:
//   +0   BlockSize    word    size of the whole block: Length + 63, rounded down to 16
//   +2   Name         23      length byte (always 22) and the header's 22 name bytes
//   +25  Volume       byte    0..64
//   +26  Length       word    data bytes
//   +28  LoopStart    word    bytes
//   +30  LoopLength   word    bytes, 0 = no loop
//   +32  data         Length bytes, then the spare bytes (not initialised)
#pragma once

#include <array>
#include <cstdint>

#include "pc/system.h"

namespace intro {

inline constexpr std::uint16_t PatternBytes = 1024;
inline constexpr int RowsPerPattern = 64;
inline constexpr int ChannelCount = 4;
inline constexpr int SampleCount = 31;
inline constexpr std::uint16_t SampleRecordBytes = 32;
// The longest sample a record can describe: Length + 63 must still fit the 16-bit BlockSize.
inline constexpr std::uint16_t LongestSample = 65'472;

// A far address that refers to nothing, as an empty table entry holds.
inline constexpr pc::FarPtr NoBlock{};
constexpr bool IsNone(pc::FarPtr block) {
    return block == NoBlock;
}

// The record at the head of a sample block, as the program reads and writes it.
struct SampleRecord {
    std::uint16_t BlockSize = 0;
    pc::ShortString<22> Name{};
    std::uint8_t Volume = 0;
    std::uint16_t Length = 0;
    std::uint16_t LoopStart = 0;
    std::uint16_t LoopLength = 0;
};

SampleRecord ReadSampleRecord(pc::FarPtr block);
void WriteSampleRecord(pc::FarPtr block, const SampleRecord& record);
// The Length field alone (the mixer reads it once per tick).
std::uint16_t SampleLength(pc::FarPtr block);
// Where a sample block's data begin.
constexpr pc::FarPtr SampleData(pc::FarPtr block) {
    return {static_cast<std::uint16_t>(block.Offset + SampleRecordBytes), block.Segment};
}

// "31 " and the four signature characters, or "15" and five spaces.
extern pc::ShortString<10> ModuleType;
// The file's first 20 bytes as they stand, zero bytes included; its length is always 20.
extern pc::ShortString<20> SongTitle;
// Order positions played, at least 1 after loading.
extern std::uint8_t SongLength;
// The tempo figure, 16..255 after loading (120 when the file gives less than 16); a tick lasts
// Tempo / 120 times its base length.
extern std::uint16_t Tempo;
extern std::array<std::uint8_t, 128> OrderList;
// The highest pattern number among all 128 order entries.
extern std::uint8_t HighestPattern;
// Entry p is pattern p's block for p = 0..HighestPattern, NoBlock above.
extern std::array<pc::FarPtr, 256> PatternTable;
// Entry n is the block of sample n (1..31); entry 0 is never filled (sample numbers are used
// modulo 32, and 0 means none).
extern std::array<pc::FarPtr, 32> SampleTable;

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSongGlobals();

}  // namespace intro
