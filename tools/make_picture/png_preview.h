// A PNG of the picture for people to look at: each pixel blown up to a square of `scale`
// pixels, the 6-bit DAC components widened to 8 bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace make_picture {

// `pixels` is width x height palette indices, `palette` 256 x (r, g, b) in 0..63.
void WritePreview(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                  std::span<const std::uint8_t> palette, int width, int height, int scale);

}  // namespace make_picture
