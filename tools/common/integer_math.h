// Integer arithmetic the asset generators share, so that what they make is the same on every
// compiler and machine.
#pragma once

#include <type_traits>

namespace tools {

// The largest r with r x r <= value (0 for value <= 0), bit by bit.
template <typename T>
constexpr T SquareRoot(T value) {
    static_assert(std::is_integral_v<T>);
    if (value <= 0) return 0;
    using U = std::make_unsigned_t<T>;
    U rest = static_cast<U>(value);
    U root = 0;
    U bit = U{1} << (sizeof(U) * 8 - 2);
    while (bit > rest) bit >>= 2;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<T>(root);
}

static_assert(SquareRoot(0) == 0 && SquareRoot(15) == 3 && SquareRoot(16) == 4 &&
              SquareRoot(2'147'395'600) == 46'340);
static_assert(SquareRoot(std::uint64_t{1} << 62) == std::uint64_t{1} << 31);

}  // namespace tools
