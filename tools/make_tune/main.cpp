// make_tune SOURCE_DIR OUTPUT_MODULE OUTPUT_CPP
// make_tune SOURCE_DIR --info
//
// Reads the tune's sources (instruments.txt, song.txt, tracks/*.txt; see README.md there),
// synthesizes the samples and writes the 31-sample "M.K." module and a C++ source defining
// intro::ModuleCheckValue, the 8-bit sum of the module's first 1,084 bytes. --info prints the
// samples, the song's loop and its running time instead.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/make_tune/instruments.h"
#include "tools/make_tune/module_file.h"
#include "tools/make_tune/score.h"
#include "tools/make_tune/source_text.h"
#include "tools/make_tune/synth.h"

namespace {

using make_tune::SourceError;

// Effects this program's player does nothing with: using one is a mistake in the score.
constexpr std::string_view IdleEffects = "789E";

// Refuses cells that are well formed but would not work in playback. It needs the samples
// synthesized first, because an instrument counts as present when its slot holds data.
void CheckScore(const make_tune::Song& song, const make_tune::SampleSet& samples) {
    for (std::size_t p = 0; p < song.Patterns.size(); ++p) {
        for (int row = 0; row < make_tune::PatternRows; ++row) {
            for (int channel = 0; channel < make_tune::ChannelCount; ++channel) {
                const make_tune::Cell& cell = song.Patterns[p][row][channel];
                // Channels count from 1 here, as in song.txt, while patterns and rows count from
                // 0.
                const std::string where = "song.txt: pattern " + std::to_string(p) + " row " +
                                          std::to_string(row) + " channel " +
                                          std::to_string(channel + 1) + ": ";
                // Sample 0 means the cell names no sample, so it has to be ruled out before the
                // subtraction forms the slot index.
                if (cell.Sample != 0 && samples[cell.Sample - 1].Sample.Data.empty()) {
                    throw SourceError(where + "sample " + std::to_string(cell.Sample) +
                                      " is not in instruments.txt");
                }
                // The effect number 0..15 picks its own hex digit, which is then looked up among
                // the idle ones: 14 becomes 'E' and is refused.
                if (IdleEffects.find("0123456789ABCDEF"[cell.Effect]) != std::string_view::npos) {
                    throw SourceError(where + "effects 7, 8, 9 and E do nothing in this player");
                }
                // 64 is 40 in hex, so parameter 40 passes and 41 is refused.
                if (cell.Effect == static_cast<int>(make_tune::Effect::SetVolume) &&
                    cell.Param > 64) {
                    throw SourceError(where + "volumes run 00..40 (hex)");
                }
            }
        }
    }
}

// The outcome of one run, kept together so that --info can report on the same data that would be
// written.
struct Built {
    make_tune::Song Song;
    make_tune::SampleSet Samples;
    std::vector<std::uint8_t> Module;
    make_tune::SongLoop Loop;
};

// Goes from source directory to finished module in memory. Errors leave as exceptions, and nothing
// is written here.
Built Build(const std::filesystem::path& dir) {
    Built built;
    // The range-for keeps the returned vector alive until the loop ends, so the reference to each
    // instrument holds.
    for (const auto& instrument : make_tune::ReadInstruments(dir / "instruments.txt")) {
        auto& slot = built.Samples[instrument.Number - 1];
        slot.Name = instrument.Name;
        slot.Volume = instrument.Volume;
        slot.Sample = make_tune::Synthesize(instrument);
    }
    built.Song = make_tune::ReadSong(dir);
    // Has to come after both the slots and the song are filled, and before BuildModule packs the
    // cells.
    CheckScore(built.Song, built.Samples);
    built.Module = make_tune::BuildModule(built.Song, built.Samples);
    built.Loop = make_tune::FollowSong(built.Song);
    return built;
}

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    // Binary mode keeps bytes of value 10 in the module from being turned into line-end pairs on
    // Windows.
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open is caught here too, since writing to a stream that did not open leaves it in a
    // failed state.
    if (!file) throw std::runtime_error(path.string() + ": cannot write");
}

void WriteCheckValue(const std::filesystem::path& path, std::uint8_t value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", value);
    // The generated include matters: a const at namespace scope is private to its source file
    // unless an earlier declaration made it extern.
    const std::string text =
        "// The header check value of zorbitex.ned, written by make_tune from the module it made.\n"
        "// Change the tune's sources in intro/assets/tune/, not this file.\n"
        "#include \"intro/assets/module_check_value.h\"\n\n"
        "namespace intro {\n\n"
        "const std::uint8_t ModuleCheckValue = " +
        std::string(hex) + ";\n\n}  // namespace intro\n";
    WriteFile(path, text.data(), text.size());
}

void PrintInfo(const Built& built) {
    std::cout << "title \"" << built.Song.Title << "\", " << built.Song.Orders.size()
              << " order positions, " << built.Song.Patterns.size() << " patterns, "
              << built.Module.size() << " bytes, check value "
              << int{make_tune::CheckValue(built.Module)} << "\n";
    for (int slot = 0; slot < make_tune::SampleSlots; ++slot) {
        const auto& s = built.Samples[slot];
        if (s.Sample.Data.empty()) continue;
        int peak = 0;
        // Negation happens in int, so a sample of -128 gives 128 instead of overflowing eight
        // bits.
        for (const std::int8_t v : s.Sample.Data) peak = std::max(peak, v < 0 ? -v : int{v});
        std::cout << "sample " << slot + 1 << " " << s.Name << ": " << s.Sample.Data.size()
                  << " bytes, volume " << s.Volume << ", peak " << peak;
        if (s.Sample.LoopBytes > 0) {
            std::cout << ", loop " << s.Sample.LoopStart << "+" << s.Sample.LoopBytes;
        }
        std::cout << "\n";
    }
    std::cout << "jump back at order " << built.Loop.JumpOrder << " row " << built.Loop.JumpRow
              << " to order " << built.Loop.TargetOrder << " after " << built.Loop.TicksToJump
              << " ticks\n";
    for (const int rate : {8000, 11000, 14000, 16000, 17000, 20000, 23000}) {
        // The tick length is rounded for each rate, so the running time differs slightly from one
        // rate to the next.
        const std::int64_t samples =
            built.Loop.TicksToJump * make_tune::SamplesPerTick(rate, built.Song.Tempo);
        // The integer division cuts to whole milliseconds before the change to seconds: 12,345
        // samples at 8,000 Hz give 1543, printed as 1.543.
        std::cout << "  at " << rate << " Hz: " << samples * 1000 / rate / 1000.0 << " s\n";
    }
}

int Usage() {
    std::cerr << "usage: make_tune SOURCE_DIR OUTPUT_MODULE OUTPUT_CPP\n"
                 "       make_tune SOURCE_DIR --info\n";
    // Exit status 2 marks a wrong command line; a failed build returns 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[1] == "--info") {
            PrintInfo(Build(args[0]));
            return 0;
        }
        // A second argument starting with "--" is taken for a mistyped option, so it never becomes
        // the name of an output file.
        if (args.size() != 3 || args[1].starts_with("--")) return Usage();
        // The whole build finishes before the first write, so a mistake in the sources leaves
        // existing outputs untouched.
        const Built built = Build(args[0]);
        WriteFile(args[1], built.Module.data(), built.Module.size());
        WriteCheckValue(args[2], make_tune::CheckValue(built.Module));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make_tune: " << error.what() << "\n";
        return 1;
    }
}
