// The display: the mode-13h frame buffer, the DAC palette and the vertical retrace that paces
// the whole program. Every fade scales one stored palette, BasePalette, and writes it to the
// DAC; the screen's contents are never touched by a fade.
#pragma once

#include <array>
#include <cstdint>

#include "intro/ports/vga.h"
#include "pc/system.h"

namespace intro {

inline constexpr std::uint8_t GraphicsMode = 0x13;
inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;

// The frame buffer's first byte, A000:0000.
extern pc::FarPtr ScreenBase;
// The start of every row of the frame buffer: entry y is ScreenBase + 320 y.
extern std::array<pc::FarPtr, ScreenHeight> RowAddress;
// The palette that SetPalette scales: 256 x (red, green, blue), 6 bits each.
extern std::array<std::uint8_t, 768> BasePalette;
// Rebuilt by every SetPalette: entry i is component value i scaled by the call's level.
extern std::array<std::uint8_t, 256> FadeTable;

// Start-up of the display and of the keyboard hook; the main program's first statement.
void InitScreen();
// Returns at the start of the next vertical retrace.
void WaitRetrace();
// Writes DAC entries first..last from BasePalette scaled by level / 256.
void SetPalette(std::uint16_t first, std::uint16_t last, std::uint16_t level);
// Reads all 256 DAC entries into BasePalette.
void ReadPalette();
// Switches the video mode through the video BIOS.
void SetVideoMode(std::uint8_t mode);
// Puts the picture into the frame buffer and its palette into BasePalette.
void ShowPicture();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadVgaScreenGlobals();

}  // namespace intro
