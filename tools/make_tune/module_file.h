// The 31-sample "M.K." module file, and the song's order flow as this program's player follows
// it: Bxx continues at order position xx + 1, Dxx starts the next position at row 0, Fxx sets the
// ticks per row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/make_tune/score.h"
#include "tools/make_tune/synth.h"

namespace make_tune {

constexpr int SampleSlots = 31;
constexpr int HeaderBytes = 1084;  // title, sample headers, order list and "M.K."
constexpr int MaxSampleBytes = 65472;

struct ModuleSample {
    std::string Name;
    int Volume = 0;
    SampleData Sample;
};

// Slot i holds sample number i + 1; an empty slot has no data.
using SampleSet = std::array<ModuleSample, SampleSlots>;

std::vector<std::uint8_t> BuildModule(const Song& song, const SampleSet& samples);

// The 8-bit sum of the header's 1,084 bytes.
std::uint8_t CheckValue(const std::vector<std::uint8_t>& module);

struct SongLoop {
    std::int64_t TicksToJump = 0;  // from the start to the end of the row holding the jump
    int JumpOrder = 0;             // the order position that jumps back ...
    int JumpRow = 0;
    int TargetOrder = 0;  // ... and where it continues
};

// Follows the order flow until it repeats. Throws SourceError when playback would run past the
// last order position (the song would end) or no position jump leads back.
SongLoop FollowSong(const Song& song);

// Samples per tick at a mixing rate, as the player counts them.
int SamplesPerTick(int mixingRate, int tempo);

}  // namespace make_tune
