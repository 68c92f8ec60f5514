#include "host/window/sdl_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/session/key_names.h"

namespace host {

namespace {

// The host's keys by the name of the PC key at the same place (host/session/key_names.h), which
// gives their scan codes: the window has no codes of its own. F11 stays the window's (fullscreen).
struct KeyMapping {
    SDL_Scancode Host;
    std::string_view Name;
};

// clang-format off
constexpr std::array<KeyMapping, 99> Mappings = {{
    {SDL_SCANCODE_ESCAPE, "esc"},             {SDL_SCANCODE_1, "1"},
    {SDL_SCANCODE_2, "2"},                    {SDL_SCANCODE_3, "3"},
    {SDL_SCANCODE_4, "4"},                    {SDL_SCANCODE_5, "5"},
    {SDL_SCANCODE_6, "6"},                    {SDL_SCANCODE_7, "7"},
    {SDL_SCANCODE_8, "8"},                    {SDL_SCANCODE_9, "9"},
    {SDL_SCANCODE_0, "0"},                    {SDL_SCANCODE_MINUS, "minus"},
    {SDL_SCANCODE_EQUALS, "equals"},          {SDL_SCANCODE_BACKSPACE, "backspace"},
    {SDL_SCANCODE_TAB, "tab"},                {SDL_SCANCODE_Q, "q"},
    {SDL_SCANCODE_W, "w"},                    {SDL_SCANCODE_E, "e"},
    {SDL_SCANCODE_R, "r"},                    {SDL_SCANCODE_T, "t"},
    {SDL_SCANCODE_Y, "y"},                    {SDL_SCANCODE_U, "u"},
    {SDL_SCANCODE_I, "i"},                    {SDL_SCANCODE_O, "o"},
    {SDL_SCANCODE_P, "p"},                    {SDL_SCANCODE_LEFTBRACKET, "lbracket"},
    {SDL_SCANCODE_RIGHTBRACKET, "rbracket"},  {SDL_SCANCODE_RETURN, "enter"},
    {SDL_SCANCODE_LCTRL, "ctrl"},             {SDL_SCANCODE_A, "a"},
    {SDL_SCANCODE_S, "s"},                    {SDL_SCANCODE_D, "d"},
    {SDL_SCANCODE_F, "f"},                    {SDL_SCANCODE_G, "g"},
    {SDL_SCANCODE_H, "h"},                    {SDL_SCANCODE_J, "j"},
    {SDL_SCANCODE_K, "k"},                    {SDL_SCANCODE_L, "l"},
    {SDL_SCANCODE_SEMICOLON, "semicolon"},    {SDL_SCANCODE_APOSTROPHE, "quote"},
    {SDL_SCANCODE_GRAVE, "backquote"},        {SDL_SCANCODE_LSHIFT, "lshift"},
    {SDL_SCANCODE_BACKSLASH, "backslash"},    {SDL_SCANCODE_Z, "z"},
    {SDL_SCANCODE_X, "x"},                    {SDL_SCANCODE_C, "c"},
    {SDL_SCANCODE_V, "v"},                    {SDL_SCANCODE_B, "b"},
    {SDL_SCANCODE_N, "n"},                    {SDL_SCANCODE_M, "m"},
    {SDL_SCANCODE_COMMA, "comma"},            {SDL_SCANCODE_PERIOD, "period"},
    {SDL_SCANCODE_SLASH, "slash"},            {SDL_SCANCODE_RSHIFT, "rshift"},
    {SDL_SCANCODE_KP_MULTIPLY, "kpmultiply"}, {SDL_SCANCODE_LALT, "alt"},
    {SDL_SCANCODE_SPACE, "space"},            {SDL_SCANCODE_CAPSLOCK, "capslock"},
    {SDL_SCANCODE_F1, "f1"},                  {SDL_SCANCODE_F2, "f2"},
    {SDL_SCANCODE_F3, "f3"},                  {SDL_SCANCODE_F4, "f4"},
    {SDL_SCANCODE_F5, "f5"},                  {SDL_SCANCODE_F6, "f6"},
    {SDL_SCANCODE_F7, "f7"},                  {SDL_SCANCODE_F8, "f8"},
    {SDL_SCANCODE_F9, "f9"},                  {SDL_SCANCODE_F10, "f10"},
    {SDL_SCANCODE_NUMLOCKCLEAR, "numlock"},   {SDL_SCANCODE_SCROLLLOCK, "scrolllock"},
    {SDL_SCANCODE_KP_7, "kp7"},               {SDL_SCANCODE_KP_8, "kp8"},
    {SDL_SCANCODE_KP_9, "kp9"},               {SDL_SCANCODE_KP_MINUS, "kpminus"},
    {SDL_SCANCODE_KP_4, "kp4"},               {SDL_SCANCODE_KP_5, "kp5"},
    {SDL_SCANCODE_KP_6, "kp6"},               {SDL_SCANCODE_KP_PLUS, "kpplus"},
    {SDL_SCANCODE_KP_1, "kp1"},               {SDL_SCANCODE_KP_2, "kp2"},
    {SDL_SCANCODE_KP_3, "kp3"},               {SDL_SCANCODE_KP_0, "kp0"},
    {SDL_SCANCODE_KP_PERIOD, "del"},          {SDL_SCANCODE_F12, "f12"},
    {SDL_SCANCODE_KP_ENTER, "kpenter"},       {SDL_SCANCODE_RCTRL, "rctrl"},
    {SDL_SCANCODE_KP_DIVIDE, "kpdivide"},     {SDL_SCANCODE_RALT, "ralt"},
    {SDL_SCANCODE_HOME, "home"},              {SDL_SCANCODE_UP, "up"},
    {SDL_SCANCODE_PAGEUP, "pageup"},          {SDL_SCANCODE_LEFT, "left"},
    {SDL_SCANCODE_RIGHT, "right"},            {SDL_SCANCODE_END, "end"},
    {SDL_SCANCODE_DOWN, "down"},              {SDL_SCANCODE_PAGEDOWN, "pagedown"},
    {SDL_SCANCODE_INSERT, "insert"},          {SDL_SCANCODE_DELETE, "delete"},
    {SDL_SCANCODE_NONUSBACKSLASH, "intl"},
}};
// clang-format on

}  // namespace

pc::Nanoseconds KeyEventTime(pc::Nanoseconds now, pc::Nanoseconds framePeriod, std::uint32_t ageMs,
                             pc::Nanoseconds previous) {
    pc::Nanoseconds age =
        static_cast<pc::Nanoseconds>(std::min(ageMs, OldestKeyMs)) * pc::Millisecond;
    return std::max({now + framePeriod - age, now, previous});
}

std::optional<pc::Key> KeyForScancode(SDL_Scancode scancode) {
    for (const KeyMapping& mapping : Mappings) {
        if (mapping.Host == scancode) return KeyByName(mapping.Name);
    }
    return std::nullopt;
}

}  // namespace host
