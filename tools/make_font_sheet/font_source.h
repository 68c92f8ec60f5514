// Reading the font's drawings: the gradients and the glyphs of every *.txt file in the folder,
// in the format its README.md gives. Faults are collected, each as FILE:LINE: message.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "intro/assets/font_sheet.h"

namespace make_font_sheet {

struct Glyph {
    std::uint8_t Code = 0;
    std::string Where;  // file:line of the glyph's label, for messages
    std::vector<std::string> Rows;
};

// A ramp level per glyph row, top row first.
struct Gradient {
    std::array<int, intro::FontGlyphHeight> Levels{};
    std::string Where;
    bool Present = false;
};

struct FontSource {
    Gradient Face;
    Gradient Edge;
    std::vector<Glyph> Glyphs;
};

class ErrorList {
public:
    void Add(const std::string& where, const std::string& message);
    bool Empty() const { return Messages.empty(); }
    // Every message on standard error, and their count.
    void Print() const;

private:
    std::vector<std::string> Messages;
};

// Reads one drawing file into `source`.
void ParseFile(const std::filesystem::path& path, FontSource& source, ErrorList& errors);

// A character as the messages show it: 'A', or 'Ä' for an extra.
std::string DescribeCode(std::uint8_t code);

}  // namespace make_font_sheet
