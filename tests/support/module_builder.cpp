#include "tests/support/module_builder.h"

#include <algorithm>

#include "host/play/player_program.h"
#include "intro/module/module_loader.h"
#include "pc/machine.h"
#include "tests/support/intro_runs.h"

namespace test {

namespace {

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace

ModuleSample MakeSample(std::vector<std::uint8_t> data, std::uint8_t volume,
                        std::uint16_t loopStartWords, std::uint16_t loopLengthWords) {
    ModuleSample sample;
    sample.Name = "test sample";
    sample.LengthWords = static_cast<std::uint16_t>(data.size() / 2);
    sample.Volume = volume;
    sample.LoopStartWords = loopStartWords;
    sample.LoopLengthWords = loopLengthWords;
    sample.Data = std::move(data);
    return sample;
}

std::vector<std::uint8_t> SawtoothBytes(std::size_t bytes, int period) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        int phase = static_cast<int>(i % period);
        data[i] = static_cast<std::uint8_t>(127 - phase * 255 / (period - 1));
    }
    return data;
}

std::vector<std::uint8_t> ChipTuneModule(std::uint16_t loopBytes) {
    // Two bytes before the loop; the file's loop is one word longer than the one played.
    constexpr std::uint16_t LeadWords = 1;
    const std::uint16_t loopWords = static_cast<std::uint16_t>(loopBytes / 2 + 1);
    const std::size_t sampleBytes = 2 * (LeadWords + loopWords);
    // Three octaves of the period table, C-1 to B-3.
    constexpr std::uint16_t Periods[36] = {
        856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
        302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    // The four parts: a note every `Rows` rows from `Notes` semitones of the table upward from
    // `Lowest`, and the effect on every row.
    struct Part {
        int Rows, Lowest, Notes;
        std::uint8_t Effect, Param, Volume;
        int WavesPerLoop;
    };
    constexpr std::array<Part, 4> Parts = {{
        {2, 0, 12, 0x0, 0x00, 64, 1},   // bass, octave 1
        {4, 12, 12, 0x0, 0x37, 48, 2},  // chords: minor arpeggios in octave 2
        {2, 12, 24, 0x4, 0x46, 64, 1},  // lead with vibrato, octaves 2 and 3
        {3, 0, 36, 0x0, 0x47, 40, 2},   // counter-melody: major arpeggios over all three
    }};
    ModuleBuilder builder;
    builder.SongLength(2).Orders({0, 1});
    for (int n = 1; n <= 4; ++n) {
        const Part& part = Parts[n - 1];
        // A sawtooth once or twice over the loop.
        std::vector<std::uint8_t> wave =
            SawtoothBytes(sampleBytes, std::max(2, loopBytes / part.WavesPerLoop));
        builder.Sample(n, MakeSample(std::move(wave), part.Volume, LeadWords, loopWords));
    }
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int row = 0; row < 64; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                const Part& part = Parts[channel];
                ModuleNote note{0, 0, part.Effect, part.Param};
                if (row % part.Rows == 0) {
                    int step = row / part.Rows * 5 + channel * 7 + pattern * 3;
                    note.Sample = static_cast<std::uint8_t>(channel + 1);
                    note.Period = Periods[part.Lowest + step % part.Notes];
                }
                builder.Note(pattern, row, channel, note);
            }
        }
    }
    return builder.Bytes();
}

ModuleBuilder::ModuleBuilder(std::string_view signature) : SignatureText(signature) {}

ModuleBuilder& ModuleBuilder::Title(std::string_view title) {
    TitleBytes.fill(0);
    std::copy_n(title.begin(), std::min(title.size(), TitleBytes.size()), TitleBytes.begin());
    return *this;
}

ModuleBuilder& ModuleBuilder::SongLength(std::uint8_t length) {
    Length = length;
    return *this;
}

ModuleBuilder& ModuleBuilder::TempoByte(std::uint8_t tempo) {
    Tempo = tempo;
    return *this;
}

ModuleBuilder& ModuleBuilder::Order(int position, std::uint8_t pattern) {
    OrderBytes.at(position) = pattern;
    return *this;
}

