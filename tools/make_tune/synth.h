// Turns an instrument's parameters into its signed 8-bit sample, using the full -127..127 range.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/make_tune/instruments.h"

namespace make_tune {

struct SampleData {
    std::vector<std::int8_t> Data;  // even length
    int LoopStart = 0;              // bytes
    int LoopBytes = 0;              // the loop as this player plays it; 0 = no loop
};

// For a tone the data holds the attack, the loop of whole cycles, and the loop's first two
// bytes again after it: the module's loop length counts those two bytes, and this player stops
// two bytes short of the module's loop end, so it wraps exactly after the last whole cycle.
SampleData Synthesize(const Instrument& instrument);

}  // namespace make_tune
