#include "tools/make_picture/icon.h"

#include <algorithm>
#include <array>

#include "tools/make_picture/png_preview.h"

namespace make_picture {

namespace {

// Rounded a / b for a >= 0, b > 0.
std::int64_t RoundedDiv(std::int64_t a, std::int64_t b) {
    return (a + b / 2) / b;
}

}  // namespace

std::vector<std::uint8_t> IconImage(const Canvas& canvas, std::span<const std::uint8_t> palette,
                                    int size) {
    // In units where a source pixel is `size` long and an output pixel IconSide long, output
    // pixel o spans [o * IconSide, (o + 1) * IconSide) and source pixel s [s * size, (s + 1) *
    // size): both exact integers.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    const std::int64_t area = static_cast<std::int64_t>(IconSide) * IconSide;
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            std::int64_t opacity = 0;
            std::array<std::int64_t, 3> colour{};
            for (int sy = oy * IconSide / size; sy * size < (oy + 1) * IconSide; ++sy) {
                const int hy = std::min((sy + 1) * size, (oy + 1) * IconSide) -
                               std::max(sy * size, oy * IconSide);
                for (int sx = ox * IconSide / size; sx * size < (ox + 1) * IconSide; ++sx) {
                    const int index = canvas.At(sx, sy);
                    if (index == 0) continue;
                    const int wx = std::min((sx + 1) * size, (ox + 1) * IconSide) -
                                   std::max(sx * size, ox * IconSide);
                    const std::int64_t weight = static_cast<std::int64_t>(wx) * hy;
                    opacity += weight;
                    for (int c = 0; c < 3; ++c)
                        colour[c] += weight * WidenDac(palette[index * 3 + c]);
                }
            }
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(oy) * size + ox) * 4];
            for (int c = 0; c < 3; ++c) {
                out[c] = opacity ? static_cast<std::uint8_t>(RoundedDiv(colour[c], opacity)) : 0;
            }
            out[3] = static_cast<std::uint8_t>(RoundedDiv(opacity * 255, area));
        }
    }
    return rgba;
}

}  // namespace make_picture
