#include "host/web/web_keys.h"

#include <array>

#include "host/session/key_names.h"

namespace host::web {

namespace {

// clang-format off
constexpr std::array<CodeName, 98> Codes = {{
    {"Escape", "esc"},               {"Digit1", "1"},                 {"Digit2", "2"},
    {"Digit3", "3"},                 {"Digit4", "4"},                 {"Digit5", "5"},
    {"Digit6", "6"},                 {"Digit7", "7"},                 {"Digit8", "8"},
    {"Digit9", "9"},                 {"Digit0", "0"},                 {"Minus", "minus"},
    {"Equal", "equals"},             {"Backspace", "backspace"},      {"Tab", "tab"},
    {"KeyQ", "q"},                   {"KeyW", "w"},                   {"KeyE", "e"},
    {"KeyR", "r"},                   {"KeyT", "t"},                   {"KeyY", "y"},
    {"KeyU", "u"},                   {"KeyI", "i"},                   {"KeyO", "o"},
    {"KeyP", "p"},                   {"BracketLeft", "lbracket"},     {"BracketRight", "rbracket"},
    {"Enter", "enter"},              {"ControlLeft", "ctrl"},         {"KeyA", "a"},
    {"KeyS", "s"},                   {"KeyD", "d"},                   {"KeyF", "f"},
    {"KeyG", "g"},                   {"KeyH", "h"},                   {"KeyJ", "j"},
    {"KeyK", "k"},                   {"KeyL", "l"},                   {"Semicolon", "semicolon"},
    {"Quote", "quote"},              {"Backquote", "backquote"},      {"ShiftLeft", "lshift"},
    {"Backslash", "backslash"},      {"KeyZ", "z"},                   {"KeyX", "x"},
    {"KeyC", "c"},                   {"KeyV", "v"},                   {"KeyB", "b"},
    {"KeyN", "n"},                   {"KeyM", "m"},                   {"Comma", "comma"},
    {"Period", "period"},            {"Slash", "slash"},              {"ShiftRight", "rshift"},
    {"NumpadMultiply", "kpmultiply"}, {"AltLeft", "alt"},             {"Space", "space"},
    {"CapsLock", "capslock"},        {"F1", "f1"},                    {"F2", "f2"},
    {"F3", "f3"},                    {"F4", "f4"},                    {"F5", "f5"},
    {"F6", "f6"},                    {"F7", "f7"},                    {"F8", "f8"},
    {"F9", "f9"},                    {"F10", "f10"},                  {"NumLock", "numlock"},
    {"ScrollLock", "scrolllock"},    {"Numpad7", "kp7"},              {"Numpad8", "kp8"},
    {"Numpad9", "kp9"},              {"NumpadSubtract", "kpminus"},   {"Numpad4", "kp4"},
    {"Numpad5", "kp5"},              {"Numpad6", "kp6"},              {"NumpadAdd", "kpplus"},
    {"Numpad1", "kp1"},              {"Numpad2", "kp2"},              {"Numpad3", "kp3"},
    {"Numpad0", "kp0"},              {"NumpadDecimal", "del"},        {"IntlBackslash", "intl"},
    {"NumpadEnter", "kpenter"},      {"ControlRight", "rctrl"},       {"NumpadDivide", "kpdivide"},
    {"AltRight", "ralt"},            {"Home", "home"},                {"ArrowUp", "up"},
    {"PageUp", "pageup"},            {"ArrowLeft", "left"},           {"ArrowRight", "right"},
    {"End", "end"},                  {"ArrowDown", "down"},           {"PageDown", "pagedown"},
    {"Insert", "insert"},            {"Delete", "delete"},
}};
// clang-format on

}  // namespace

std::span<const CodeName> PageKeyCodes() {
    return Codes;
}

std::optional<pc::Key> KeyForCode(std::string_view code) {
    for (const CodeName& entry : Codes) {
        if (entry.Code == code) return KeyByName(entry.Name);
    }
    return std::nullopt;
}

}  // namespace host::web
