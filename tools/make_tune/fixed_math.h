// Integer building blocks for the sample synthesis, so the samples come out identical on every
// compiler and machine: a sine table, square root, falling curves and a noise generator.
#pragma once

#include <cstdint>

namespace make_tune {

// Phase is a 16-bit fraction of a cycle: 65536 = one whole cycle.
constexpr int PhaseOne = 65536;
// Fixed-point unit used for levels, envelopes and gains: 65536 = 1.
constexpr int UnitOne = 65536;

// sin(2 pi phase / 65536) scaled to -32767..32767.
int Sine(std::uint32_t phase);

std::uint64_t SquareRoot(std::uint64_t value);

// (1 - position / length) ^ power in units of UnitOne; 0 from position >= length on, UnitOne for
// length 0 at position 0.
int FallingCurve(std::int64_t position, std::int64_t length, int power);

// A one-pole smoothing coefficient (UnitOne = no smoothing) for a cutoff in Hz at `rate`
// samples per second: 2 pi fc / (rate + 2 pi fc).
int OnePoleCoefficient(int cutoffHz, int rate);

// Gain of a two-pole resonant low-pass at frequency ratio x = f / fc, with x and the filter's Q
// in hundredths: 1 / sqrt((1 - x^2)^2 + (x / Q)^2), in units of UnitOne, at most 8.
int LowPassGain(std::int64_t xHundredths, int qHundredths);

// A fixed 32-bit xorshift noise source; the same seed gives the same noise everywhere.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : State(seed == 0 ? 0x9e3779b9u : seed) {}
    // -32768..32767.
    int Next();

private:
    std::uint32_t State;
};

}  // namespace make_tune
