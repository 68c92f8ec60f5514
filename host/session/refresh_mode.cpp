#include "host/session/refresh_mode.h"

#include <cstdio>

namespace host {

VgaRateChoice ChooseVgaRate(RefreshMode mode, std::int64_t fixedMilliHz,
                            std::optional<std::int64_t> displayMilliHz) {
    if (mode == RefreshMode::Vga) return {};
    if (mode == RefreshMode::Fixed) return {fixedMilliHz, ""};
    if (!displayMilliHz)
        return {std::nullopt, "the display's rate is not known: the VGA's own rate"};
    std::int64_t rate = *displayMilliHz > 100'000 ? *displayMilliHz / 2 : *displayMilliHz;
    if (rate < LowestMatchedMilliHz || rate > HighestMatchedMilliHz) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "a display at %.3f Hz gives no VGA rate within 50-75 Hz: the VGA's own rate",
                      static_cast<double>(*displayMilliHz) / 1000);
        return {std::nullopt, note};
    }
    return {rate, ""};
}

}  // namespace host
