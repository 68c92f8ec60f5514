// libFuzzer target: any bytes as a module file, loaded by the program's loader (without the
// header check) and played for a few hundred ticks at a rate and master volume taken from the
// input's last bytes. Loading may end the process (a message, or the runtime's error stop);
// whatever the bytes, nothing may read or write outside the song's blocks, the ring or the
// tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/play/player_program.h"
#include "intro/player/player.h"
#include "pc/machine.h"

namespace {

constexpr int TicksPlayed = 300;
constexpr const char* Rates[] = {"8000",  "11000", "14000", "16000", "17000",
                                 "20000", "23000", "4000",  "48000"};

std::uint8_t RateChoice = 0;
std::uint16_t Master = 256;

void PlayProgram() {
    play::StartUnits();
    play::LoadModule("FUZZ.MOD");
    play::StartPlayer(Rates[RateChoice % std::size(Rates)], Master);
    // On past the song's end too: the sequencer and mixer keep working on whatever they hold.
    for (int tick = 0; tick < TicksPlayed; ++tick) intro::MixTick();
    for (int frame = 0; frame < 3; ++frame) intro::PumpMusic();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RateChoice = size > 0 ? data[size - 1] : 0;
    Master = static_cast<std::uint16_t>(size > 1 ? data[size - 2] * 2 : 256);
    pc::MachineSettings settings;
    settings.MemoryFiles["FUZZ.MOD"] = std::vector<std::uint8_t>(data, data + size);
    pc::Machine machine(settings);
    machine.RunProgram(play::PlayerProgramFile(&PlayProgram));
    return 0;
}
