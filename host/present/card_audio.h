// The sound card's output as a recording or a frontend hears it: 48,000 Hz float samples on the
// machine's own clock.
//
// The card plays 8-bit unsigned samples at 1,000,000 / period Hz, the period a whole number of
// microseconds ((256 - time constant) us). Each stretch at one period is resampled at the exact
// ratio 48,000 x period : 1,000,000: card sample i of a stretch lies at i x period us, our sample
// j at j x 125/6 us, both counted in sixths of a microsecond as whole numbers, so within a stretch
// the output never drifts however long it runs. The filter is a windowed sinc (Kaiser window),
// its taps worked out for every phase the ratio has, each phase's taps summing to 1, so a steady
// level comes out exactly; its cut-off is 90% of the lower of the two Nyquist frequencies, and it
// reaches 24 periods of the slower rate to each side (at most MaxLookaheadUs). Before a
// stretch's first sample and after its last the card is taken as silent.
//
// A new period drains the old stretch and starts a new one where the old one ended: the program
// changes the rate only while the card plays silence (80h), so the seams are silent.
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

namespace host {

class CardAudio {
public:
    static constexpr int RateHz = 48'000;
    // How far the filter looks ahead of the sample it makes: a sample is converted once the
    // card's samples up to this much after it have been given (or the stretch has ended).
    static constexpr std::int64_t MaxLookaheadUs = 3'000;
    // The same in our samples, rounded up, plus one for the rounding of the stretch's end: the
    // converted samples are never more than this many behind Position().
    static constexpr std::int64_t MaxLookaheadSamples = MaxLookaheadUs * RateHz / 1'000'000 + 1;

    // The card's samples in order, one per `periodUs` microseconds.
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs);
    // Every card sample up to `time` (since the stream began) has been given.
    void Keep(pc::Nanoseconds time);
    // Drains the resampler and ends the stream at exactly `total` samples from its start,
    // padding with silence or cutting what is still held (see Take's reserve).
    void End(std::int64_t total);

    // Moves out the oldest converted samples, leaving at least `reserve` behind.
    std::vector<float> Take(std::size_t reserve);
    // Moves the oldest converted samples into `out`, as many as there are and it holds; returns
    // how many. Allocates nothing.
    std::size_t TakeInto(std::span<float> out);
    // Samples before `index` (counted from the stream's start) are not wanted: those converted
    // and not yet taken are dropped, and those still to come are counted but never worked out.
    // A run replayed to a moment thus costs only the card's samples, not their filtering.
    void DiscardBefore(std::int64_t index);
    // Samples converted so far (or passed over by DiscardBefore), including those already taken.
    std::int64_t Converted() const { return Written; }
    // Where the stream stands: converted samples plus those the resampler still holds.
    std::int64_t Position() const;

private:
    void Open(std::uint32_t periodUs);
    void Drain();
    void Append(const std::uint8_t* samples, std::size_t count);
    void AppendHeld(std::uint8_t value, std::size_t count);
    std::int64_t Ready() const;
    void Convert(std::int64_t until);
    void Emit(float value);
    void Trim();

    // The stretch: its period, its filter (Taps for each phase), where it began in our samples
    // and how far it has gone.
    std::uint32_t PeriodUs = 0;  // 0: no stretch open
    std::int64_t Units = 0;      // the period in sixths of a microsecond (6 x PeriodUs)
    std::int64_t Phases = 0;     // distinct positions of our samples between two card samples
    std::int64_t PhaseStep = 0;  // gcd(125, Units): the phase of our sample j is 125 j mod Units
    std::int64_t HalfTaps = 0;   // card samples the filter reaches to each side
    std::vector<float> Kernel;   // Phases x 2 HalfTaps
    std::int64_t StretchStart = 0;
    std::int64_t Inputs = 0;  // card samples given in the stretch
    std::int64_t Next = 0;    // the stretch's next sample of ours to convert
    // The card's samples still needed, as levels -1..1: History[k] is sample HistoryBase + k.
    std::vector<float> History;
    std::int64_t HistoryBase = 0;

    std::uint8_t Last = 0x80;
    std::int64_t Written = 0;
    std::int64_t Unwanted = 0;  // samples before this index are not kept
    std::vector<float> Out;     // converted, not taken: Out[Head..]
    std::size_t Head = 0;
};

// The number of 48 kHz samples in `time`, rounded down: 48,000 / 10^9 = 6 / 125,000.
constexpr std::int64_t AudioSamplesIn(pc::Nanoseconds time) {
    return time * 6 / 125'000;
}

}  // namespace host
