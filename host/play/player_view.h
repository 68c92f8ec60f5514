// The player's view on the terminal (standard error): the song's lines, printed once, and one
// status line, redrawn in place, of what is heard now. The lines are made here from plain
// numbers; the playback gathers them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "intro/module/song.h"

namespace play {

struct SongFacts {
    std::string File;    // as the user gave it
    std::string Title;   // UTF-8
    std::string Layout;  // "M.K., 31 samples", "15 samples"
    int SongLength = 0;
    int Tempo = 0;
    int RateHz = 0;
    std::int64_t LengthMs = 0;
    bool Loops = false;
};

struct ChannelMeter {
    int Sample = 0;  // the channel's sample number, 0 = none yet
    int Volume = 0;  // 0..64 as heard: 0 while the channel sounds nothing
};

struct ViewStatus {
    std::int64_t ElapsedMs = 0;
    std::int64_t TotalMs = 0;
    bool Loops = false;  // the total is one pass of a song that never ends
    int Order = 0;
    int SongLength = 0;
    int Pattern = 0;
    int Row = 0;
    std::array<ChannelMeter, intro::ChannelCount> Channels{};
    bool Paused = false;
    bool Looping = false;
};

// One tick mixed, as the view shows it while it is heard.
struct HeardTick {
    std::int64_t StartSample = 0;  // samples queued before it
    std::int64_t SongTick = 0;     // its number in the song played from its start
    int Order = 0;
    int Row = 0;
    std::array<ChannelMeter, intro::ChannelCount> Channels{};
};

// The status while `tick` is heard, `intoTick` samples into it.
ViewStatus StatusOf(const HeardTick& tick, std::int64_t intoTick, const SongFacts& song,
                    bool paused, bool looping);

// The four channels' meters from their state now: the number of the sample block a channel
// plays (0: none), and its volume, 0 without a sample, at period 0, or once a sample without
// a loop has played to its end.
std::array<ChannelMeter, intro::ChannelCount> MetersNow();

// The song's facts from the loaded song: title (up to its first zero byte, as code page 437
// text), layout, length, tempo.
SongFacts LoadedSongFacts(std::string file, int rateHz, std::int64_t lengthMs, bool loops);

// The lines above the status line, each without its line end.
std::vector<std::string> HeaderLines(const SongFacts& song);
// The status line, at most `width` columns (plain ASCII: one byte a column).
std::string StatusLine(const ViewStatus& status, int width);
// A time as m:ss, or h:mm:ss from an hour on.
std::string ClockText(std::int64_t ms);

}  // namespace play
