// Test support: four-channel module files built by code, in either layout, with every header
// field settable to what a test needs (also to values a well-formed file would not hold).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace test {

struct ModuleSample {
    std::string Name;               // up to 22 bytes, zero-padded
    std::uint16_t LengthWords = 0;  // as the header gives it
    std::uint8_t FineTune = 0;
    std::uint8_t Volume = 64;
    std::uint16_t LoopStartWords = 0;
    std::uint16_t LoopLengthWords = 0;  // 0 or 1 = no loop
    // The bytes written to the file for this sample; LengthWords x 2 of them unless a test
    // wants the file to disagree with its header (sample data are written back to back).
    std::vector<std::uint8_t> Data;
};

struct ModuleNote {
    std::uint8_t Sample = 0;   // 0..255; the high nibble goes to b0, the low one to b2
    std::uint16_t Period = 0;  // 12 bits
    std::uint8_t Effect = 0;   // 0..15
    std::uint8_t Param = 0;
};

// A sample whose header agrees with its data.
ModuleSample MakeSample(std::vector<std::uint8_t> data, std::uint8_t volume = 64,
                        std::uint16_t loopStartWords = 0, std::uint16_t loopLengthWords = 0);
// `bytes` bytes of a falling sawtooth from 127 down, for audible test tones.
std::vector<std::uint8_t> SawtoothBytes(std::size_t bytes, int period = 32);

// A song in the manner of a chip tune: bass, arpeggio chords, a lead with vibrato and an
// arpeggiated counter-melody over three octaves, a note every two to four rows, each part's
// sample a sawtooth whose loop, as the mixer plays it (Position from LoopStart to LoopStart +
// LoopLength), is `loopBytes` long (even, 2 or more), two bytes in.
std::vector<std::uint8_t> ChipTuneModule(std::uint16_t loopBytes);

class ModuleBuilder {
public:
    // Signature "" makes a 15-sample module.
    explicit ModuleBuilder(std::string_view signature = "M.K.");

    ModuleBuilder& Title(std::string_view title);
    ModuleBuilder& SongLength(std::uint8_t length);
    ModuleBuilder& TempoByte(std::uint8_t tempo);
    ModuleBuilder& Order(int position, std::uint8_t pattern);
    ModuleBuilder& Orders(const std::vector<std::uint8_t>& patterns);
    ModuleBuilder& Sample(int n, ModuleSample sample);
    ModuleBuilder& Note(int pattern, int row, int channel, ModuleNote note);
    // The number of patterns written to the file; by default the highest order entry + 1.
    ModuleBuilder& PatternsInFile(int count);

    bool Is31Samples() const { return !SignatureText.empty(); }
    int SampleSlots() const { return Is31Samples() ? 31 : 15; }
    std::vector<std::uint8_t> Bytes() const;

private:
    std::string SignatureText;
    std::array<std::uint8_t, 20> TitleBytes{};
    std::uint8_t Length = 1;
    std::uint8_t Tempo = 0;
    std::array<std::uint8_t, 128> OrderBytes{};
    std::array<ModuleSample, 31> Samples{};
    std::map<int, std::array<std::uint8_t, 1024>> Patterns;
    int PatternCount = -1;
};

// The 8-bit sum of the first 1,084 bytes.
std::uint8_t HeaderSum(const std::vector<std::uint8_t>& bytes);
// Changes title byte `titleByte` so that the header sum becomes `sum`.
void BalanceHeaderSum(std::vector<std::uint8_t>& bytes, std::uint8_t sum, int titleByte = 19);

// A test machine, current and with the program loaded, holding `files` in memory under their
// DOS names and no other file; the runtime is started (the heap ready). `heapBytes` 0 = the
// default heap.
std::unique_ptr<pc::Machine> MachineWithFiles(
    const std::map<std::string, std::vector<std::uint8_t>>& files, std::uint32_t heapBytes = 0);

// Loads `bytes` as SONG.MOD into the song, without the header check, on a fresh machine.
std::unique_ptr<pc::Machine> MachineWithModule(const std::vector<std::uint8_t>& bytes);

// What ended a call that may end the process: its exit code, or -1 when it returned.
template <typename F>
int ExitCodeOf(F&& f) {
    try {
        f();
    } catch (const pc::ProcessEnded& end) {
        return end.ExitCode;
    }
    return -1;
}

}  // namespace test
