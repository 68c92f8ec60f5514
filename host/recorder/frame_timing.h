// The recording's clock as arithmetic on whole numbers: the video's time base, which output
// frames a fixed rate takes from the machine's frames, and the sound that lasts as long as the
// video.
//
// The machine's frames come at an exact period (the VGA's 1796 / 125,875 s). At every machine
// frame's rate the video's time base is that period, and frame n has the time stamp n. At a fixed
// output rate (a number of frames a second) output frame k, at k / rate seconds, shows the newest
// machine frame begun at or before that moment.
#pragma once

#include <cstdint>
#include <numeric>

#include "host/capture/video_recorder.h"

namespace host {

// The time base of the video: one machine frame (reduced), or 1 / fps for a fixed rate (fps > 0).
constexpr FramePeriod VideoTimeBase(FramePeriod machine, int fps) {
    if (fps > 0) return {1, fps};
    std::int64_t common = std::gcd(machine.Numerator, machine.Denominator);
    if (common == 0) return machine;
    return {machine.Numerator / common, machine.Denominator / common};
}

// At a fixed rate: how many output frames begin before machine frame `n` starts, that is the
// k with k / fps < n x period (k x denominator < n x numerator x fps). Those up to the count for
// frame n + 1 show frame n.
constexpr std::int64_t OutputFramesBefore(std::int64_t n, FramePeriod machine, int fps) {
    if (n <= 0) return 0;
    std::int64_t scaled = n * machine.Numerator * fps;
    return (scaled + machine.Denominator - 1) / machine.Denominator;
}

// The samples at `rateHz` in `frames` frames of `timeBase`, rounded down: the sound that ends
// with the video's last frame.
constexpr std::int64_t SamplesInFrames(std::int64_t frames, FramePeriod timeBase, int rateHz) {
    return frames * timeBase.Numerator * rateHz / timeBase.Denominator;
}

}  // namespace host