ModuleBuilder& ModuleBuilder::Orders(const std::vector<std::uint8_t>& patterns) {
    OrderBytes.fill(0);
    std::copy(patterns.begin(), patterns.end(), OrderBytes.begin());
    return *this;
}

ModuleBuilder& ModuleBuilder::Sample(int n, ModuleSample sample) {
    Samples.at(n - 1) = std::move(sample);
    return *this;
}

ModuleBuilder& ModuleBuilder::Note(int pattern, int row, int channel, ModuleNote note) {
    auto& bytes = Patterns[pattern];
    std::size_t at = static_cast<std::size_t>(row) * 16 + channel * 4;
    bytes[at] = static_cast<std::uint8_t>((note.Sample & 0xF0) | ((note.Period >> 8) & 0x0F));
    bytes[at + 1] = static_cast<std::uint8_t>(note.Period);
    bytes[at + 2] = static_cast<std::uint8_t>((note.Sample & 0x0F) << 4 | (note.Effect & 0x0F));
    bytes[at + 3] = note.Param;
    return *this;
}

ModuleBuilder& ModuleBuilder::PatternsInFile(int count) {
    PatternCount = count;
    return *this;
}

std::vector<std::uint8_t> ModuleBuilder::Bytes() const {
    const int slots = SampleSlots();
    const std::size_t songAt = 20 + 30 * static_cast<std::size_t>(slots);
    const std::size_t patternsAt = songAt + 2 + 128 + (Is31Samples() ? 4 : 0);
    std::vector<std::uint8_t> bytes(patternsAt, 0);
    std::copy(TitleBytes.begin(), TitleBytes.end(), bytes.begin());
    for (int n = 0; n < slots; ++n) {
        const ModuleSample& s = Samples[n];
        std::size_t at = 20 + 30 * static_cast<std::size_t>(n);
        std::copy_n(s.Name.begin(), std::min<std::size_t>(s.Name.size(), 22), bytes.begin() + at);
        PutWord(bytes, at + 22, s.LengthWords);
        bytes[at + 24] = s.FineTune;
        bytes[at + 25] = s.Volume;
        PutWord(bytes, at + 26, s.LoopStartWords);
        PutWord(bytes, at + 28, s.LoopLengthWords);
    }
    bytes[songAt] = Length;
    bytes[songAt + 1] = Tempo;
    std::copy(OrderBytes.begin(), OrderBytes.end(), bytes.begin() + songAt + 2);
    if (Is31Samples()) {
        std::copy_n(SignatureText.begin(), std::min<std::size_t>(SignatureText.size(), 4),
                    bytes.begin() + songAt + 130);
    }
    int count = PatternCount >= 0 ? PatternCount
                                  : *std::max_element(OrderBytes.begin(), OrderBytes.end()) + 1;
    for (int p = 0; p < count; ++p) {
        auto found = Patterns.find(p);
        if (found == Patterns.end()) {
            bytes.insert(bytes.end(), 1024, 0);
        } else {
            bytes.insert(bytes.end(), found->second.begin(), found->second.end());
        }
    }
    for (int n = 0; n < slots; ++n) {
        bytes.insert(bytes.end(), Samples[n].Data.begin(), Samples[n].Data.end());
    }
    return bytes;
}

std::uint8_t HeaderSum(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 1084 && i < bytes.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

void BalanceHeaderSum(std::vector<std::uint8_t>& bytes, std::uint8_t sum, int titleByte) {
    bytes[titleByte] = static_cast<std::uint8_t>(bytes[titleByte] + sum - HeaderSum(bytes));
}

std::unique_ptr<pc::Machine> MachineWithFiles(
    const std::map<std::string, std::vector<std::uint8_t>>& files, std::uint32_t heapBytes) {
    pc::MachineSettings settings;
    settings.HeapBytes = heapBytes;
    settings.MemoryFiles = files;
    settings.DosDirectory = NoHostFolder;
    auto machine = std::make_unique<pc::Machine>(settings);
    machine->LoadProgram();
    play::StartUnits();
    return machine;
}

std::unique_ptr<pc::Machine> MachineWithModule(const std::vector<std::uint8_t>& bytes) {
    auto machine = MachineWithFiles({{"SONG.MOD", bytes}});
    play::LoadModule("SONG.MOD");
    return machine;
}

}  // namespace test
