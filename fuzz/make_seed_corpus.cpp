// Writes the fuzz target's seed corpus: small modules built by code, one file each, covering
// both layouts and the signatures, every effect number, loops of every kind, chip tunes whose
// samples loop every few bytes, IFF headers, lengths that overflow when doubled, short files
// and songs that jump back.
//
//   make_seed_corpus FOLDER
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/module_builder.h"

namespace {

using test::MakeSample;
using test::ModuleBuilder;
using test::ModuleSample;

void Save(const std::filesystem::path& folder, const std::string& name,
          const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / (name + ".mod"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Four channels of notes, every row, with effect `effect` and rising parameters.
ModuleBuilder EffectSong(std::uint8_t effect, const std::string& signature = "M.K.") {
    ModuleBuilder builder(signature);
    builder.SongLength(2)
        .Orders({0, 1})
        .Sample(1, MakeSample(test::SawtoothBytes(600), 40, 100, 50))
        .Sample(2, MakeSample(test::SawtoothBytes(300, 8), 64))
        .Sample(3, MakeSample(test::SawtoothBytes(64, 4), 20, 0, 32));
    const std::uint16_t periods[] = {856, 428, 214, 113, 57, 28, 1712, 4095};
    for (int row = 0; row < 64; row += 3) {
        for (int channel = 0; channel < 4; ++channel) {
            builder.Note(row % 2, row, channel,
                         {static_cast<std::uint8_t>(1 + (row + channel) % 3),
                          periods[(row / 3 + channel) % 8], effect,
                          static_cast<std::uint8_t>(row * 4 + channel * 37)});
        }
    }
    return builder;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    for (int effect = 0; effect < 16; ++effect) {
        Save(folder, "effect" + std::to_string(effect),
             EffectSong(static_cast<std::uint8_t>(effect)).Bytes());
    }
    Save(folder, "flt4", EffectSong(0, "FLT4").Bytes());
    Save(folder, "flt8", EffectSong(4, "FLT8").Bytes());
    Save(folder, "fifteen", EffectSong(3, "").Bytes());
    Save(folder, "lowercase", EffectSong(10, "m.k.").Bytes());

    // Loops at the start, past the end, of one byte; BODY tags; doubled lengths that overflow.
    ModuleBuilder loops;
    loops.Note(0, 0, 0, {1, 428, 0, 0})
        .Note(0, 0, 1, {2, 300, 0, 0})
        .Note(0, 0, 2, {3, 200, 0, 0})
        .Note(0, 0, 3, {4, 100, 0, 0})
        .Note(0, 4, 0, {5, 50, 0, 0})
        .Note(0, 4, 1, {6, 20, 0, 0});
    loops.Sample(1, MakeSample(test::SawtoothBytes(100), 64, 0, 50));
    loops.Sample(2, MakeSample(test::SawtoothBytes(100), 64, 60, 40));
    loops.Sample(3, MakeSample(test::SawtoothBytes(100), 64, 49, 2));
    ModuleSample past = MakeSample(test::SawtoothBytes(100), 64, 45, 30);
    loops.Sample(4, past);
    std::vector<std::uint8_t> iff = test::SawtoothBytes(300);
    std::copy_n("FORM\0\0\0\0008SVXVHDR", 16, iff.begin());
    std::copy_n("BODY", 4, iff.begin() + 120);
    loops.Sample(5, MakeSample(iff, 64, 20, 40));
    ModuleSample huge;
    huge.LengthWords = 0xFFFF;
    huge.LoopStartWords = 0xFFF0;
    huge.LoopLengthWords = 0xFFFF;
    huge.Volume = 255;
    huge.Data = test::SawtoothBytes(2000);
    loops.Sample(6, huge);
    Save(folder, "loops", loops.Bytes());
    for (std::uint16_t loop : {2, 10, 32}) {
        Save(folder, "chiptune" + std::to_string(loop), test::ChipTuneModule(loop));
    }

    // Song lengths 0 and above 128, orders naming patterns past the file, a jump cycle.
    ModuleBuilder lengths;
    lengths.SongLength(0).Orders({3, 0, 1, 2, 3}).PatternsInFile(2);
    lengths.Note(0, 5, 0, {0, 0, 0xB, 0})
        .Note(1, 9, 1, {0, 0, 0xD, 0})
        .Note(0, 0, 2, {0, 0, 0xF, 200});
    Save(folder, "lengths", lengths.Bytes());
    ModuleBuilder long_song;
    long_song.SongLength(255).Orders(std::vector<std::uint8_t>(128, 0));
    long_song.Note(0, 0, 0, {0, 0, 0xF, 1}).Note(0, 1, 1, {0, 0, 0xB, 127});
    Save(folder, "longsong", long_song.Bytes());
    ModuleBuilder tempo;
    tempo.TempoByte(255)
        .Note(0, 0, 0, {1, 428, 0xC, 64})
        .Sample(1, MakeSample(test::SawtoothBytes(64)));
    Save(folder, "tempo", tempo.Bytes());

    // A file that ends inside its patterns, and one just long enough for a header.
    std::vector<std::uint8_t> cut = EffectSong(4).Bytes();
    cut.resize(1084 + 700);
    Save(folder, "cut", cut);
    cut.resize(1084);
    Save(folder, "headeronly", cut);
    return 0;
}
