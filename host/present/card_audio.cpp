#include "host/present/card_audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace host {

namespace {

// Our sample period in sixths of a microsecond: 10^6 / 48,000 us = 125/6 us.
constexpr std::int64_t OurUnits = 125;
constexpr std::int64_t UnitsPerUs = 6;
// The filter: its reach in periods of the slower rate, its cut-off as a share of the lower
// Nyquist frequency, and its Kaiser window's shape (about 90 dB of stop-band attenuation).
constexpr double ReachPeriods = 24;
constexpr double CutOff = 0.90;
constexpr double KaiserBeta = 9.0;
// History and queue are moved down once this much of their front is spent (and at least half).
constexpr std::size_t CompactAfter = 4096;

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
    double sum = 1, term = 1;
    double quarter = x * x / 4;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= quarter / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

double Sinc(double x) {
    if (x == 0) return 1;
    double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The sum of h[m] x[m], in eight running sums side by side (which the compiler can keep in one
// vector register) rather than one long chain of additions: the same every time for the same
// taps, as a replayed run needs.
float Dot(const float* h, const float* x, std::int64_t count) {
    constexpr int Lanes = 8;
    float sums[Lanes] = {};
    std::int64_t m = 0;
    for (; m + Lanes <= count; m += Lanes) {
        for (int lane = 0; lane < Lanes; ++lane) sums[lane] += h[m + lane] * x[m + lane];
    }
    for (; m < count; ++m) sums[0] += h[m] * x[m];
    float total = 0;
    for (float sum : sums) total += sum;
    return total;
}

float Level(std::uint8_t sample) {
    return static_cast<float>(sample - 128) / 128.0f;
}

// a / b rounded up, for a >= 0 and b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

}  // namespace

void CardAudio::Open(std::uint32_t periodUs) {
    PeriodUs = periodUs;
    Units = UnitsPerUs * periodUs;
    PhaseStep = std::gcd(OurUnits, Units);
    Phases = Units / PhaseStep;
    double period = periodUs;
    double slower = std::max(period, static_cast<double>(OurUnits) / UnitsPerUs);
    double reach = std::min(ReachPeriods * slower, static_cast<double>(MaxLookaheadUs));
    double cutOff = CutOff * 0.5 / slower;  // cycles per microsecond
    HalfTaps = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(reach / period)));
    std::int64_t taps = 2 * HalfTaps;
    Kernel.resize(static_cast<std::size_t>(Phases * taps));
    double window = BesselI0(KaiserBeta);
    for (std::int64_t p = 0; p < Phases; ++p) {
        // Our sample lies `offset` us after the card sample HalfTaps - 1 places before the last
        // tap's; tap m is the card sample that lies offset + (HalfTaps - 1 - m) periods before.
        double offset = static_cast<double>(p * PhaseStep) / UnitsPerUs;
        float* row = &Kernel[static_cast<std::size_t>(p * taps)];
        double sum = 0;
        for (std::int64_t m = 0; m < taps; ++m) {
            double tau = offset + period * static_cast<double>(HalfTaps - 1 - m);
            double h = 0;
            if (std::abs(tau) < reach) {
                double r = tau / reach;
                h = Sinc(2 * cutOff * tau) * BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / window;
            }
            row[m] = static_cast<float>(h);
            sum += h;
        }
        for (std::int64_t m = 0; m < taps; ++m) row[m] = static_cast<float>(row[m] / sum);
    }
    StretchStart = Written;
    Inputs = 0;
    Next = 0;
    // Silence before the stretch's first sample.
    History.assign(static_cast<std::size_t>(HalfTaps), 0.0f);
    HistoryBase = -HalfTaps;
}

void CardAudio::Append(const std::uint8_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) History.push_back(Level(samples[i]));
    Inputs += static_cast<std::int64_t>(count);
}

void CardAudio::AppendHeld(std::uint8_t value, std::size_t count) {
    History.insert(History.end(), count, Level(value));
    Inputs += static_cast<std::int64_t>(count);
}

void CardAudio::Emit(float value) {
    if (Written >= Unwanted) Out.push_back(value);
    ++Written;
}

