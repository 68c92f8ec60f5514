// The built-in title picture: one block of 320 x 200 palette indices (row-major, top row
// first, laid out like the mode-13h frame buffer) followed by its palette of 256 x (red, green,
// blue), each component a 6-bit DAC value.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr int PictureWidth = 320;
inline constexpr int PictureHeight = 200;
inline constexpr int PicturePixelBytes = PictureWidth * PictureHeight;
inline constexpr int PicturePaletteBytes = 256 * 3;

extern const std::array<std::uint8_t, PicturePixelBytes + PicturePaletteBytes> PictureBlock;

inline const std::uint8_t* const PicturePixels = PictureBlock.data();
inline const std::uint8_t* const PicturePalette = PictureBlock.data() + PicturePixelBytes;

}  // namespace intro
