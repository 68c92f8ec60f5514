#include "pc/firmware/bios.h"

#include <array>

#include "pc/firmware/video_bios.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {

// ASCII for the make codes 00h..39h of the US layout, without and with shift.
// clang-format off
constexpr std::array<char, 0x3A> Unshifted = {
    0,   27,  '1', '2', '3', '4', '5', '6',  '7', '8', '9', '0',  '-', '=', 8,   9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i',  'o', 'p', '[', ']',  13,  0,   'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';',  '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
// clang-format on
// clang-format off
constexpr std::array<char, 0x3A> Shifted = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,   0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,   'A', 'S',
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};
// clang-format on

constexpr std::uint8_t LeftShiftCode = 0x2A;
constexpr std::uint8_t RightShiftCode = 0x36;
constexpr std::uint8_t CtrlCode = 0x1D;
constexpr std::uint8_t AltCode = 0x38;
constexpr std::uint8_t CapsLockCode = 0x3A;
constexpr std::uint8_t DeleteCode = 0x53;
constexpr std::uint8_t PrefixSeen = 0x02;

// The software interrupt of the video BIOS.
constexpr int VideoInterrupt = 0x10;

void KeyboardHandlerEntry() {
    Machine::Current().BiosServices().KeyboardInterrupt();
}
void VideoHandlerEntry(Registers& r) {
    Machine::Current().VideoBiosServices().Call(r);
}
void DummyHandler(Registers&) {}
void IrqDummyHandler() {
    Machine::Current().FirmwareOut(Pic::CommandPort, Pic::EndOfInterrupt);
}

}  // namespace

void Bios::PowerOn() {
    Memory& mem = Pc.Mem();
    Pc.RegisterHandler(DummyHandlerAddress, &DummyHandler);
    Pc.RegisterHandler(IrqDummyHandlerAddress, &IrqDummyHandler);
    Pc.RegisterHandler(KeyboardHandlerAddress, &KeyboardHandlerEntry);
    Pc.RegisterHandler(VideoHandlerAddress, &VideoHandlerEntry);
    for (int vector = 0; vector < 256; ++vector) {
        bool irq = vector >= Pic::VectorBase && vector < Pic::VectorBase + 8;
        mem.WriteFar(vector * 4, irq ? IrqDummyHandlerAddress : DummyHandlerAddress);
    }
    mem.WriteFar((Pic::VectorBase + Keyboard::Line) * 4, KeyboardHandlerAddress);
    mem.WriteFar(VideoInterrupt * 4, VideoHandlerAddress);

    const StartupMode& startup = Pc.Settings().Video;
    mem.SetBiosWord(0x10, startup.Mode == 0x07 ? 0x0031 : 0x0021);  // equipment: floppy, video
    mem.SetBiosWord(0x13, 640);                                     // KB of base memory
    mem.SetBiosWord(BufferHeadField, BufferStart);
    mem.SetBiosWord(BufferTailField, BufferStart);
    mem.SetBiosWord(0x80, BufferStart);
    mem.SetBiosWord(0x82, BufferEnd);
    mem.SetBiosByte(KeyboardStatusField, 0x10);  // an enhanced keyboard

    Pc.VideoBiosServices().SetMode(startup.Mode);
    if (startup.FiftyLines) Pc.VideoBiosServices().LoadTextFont(8);
}

int Bios::BufferedKeyCount() const {
    const Memory& mem = Pc.Mem();
    int head = mem.BiosWord(BufferHeadField);
    int tail = mem.BiosWord(BufferTailField);
    int size = BufferEnd - BufferStart;
    return ((tail - head + size) % size) / 2;
}

std::uint16_t Bios::BufferedKey(int index) const {
    const Memory& mem = Pc.Mem();
    int head = mem.BiosWord(BufferHeadField);
    int offset = BufferStart + (head - BufferStart + index * 2) % (BufferEnd - BufferStart);
    return mem.BiosWord(static_cast<std::uint16_t>(offset));
}

void Bios::KeyboardInterrupt() {
    Memory& mem = Pc.Mem();
    std::uint8_t code = Pc.FirmwareIn(Keyboard::DataPort);
    std::uint8_t status = mem.BiosByte(KeyboardStatusField);
    auto finish = [this] { Pc.FirmwareOut(Pic::CommandPort, Pic::EndOfInterrupt); };
    if (code == Keyboard::Prefix) {
        mem.SetBiosByte(KeyboardStatusField, status | PrefixSeen);
        finish();
        return;
    }
    bool extended = (status & PrefixSeen) != 0;
    mem.SetBiosByte(KeyboardStatusField, status & ~PrefixSeen);
    bool release = (code & Keyboard::ReleaseBit) != 0;
    auto make = static_cast<std::uint8_t>(code & ~Keyboard::ReleaseBit);
    std::uint8_t flags = mem.BiosByte(ShiftFlagsField);
    auto setFlag = [&](std::uint8_t bit, bool on) {
        flags = on ? (flags | bit) : (flags & ~bit);
        mem.SetBiosByte(ShiftFlagsField, flags);
    };
    switch (make) {
        case LeftShiftCode:
            if (!extended) setFlag(LeftShiftDown, !release);
            finish();
            return;
        case RightShiftCode:
            if (!extended) setFlag(RightShiftDown, !release);
            finish();
            return;
        case CtrlCode:
            setFlag(CtrlDown, !release);
            finish();
            return;
        case AltCode:
            setFlag(AltDown, !release);
            finish();
            return;
        case CapsLockCode:
            if (!release) setFlag(CapsLockOn, (flags & CapsLockOn) == 0);
            finish();
            return;
        default:
            break;
    }
    if (release) {
        finish();
        return;
    }
    if ((flags & CtrlDown) && (flags & AltDown) && make == DeleteCode) {
        finish();
        Pc.ResetProcessor("Ctrl+Alt+Del");
    }
    std::uint8_t ascii = 0;
    if (!extended && make < Unshifted.size()) {
        bool shift = (flags & (LeftShiftDown | RightShiftDown)) != 0;
        char c = Unshifted[make];
        bool letter = c >= 'a' && c <= 'z';
        if (letter && (flags & CapsLockOn)) shift = !shift;
        ascii = static_cast<std::uint8_t>(shift ? Shifted[make] : c);
        if (flags & CtrlDown) ascii = letter ? static_cast<std::uint8_t>(c - 'a' + 1) : 0;
        if (flags & AltDown) ascii = 0;
    } else if (extended) {
        ascii = 0xE0;
    }
    int tail = mem.BiosWord(BufferTailField);
    int next = tail + 2 == BufferEnd ? BufferStart : tail + 2;
    if (next != mem.BiosWord(BufferHeadField)) {
        mem.SetBiosWord(static_cast<std::uint16_t>(tail), MakeWord(make, ascii));
        mem.SetBiosWord(BufferTailField, static_cast<std::uint16_t>(next));
    }
    finish();
}

}  // namespace pc
