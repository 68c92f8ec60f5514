// The character generator's fonts as the video BIOS holds them, the VGA ROM's own (rom_fonts.cpp
// says where they come from): 256 code page 437 glyphs of 8 dots a row, 16 rows (the 400-line
// text font) and 8 rows (50-line text and the graphics modes).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

extern const std::array<std::uint8_t, 256 * 16> RomFont8x16;
extern const std::array<std::uint8_t, 256 * 8> RomFont8x8;

}  // namespace pc
