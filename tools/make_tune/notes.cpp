/*
 * Converts between note names and the indexes 0..35 into NotePeriods, where the octave digit
 * counts twelves: "A-2" is 12 + 9 = 21.
 */
#include "tools/make_tune/notes.h"

namespace make_tune {

namespace {

constexpr std::array<std::string_view, 12> Names = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                    "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

std::optional<int> ParseNote(std::string_view text) {
    if (text.size() != 3 || text[2] < '1' || text[2] > '3') return std::nullopt;
    for (int i = 0; i < 12; ++i) {
        if (text.substr(0, 2) == Names[i]) return (text[2] - '1') * 12 + i;
    }
    return std::nullopt;
}

// Expects 0..35; an empty cell's negative note has no name.
std::string NoteName(int note) {
    return std::string(Names[note % 12]) + static_cast<char>('1' + note / 12);
}

}  // namespace make_tune
