// Test support: the built programs run as a user runs them, their output and files read back.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace test {

struct ProgramResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs BUILD/program (or the program at an absolute path) with the arguments (a shell command
// line after the program's name).
ProgramResult RunProgram(const std::string& program, const std::string& arguments);
inline ProgramResult Zorbitex(const std::string& arguments) {
    return RunProgram("zorbitex", arguments);
}

// One line of the trace, "TIME_US FRAME EVENT" (see host/capture/trace_writer.h): the times
// and the event in the groups 1, 2 and 3.
const std::regex& TraceLineGrammar();

// A folder of the running test's own, made afresh.
std::filesystem::path ScratchFolder();

// A copy of the built program alone in `dir`, made when missing (with the tune beside it, for
// runs that get that far); returns the copy's path.
std::filesystem::path ProgramAloneIn(const std::filesystem::path& dir);

struct PngImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;
    std::vector<png_color> Palette;
};
PngImage ReadPng(const std::filesystem::path& file);
// Any PNG as 8-bit RGB, 3 bytes a pixel (empty when it cannot be read).
struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;
};
RgbImage ReadPngAsRgb(const std::filesystem::path& file);

struct WavFile {
    int RateHz = 0;
    int Channels = 0;
    int Bits = 0;
    std::vector<std::uint8_t> Samples;
};
WavFile ReadWav(const std::filesystem::path& file);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
std::string ReadText(const std::filesystem::path& file);

// From a --trace of a run with the card at 22Ch: the time of the card's first sample at the
// program's rate, in microseconds (to within one), one output period (`periodUs`) after the
// time constant's data byte, the byte after the last 40h written to the DSP's data port.
std::optional<double> CardRateStartUs(const std::filesystem::path& trace, int periodUs);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace test
