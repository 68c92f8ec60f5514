// The program's icon, drawn by icon.txt in the square of IconSide pixels at the canvas's top
// left corner, with colour 0 transparent. Each size is made from that square by area averaging:
// every output pixel takes the colours under it, weighted by how much of it each source pixel
// covers and by its opacity, so the small sizes stay smooth and the large ones (whole multiples)
// show the pixels as they are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/make_picture/canvas.h"

namespace make_picture {

inline constexpr int IconSide = 128;

// The icon at `size` x `size` pixels as RGBA bytes, row by row; `palette` is 256 x (r, g, b) in
// 0..63.
std::vector<std::uint8_t> IconImage(const Canvas& canvas, std::span<const std::uint8_t> palette,
                                    int size);

}  // namespace make_picture
