// How the machine's frames meet the display's refreshes: the --refresh choice, and the VGA's
// vertical rate it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// How the machine's frames meet the display's refreshes (--refresh).
enum class RefreshMode {
    Vga,    // the VGA's own 70.086 Hz; each refresh shows the newest frame
    Host,   // the VGA at the display's rate (half of it above 100 Hz), paced by the display
    Fixed,  // the VGA at a rate the user gives
};

// The VGA's vertical rate for a refresh mode: nothing for the VGA's own, else millihertz. With
// RefreshMode::Host the display's rate is used, halved above 100 Hz, if that lies within
// 50..75 Hz; otherwise (or with no display rate known) the VGA keeps its own and `Note` says why.
struct VgaRateChoice {
    std::optional<std::int64_t> MilliHz;
    std::string Note;
};
VgaRateChoice ChooseVgaRate(RefreshMode mode, std::int64_t fixedMilliHz,
                            std::optional<std::int64_t> displayMilliHz);
inline constexpr std::int64_t LowestMatchedMilliHz = 50'000;
inline constexpr std::int64_t HighestMatchedMilliHz = 75'000;

}  // namespace host
