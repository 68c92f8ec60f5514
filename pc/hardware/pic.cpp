#include "pc/hardware/pic.h"

namespace pc {

namespace {
constexpr bool Bit(std::uint8_t value, int n) {
    return (value >> n) & 1;
}
}  // namespace

std::uint8_t Pic::Read(std::uint16_t port, Nanoseconds) {
    if (port == MaskPort) return MaskRegister;
    return ReadInService ? InServiceRegister : RequestRegister;
}

void Pic::Write(std::uint16_t port, std::uint8_t value, Nanoseconds) {
    if (port == MaskPort) {
        MaskRegister = value;
        Update();
        return;
    }
    if (Bit(value, 4)) return;  // ICW1: the BIOS initialisation stays in force
    if (Bit(value, 3)) {        // OCW3
        if (Bit(value, 1)) ReadInService = Bit(value, 0);
        return;
    }
    if (value == EndOfInterrupt) {
        for (int line = 0; line < 8; ++line) {
            if (Bit(InServiceRegister, line)) {
                InServiceRegister &= static_cast<std::uint8_t>(~(1u << line));
                break;
            }
        }
    } else if ((value & 0xE0) == 0x60) {  // specific end of interrupt
        InServiceRegister &= static_cast<std::uint8_t>(~(1u << (value & 7)));
    }
    Update();
}

void Pic::Raise(int line) {
    RequestRegister |= static_cast<std::uint8_t>(1u << line);
    Update();
}

void Pic::Update() {
    Pending = std::nullopt;
    for (int line = 0; line < 8; ++line) {
        if (Bit(InServiceRegister, line)) return;  // higher or equal in service
        if (Bit(RequestRegister, line) && !Bit(MaskRegister, line)) {
            Pending = line;
            return;
        }
    }
}

void Pic::Acknowledge(int line) {
    RequestRegister &= static_cast<std::uint8_t>(~(1u << line));
    InServiceRegister |= static_cast<std::uint8_t>(1u << line);
    Update();
}

}  // namespace pc
