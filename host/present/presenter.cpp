#include "host/present/presenter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace host {

namespace {

constexpr std::int64_t PicosecondsPerSecond = 1'000'000'000'000;
// Refresh times are computed per 1000 s, so that the products stay inside 64 bits.
constexpr pc::Nanoseconds Span = 1000 * pc::Second;

void Classify(PresentCounts& counts, std::int64_t timesShown) {
    ++counts.Frames;
    if (timesShown == 1) {
        ++counts.ShownOnce;
    } else {
        ++counts.ShownMore;
    }
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

void Presenter::FrameReady(pc::Nanoseconds t) {
    Waiting.push_back({NextNumber++, t});
}

std::optional<std::int64_t> Presenter::FrameAt(pc::Nanoseconds t) const {
    std::optional<std::int64_t> shown = OnShow;
    for (const Ready& ready : Waiting) {
        if (ready.Time > t) break;
        shown = ready.Number;
    }
    return shown;
}

std::optional<std::int64_t> Presenter::Refresh(pc::Nanoseconds t) {
    ++Settled.Refreshes;
    std::size_t newer = 0;  // frames in Waiting ready by t
    while (newer < Waiting.size() && Waiting[newer].Time <= t) ++newer;
    if (newer == 0) {
        if (OnShow) ++OnShowCount;
        CurrentDropRun = 0;
        return OnShow;
    }
    if (OnShow) Classify(Settled, OnShowCount);
    auto skipped = static_cast<std::int64_t>(newer - 1);
    Settled.Dropped += skipped;
    Settled.Frames += skipped;
    CurrentDropRun = skipped > 0 ? CurrentDropRun + 1 : 0;
    Settled.LongestDropRun = std::max(Settled.LongestDropRun, CurrentDropRun);
    OnShow = Waiting[newer - 1].Number;
    OnShowCount = 1;
    Waiting.erase(Waiting.begin(), Waiting.begin() + static_cast<std::ptrdiff_t>(newer));
    return OnShow;
}

PresentCounts Presenter::Counts() const {
    PresentCounts counts = Settled;
    if (OnShow) Classify(counts, OnShowCount);
    return counts;
}

RefreshClock::RefreshClock(std::int64_t rateMilliHz, pc::Nanoseconds phase)
    : RateMilliHz(rateMilliHz), Phase(phase) {
    // Up to 10^6 mHz the products below stay inside 64 bits.
    if (rateMilliHz < 1 || rateMilliHz > 1'000'000) {
        throw std::invalid_argument("refresh rate out of range");
    }
}

pc::Nanoseconds RefreshClock::Time(std::int64_t refresh) const {
    std::int64_t spans = refresh / (RateMilliHz);
    std::int64_t rest = refresh % RateMilliHz;
    // refresh x 10^12 / RateMilliHz = spans x 10^12 + rest x 10^12 / RateMilliHz (in ns).
    return Phase + spans * Span + (rest * PicosecondsPerSecond + RateMilliHz - 1) / RateMilliHz;
}

std::int64_t RefreshClock::FirstAtOrAfter(pc::Nanoseconds t) const {
    pc::Nanoseconds since = t - Phase;
    if (since <= 0) return 0;
    std::int64_t guess = since / Span * RateMilliHz + since % Span * RateMilliHz / Span;
    while (Time(guess) < t) ++guess;
    while (guess > 0 && Time(guess - 1) >= t) --guess;
    return guess;
}

std::string PresentLine(const PresentReport& report) {
    const PresentCounts& c = report.Counts;
    char numbers[512];
    std::snprintf(numbers, sizeof numbers,
                  "\"display_hz\": %.3f, \"vga_hz\": %.3f, \"refreshes\": %lld, \"frames\": %lld, "
                  "\"shown_once\": %lld, \"shown_more\": %lld, \"dropped\": %lld, "
                  "\"audio_underruns\": %lld, \"av_offset_ms\": %.1f, \"av_offset_max_ms\": %.1f, "
                  "\"longest_drop_run\": %lld",
                  report.DisplayHz, report.VgaHz, static_cast<long long>(c.Refreshes),
                  static_cast<long long>(c.Frames), static_cast<long long>(c.ShownOnce),
                  static_cast<long long>(c.ShownMore), static_cast<long long>(c.Dropped),
                  static_cast<long long>(report.AudioUnderruns), report.AvOffsetMs,
                  report.AvOffsetMaxMs, static_cast<long long>(c.LongestDropRun));
    std::string line = "present {\"renderer\": " + JsonString(report.Renderer) + ", " + numbers;
    if (!report.RendererReason.empty()) {
        line += ", \"renderer_reason\": " + JsonString(report.RendererReason);
    }
    if (!report.Note.empty()) line += ", \"note\": " + JsonString(report.Note);
    return line + "}";
}

}  // namespace host
