// The names of the keys a key timeline can press, and their scan codes (set 1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pc/hardware/keyboard.h"
#include "pc/time.h"

namespace host {

// esc, 0..9, a..z, enter, space, kp0..kp9, up, down, left, right, lshift, rshift, ctrl, alt,
// del (the keypad's Del), and the rest of the 102-key keyboard: backspace, tab, minus, equals,
// f1..f12, lbracket, rbracket, semicolon, quote, backquote, backslash, comma, period, slash,
// capslock, numlock, scrolllock, kpmultiply, kpminus, kpplus, kpdivide, kpenter, intl (the key
// beside the left Shift), rctrl, ralt, home, end, pageup, pagedown, insert, delete.
std::optional<pc::Key> KeyByName(std::string_view name);

// Every name KeyByName knows, for a help text: the runs of digits, letters, function keys and
// keypad digits as ranges ("0..9", "a..z", "f1..f12", "kp0..kp9"), then the rest in the
// keyboard's order, separated by ", ".
std::string KeyNameList();

// How long a host holds a key down at least, however short the press: the program looks at the
// last scan code once a frame, so a press and release inside one frame would never be seen.
inline constexpr pc::Nanoseconds MinimumKeyHold = 40 * pc::Millisecond;

}  // namespace host
