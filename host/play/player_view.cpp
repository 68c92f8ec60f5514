#include "host/play/player_view.h"

#include <algorithm>
#include <cstdio>

#include "intro/player/player.h"
#include "pc/cp437.h"

namespace play {

namespace {

constexpr int MeterCells = 3;
constexpr int LoudestVolume = 64;
// The progress bar is left out rather than drawn with fewer cells than this.
constexpr int FewestBarCells = 4;

std::string Format(const char* format, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Meter(const ChannelMeter& m) {
    std::string text = m.Sample > 0 ? Format("%02d", m.Sample) : "--";
    int cells = (m.Volume * MeterCells + LoudestVolume - 1) / LoudestVolume;
    cells = std::clamp(cells, 0, MeterCells);
    return text + std::string(static_cast<std::size_t>(cells), '#') +
           std::string(static_cast<std::size_t>(MeterCells - cells), '.');
}

}  // namespace

ViewStatus StatusOf(const HeardTick& tick, std::int64_t intoTick, const SongFacts& song,
                    bool paused, bool looping) {
    ViewStatus s;
    std::int64_t samples = tick.SongTick * intro::SamplesPerTick + intoTick;
    s.ElapsedMs = samples * 1000 / song.RateHz;
    s.TotalMs = song.LengthMs;
    s.Loops = song.Loops;
    s.Order = tick.Order;
    s.SongLength = song.SongLength;
    s.Pattern = intro::OrderList[static_cast<std::size_t>(tick.Order) % intro::OrderList.size()];
    s.Row = tick.Row;
    s.Channels = tick.Channels;
    s.Paused = paused;
    s.Looping = looping;
    return s;
}

std::array<ChannelMeter, intro::ChannelCount> MetersNow() {
    std::array<ChannelMeter, intro::ChannelCount> meters{};
    for (int channel = 0; channel < intro::ChannelCount; ++channel) {
        const intro::ChannelRecord& c = intro::ChannelState[channel];
        ChannelMeter& meter = meters[channel];
        for (int n = 1; n <= intro::SampleCount && !intro::IsNone(c.Sample); ++n) {
            if (intro::SampleTable[n] == c.Sample) meter.Sample = n;
        }
        bool sounds = meter.Sample != 0 && c.Step != 0 && !(c.LoopLength == 0 && c.Remaining == 0);
        meter.Volume = sounds ? c.Volume : 0;
    }
    return meters;
}

SongFacts LoadedSongFacts(std::string file, int rateHz, std::int64_t lengthMs, bool loops) {
    SongFacts song;
    song.File = std::move(file);
    std::string_view title = intro::SongTitle.View();
    title = title.substr(0, title.find('\0'));
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    song.Title = pc::Cp437ToUtf8(title);
    // "31 " and the signature, or "15".
    std::string_view type = intro::ModuleType.View();
    std::string count(type.substr(0, 2));
    std::string signature = type.size() > 3 ? pc::Cp437ToUtf8(type.substr(3)) : "";
    song.Layout =
        (signature.empty() || type.starts_with("15") ? "" : signature + ", ") + count + " samples";
    song.SongLength = intro::SongLength;
    song.Tempo = intro::Tempo;
    song.RateHz = rateHz;
    song.LengthMs = lengthMs;
    song.Loops = loops;
    return song;
}

std::vector<std::string> HeaderLines(const SongFacts& song) {
    std::string facts = "  " + song.Layout + ", " + std::to_string(song.SongLength) +
                        (song.SongLength == 1 ? " order" : " orders") + ", tempo " +
                        std::to_string(song.Tempo) + ", " + std::to_string(song.RateHz) + " Hz, " +
                        ClockText(song.LengthMs) + (song.Loops ? ", then it loops" : "");
    return {
        "zorbitex-play: " + song.File,
        "  \"" + song.Title + "\"",
        facts,
        "  keys: space pause, left/right order, l loop, q quit",
    };
}

std::string StatusLine(const ViewStatus& s, int width) {
    std::string head = ClockText(s.ElapsedMs) + "/" + ClockText(s.TotalMs) + (s.Loops ? "+" : "") +
                       Format(" ord %02d/%02d", s.Order, s.SongLength) +
                       Format(" pat %02d row %02d", s.Pattern, s.Row);
    std::string tail;
    for (const ChannelMeter& m : s.Channels) tail += " " + Meter(m);
    // The marks take their room always, so that nothing moves when they come and go.
    tail += s.Looping ? " loop" : "     ";
    tail += s.Paused ? " paused" : "       ";
    // The bar takes the room left: " [" cells "]".
    int cells = width - static_cast<int>(head.size() + tail.size()) - 3;
    std::string bar;
    if (cells >= FewestBarCells) {
        std::int64_t total = std::max<std::int64_t>(s.TotalMs, 1);
        auto filled = static_cast<int>(std::min<std::int64_t>(s.ElapsedMs, total) * cells / total);
        bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(cells - filled), '-') + "]";
    }
    std::string line = head + bar + tail;
    if (width > 0 && static_cast<int>(line.size()) > width)
        line.resize(static_cast<std::size_t>(width));
    return line;
}

std::string ClockText(std::int64_t ms) {
    std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace play
