/*
 * Renders an instrument in integer arithmetic, choosing the drum or tone path by the type its
 * Voice holds. A drum is a sum of layers, each a swept oscillator or noise run through filters and
 * an envelope. A tone is a sum of sine partials whose cutoff and level move during the attack and
 * then hold still for the loop. Both paths end alike: normalize to FullScale, saturate, normalize
 * to 127 and convert to bytes. That order matters because Saturate's curve is built around a
 * full-scale peak.
 */
#include "tools/make_tune/synth.h"

#include <algorithm>
#include <cstdlib>

#include "tools/make_tune/fixed_math.h"
#include "tools/make_tune/notes.h"

namespace make_tune {

namespace {

constexpr std::int64_t FullScale = 32767;

int MsToSamples(int ms, int rate) {
    // The product is formed in 64 bits and the result rounds down: 5 ms at 8287 Hz is 41 samples.
    return static_cast<int>(std::int64_t{ms} * rate / 1000);
}

// Scales the signal so its largest magnitude becomes `peak`, rounding to nearest.
std::vector<std::int64_t> Normalize(std::vector<std::int64_t> values, std::int64_t peak) {
    std::int64_t largest = 0;
    for (const std::int64_t v : values) largest = std::max(largest, v < 0 ? -v : v);
    // Halving everything until the peak is at most 2^40 keeps v * peak * 2 below from overflowing
    // 64 bits.
    while (largest > (std::int64_t{1} << 40)) {
        for (std::int64_t& v : values) v >>= 1;
        largest >>= 1;
    }
    // Silence has no peak to scale and would divide by zero.
    if (largest == 0) return values;
    for (std::int64_t& v : values) {
        const std::int64_t scaled = v * peak * 2;
        // Halves round away from zero on both sides: with largest 100 and peak 127, 50 becomes
        // 12800 / 200 = 64 and -50 becomes -64.
        v = (scaled + (scaled < 0 ? -largest : largest)) / (2 * largest);
    }
    return values;
}

// Soft saturation on a full-scale signal: small values gain (100 + drive) percent, full scale
// stays full scale.
void Saturate(std::vector<std::int64_t>& values, int drive) {
    if (drive == 0) return;
    for (std::int64_t& v : values) {
        const std::int64_t magnitude = v < 0 ? -v : v;
        // With drive 100, 16384 rises to 21845 while 32767 stays 32767. The divisor grows with the
        // magnitude, which is what flattens the peaks.
        v = v * (100 + drive) * (FullScale + 1) / (100 * (FullScale + 1) + drive * magnitude);
    }
}

std::vector<std::int8_t> ToBytes(const std::vector<std::int64_t>& values) {
    std::vector<std::int8_t> bytes;
    bytes.reserve(values.size());
    for (const std::int64_t v : values) {
        // The lower limit is -127, not -128, so the range stays symmetric.
        bytes.push_back(static_cast<std::int8_t>(std::clamp<std::int64_t>(v, -127, 127)));
    }
    return bytes;
}

// A naive (not band-limited) oscillator value for a 32-bit phase; drums tolerate the edges.
int DrumWave(Wave shape, std::uint32_t phase, int width) {
    const std::uint32_t top = phase >> 16;
    switch (shape) {
        case Wave::Sine:
            return Sine(top);
        case Wave::Triangle:
            return top < 32768 ? -32767 + static_cast<int>(top) * 2
                               : 32767 - (static_cast<int>(top) - 32768) * 2;
        case Wave::Saw:
            return static_cast<int>(top) - 32768;
        case Wave::Square:
            return top < 32768 ? 32767 : -32767;
        case Wave::Pulse:
            // The width is the high part of the cycle in percent.
            return static_cast<int>(top) * 100 < width * PhaseOne ? 32767 : -32767;
        // SynthesizeDrum draws noise from its generator instead of calling this function for it.
        case Wave::Noise:
            break;
    }
    return 0;
}

// A one-pole filter with its state kept 8 bits finer than the signal.
struct OnePole {
    int Coefficient = 0;
    std::int64_t State = 0;
    std::int64_t Step(std::int64_t input) {
        // The shift applies to the whole product, so the coefficient is a 16-bit fraction. The
        // extra 8 bits let slow filters move: with coefficient 256, an input of 1 adds 256 * 256
        // >> 16 = 1 to the state, where unscaled it would add 0.
        State += ((input << 8) - State) * Coefficient >> 16;
        return State >> 8;
    }
};

SampleData SynthesizeDrum(const Instrument& instrument, const DrumVoice& drum) {
    const int rate = NoteRate(instrument.RateNote);
    int length = MsToSamples(drum.LengthMs, rate);
    // A length of 0 means as long as the longest layer's hold plus decay.
    if (drum.LengthMs == 0) {
        for (const DrumLayer& layer : drum.Layers) {
            length = std::max(length, MsToSamples(layer.HoldMs + layer.DecayMs, rate));
        }
    }
    // An odd length is rounded up, 101 to 102, to keep the sample even.
    length += length % 2;
    std::vector<std::int64_t> mix(static_cast<std::size_t>(length), 0);
    // All layers share one generator, so adding or reordering noise layers changes the values that
    // later ones draw.
    Noise noise(instrument.Seed);
    for (const DrumLayer& layer : drum.Layers) {
        const int hold = MsToSamples(layer.HoldMs, rate);
        const int decay = std::max(1, MsToSamples(layer.DecayMs, rate));
        const int sweep = MsToSamples(layer.SweepMs, rate);
        // With no low-pass frequency the coefficient is UnitOne, which makes the filter pass its
        // input straight through.
        OnePole lowpass{layer.LowpassHz ? OnePoleCoefficient(layer.LowpassHz, rate) : UnitOne};
        OnePole highpassBase{layer.HighpassHz ? OnePoleCoefficient(layer.HighpassHz, rate) : 0};
        std::uint32_t phase = 0;
        for (int i = 0; i < length; ++i) {
            std::int64_t value = 0;
            if (layer.Shape == Wave::Noise) {
                value = noise.Next();
            } else {
                value = DrumWave(layer.Shape, phase, layer.Width);
                // The pitch runs from StartHz towards EndHz as bend falls, and is kept in 1/256 Hz
                // so slow sweeps don't move in whole-hertz steps.
                const std::int64_t bend = FallingCurve(i, sweep, layer.SweepCurve);
                const std::int64_t hz256 =
                    std::int64_t{layer.EndHz} * 256 +
                    (std::int64_t{layer.StartHz - layer.EndHz} * 256 * bend >> 16);
                // A full cycle is 2^32, so the phase wraps by unsigned overflow. At 100 Hz and a
                // rate of 8000, hz256 is 25600 and the step is 53687091, one eightieth of a cycle.
                phase += static_cast<std::uint32_t>((hz256 << 24) / rate);
            }
            // Subtracting the low-passed signal leaves the high frequencies.
            if (layer.HighpassHz) value -= highpassBase.Step(value);
            value = lowpass.Step(value);
            const std::int64_t envelope =
                i < hold ? UnitOne : FallingCurve(i - hold, decay, layer.DecayCurve);
            // The scale left after this shift is arbitrary; only the balance between layers
            // counts, since Normalize rescales the mix.
            mix[i] += value * envelope * layer.Level >> 8;
        }
    }
    std::vector<std::int64_t> values = Normalize(std::move(mix), FullScale);
    Saturate(values, instrument.Drive);
    return SampleData{ToBytes(Normalize(std::move(values), 127)), 0, 0};
}

// Fourier amplitude (units of UnitOne, signed) of harmonic k for the tone waves: each wave peaks
// at about 1. A pulse is the difference of two saws, so it takes the saw's amplitudes.
std::int64_t HarmonicAmplitude(Wave shape, int k) {
    // These are the named ratios times 65536, rounded.
    constexpr std::int64_t TwoOverPi = 41722;
    constexpr std::int64_t FourOverPi = 83443;
    constexpr std::int64_t EightOverPiSquared = 53121;
    switch (shape) {
        case Wave::Sine:
            return k == 1 ? UnitOne : 0;
        case Wave::Saw:
        case Wave::Pulse:
            return TwoOverPi / k;
        case Wave::Square:
            return k % 2 ? FourOverPi / k : 0;
        case Wave::Triangle:
            // Odd harmonics alternate in sign: k = 1 is positive, k = 3 gives -53121 / 9 = -5902,
            // k = 5 is positive again.
            return k % 2 ? ((k / 2) % 2 ? -1 : 1) * EightOverPiSquared / (k * k) : 0;
        case Wave::Noise:
            break;
    }
    return 0;
}

SampleData SynthesizeTone(const Instrument& instrument, const ToneVoice& tone) {
    const int rate = NoteRate(instrument.RateNote);
    const int loop = tone.Cycle * tone.LoopCycles;
    int attack = MsToSamples(tone.AttackMs, rate);
    // An even attack puts the loop start on an even byte.
    attack += attack % 2;
    const int length = attack + loop + 2;
    const int rise = MsToSamples(tone.RiseMs, rate);

    struct Partial {
        std::int64_t Amplitude;
        std::int64_t Step;      // phase advance per sample, in loop-length units
        std::int64_t Relative;  // frequency relative to the fundamental, in hundredths
    };
    struct Oscillator {
        const ToneOscillator* Source;
        std::int64_t Cycles;  // whole cycles per loop
        std::vector<Partial> Partials;
    };
    std::vector<Oscillator> oscillators;
    for (const ToneOscillator& source : tone.Oscillators) {
        Oscillator osc{&source, 0, {}};
        // Each oscillator must complete whole cycles within the loop, or the wrap would click.
        // Detune therefore adds whole cycles per loop: with LoopCycles 8, octave -1 and detune 1
        // give 4 + 1 = 5.
        osc.Cycles = (source.Octave < 0 ? tone.LoopCycles >> -source.Octave
                                        : tone.LoopCycles << source.Octave) +
                     source.Detune;
        // Harmonics stop below half the sample rate, so none alias. A loop of 128 samples with 4
        // cycles keeps k up to 15.
        for (int k = 1; 2 * k * osc.Cycles < loop; ++k) {
            const std::int64_t amplitude = HarmonicAmplitude(source.Shape, k);
            if (amplitude == 0) continue;
            osc.Partials.push_back(
                {amplitude, k * osc.Cycles, k * osc.Cycles * 100 / tone.LoopCycles});
        }
        oscillators.push_back(std::move(osc));
    }

    std::vector<std::int64_t> values(static_cast<std::size_t>(length), 0);
    for (int i = 0; i < length; ++i) {
        // Capping i at attack freezes both curves once the loop begins, so every pass through it
        // has the same filter and level.
        const std::int64_t cutoffShape =
            FallingCurve(std::min(i, attack), attack, tone.CutoffCurve);
        const std::int64_t levelShape =
            FallingCurve(std::min(i, attack), attack, tone.EnvelopeCurve);
        const std::int64_t cutoff =
            tone.CutoffTo + ((tone.CutoffFrom - tone.CutoffTo) * cutoffShape >> 16);
        std::int64_t level = tone.Sustain * UnitOne / 100 +
                             ((tone.Peak - tone.Sustain) * UnitOne / 100 * levelShape >> 16);
        const std::int64_t position = i % loop;
        std::int64_t sum = 0;
        for (const Oscillator& osc : oscillators) {
            std::int64_t width = 0;
            if (osc.Source->Shape == Wave::Pulse) {
                // The width modulation makes exactly one swing per loop, so it too joins up at the
                // wrap.
                const std::int64_t lfo =
                    Sine(static_cast<std::uint32_t>(position * PhaseOne / loop));
                // Width and Pwm are percentages: 50 and 20 swing the pulse between 30 and 70
                // percent of a cycle.
                width = (std::int64_t{osc.Source->Width} * PhaseOne +
                         osc.Source->Pwm * lfo * PhaseOne / FullScale) /
                        100;
            }
            std::int64_t part = 0;
            for (const Partial& partial : osc.Partials) {
                // A CutoffFrom of 0 switches the filter off.
                const std::int64_t gain =
                    tone.CutoffFrom == 0
                        ? UnitOne
                        : LowPassGain(partial.Relative * 100 / cutoff, tone.Resonance);
                // Taking the remainder before scaling to PhaseOne gives samples i and i + loop the
                // identical angle, with no rounding drift between them.
                const std::int64_t angle = partial.Step * i % loop * PhaseOne / loop;
                std::int64_t wave = Sine(static_cast<std::uint32_t>(angle));
                if (osc.Source->Shape == Wave::Pulse) {
                    const std::int64_t k = partial.Step / osc.Cycles;
                    // The second saw lags by width, which for harmonic k is k times as much of its
                    // own cycle. Halving keeps the difference within one sine's range.
                    wave -= Sine(static_cast<std::uint32_t>(angle - k * width));
                    wave /= 2;
                }
                part += (partial.Amplitude * gain >> 16) * wave;
            }
            sum += part * osc.Source->Level / 100;
        }
        values[i] = sum * level >> 16;
    }
    std::vector<std::int64_t> full = Normalize(std::move(values), FullScale);
    Saturate(full, instrument.Drive);
    // Saturating an uneven wave leaves a small offset; the loop's average sets it to zero, and
    // only then does the rise start the sample from silence.
    std::int64_t loopSum = 0;
    // Only the loop is averaged, since it is the part that repeats. The division below rounds to
    // nearest.
    for (int i = attack; i < attack + loop; ++i) loopSum += full[i];
    const std::int64_t offset = (2 * loopSum + (loopSum < 0 ? -loop : loop)) / (2 * loop);
    for (int i = 0; i < length; ++i) {
        full[i] -= offset;
        // The ramp starts at exactly 0, and a rise of 0 never reaches the division.
        if (i < rise) full[i] = full[i] * i / rise;
    }
    // The offset and the rise may have changed the peak, so the signal is normalized once more.
    return SampleData{ToBytes(Normalize(std::move(full), 127)), attack, loop};
}

}  // namespace

SampleData Synthesize(const Instrument& instrument) {
    if (const auto* drum = std::get_if<DrumVoice>(&instrument.Voice)) {
        return SynthesizeDrum(instrument, *drum);
    }
    // std::get throws if the voice is neither type, so a new voice type needs its own branch
    // above.
    return SynthesizeTone(instrument, std::get<ToneVoice>(instrument.Voice));
}

}  // namespace make_tune
