// The intro's tune, zorbitex.ned, as the build made it, carried inside the core: the core needs
// no file of its own. The bytes are written into a source file at build time.
#pragma once

#include <cstdint>
#include <span>

namespace host::libretro {

std::span<const std::uint8_t> EmbeddedTune();

}  // namespace host::libretro
