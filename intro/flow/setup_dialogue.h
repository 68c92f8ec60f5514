// The setup dialogue: a text screen, faded in, that asks for the sound system, the Sound
// Blaster's base port and the mixing rate by single key presses (scan codes of the top-row digit
// keys), then fades out and leaves the machine in mode 13h with the picture in the frame buffer
// and the palette black.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace intro {

// The scan codes each question accepts: the digit keys 1, 2; 1..7 and 0; 1..6.
inline constexpr std::array<std::uint8_t, 2> SoundSystemKeys = {2, 3};
inline constexpr std::array<std::uint8_t, 8> BasePortKeys = {2, 3, 4, 5, 6, 7, 8, 11};
inline constexpr std::array<std::uint8_t, 6> MixRateKeys = {2, 3, 4, 5, 6, 7};

// The rate answer's own byte: 1..6, the answer's scan code minus 1.
extern std::uint8_t RateAnswer;

void SetupDialogue();

// Waits, polling LastScanCode without any retrace wait, until it holds one of `keys`, and
// returns the value that poll read.
std::uint8_t WaitForAnswer(std::span<const std::uint8_t> keys);

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSetupDialogueGlobals();

}  // namespace intro
