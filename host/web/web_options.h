// The page's URL parameters: the headless host's options for the same machine, plus how the page
// runs it. URL parameters are outside input: every name must be known, every value well formed
// and within bounds, and each name given at most once; anything else is refused as a whole.
//
//   keys=TIME:KEY[:HOLD],...  the key timeline, as --keys
//   time-of-day=HH:MM:SS      the machine's clock at power-on, as --time-of-day
//   sb=none | PORT,IRQ[,VER]  the sound card, as --sb
//   screenshot=MS,MS,...      keep the frame of the first display start at or after each MS
//   pace=fast | real          fast: no sound, the machine as fast as it can go (as headless,
//                             with the headless limit of virtual time, or later when a key or a
//                             screenshot asked for is later); real (default): paced by the
//                             display and the audio clock
//   autostart=1 | 0           1: power on at once, without the "click to power on" overlay
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/session/options.h"

namespace host::web {

// At most this many screenshots may be asked for (each is kept in the page's memory).
inline constexpr std::size_t MaxScreenshots = 64;

enum class Pace { Real, Fast };

struct WebOptions {
    Options Machine;  // keys, time of day and card, parsed by the host's own option rules
    Pace Speed = Pace::Real;
    bool Autostart = false;
    std::vector<std::int64_t> ScreenshotMs;  // in the order given, duplicates removed
};

struct WebParseResult {
    WebOptions Parsed;
    std::string Error;  // empty when every parameter was good
};

WebParseResult ParseWebParameters(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace host::web
