#include "intro/assets/volume_table.h"

namespace intro {

namespace {

constexpr std::array<std::array<std::int8_t, 256>, VolumeRows> BuildVolumeTable() {
    std::array<std::array<std::int8_t, 256>, VolumeRows> table{};
    for (int v = 0; v < VolumeRows; ++v) {
        for (int b = 0; b < 256; ++b) {
            int s = b < 128 ? b : b - 256;
            // An arithmetic shift of the product: rounding towards minus infinity.
            int product = s * v;
            int scaled = product >= 0 ? product / 256 : -((-product + 255) / 256);
            table[v][b] = static_cast<std::int8_t>(scaled);
        }
    }
    return table;
}

}  // namespace

constinit const std::array<std::array<std::int8_t, 256>, VolumeRows> VolumeTable =
    BuildVolumeTable();

}  // namespace intro
