// The player program: the intro's own module loader, sequencer and mixer, run as a DOS program
// of their own on the current machine. zorbitex-play, the fuzz target, the mixing benchmark and
// the tests' module builder all drive the music through these steps, in this order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace play {

// The player program `main` as DOS loads it: the image of the intro's units is read afresh, so
// every run starts from their load-time values, however many ran in the process before.
pc::ProgramFile PlayerProgramFile(void (*main)());
// Loads the player program on `machine` without running it, for driving its steps one by one.
void LoadPlayerProgram(pc::Machine& machine);

// The start-ups the music needs, as the program's loader runs them: the runtime, the music unit.
void StartUnits();
// Loads the module file `dosName` from the current directory with the intro's loader, without
// the header check. A loading error ends the process as it does in the intro: the loader's
// message in LoaderMessage and exit code 1, or the runtime's error stop.
void LoadModule(std::string_view dosName);
// Sets the player up at the rate given as the setup dialogue's text holds it and at
// `masterVolume` (256 = full), then InitPlayer.
void StartPlayer(std::string_view rateText, std::uint16_t masterVolume = 256);
// One MixTick; `bytes` gets the samples it wrote into the ring, in ring order.
void MixOneTick(std::vector<std::uint8_t>& bytes);

}  // namespace play
