// The frontend's keyboard as the PC's: a key code of the keyboard callback to the key of the
// same place on the PC keyboard, through the key names of the key timeline.
#pragma once

#include <optional>

#include "pc/hardware/keyboard.h"

namespace host::libretro {

std::optional<pc::Key> KeyForRetroCode(unsigned code);

}  // namespace host::libretro
