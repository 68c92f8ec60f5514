#include "host/play/player_program.h"

#include <algorithm>
#include <optional>

#include "intro/flow/intro_main.h"
#include "intro/module/module_loader.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "pc/system.h"

namespace play {

pc::ProgramFile PlayerProgramFile(void (*main)()) {
    return {main, &intro::ReloadProgramImage};
}

void LoadPlayerProgram(pc::Machine& machine) {
    machine.LoadProgram(&intro::ReloadProgramImage);
}

void StartUnits() {
    pc::StartRuntime();
    intro::StartMusicUnit();
}

void LoadModule(std::string_view dosName) {
    intro::ModuleFileName.Assign(dosName);
    intro::LoadModuleFile(std::nullopt);
}

void StartPlayer(std::string_view rateText, std::uint16_t masterVolume) {
    intro::MixRateText.Assign(rateText);
    intro::MasterVolume = masterVolume;
    intro::InitPlayer();
}

void MixOneTick(std::vector<std::uint8_t>& bytes) {
    std::uint16_t at = intro::MixWritePos;
    intro::MixTick();
    bytes.resize(intro::SamplesPerTick);
    const std::uint8_t* ring = intro::MixRing.Data();
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t from = (at + done) & intro::MixRingMask;
        std::size_t run = std::min(bytes.size() - done, intro::MixRingBytes - from);
        std::copy_n(ring + from, run, bytes.begin() + static_cast<std::ptrdiff_t>(done));
        done += run;
    }
}

}  // namespace play
