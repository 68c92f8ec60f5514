#include "tests/support/intro_runs.h"

#include "intro/effects/particles.h"
#include "intro/effects/scroller.h"
#include "intro/flow/intro_main.h"
#include "intro/module/module_loader.h"
#include "pc/machine.h"
#include "pc/system.h"

namespace test {

pc::Nanoseconds Ms(double ms) {
    return static_cast<pc::Nanoseconds>(ms * pc::Millisecond);
}

void PressKeys(pc::Machine& machine, const std::vector<TimedKey>& keys) {
    for (const TimedKey& key : keys) {
        machine.Keys().Schedule(key.Which, true, Ms(key.TimeMs));
        machine.Keys().Schedule(key.Which, false, Ms(key.TimeMs + key.HoldMs));
    }
}

std::unique_ptr<pc::Machine> LoadedMachine(const pc::MachineSettings& settings) {
    auto machine = std::make_unique<pc::Machine>(settings);
    machine->LoadProgram();
    return machine;
}

void StartUnits() {
    pc::StartRuntime();
    pc::StartConsole();
    intro::StartMusicUnit();
    intro::StartScrollerUnit();
    intro::ResetParticles();
}

int RunIntro(pc::Machine& machine, const std::vector<TimedKey>& keys) {
    PressKeys(machine, keys);
    return machine.RunProgram(&intro::Program);
}

std::vector<std::string> TextRows(const pc::Machine& machine) {
    const pc::DisplayFormat& format = machine.Video().Format();
    std::vector<std::string> rows;
    for (int row = 0; row < format.Rows; ++row) {
        std::string bytes;
        for (int column = 0; column < format.Columns; ++column) {
            bytes.push_back(static_cast<char>(
                machine.Mem().Read8(format.MemoryBase + (row * format.Columns + column) * 2)));
        }
        rows.push_back(bytes);
    }
    return rows;
}

}  // namespace test
