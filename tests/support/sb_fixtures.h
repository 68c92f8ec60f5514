// Test support for the sound card and its program: a sink that keeps the card's output, stand-ins
// for other hardware on the card's ports and interrupt lines, and machines with a card fitted.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc/device.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/machine.h"

namespace test {

// Keeps every sample the card puts out, with the period it came at.
class SampleCollector : public pc::AudioSink {
public:
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override {
        Kept.insert(Kept.end(), samples.begin(), samples.end());
        Periods.insert(Periods.end(), samples.size(), periodUs);
    }
    std::vector<std::uint8_t> Kept;
    std::vector<std::uint32_t> Periods;
};

// A DSP stand-in that answers a reset with a given series of bytes, all readable at once.
class ScriptedDsp : public pc::IoDevice {
public:
    ScriptedDsp(std::uint16_t base, std::vector<std::uint8_t> answer)
        : Base(base), ResetAnswer(std::move(answer)) {}
    std::uint8_t Read(std::uint16_t port, pc::Nanoseconds now) override;
    void Write(std::uint16_t port, std::uint8_t value, pc::Nanoseconds now) override;
    // Puts it on the machine's bus at base+6, +0Ah, +0Ch, +0Eh.
    void Attach(pc::Machine& machine);

private:
    std::uint16_t Base;
    std::vector<std::uint8_t> ResetAnswer;
    std::deque<std::uint8_t> Waiting;
    bool ResetHeld = false;
};

// Hardware that latches what is written to base+6 and shows it at base+0Ah: the probe's echo.
class EchoLatch : public pc::IoDevice {
public:
    std::uint8_t Read(std::uint16_t, pc::Nanoseconds) override { return Latched; }
    void Write(std::uint16_t port, std::uint8_t value, pc::Nanoseconds) override;
    void Attach(pc::Machine& machine, std::uint16_t base);

private:
    std::uint16_t ResetPort = 0;
    std::uint8_t Latched = 0xFF;
};

// Another device that raises an interrupt line at given times.
class LineRaiser : public pc::TimedDevice {
public:
    LineRaiser(pc::Pic& pic, int line) : Controller(pic), Line(line) {}
    void RaiseAt(pc::Nanoseconds t) { Times.push_back(t); }
    pc::Nanoseconds NextEvent() const override;
    void RunUntil(pc::Nanoseconds now) override;

private:
    pc::Pic& Controller;
    int Line;
    std::deque<pc::Nanoseconds> Times;
};

pc::MachineSettings CardSettings(std::uint16_t base = 0x220, int irq = 7,
                                 std::uint16_t version = 0x0201,
                                 pc::SoundCardFault fault = pc::SoundCardFault::None);
pc::MachineSettings NoCardSettings();

// A loaded machine with the program's units started (console, heap, music unit...).
std::unique_ptr<pc::Machine> StartedMachine(const pc::MachineSettings& settings);

// The sound card of the current machine.
pc::SoundBlaster& Card();

}  // namespace test
