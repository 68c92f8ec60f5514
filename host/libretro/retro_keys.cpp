#include "host/libretro/retro_keys.h"

#include <array>
#include <string>
#include <string_view>

#include "host/libretro/libretro_api.h"
#include "host/session/key_names.h"

namespace host::libretro {

namespace {

using namespace ::libretro;

struct NamedCode {
    unsigned Code;
    std::string_view Name;
};

// The keys besides the letters and the top row's digits, whose codes are their characters.
// clang-format off
constexpr std::array<NamedCode, 30> Named = {{
    {KeyEscape, "esc"},         {KeyReturn, "enter"},         {KeySpace, "space"},
    {KeyBackspace, "backspace"}, {KeyTab, "tab"},              {KeyMinus, "minus"},
    {KeyEquals, "equals"},      {KeyDelete, "del"},           {KeyUp, "up"},
    {KeyDown, "down"},          {KeyLeft, "left"},            {KeyRight, "right"},
    {KeyLeftShift, "lshift"},   {KeyRightShift, "rshift"},    {KeyLeftCtrl, "ctrl"},
    {KeyRightCtrl, "rctrl"},    {KeyLeftAlt, "alt"},          {KeyRightAlt, "ralt"},
    {KeyF1, "f1"},              {KeyF2, "f2"},                {KeyPad0, "kp0"},
    {KeyPad0 + 1, "kp1"},       {KeyPad0 + 2, "kp2"},         {KeyPad0 + 3, "kp3"},
    {KeyPad0 + 4, "kp4"},       {KeyPad0 + 5, "kp5"},         {KeyPad0 + 6, "kp6"},
    {KeyPad0 + 7, "kp7"},       {KeyPad0 + 8, "kp8"},         {KeyPad0 + 9, "kp9"},
}};
// clang-format on

}  // namespace

std::optional<pc::Key> KeyForRetroCode(unsigned code) {
    if ((code >= Key0 && code <= Key0 + 9) || (code >= KeyA && code <= KeyA + 25)) {
        return KeyByName(std::string(1, static_cast<char>(code)));
    }
    for (const NamedCode& named : Named) {
        if (named.Code == code) return KeyByName(named.Name);
    }
    return std::nullopt;
}

}  // namespace host::libretro
