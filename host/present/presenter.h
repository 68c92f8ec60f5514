// Which machine frame each display refresh shows, for every host: the window against its
// display's vertical sync, the headless host against a display simulated in virtual time, the
// web page against the browser's animation frames.
//
// The machine's monitor gives a whole new picture at every display start; the host tells the
// presenter when each one is ready, on a timeline of its choosing (virtual time, or real time
// mapped to it). Each refresh of the display shows the newest frame ready at or before it. A
// frame that no refresh picks is dropped; a frame picked by several refreshes is shown more than
// once. A refresh always shows one whole frame: frames are snapshots, never torn.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pc/time.h"

namespace host {

struct PresentCounts {
    std::int64_t Refreshes = 0;
    // Frames settled so far: shown once, shown more than once, or dropped. The newest frame
    // counts once a refresh has shown it; a newer frame that no refresh has reached yet does not.
    std::int64_t Frames = 0;
    std::int64_t ShownOnce = 0;
    std::int64_t ShownMore = 0;
    std::int64_t Dropped = 0;
    // The most consecutive refreshes that each skipped at least one frame (1 when drops are
    // spread evenly, 0 without drops).
    std::int64_t LongestDropRun = 0;
};

class Presenter {
public:
    // Frame number `Frames` (counted from 0 in the order given) is ready at time t. Times do
    // not go backwards.
    void FrameReady(pc::Nanoseconds t);
    // A display refresh at time t (refreshes in time order): the number of the frame it shows,
    // or nothing while no frame is ready.
    std::optional<std::int64_t> Refresh(pc::Nanoseconds t);
    // The newest frame a refresh at t would show, without counting a refresh.
    std::optional<std::int64_t> FrameAt(pc::Nanoseconds t) const;
    PresentCounts Counts() const;

private:
    struct Ready {
        std::int64_t Number;
        pc::Nanoseconds Time;
    };
    std::deque<Ready> Waiting;  // frames ready (or to be) and newer than the one on show
    std::int64_t NextNumber = 0;
    std::optional<std::int64_t> OnShow;
    std::int64_t OnShowCount = 0;
    std::int64_t CurrentDropRun = 0;
    PresentCounts Settled;
};

// A display refreshing at a fixed rate, given in millihertz: refresh j at
// Phase + j x 10^12 / RateMilliHz ns, rounded up to whole nanoseconds, in integers throughout.
class RefreshClock {
public:
    // A rate of 1 mHz to 1 kHz; anything else is a fault of the caller: std::invalid_argument.
    RefreshClock(std::int64_t rateMilliHz, pc::Nanoseconds phase);
    pc::Nanoseconds Time(std::int64_t refresh) const;
    // The number of the first refresh at or after t.
    std::int64_t FirstAtOrAfter(pc::Nanoseconds t) const;
    pc::Nanoseconds Period() const { return Time(1) - Time(0); }
    std::int64_t MilliHz() const { return RateMilliHz; }

private:
    std::int64_t RateMilliHz;
    pc::Nanoseconds Phase;
};

// The end-of-run line of --present-stats, without the "zorbitex: " in front:
// present {"renderer": ..., "display_hz": ..., ...} (JSON).
struct PresentReport {
    std::string Renderer;
    std::string RendererReason;
    double DisplayHz = 0;
    double VgaHz = 0;
    PresentCounts Counts;
    std::int64_t AudioUnderruns = 0;
    double AvOffsetMs = 0;     // mean lateness of the picture against the sound
    double AvOffsetMaxMs = 0;  // the largest, either way
    std::string Note;          // e.g. why --refresh host fell back to the VGA's rate
};
std::string PresentLine(const PresentReport& report);

}  // namespace host
