// What a host with a real audio device needs to keep the sound flowing, apart from the device
// itself: when its output opens, how deep its queue should be, and a resampler that stretches or
// squeezes the card's stream by a fraction of a percent so that the queue stays level when
// something else (the display's vertical sync) paces the machine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace host {

// Whether a batch of the card's output is still its power-on silence: all 80h, at the period of
// the silence before it (`silentPeriodUs`; 0 before the first batch). A true answer records the
// period there. Such silence opens no audio output: the stream starts with the program's own
// rate or its first sound.
bool StillPowerOnSilence(std::span<const std::uint8_t> samples, std::uint32_t periodUs,
                         std::uint32_t& silentPeriodUs);

// The depth the audio queue is kept at. It starts low for a short delay; after an underrun it
// grows at once, and it shrinks back slowly while the device keeps up.
class QueueTarget {
public:
    static constexpr int FloorMs = 12;
    static constexpr int CeilingMs = 60;
    static constexpr int GrowthMs = 8;                   // after each underrun
    static constexpr std::int64_t ShrinkAfterMs = 2000;  // without underruns, per 1 ms less

    int Ms() const { return TargetMs; }
    // `elapsedMs` of real time went by, with `underruns` new underruns.
    void Update(std::int64_t elapsedMs, std::uint64_t underruns);

private:
    int TargetMs = FloorMs;
    std::int64_t CalmMs = 0;
};

// Linear interpolation of 8-bit unsigned samples at a ratio off 1 by `Ppm` parts per million:
// +5000 makes 1.005 output samples of every input sample. Until a ratio is set it passes
// samples through unchanged; back at 0 ppm it keeps the fraction of a sample it had reached.
class DriftResampler {
public:
    static constexpr int LimitPpm = 5000;  // +-0.5 %

    // Clamped to +-LimitPpm.
    void SetPpm(int ppm);
    int Ppm() const { return RatePpm; }
    void Process(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

private:
    static constexpr std::uint32_t One = 1u << 16;
    int RatePpm = 0;
    std::uint32_t Step = One;  // input samples per output sample, 16.16
    std::uint32_t Phase = 0;   // of the next output sample between Previous and the next input
    std::uint8_t Previous = 0x80;
};

// The ratio that brings a queue of `queuedMs` back to `targetMs`: proportional, the full
// +-0.5 % at 10 ms off.
int LevelingPpm(double queuedMs, double targetMs);

}  // namespace host
