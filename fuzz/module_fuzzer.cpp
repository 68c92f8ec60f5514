// libFuzzer target: any bytes as a module file, loaded by the program's loader (without the
// header check) and played for TicksPlayed ticks at a rate and master volume taken from the
// input's last bytes. Loading may end the process (a message, or the runtime's error stop);
// whatever the bytes, nothing may read or write outside the song's blocks, the ring or the
// tables. Every tick's mixing is done twice, by the mixer and by the plain rules one sample at
// a time on the same state, and the two must agree to the byte.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/play/player_program.h"
#include "intro/player/player.h"
#include "pc/machine.h"
#include "tests/support/plain_mixer.h"

namespace {

// Ticks played per input. Deeper play reaches no code that the fuzzer cannot reach within
// these ticks (effect F sets speed 1, effects B and D move on in the order list at once), and
// every tick costs time: the edges a large corpus covers, measured against the cap, level off
// at about this many ticks (README, Measurements). ZBX_FUZZ_TICKS sets another cap, for that
// measurement.
constexpr int DefaultTicksPlayed = 16;
int TicksPlayed = DefaultTicksPlayed;

constexpr const char* Rates[] = {"8000",  "11000", "14000", "16000", "17000",
                                 "20000", "23000", "4000",  "48000"};

std::uint8_t RateChoice = 0;
std::uint16_t Master = 256;

using Ring = std::array<std::uint8_t, intro::MixRingBytes>;

Ring RingNow() {
    Ring ring;
    std::copy_n(intro::MixRing.Data(), ring.size(), ring.begin());
    return ring;
}

bool SamePlay(const intro::ChannelRecord& a, const intro::ChannelRecord& b) {
    return a.Position == b.Position && a.Remaining == b.Remaining && a.StepAcc == b.StepAcc;
}

// MixTick, with the mixing checked against the plain rules.
void CheckedTick() {
    intro::SequenceTick();
    Ring before = RingNow();
    auto channels = intro::ChannelState;
    test::PlainMixChannels();
    Ring expected = RingNow();
    auto expectedChannels = intro::ChannelState;
    std::copy(before.begin(), before.end(), intro::MixRing.Data());
    intro::ChannelState = channels;
    intro::MixChannels();
    bool same = RingNow() == expected;
    for (int n = 0; n < intro::ChannelCount; ++n) {
        same = same && SamePlay(intro::ChannelState[n], expectedChannels[n]);
    }
    if (!same) {
        std::fprintf(stderr, "module_fuzzer: the mixer differs from the plain rules\n");
        std::abort();
    }
    intro::SamplesAhead = static_cast<std::int16_t>(intro::SamplesAhead + intro::SamplesPerTick);
    intro::MixWritePos = static_cast<std::uint16_t>((intro::MixWritePos + intro::SamplesPerTick) &
                                                    intro::MixRingMask);
}

void PlayProgram() {
    play::StartUnits();
    play::LoadModule("FUZZ.MOD");
    play::StartPlayer(Rates[RateChoice % std::size(Rates)], Master);
    // On past the song's end too: the sequencer and mixer keep working on whatever they hold.
    for (int tick = 0; tick < TicksPlayed; ++tick) CheckedTick();
    for (int frame = 0; frame < 3; ++frame) intro::PumpMusic();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* ticks = std::getenv("ZBX_FUZZ_TICKS")) TicksPlayed = std::atoi(ticks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RateChoice = size > 0 ? data[size - 1] : 0;
    Master = static_cast<std::uint16_t>(size > 1 ? data[size - 2] * 2 : 256);
    pc::MachineSettings settings;
    settings.MemoryFiles["FUZZ.MOD"] = std::vector<std::uint8_t>(data, data + size);
    pc::Machine machine(settings);
    machine.RunProgram(play::PlayerProgramFile(&PlayProgram));
    return 0;
}
