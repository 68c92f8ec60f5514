// The names of the keys a key timeline can press, and their scan codes (set 1).
#pragma once

#include <optional>
#include <string_view>

#include "pc/hardware/keyboard.h"

namespace host {

// esc, 0..9, a..z, enter, space, kp0..kp9, up, down, left, right, lshift, rshift, ctrl, alt,
// del; and backspace, tab, minus, equals, f1, f2, rctrl, ralt.
std::optional<pc::Key> KeyByName(std::string_view name);

// How long a host holds a key down at least, however short the press: the program looks at the
// last scan code once a frame, so a press and release inside one frame would never be seen.
inline constexpr pc::Nanoseconds MinimumKeyHold = 40 * pc::Millisecond;

}  // namespace host
