// The score: the song's title, tempo figure, order list and patterns, read from song.txt and the
// tracks in tracks/*.txt. A track is a run of rows for one channel; a pattern names, for each of
// its four channels, the tracks that fill its 64 rows, and may then overwrite single cells.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace make_tune {

constexpr int PatternRows = 64;
constexpr int ChannelCount = 4;
constexpr int MaxOrders = 128;
constexpr int MaxPatterns = 64;

// Effect numbers the score uses by name.
enum class Effect : int {
    Arpeggio = 0x0,
    SlideUp = 0x1,
    SlideDown = 0x2,
    TonePortamento = 0x3,
    Vibrato = 0x4,
    VolumeUp = 0x5,
    VolumeDown = 0x6,
    VolumeSlide = 0xA,
    PositionJump = 0xB,
    SetVolume = 0xC,
    PatternBreak = 0xD,
    SetSpeed = 0xF,
};

struct Cell {
    int Note = -1;   // 0..35 (see notes.h), -1 for none
    int Sample = 0;  // 1..31, 0 for none
    int Effect = 0;  // 0..15; effect 0 with parameter 0 is no effect
    int Param = 0;   // 0..255
    bool operator==(const Cell&) const = default;
};

using Pattern = std::array<std::array<Cell, ChannelCount>, PatternRows>;

struct Song {
    std::string Title;
    int Tempo = 120;          // the header's tempo figure: a tick lasts Tempo/120 of the base
    std::vector<int> Orders;  // the order positions played, in order
    std::vector<Pattern> Patterns;
};

// Reads dir/song.txt and every dir/tracks/*.txt.
Song ReadSong(const std::filesystem::path& dir);

}  // namespace make_tune
