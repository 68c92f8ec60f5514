// The browser's keys on the emulated keyboard: KeyboardEvent.code (the key's position, whatever
// the layout) to the key of the same position, by its name in the host's one table of keys
// (host/session/key_names.h), for the keys of the PC's 102-key keyboard. The top-row digits and
// the keypad's are different keys, as on the PC. F11 and F12 are left to the browser
// (fullscreen, developer tools).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "pc/hardware/keyboard.h"

namespace host::web {

struct CodeName {
    std::string_view Code;  // KeyboardEvent.code
    std::string_view Name;  // the key's name, as --keys takes it
};

// Every KeyboardEvent.code the page passes to the machine, with the key's name.
std::span<const CodeName> PageKeyCodes();

std::optional<pc::Key> KeyForCode(std::string_view code);

}  // namespace host::web
