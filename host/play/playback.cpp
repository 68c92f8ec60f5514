#include "host/play/playback.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "host/capture/stop_signals.h"
#include "host/play/audio_output.h"
#include "host/play/play_options.h"
#include "intro/player/player.h"

namespace play {

namespace {

// The device is kept about a quarter of a second ahead.
constexpr int AheadDivisor = 4;
constexpr std::chrono::milliseconds RedrawEvery{50};
constexpr int NarrowestTerminal = 20;
constexpr int TerminalWithoutWidth = 80;

class View {
public:
    explicit View(const PlaybackSettings& settings) : Settings(settings) {}

    void Header() const {
        for (const std::string& line : HeaderLines(Settings.Song)) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    void Status(const HeardTick& tick, std::int64_t intoTick, const SongControl& song) {
        ViewStatus s = StatusOf(tick, intoTick, Settings.Song, song.Paused(), song.Looping());
        int width = std::max(TerminalWidth(TerminalWithoutWidth), NarrowestTerminal);
        // One column short of the width: a line that fills it would wrap on some terminals.
        std::fprintf(stderr, "\r%s\x1b[K", StatusLine(s, width - 1).c_str());
        Drawn = true;
    }
    void End() const {
        if (Drawn) std::fputc('\n', stderr);
    }

private:
    const PlaybackSettings& Settings;
    bool Drawn = false;
};

}  // namespace

int PlayThroughAudioDevice(const PlaybackSettings& settings, SongControl& song, Terminal& terminal,
                           std::string& error) {
    std::unique_ptr<AudioDevice> device = OpenAudioDevice(settings.RateHz, error);
    if (!device) return OutputFailedStatus;
    View view(settings);
    if (settings.View) view.Header();

    const auto ahead = static_cast<std::uint32_t>(settings.RateHz / AheadDivisor);
    std::deque<HeardTick> history;
    std::int64_t queued = 0;
    std::vector<std::uint8_t> bytes;
    bool more = true;
    auto lastDraw = std::chrono::steady_clock::now() - RedrawEvery;
    // The tick heard now, and how far into it.
    auto heard = [&](std::int64_t& intoTick) -> const HeardTick* {
        std::int64_t at = queued - device->QueuedSamples() - device->BufferSamples();
        while (history.size() > 1 && history[1].StartSample <= at) history.pop_front();
        if (history.empty()) return nullptr;
        intoTick =
            std::clamp<std::int64_t>(at - history.front().StartSample, 0, intro::SamplesPerTick);
        return &history.front();
    };
    while (host::StopSignal() == 0 && !song.Quit()) {
        bool redraw = terminal.Resumed();
        for (Key key : DecodeKeys(terminal.ReadKeys())) {
            std::int64_t into = 0;
            const HeardTick* now = heard(into);
            song.Press(key, now ? now->Order : song.Order());
            if (key == Key::Pause) device->Pause(song.Paused());
            if (song.Moved()) {
                // What was queued belongs to the place left: the new one is heard at once.
                device->Clear();
                history.clear();
                more = true;
            }
        }
        if (!song.Paused() && more && device->QueuedSamples() < ahead) {
            more = song.MixNext(bytes);
            if (more) {
                history.push_back(
                    {queued, song.SongTick() - 1, song.Order(), song.Row(), MetersNow()});
                device->Queue(bytes);
                queued += static_cast<std::int64_t>(bytes.size());
                continue;
            }
        }
        if (!more && device->QueuedSamples() == 0) break;
        auto now = std::chrono::steady_clock::now();
        if (settings.View && (redraw || now - lastDraw >= RedrawEvery)) {
            std::int64_t into = 0;
            if (const HeardTick* tick = heard(into)) view.Status(*tick, into, song);
            lastDraw = now;
        }
        device->Wait();
    }
    if (settings.View) {
        std::int64_t into = 0;
        if (const HeardTick* tick = heard(into)) view.Status(*tick, into, song);
        view.End();
    }
    return 0;
}

}  // namespace play
