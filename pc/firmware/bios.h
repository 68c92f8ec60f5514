// The system BIOS: the power-on set-up of the vector table and the BIOS data area, and the
// keyboard interrupt handler that vector 9 holds from power-on.
//
// The keyboard handler (interrupt 9) reads the scan code from the controller, keeps the shift
// states (0040:0017, 0040:0018, the E0h prefix in 0040:0096), turns make codes into key words
// (scan code in the high byte, ASCII in the low byte, US layout) and puts them into the BIOS key
// buffer (16 words at 0040:001E, head pointer 0040:001A, tail pointer 0040:001C; a full buffer
// drops the key), restarts the machine on Ctrl+Alt+Del, and ends with an end of interrupt.
//
// Firmware reaches the devices directly: its own port accesses take no virtual time of their
// own and are not traced.
#pragma once

#include <cstdint>

#include "pc/far_ptr.h"

namespace pc {

class Machine;

class Bios {
public:
    static constexpr std::uint16_t ShiftFlagsField = 0x17;
    static constexpr std::uint16_t ShiftFlags2Field = 0x18;
    static constexpr std::uint16_t BufferHeadField = 0x1A;
    static constexpr std::uint16_t BufferTailField = 0x1C;
    static constexpr std::uint16_t BufferStart = 0x1E;
    static constexpr std::uint16_t BufferEnd = 0x3E;
    static constexpr std::uint16_t KeyboardStatusField = 0x96;

    static constexpr std::uint8_t RightShiftDown = 0x01;
    static constexpr std::uint8_t LeftShiftDown = 0x02;
    static constexpr std::uint8_t CtrlDown = 0x04;
    static constexpr std::uint8_t AltDown = 0x08;
    static constexpr std::uint8_t CapsLockOn = 0x40;

    static constexpr FarPtr DummyHandlerAddress{0xFF53, 0xF000};
    static constexpr FarPtr IrqDummyHandlerAddress{0xFF00, 0xF000};
    static constexpr FarPtr KeyboardHandlerAddress{0xE987, 0xF000};
    static constexpr FarPtr VideoHandlerAddress{0xF065, 0xF000};

    explicit Bios(Machine& machine) : Pc(machine) {}

    // Fills the vector table and the BIOS data area and sets the start-up video mode.
    void PowerOn();

    // The key words waiting in the BIOS key buffer, oldest first.
    int BufferedKeyCount() const;
    std::uint16_t BufferedKey(int index) const;

    void KeyboardInterrupt();

private:
    Machine& Pc;
};

}  // namespace pc
