// The scroller's bitmap font: a 320 x 90 sheet of 24 x 24 cells, 13 cells to a row, glyph k
// at ((k mod 13) x 24, (k div 13) x 24), drawn at the cell's left edge, 16 rows high, in the
// colours 224..243 on background 0. Cell k holds the glyph of GlyphCharset[k].
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr int FontSheetWidth = 320;
inline constexpr int FontSheetHeight = 90;
inline constexpr int FontCellSize = 24;
inline constexpr int FontCellsPerRow = 13;
inline constexpr int FontGlyphHeight = 16;
inline constexpr int FontGlyphCount = 52;
// The glyphs' colours: a ramp of FontRampLevels colours from FontRampFirst, darkest first.
inline constexpr int FontRampFirst = 224;
inline constexpr int FontRampLevels = 20;

// How wide (to the last column holding ink) a glyph is drawn: exactly as below for the narrow
// characters, at most FontMaxGlyphWidth for every other one. Each fits within its character's
// advance (intro/effects/scroller.h), so the incoming glyph never cuts off ink of the one before.
inline constexpr int FontMaxGlyphWidth = 17;
struct FontExactWidth {
    std::uint8_t Code;
    int Width;
};
inline constexpr std::array<FontExactWidth, 8> FontExactWidths = {{
    {'I', 5},
    {'!', 5},
    {'.', 5},
    {':', 5},
    {'`', 7},
    {',', 7},
    {'<', 8},
    {'1', 10},
}};

extern const std::array<std::uint8_t, FontSheetWidth * FontSheetHeight> FontSheet;

// The characters that have a glyph, in cell order (code page 437 bytes).
// clang-format off
inline constexpr std::array<std::uint8_t, FontGlyphCount> GlyphCharset = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
    '!', '?', '.', ',', '/', '<', '>', '-', ':', '+',
    '`', '"', ';', '=',
    0x99,  // O umlaut
    0x8E,  // A umlaut
};
// clang-format on

}  // namespace intro
