// PNGs of the picture for people to look at: the preview (each pixel blown up to a square of
// `scale` pixels) and the images the icon is made of; the 6-bit DAC components widened to 8 bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace make_picture {

// The 8-bit value of a 6-bit DAC component.
std::uint8_t WidenDac(std::uint8_t dac);

// `pixels` is width x height palette indices, `palette` 256 x (r, g, b) in 0..63.
void WritePreview(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                  std::span<const std::uint8_t> palette, int width, int height, int scale);

// Writes `rgba`, width x height x (r, g, b, alpha), as an 8-bit RGBA PNG.
void WriteRgbaPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba,
                  int width, int height);

}  // namespace make_picture
