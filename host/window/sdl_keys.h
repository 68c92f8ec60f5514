// The host keyboard's keys as the PC keyboard's scan codes (set 1).
#pragma once

#include <SDL.h>

#include <optional>

#include "pc/hardware/keyboard.h"

namespace host {

std::optional<pc::Key> KeyForScancode(SDL_Scancode scancode);

}  // namespace host
