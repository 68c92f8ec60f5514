// The picture's palette, read from palette.txt: single named colours, named ramps spread evenly
// between colour stops, and darker copies of a ramp. Components are 6-bit DAC values (0..63).
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tools/make_picture/source_text.h"

namespace make_picture {

inline constexpr int PaletteSize = 256;
inline constexpr int DacMax = 63;

struct Rgb {
    int R = 0;
    int G = 0;
    int B = 0;
    bool operator==(const Rgb&) const = default;
};

struct Span {
    int First = 0;
    int Last = 0;
    int Count() const { return Last - First + 1; }
};

class Palette {
public:
    std::array<Rgb, PaletteSize> Entries{};
    std::map<std::string, Span, std::less<>> Names;

    // A scene argument naming entries: a number, "a..b", or a name from the palette file.
    Span Range(const Line& line, std::string_view text) const;
    // As Range, but it must be a single entry.
    int Colour(const Line& line, std::string_view text) const;
};

// Stop k of `stops` lands on entry (count-1)*k/(stops-1); the entries between are interpolated
// and rounded to the nearest DAC step.
Rgb RampEntry(const std::vector<Rgb>& stops, int index, int count);

Palette ReadPalette(const std::filesystem::path& path);

}  // namespace make_picture
