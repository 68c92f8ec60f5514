// The program's state that several of its parts share.
#pragma once

#include <cstdint>

#include "pc/system.h"

namespace intro {

// The palette brightness, 0 (black) to 256 (full); every fade passes it to SetPalette.
extern std::int16_t FadeLevel;
// The music's overall volume on the same scale; the fade-out lowers it with FadeLevel.
extern std::uint16_t MasterVolume;

// The setup dialogue's answers.
extern std::uint8_t SoundChoice;  // 1 = Sound Blaster, 2 = none
// 0 = no card, 1 = detect automatically, else the card's base port 210h..270h.
extern std::uint16_t SbBasePort;
extern pc::ShortString<5> MixRateText;
// The card's interrupt line, found by experiment when the card is set up.
extern volatile std::uint8_t SbIrq;

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSharedStateGlobals();

}  // namespace intro
