#include "tools/make_tune/instruments.h"

#include <algorithm>

#include "tools/make_tune/notes.h"
#include "tools/make_tune/source_text.h"

namespace make_tune {

namespace {

Wave ParseWave(const Line& line, std::string_view name, bool noiseAllowed) {
    if (name == "sine") return Wave::Sine;
    if (name == "triangle") return Wave::Triangle;
    if (name == "square") return Wave::Square;
    if (name == "saw") return Wave::Saw;
    if (name == "pulse") return Wave::Pulse;
    if (name == "noise" && noiseAllowed) return Wave::Noise;
    Fail(line, "\"" + std::string(name) + "\" is not a wave (sine triangle square saw pulse" +
                   (noiseAllowed ? " noise)" : ")"));
}

constexpr int MaxMs = 4000;
constexpr int MaxHz = 20000;

DrumLayer ParseLayer(const Line& line) {
    if (line.Words.size() < 2) Fail(line, "usage: layer WAVE key=value...");
    DrumLayer layer;
    layer.Shape = ParseWave(line, line.Words[1], true);
    const Arguments args(line, 2);
    layer.Level = args.GetInt("level", 100, 0, 100);
    if (layer.Shape != Wave::Noise) {
        layer.StartHz = args.GetInt("freq", 0, 1, MaxHz);
        if (!args.Has("freq")) Fail(line, "an oscillator layer needs freq=HZ");
        layer.EndHz = args.GetInt("to", layer.StartHz, 1, MaxHz);
        layer.SweepMs = args.GetInt("sweep", 0, 0, MaxMs);
        layer.SweepCurve = args.GetInt("sweepcurve", 2, 1, 8);
        layer.Width = args.GetInt("width", 50, 1, 99);
    }
    layer.HoldMs = args.GetInt("hold", 0, 0, MaxMs);
    layer.DecayMs = args.GetInt("decay", 100, 1, MaxMs);
    layer.DecayCurve = args.GetInt("curve", 2, 1, 8);
    layer.LowpassHz = args.GetInt("lowpass", 0, 0, MaxHz);
    layer.HighpassHz = args.GetInt("highpass", 0, 0, MaxHz);
    args.Finish();
    return layer;
}

ToneOscillator ParseOscillator(const Line& line) {
    if (line.Words.size() < 2) Fail(line, "usage: osc WAVE key=value...");
    ToneOscillator osc;
    osc.Shape = ParseWave(line, line.Words[1], false);
    const Arguments args(line, 2);
    osc.Level = args.GetInt("level", 100, 0, 100);
    osc.Octave = args.GetInt("octave", 0, -2, 2);
    osc.Detune = args.GetInt("detune", 0, -64, 64);
    osc.Width = args.GetInt("width", 50, 1, 99);
    osc.Pwm = args.GetInt("pwm", 0, 0, 49);
    args.Finish();
    return osc;
}

void CheckTone(const Line& line, const ToneVoice& tone) {
    if (tone.Oscillators.empty()) Fail(line, "a tone needs at least one osc line");
    for (const ToneOscillator& osc : tone.Oscillators) {
        const int divisor = osc.Octave < 0 ? 1 << -osc.Octave : 1;
        if (tone.LoopCycles % divisor != 0) {
            Fail(line, "an oscillator an octave down needs an even number of loop cycles");
        }
        const int cycles =
            (osc.Octave < 0 ? tone.LoopCycles / divisor : tone.LoopCycles << osc.Octave) +
            osc.Detune;
        if (cycles < 1) Fail(line, "an oscillator's detune leaves it no cycles in the loop");
        if (2 * cycles >= tone.Cycle * tone.LoopCycles) {
            Fail(line, "an oscillator lies above half the sample rate: use a longer cycle");
        }
        if (osc.Pwm != 0 && osc.Shape != Wave::Pulse) Fail(line, "pwm= belongs to a pulse");
        if (osc.Width - osc.Pwm < 1 || osc.Width + osc.Pwm > 99) {
            Fail(line, "pulse width and its swing must stay within 1..99 percent");
        }
    }
}

}  // namespace

std::vector<Instrument> ReadInstruments(const std::filesystem::path& path) {
    const auto lines = ReadLines(path);
    std::vector<Instrument> instruments;
    std::vector<const Line*> voiceLines;
    const auto current = [&](const Line& line) -> Instrument& {
        if (instruments.empty()) Fail(line, "this line belongs to a \"sample\"");
        return instruments.back();
    };
    for (const Line& line : lines) {
        const std::string& command = line.Words[0];
        if (command == "sample") {
            if (line.Words.size() < 3) Fail(line, "usage: sample NUMBER NAME key=value...");
            Instrument instrument;
            instrument.Number = ParseInt(line, line.Words[1], 1, 31, "sample number");
            instrument.Name = line.Words[2];
            if (instrument.Name.size() > 22) Fail(line, "a sample name holds at most 22 bytes");
            for (const Instrument& other : instruments) {
                if (other.Number == instrument.Number) Fail(line, "sample number used twice");
            }
            const Arguments args(line, 3);
            instrument.Volume = args.GetInt("volume", 64, 0, 64);
            instrument.Drive = args.GetInt("drive", 0, 0, 1000);
            instrument.Seed =
                static_cast<unsigned>(args.GetInt("seed", instrument.Number * 7919, 1, 1 << 30));
            const std::string_view rate = args.GetWord("rate", "C-3");
            const auto note = ParseNote(rate);
            if (!note) Fail(line, "rate= takes a note C-1..B-3");
            instrument.RateNote = *note;
            args.Finish();
            instruments.push_back(std::move(instrument));
            voiceLines.push_back(nullptr);
        } else if (command == "drum" || command == "tone") {
            Instrument& instrument = current(line);
            if (voiceLines.back()) Fail(line, "one drum or tone line per sample");
            voiceLines.back() = &line;
            const Arguments args(line, 1);
            if (command == "drum") {
                DrumVoice drum;
                drum.LengthMs = args.GetInt("length", 0, 0, MaxMs);
                instrument.Voice = drum;
            } else {
                ToneVoice tone;
                tone.Cycle = args.GetInt("cycle", 32, 4, 512);
                if (tone.Cycle % 2 != 0) Fail(line, "cycle= must be even");
                tone.LoopCycles = args.GetInt("loop", 1, 1, 1024);
                tone.AttackMs = args.GetInt("attack", 0, 0, MaxMs);
                instrument.Voice = tone;
            }
            args.Finish();
        } else if (command == "layer") {
            auto* drum = std::get_if<DrumVoice>(&current(line).Voice);
            if (!drum || !voiceLines.back()) Fail(line, "layer lines follow a drum line");
            drum->Layers.push_back(ParseLayer(line));
        } else if (command == "osc" || command == "filter" || command == "envelope") {
            auto* tone = std::get_if<ToneVoice>(&current(line).Voice);
            if (!tone || !voiceLines.back()) Fail(line, command + " lines follow a tone line");
            if (command == "osc") {
                tone->Oscillators.push_back(ParseOscillator(line));
                continue;
            }
            const Arguments args(line, 1);
            if (command == "filter") {
                tone->CutoffFrom = args.GetHundredths("from", 0, 10, 10000);
                tone->CutoffTo = args.GetHundredths("to", tone->CutoffFrom, 10, 10000);
                tone->CutoffCurve = args.GetInt("curve", 2, 1, 8);
                tone->Resonance = args.GetHundredths("resonance", 71, 50, 800);
                if (!args.Has("from")) Fail(line, "filter needs from=CUTOFF");
            } else {
                tone->RiseMs = args.GetInt("rise", 0, 0, MaxMs);
                tone->Peak = args.GetInt("peak", 100, 0, 100);
                tone->Sustain = args.GetInt("sustain", 100, 0, 100);
                tone->EnvelopeCurve = args.GetInt("curve", 2, 1, 8);
            }
            args.Finish();
        } else {
            Fail(line, "unknown command \"" + command + "\"");
        }
    }
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (!voiceLines[i]) {
            throw SourceError(path.filename().string() + ": sample " +
                              std::to_string(instruments[i].Number) + " has no drum or tone line");
        }
        if (const auto* drum = std::get_if<DrumVoice>(&instruments[i].Voice)) {
            if (drum->Layers.empty()) Fail(*voiceLines[i], "a drum needs at least one layer");
        } else {
            CheckTone(*voiceLines[i], std::get<ToneVoice>(instruments[i].Voice));
        }
    }
    return instruments;
}

}  // namespace make_tune
