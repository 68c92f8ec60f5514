/*
 * Holds the loaded song's globals and moves the record at the head of a sample block between heap
 * bytes and a SampleRecord. Reading gives a detached copy, so a changed field reaches the block
 * only through WriteSampleRecord. Both directions and SampleLength share one set of field offsets.
 */
#include "intro/module/song.h"

#include <algorithm>

#include "pc/system.h"

namespace intro {

pc::ShortString<10> ModuleType{};
pc::ShortString<20> SongTitle{};
std::uint8_t SongLength = 0;
std::uint16_t Tempo = 0;
std::array<std::uint8_t, 128> OrderList{};
std::uint8_t HighestPattern = 0;
std::array<pc::FarPtr, 256> PatternTable{};
std::array<pc::FarPtr, 32> SampleTable{};

namespace {

constexpr std::uint16_t BlockSizeField = 0;
constexpr std::uint16_t NameField = 2;
// After the name's length byte and 22 characters: 2 + 1 + 22 = 25.
constexpr std::uint16_t VolumeField = 25;
constexpr std::uint16_t LengthField = 26;
constexpr std::uint16_t LoopStartField = 28;
constexpr std::uint16_t LoopLengthField = 30;

// The sum is cut to 16 bits and the segment stays, so a record must not run past offset FFFFh.
pc::FarPtr Field(pc::FarPtr block, std::uint16_t offset) {
    return {static_cast<std::uint16_t>(block.Offset + offset), block.Segment};
}

}  // namespace

SampleRecord ReadSampleRecord(pc::FarPtr block) {
    SampleRecord record;
    record.BlockSize = pc::ReadWord(Field(block, BlockSizeField));
    const std::uint8_t* name = pc::Pointer(Field(block, NameField));
    // A length byte above 22 counts as 22, the room in Name; line by line the characters are
    // copied whole regardless.
    record.Name.Length = std::min<std::uint8_t>(name[0], 22);
    std::copy_n(name + 1, 22, record.Name.Chars.begin());
    record.Volume = *pc::Pointer(Field(block, VolumeField));
    record.Length = pc::ReadWord(Field(block, LengthField));
    record.LoopStart = pc::ReadWord(Field(block, LoopStartField));
    record.LoopLength = pc::ReadWord(Field(block, LoopLengthField));
    return record;
}

void WriteSampleRecord(pc::FarPtr block, const SampleRecord& record) {
    pc::WriteWord(Field(block, BlockSizeField), record.BlockSize);
    std::uint8_t* name = pc::Pointer(Field(block, NameField));
    name[0] = record.Name.Length;
    std::copy_n(record.Name.Chars.begin(), 22, name + 1);
    *pc::Pointer(Field(block, VolumeField)) = record.Volume;
    pc::WriteWord(Field(block, LengthField), record.Length);
    pc::WriteWord(Field(block, LoopStartField), record.LoopStart);
    pc::WriteWord(Field(block, LoopLengthField), record.LoopLength);
}

std::uint16_t SampleLength(pc::FarPtr block) {
    return pc::ReadWord(Field(block, LengthField));
}

// Clears only the table entries; the heap blocks they refer to are not freed here.
void ReloadSongGlobals() {
    ModuleType = {};
    SongTitle = {};
    SongLength = 0;
    Tempo = 0;
    OrderList = {};
    HighestPattern = 0;
    PatternTable = {};
    SampleTable = {};
}

}  // namespace intro
