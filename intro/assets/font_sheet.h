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
