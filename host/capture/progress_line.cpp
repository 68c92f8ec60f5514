#include "host/capture/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace host {

namespace {

constexpr std::int64_t FirstAfterNs = 500'000'000;
constexpr std::int64_t RedrawEveryNs = 100'000'000;

}  // namespace

ProgressLine::ProgressLine(bool wanted)
    : Shown(wanted && ::isatty(STDERR_FILENO)), Start(std::chrono::steady_clock::now()) {}

std::int64_t ProgressLine::WallNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                Start)
        .count();
}

void ProgressLine::Update(const std::function<std::string(std::int64_t wallNs)>& text) {
    if (!Shown) return;
    std::int64_t now = WallNs();
    if (now < FirstAfterNs || (Drawn && now - LastNs < RedrawEveryNs)) return;
    std::fprintf(stderr, "\r%s\x1b[K", text(now).c_str());
    Drawn = true;
    LastNs = now;
}

void ProgressLine::Finish(const std::function<std::string(std::int64_t wallNs)>& text) {
    if (!Drawn) return;
    if (text) std::fprintf(stderr, "\r%s\x1b[K", text(WallNs()).c_str());
    std::fputc('\n', stderr);
    Drawn = false;
    Shown = false;
}

std::string SpeedText(std::int64_t workNs, std::int64_t wallNs) {
    std::int64_t tenths = wallNs > 0 ? workNs * 10 / wallNs : 0;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "x real time";
}

}  // namespace host
