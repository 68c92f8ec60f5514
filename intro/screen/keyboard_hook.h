// The keyboard interrupt hook: from the start of the main program to its end, interrupt vector 9
// (IRQ 1) belongs to KeyHandler, which only records the last key code. The handler found there
// before is never called, so the system's own keyboard handling sees no keys during the run.
#pragma once

#include <cstdint>

#include "intro/ports/keyboard.h"
#include "pc/system.h"

namespace intro {

inline constexpr std::uint8_t KeyboardVector = 0x09;

// Scan codes (set 1) the program listens for.
inline constexpr std::uint8_t EscapeCode = 1;

// The last make code, 0 after any release or prefix byte. Written by KeyHandler.
extern volatile std::uint8_t LastScanCode;
// What vector 9 held before the hook was installed.
extern pc::FarPtr SavedKeyVector;

// Stores the program's data segment where KeyHandler finds it.
void MakeDataReachable();
// Saves vector 9 and points it at KeyHandler (the last step of InitScreen).
void InstallKeyboardHook();
// Puts the saved vector 9 back.
void RestoreKeyboard();
// Whether the hook is in place (installed and not yet restored).
bool KeyboardHooked();
// Sets LastScanCode to 0 if it still holds `code`, in one step that no interrupt can split.
void ClearScanCode(std::uint8_t code);

// The interrupt handler itself; entered only by IRQ 1.
void KeyHandler();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadKeyboardHookGlobals();

}  // namespace intro
