#include "tests/support/sb_fixtures.h"

#include <limits>

#include "pc/hardware/pic.h"
#include "tests/support/intro_runs.h"

namespace test {

std::uint8_t ScriptedDsp::Read(std::uint16_t port, pc::Nanoseconds) {
    switch (port - Base) {
        case 0x0A: {
            if (Waiting.empty()) return 0xFF;
            std::uint8_t byte = Waiting.front();
            Waiting.pop_front();
            return byte;
        }
        case 0x0E:
            return Waiting.empty() ? 0x7F : 0xFF;
        default:
            return 0x7F;  // write status: ready
    }
}

void ScriptedDsp::Write(std::uint16_t port, std::uint8_t value, pc::Nanoseconds) {
    if (port - Base != 0x06) return;
    bool held = (value & 1) != 0;
    if (ResetHeld && !held) Waiting.assign(ResetAnswer.begin(), ResetAnswer.end());
    ResetHeld = held;
}

void ScriptedDsp::Attach(pc::Machine& machine) {
    for (std::uint16_t offset : {0x06, 0x0A, 0x0C, 0x0E}) {
        auto port = static_cast<std::uint16_t>(Base + offset);
        machine.AttachPorts(port, port, this);
    }
}

void EchoLatch::Write(std::uint16_t port, std::uint8_t value, pc::Nanoseconds) {
    if (port == ResetPort) Latched = value;
}

void EchoLatch::Attach(pc::Machine& machine, std::uint16_t base) {
    ResetPort = static_cast<std::uint16_t>(base + 0x06);
    machine.AttachPorts(ResetPort, ResetPort, this);
    machine.AttachPorts(static_cast<std::uint16_t>(base + 0x0A),
                        static_cast<std::uint16_t>(base + 0x0A), this);
}

pc::Nanoseconds LineRaiser::NextEvent() const {
    return Times.empty() ? std::numeric_limits<pc::Nanoseconds>::max() : Times.front();
}

void LineRaiser::RunUntil(pc::Nanoseconds now) {
    while (!Times.empty() && Times.front() <= now) {
        Times.pop_front();
        Controller.Raise(Line);
    }
}

pc::MachineSettings CardSettings(std::uint16_t base, int irq, std::uint16_t version,
                                 pc::SoundCardFault fault) {
    pc::MachineSettings settings;
    settings.SoundCard = {true, base, irq, version, fault};
    return settings;
}

pc::MachineSettings NoCardSettings() {
    pc::MachineSettings settings;
    settings.SoundCard.Present = false;
    return settings;
}

std::unique_ptr<pc::Machine> StartedMachine(const pc::MachineSettings& settings) {
    std::unique_ptr<pc::Machine> machine = LoadedMachine(settings);
    StartUnits();
    return machine;
}

pc::SoundBlaster& Card() {
    return *pc::Machine::Current().SoundCard();
}

}  // namespace test
