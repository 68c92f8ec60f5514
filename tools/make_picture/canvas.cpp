#include "tools/make_picture/canvas.h"

#include <algorithm>

#include "tools/common/integer_math.h"

namespace make_picture {

int DitherThreshold(int x, int y) {
    static constexpr std::array<int, 16> Bayer = {0, 8,  2, 10, 12, 4, 14, 6,
                                                  3, 11, 1, 9,  15, 7, 13, 5};
    return Bayer[(y & 3) * 4 + (x & 3)];
}

int DitheredEntry(int first, int count, int value, int x, int y) {
    value = std::clamp(value, 0, (count - 1) * 16);
    int step = value / 16;
    if (value % 16 > DitherThreshold(x, y)) ++step;
    return first + std::min(step, count - 1);
}

int SquareRoot(int value) {
    return tools::SquareRoot(value);
}

int FloorDiv(int a, int b) {
    const int quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

std::uint32_t Noise::Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
}

int Noise::Between(int low, int high) {
    const auto span = static_cast<std::uint32_t>(high - low + 1);
    return low + static_cast<int>(Next() % span);
}

}  // namespace make_picture
