// The page's URL parameters: the headless host's options for the same machine, plus how the page
// runs it. URL parameters are outside input, and links pick up parameters of others on their way
// (a social site's click id, a mail's campaign tags): a name the page does not know is ignored,
// and only the names below count. Each of those may be given once, with a value that is well
// formed, within bounds and printable ASCII (no NUL, no control character); anything else
// refuses the set as a whole.
//
//   keys=TIME:KEY[:HOLD],...  the key timeline, as --keys
//   time-of-day=HH:MM:SS      the machine's clock at power-on, as --time-of-day
//   sb=none | PORT,IRQ[,VER]  the sound card, as --sb
//   max-time=MS               power the machine off after MS of virtual time, as --max-time
//   screenshot=MS,MS,...      keep the frame of the first display start at or after each MS
//   pace=fast | real          fast: no sound, the machine as fast as it can go, as headless, and
//                             powered off at the headless limit unless max-time says otherwise;
//                             real (default): paced by the display and the audio clock
//   autostart=1 | 0           1: power on at once, without the start screen
//   audio=auto | script       the sound's output: auto (default) an AudioWorklet where the browser
//                             gives one, else a ScriptProcessor; script: the ScriptProcessor always
//   embed=1 | 0               1: the picture alone, filling the frame, for an <iframe>
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/session/options.h"

namespace host::web {

// At most this many screenshots may be asked for (each is kept in the page's memory).
inline constexpr std::size_t MaxScreenshots = 64;
// A known parameter's value is at most this long.
inline constexpr std::size_t MaxValueBytes = 4096;

enum class Pace { Real, Fast };
enum class AudioPath { Auto, Script };

struct WebOptions {
    Options Machine;  // keys, time of day, card and time limit, by the host's own option rules
    Pace Speed = Pace::Real;
    bool Autostart = false;
    bool Embed = false;
    AudioPath Audio = AudioPath::Auto;
    std::vector<std::int64_t> ScreenshotMs;  // in the order given, duplicates removed
};

using Parameters = std::vector<std::pair<std::string, std::string>>;

struct WebParseResult {
    WebOptions Parsed;
    Parameters Known;                  // the known parameters as given, in their order
    std::vector<std::string> Ignored;  // the names the page does not know, in their order
    std::string Error;                 // empty when every known parameter was good
};

WebParseResult ParseWebParameters(const Parameters& params);

}  // namespace host::web
