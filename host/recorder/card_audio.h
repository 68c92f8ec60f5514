// The sound card's output as a recording hears it: 48,000 Hz float samples on the recording's
// own clock.
//
// The card plays 8-bit unsigned samples at 1,000,000 / period Hz, the period a whole number of
// microseconds ((256 - time constant) us). Each stretch at one period goes through libswresample
// at the exact ratio 48,000 x period : 1,000,000 (both rates scaled by the period, so the
// resampler's exact rational mode keeps it without rounding), so within a stretch the output
// never drifts. A new period drains the old stretch and starts a new one: the program changes
// the rate only while the card plays silence (80h), so the seams are silent.
//
// The card's sample timer starts afresh at a reset and at every new time constant, so its
// samples are a little later than one period after the last; and before the card plays at all
// (no card, or none yet) there are no samples. Keep() holds the stream to the clock: when the
// output falls behind the moment all card samples have been given for, the last sample is held
// (silence where the card played none) until it is level again. The output is never ahead of the
// card and never more than one card period behind it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/time.h"

struct SwrContext;

namespace host {

class CardAudio {
public:
    static constexpr int RateHz = 48'000;

    CardAudio() = default;
    ~CardAudio();
    CardAudio(const CardAudio&) = delete;
    CardAudio& operator=(const CardAudio&) = delete;

    // The card's samples in order, one per `periodUs` microseconds.
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs);
    // Every card sample up to `time` (since the recording began) has been given.
    void Keep(pc::Nanoseconds time);
    // Drains the resampler and ends the stream at exactly `total` samples from its start,
    // padding with silence or cutting what is still held (see Take's reserve).
    void End(std::int64_t total);

    // Moves out the oldest converted samples, leaving at least `reserve` behind.
    std::vector<float> Take(std::size_t reserve);
    // Samples converted so far, including those already taken.
    std::int64_t Converted() const { return Written; }
    // Where the stream stands: converted samples plus those the resampler still holds.
    std::int64_t Position() const;

private:
    void Open(std::uint32_t periodUs);
    void Drain();
    void Convert(const std::uint8_t* samples, int count);
    void Hold(std::int64_t until);

    SwrContext* Resampler = nullptr;
    std::uint32_t PeriodUs = 0;
    std::uint8_t Last = 0x80;
    std::int64_t Written = 0;
    std::vector<float> Out;
};

// The number of 48 kHz samples in `time`, rounded down: 48,000 / 10^9 = 6 / 125,000.
constexpr std::int64_t AudioSamplesIn(pc::Nanoseconds time) {
    return time * 6 / 125'000;
}

}  // namespace host
