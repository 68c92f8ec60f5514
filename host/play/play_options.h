// The command line of zorbitex-play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace play {

// Exit statuses.
inline constexpr int LoadFailedStatus = 1;
inline constexpr int BadArgumentStatus = 2;
inline constexpr int OutputFailedStatus = 3;

inline constexpr int LowestRate = 4000;
inline constexpr int HighestRate = 48000;
inline constexpr int DefaultRate = 16000;
inline constexpr std::int64_t DefaultTicks = 20000;

struct Options {
    std::vector<std::string> Modules;  // played one after the other
    std::string Module;                // the one being played
    int RateHz = DefaultRate;
    std::optional<std::int64_t> Ticks;  // as given; DefaultTicks for the files when absent
    std::string RawFile;
    std::string WavFile;
    bool Loop = false;  // play on past the song's end
    bool Info = false;
    bool Help = false;
    bool Shuffle = false;  // the modules in a random order
    bool Quiet = false;    // no view of the playback, no progress line

    // "-" as --raw or --wav: the standard output.
    static constexpr const char* StandardOutputName = "-";

    bool Renders() const { return !RawFile.empty() || !WavFile.empty(); }
    // Without files or --info the module is played through the audio device.
    bool Plays() const { return !Renders() && !Info; }
};

struct ParseResult {
    Options Parsed;
    std::string Error;  // empty when the command line was good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);
std::string HelpText();

}  // namespace play
