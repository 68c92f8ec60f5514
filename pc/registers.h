// The processor's general registers as a software interrupt sees them.
#pragma once

#include <cstdint>

namespace pc {

struct Registers;

// Code at a far address: an interrupt handler, or a software interrupt's service routine, which
// gets the caller's registers.
using HardwareHandler = void (*)();
using SoftwareHandler = void (*)(Registers&);

constexpr std::uint8_t LowByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word);
}
constexpr std::uint8_t HighByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}
constexpr std::uint16_t MakeWord(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

struct Registers {
    std::uint16_t AX = 0;
    std::uint16_t BX = 0;
    std::uint16_t CX = 0;
    std::uint16_t DX = 0;
    std::uint16_t SI = 0;
    std::uint16_t DI = 0;
    std::uint16_t DS = 0;
    std::uint16_t ES = 0;
    bool Carry = false;

    std::uint8_t AH() const { return HighByte(AX); }
    std::uint8_t AL() const { return LowByte(AX); }
    std::uint8_t BH() const { return HighByte(BX); }
    std::uint8_t BL() const { return LowByte(BX); }
    std::uint8_t CH() const { return HighByte(CX); }
    std::uint8_t CL() const { return LowByte(CX); }
    std::uint8_t DH() const { return HighByte(DX); }
    std::uint8_t DL() const { return LowByte(DX); }
    void SetAH(std::uint8_t v) { AX = MakeWord(v, AL()); }
    void SetAL(std::uint8_t v) { AX = MakeWord(AH(), v); }
    void SetBH(std::uint8_t v) { BX = MakeWord(v, BL()); }
    void SetBL(std::uint8_t v) { BX = MakeWord(BH(), v); }
    void SetCH(std::uint8_t v) { CX = MakeWord(v, CL()); }
    void SetCL(std::uint8_t v) { CX = MakeWord(CH(), v); }
    void SetDH(std::uint8_t v) { DX = MakeWord(v, DL()); }
    void SetDL(std::uint8_t v) { DX = MakeWord(DH(), v); }
};

}  // namespace pc
