#include "intro/screen/vga_screen.h"

#include <algorithm>

#include "intro/assets/picture.h"
#include "intro/screen/keyboard_hook.h"
#include "pc/system.h"

namespace intro {

pc::FarPtr ScreenBase{};
std::array<pc::FarPtr, ScreenHeight> RowAddress{};
std::array<std::uint8_t, 768> BasePalette{};
std::array<std::uint8_t, 256> FadeTable{};

namespace {

// The block at the top-left corner that the picture shows as colour 0: a card set-up error
// number is written there.
constexpr int MessageBlockWidth = 38;
constexpr int MessageBlockHeight = 33;

}  // namespace

void InitScreen() {
    MakeDataReachable();
    ScreenBase = {0x0000, 0xA000};
    ReadPalette();
    for (int y = 0; y < ScreenHeight; ++y) {
        RowAddress[y] = {static_cast<std::uint16_t>(ScreenWidth * y), ScreenBase.Segment};
    }
    InstallKeyboardHook();
}

void WaitRetrace() {
    // Called during a retrace, this first waits for it to end, so two calls are always one
    // whole refresh period apart.
    pc::ReadUntil(InputStatusPort, VerticalRetraceBit, 0);
    pc::ReadUntil(InputStatusPort, VerticalRetraceBit, VerticalRetraceBit);
}

void SetPalette(std::uint16_t first, std::uint16_t last, std::uint16_t level) {
    // The high byte of a running 16-bit sum: entry i = (i x level) div 256 for level 0..256.
    std::uint16_t sum = 0;
    for (std::uint8_t& entry : FadeTable) {
        entry = static_cast<std::uint8_t>(sum >> 8);
        sum = static_cast<std::uint16_t>(sum + level);
    }
    pc::Out(DacWriteIndexPort, static_cast<std::uint8_t>(first));
    for (int e = first; e <= last; ++e) {
        pc::Out(DacDataPort, FadeTable[BasePalette[3 * e]]);
        pc::Out(DacDataPort, FadeTable[BasePalette[3 * e + 1]]);
        pc::Out(DacDataPort, FadeTable[BasePalette[3 * e + 2]]);
    }
}

void ReadPalette() {
    pc::Out(DacReadIndexPort, 0);
    for (std::uint8_t& component : BasePalette) component = pc::In(DacDataPort);
}

void SetVideoMode(std::uint8_t mode) {
    pc::Registers r;
    r.AX = pc::MakeWord(0x00, mode);
    pc::Intr(0x10, r);
}

void ShowPicture() {
    std::uint8_t* screen = pc::Pointer(ScreenBase);
    std::copy_n(PicturePixels, PicturePixelBytes, screen);
    std::copy_n(PicturePalette, PicturePaletteBytes, BasePalette.begin());
    for (int y = 0; y < MessageBlockHeight; ++y) {
        std::fill_n(screen + ScreenWidth * y, MessageBlockWidth, 0);
    }
}

void ReloadVgaScreenGlobals() {
    ScreenBase = {};
    RowAddress = {};
    BasePalette = {};
    FadeTable = {};
}

}  // namespace intro
