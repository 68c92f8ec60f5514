#include "host/session/key_names.h"

#include <array>
#include <utility>

namespace host {

namespace {

struct NamedKey {
    std::string_view Name;
    pc::Key Which;
};

// clang-format off
constexpr std::array<NamedKey, 66> Keys = {{
    {"esc", {0x01, false}},    {"1", {0x02, false}},      {"2", {0x03, false}},
    {"3", {0x04, false}},      {"4", {0x05, false}},      {"5", {0x06, false}},
    {"6", {0x07, false}},      {"7", {0x08, false}},      {"8", {0x09, false}},
    {"9", {0x0A, false}},      {"0", {0x0B, false}},      {"q", {0x10, false}},
    {"w", {0x11, false}},      {"e", {0x12, false}},      {"r", {0x13, false}},
    {"t", {0x14, false}},      {"y", {0x15, false}},      {"u", {0x16, false}},
    {"i", {0x17, false}},      {"o", {0x18, false}},      {"p", {0x19, false}},
    {"enter", {0x1C, false}},  {"ctrl", {0x1D, false}},   {"a", {0x1E, false}},
    {"s", {0x1F, false}},      {"d", {0x20, false}},      {"f", {0x21, false}},
    {"g", {0x22, false}},      {"h", {0x23, false}},      {"j", {0x24, false}},
    {"k", {0x25, false}},      {"l", {0x26, false}},      {"lshift", {0x2A, false}},
    {"z", {0x2C, false}},      {"x", {0x2D, false}},      {"c", {0x2E, false}},
    {"v", {0x2F, false}},      {"b", {0x30, false}},      {"n", {0x31, false}},
    {"m", {0x32, false}},      {"rshift", {0x36, false}}, {"alt", {0x38, false}},
    {"space", {0x39, false}},  {"kp7", {0x47, false}},    {"kp8", {0x48, false}},
    {"kp9", {0x49, false}},    {"kp4", {0x4B, false}},    {"kp5", {0x4C, false}},
    {"kp6", {0x4D, false}},    {"kp1", {0x4F, false}},    {"kp2", {0x50, false}},
    {"kp3", {0x51, false}},    {"kp0", {0x52, false}},    {"del", {0x53, false}},
    {"up", {0x48, true}},      {"left", {0x4B, true}},    {"right", {0x4D, true}},
    {"down", {0x50, true}},    {"backspace", {0x0E, false}}, {"tab", {0x0F, false}},
    {"minus", {0x0C, false}},  {"equals", {0x0D, false}}, {"f1", {0x3B, false}},
    {"f2", {0x3C, false}},      {"rctrl", {0x1D, true}},   {"ralt", {0x38, true}},
}};
// clang-format on

}  // namespace

std::optional<pc::Key> KeyByName(std::string_view name) {
    for (const NamedKey& key : Keys) {
        if (key.Name == name) return key.Which;
    }
    return std::nullopt;
}

}  // namespace host
