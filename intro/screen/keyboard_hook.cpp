#include "intro/screen/keyboard_hook.h"

#include "intro/ports/pic.h"
#include "pc/system.h"

namespace intro {

volatile std::uint8_t LastScanCode = 0;
pc::FarPtr SavedKeyVector{};

namespace {

constexpr std::uint8_t BreakBit = 0x80;

// An empty procedure that is never called: its first bytes hold the program's data segment, so
// that the handler, which runs with whatever data segment the interrupted code had, can load the
// program's own.
void DataSegmentSlot() {}

pc::FarPtr SlotAddress() {
    return pc::CodeAddress(&DataSegmentSlot);
}

bool Hooked = false;

}  // namespace

void MakeDataReachable() {
    pc::WriteWord(SlotAddress(), pc::DataSegment());
}

void InstallKeyboardHook() {
    pc::Registers r;
    r.AX = pc::MakeWord(0x35, KeyboardVector);
    pc::Intr(0x21, r);
    SavedKeyVector = {r.BX, r.ES};

    pc::FarPtr handler = pc::CodeAddress(&KeyHandler);
    r = {};
    r.AX = pc::MakeWord(0x25, KeyboardVector);
    r.DS = handler.Segment;
    r.DX = handler.Offset;
    pc::Intr(0x21, r);
    Hooked = true;
}

void RestoreKeyboard() {
    pc::Registers r;
    r.AX = pc::MakeWord(0x25, KeyboardVector);
    r.DS = SavedKeyVector.Segment;
    r.DX = SavedKeyVector.Offset;
    pc::Intr(0x21, r);
    Hooked = false;
}

bool KeyboardHooked() {
    return Hooked;
}

void ClearScanCode(std::uint8_t code) {
    bool interrupts = pc::InterruptsEnabled();
    pc::DisableInterrupts();
    if (LastScanCode == code) LastScanCode = 0;
    pc::SetInterruptFlag(interrupts);
}

void KeyHandler() {
    // Higher-priority interrupts may come in while this one runs.
    pc::EnableInterrupts();
    // The program's data segment, from where InitScreen left it (the globals below live there).
    [[maybe_unused]] std::uint16_t dataSegment = pc::ReadWord(SlotAddress());
    std::uint8_t code = pc::In(KeyboardDataPort);
    // Acknowledge the byte to the keyboard: a pulse of bit 7 of port 61h.
    std::uint8_t control = pc::In(KeyboardControlPort);
    pc::Out(KeyboardControlPort, control | KeyboardAcknowledgeBit);
    pc::Out(KeyboardControlPort, control & ~KeyboardAcknowledgeBit);
    // A release, or a prefix or status byte (E0h, E1h, FAh...), leaves no key down.
    LastScanCode = (code & BreakBit) ? 0 : code;
    pc::Out(PicCommandPort, EndOfInterruptCommand);
}

void ReloadKeyboardHookGlobals() {
    LastScanCode = 0;
    SavedKeyVector = {};
    Hooked = false;
}

}  // namespace intro
