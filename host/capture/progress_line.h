// One line on the terminal that tells how far a long piece of work has got (a render, a
// recording): drawn on standard error only when that is a terminal, from half a second after
// the start on, at most ten times a second, redrawn in place, and ended with its line end.
// Work that is done within half a second shows nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

class ProgressLine {
public:
    // Shown only if `wanted` and standard error is a terminal.
    explicit ProgressLine(bool wanted);
    ~ProgressLine() { Finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws the line if it is due: `text` gets the wall time since the start (ns) and is
    // called only then.
    void Update(const std::function<std::string(std::int64_t wallNs)>& text);
    // The line once more, as it stands at the end, and its line end; nothing if it was never
    // drawn.
    void Finish(const std::function<std::string(std::int64_t wallNs)>& text = nullptr);

private:
    std::int64_t WallNs() const;

    bool Shown;
    bool Drawn = false;
    std::chrono::steady_clock::time_point Start;
    std::int64_t LastNs = 0;
};

// "12.3x real time": `workNs` of audio or virtual time done in `wallNs`.
std::string SpeedText(std::int64_t workNs, std::int64_t wallNs);

}  // namespace host
