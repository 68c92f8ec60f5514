// The browser's keys on the emulated keyboard: KeyboardEvent.code (the key's position, whatever
// the layout) to scan code set 1, for the keys of the PC's 102-key keyboard. The top-row digits
// and the keypad's are different keys, as on the PC. F11 and F12 are left to the browser
// (fullscreen, developer tools).
#pragma once

#include <optional>
#include <string_view>

#include "pc/hardware/keyboard.h"

namespace host::web {

std::optional<pc::Key> KeyForCode(std::string_view code);

}  // namespace host::web