void CardAudio::Convert(std::int64_t until) {
    std::int64_t taps = 2 * HalfTaps;
    for (; Next < until; ++Next) {
        if (StretchStart + Next < Unwanted) {
            // Counted, never worked out.
            std::int64_t skip = std::min(until, Unwanted - StretchStart) - Next;
            Written += skip;
            Next += skip - 1;
            continue;
        }
        std::int64_t time = OurUnits * Next;
        std::int64_t base = time / Units;
        std::int64_t phase = (time - base * Units) / PhaseStep;
        const float* x = History.data() + (base - HalfTaps + 1 - HistoryBase);
        const float* h = Kernel.data() + phase * taps;
        Emit(Dot(h, x, taps));
    }
    Trim();
}

void CardAudio::Trim() {
    // The card samples the next of ours reaches back to, and none before, are kept.
    std::int64_t needed = OurUnits * Next / Units - HalfTaps + 1;
    auto spent = static_cast<std::size_t>(std::max<std::int64_t>(0, needed - HistoryBase));
    spent = std::min(spent, History.size());
    if (spent >= CompactAfter && spent * 2 >= History.size()) {
        History.erase(History.begin(), History.begin() + static_cast<std::ptrdiff_t>(spent));
        HistoryBase += static_cast<std::int64_t>(spent);
    }
}

void CardAudio::Drain() {
    if (PeriodUs == 0) return;
    // Silence after the stretch's last sample, as far as the filter reaches.
    History.insert(History.end(), static_cast<std::size_t>(2 * HalfTaps), 0.0f);
    Convert(CeilDiv(Units * Inputs, OurUnits));
    PeriodUs = 0;
    History.clear();
}

void CardAudio::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (samples.empty() || periodUs == 0) return;
    if (periodUs != PeriodUs) {
        Drain();
        Open(periodUs);
    }
    Append(samples.data(), samples.size());
    Convert(Ready());
    Last = samples.back();
}

std::int64_t CardAudio::Ready() const {
    // Ours up to the last that the filter reaches completely with the card samples given.
    return Inputs > HalfTaps ? CeilDiv(Units * (Inputs - HalfTaps), OurUnits) : 0;
}

std::int64_t CardAudio::Position() const {
    if (PeriodUs == 0) return Written;
    return StretchStart + CeilDiv(Units * Inputs, OurUnits);
}

void CardAudio::Keep(pc::Nanoseconds time) {
    std::int64_t missing = AudioSamplesIn(time) - Position();
    if (missing <= 0) return;
    if (PeriodUs == 0) {
        // The card has played nothing since the last stretch ended: silence.
        for (std::int64_t i = 0; i < missing; ++i) Emit(0.0f);
        return;
    }
    // Each card sample is 48,000 x period / 1,000,000 = 6 x period / 125 of ours.
    std::int64_t count = CeilDiv(missing * OurUnits, Units);
    AppendHeld(Last, static_cast<std::size_t>(count));
    Convert(Ready());
}

void CardAudio::End(std::int64_t total) {
    Drain();
    if (Written < total) {
        while (Written < total) Emit(0.0f);
        return;
    }
    auto cut = static_cast<std::size_t>(
        std::min<std::int64_t>(Written - total, static_cast<std::int64_t>(Out.size() - Head)));
    Out.resize(Out.size() - cut);
    Written -= static_cast<std::int64_t>(cut);
}

std::vector<float> CardAudio::Take(std::size_t reserve) {
    std::size_t held = Out.size() - Head;
    if (held <= reserve) return {};
    std::size_t n = held - reserve;
    auto first = Out.begin() + static_cast<std::ptrdiff_t>(Head);
    std::vector<float> taken(first, first + static_cast<std::ptrdiff_t>(n));
    Head += n;
    DiscardBefore(Unwanted);
    return taken;
}

std::size_t CardAudio::TakeInto(std::span<float> out) {
    std::size_t n = std::min(out.size(), Out.size() - Head);
    std::copy_n(Out.begin() + static_cast<std::ptrdiff_t>(Head), n, out.begin());
    Head += n;
    DiscardBefore(Unwanted);
    return n;
}

void CardAudio::DiscardBefore(std::int64_t index) {
    Unwanted = std::max(Unwanted, index);
    std::int64_t held = static_cast<std::int64_t>(Out.size() - Head);
    std::int64_t drop = std::clamp<std::int64_t>(Unwanted - (Written - held), 0, held);
    Head += static_cast<std::size_t>(drop);
    if (Head == Out.size()) {
        Out.clear();
        Head = 0;
    } else if (Head >= CompactAfter && Head * 2 >= Out.size()) {
        Out.erase(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(Head));
        Head = 0;
    }
}

}  // namespace host
