// The runtime's short strings: a length byte followed by up to N characters, as the program's
// text values are stored (in its globals and in its heap records). Assigning a longer value cuts
// it at N characters. The characters are code page 437 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace pc {

template <std::size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255);

    std::uint8_t Length = 0;
    std::array<char, N> Chars{};

    constexpr ShortString() = default;
    constexpr ShortString(std::string_view text) { Assign(text); }  // NOLINT: like the language's

    constexpr void Assign(std::string_view text) {
        Length = static_cast<std::uint8_t>(std::min(text.size(), N));
        std::copy_n(text.begin(), Length, Chars.begin());
    }
    constexpr void Append(std::string_view text) {
        std::size_t count = std::min(text.size(), N - Length);
        std::copy_n(text.begin(), count, Chars.begin() + Length);
        Length = static_cast<std::uint8_t>(Length + count);
    }
    constexpr std::string_view View() const { return {Chars.data(), Length}; }
    constexpr bool Empty() const { return Length == 0; }
    constexpr std::size_t Size() const { return Length; }
    constexpr bool operator==(std::string_view text) const { return View() == text; }
};

}  // namespace pc
