// The scroll text: 1,536 code page 437 bytes and a terminating NUL. It starts with 27 spaces
// and ends with 192; between them only characters of GlyphCharset, lower-case letters and
// spaces.
#pragma once

#include <array>
#include <cstdint>

namespace intro {

inline constexpr int ScrollTextLength = 1536;

extern const std::array<std::uint8_t, ScrollTextLength + 1> ScrollText;

}  // namespace intro
