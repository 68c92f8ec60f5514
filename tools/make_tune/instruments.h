// The instruments as synthesis parameters, read from instruments.txt. Two kinds of voice:
// a drum, a sum of decaying layers (oscillators with a pitch sweep, or filtered noise) that plays
// once; and a tone, a band-limited periodic wave with a filter and level envelope that settle by
// the end of its attack, followed by a loop of whole cycles.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace make_tune {

enum class Wave { Sine, Triangle, Square, Saw, Pulse, Noise };

struct DrumLayer {
    Wave Shape = Wave::Sine;
    int Level = 100;  // percent
    int StartHz = 0;  // pitch at the start ...
    int EndHz = 0;    // ... falling or rising to this over SweepMs (oscillators only)
    int SweepMs = 0;
    int SweepCurve = 2;  // power of the sweep's curve; higher = faster at first
    int Width = 50;      // pulse width, percent
    int HoldMs = 0;      // full level for this long ...
    int DecayMs = 100;   // ... then down to silence over this long
    int DecayCurve = 2;
    int LowpassHz = 0;  // one-pole filters, 0 = off
    int HighpassHz = 0;
};

struct DrumVoice {
    int LengthMs = 0;  // 0 = as long as the longest layer
    std::vector<DrumLayer> Layers;
};

struct ToneOscillator {
    Wave Shape = Wave::Saw;
    int Level = 100;  // percent
    int Octave = 0;   // -2..2 from the voice's cycle
    int Detune = 0;   // extra whole cycles per loop (a slow beat against the others)
    int Width = 50;   // pulse width, percent
    int Pwm = 0;      // pulse width swing, percent, one sweep per loop
};

struct ToneVoice {
    int Cycle = 32;      // bytes per cycle of the fundamental
    int LoopCycles = 1;  // cycles in the loop
    int AttackMs = 0;    // the part before the loop
    std::vector<ToneOscillator> Oscillators;
    int CutoffFrom = 0;  // low-pass cutoff in hundredths of the fundamental, 0 = no filter
    int CutoffTo = 0;
    int CutoffCurve = 2;
    int Resonance = 71;  // Q in hundredths
    int RiseMs = 0;      // level rises from 0 over this long,
    int Peak = 100;      // starting from this level (percent) ...
    int Sustain = 100;   // ... and settling to this one by the end of the attack
    int EnvelopeCurve = 2;
};

struct Instrument {
    int Number = 0;  // 1..31
    std::string Name;
    int Volume = 64;
    int RateNote = 24;  // the note whose playback rate the times and pitches are given at
    unsigned Seed = 1;  // noise seed
    int Drive = 0;      // soft saturation, percent of extra gain for small signals
    std::variant<DrumVoice, ToneVoice> Voice;
};

std::vector<Instrument> ReadInstruments(const std::filesystem::path& path);

}  // namespace make_tune
