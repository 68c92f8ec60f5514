// The header check value: the 8-bit sum of the first 1,084 bytes of the module shipped with
// the program. Generated at build time from that module.
#pragma once

#include <cstdint>

namespace intro {

extern const std::uint8_t ModuleCheckValue;

}  // namespace intro
