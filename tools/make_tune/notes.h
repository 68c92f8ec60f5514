// The notes a module can hold: three octaves, C-1 to B-3, as the standard period values. Octave 1
// is the lowest; a period p plays a sample at about 3,356,074 / p samples per second.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace make_tune {

constexpr int NoteCount = 36;

constexpr std::array<int, NoteCount> NotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3 .. B-3
};

// The playback clock behind the periods: samples per second = PeriodClock / period.
constexpr int PeriodClock = 3356074;

// "C-1", "C#1" ... "B-3" to 0..35; nothing for anything else.
std::optional<int> ParseNote(std::string_view text);

std::string NoteName(int note);

// Samples per second a note plays at.
constexpr int NoteRate(int note) {
    return PeriodClock / NotePeriods[note];
}

}  // namespace make_tune
