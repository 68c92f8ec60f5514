#include "host/web/web_options.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace host::web {

namespace {

// Printable ASCII only: a control character or a byte above 7Eh is never part of a good value.
bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::vector<std::int64_t>> ScreenshotTimes(std::string_view list) {
    std::vector<std::int64_t> times;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        auto time = ParseMilliseconds(list.substr(start, comma - start));
        if (!time) return {};
        if (std::find(times.begin(), times.end(), *time) == times.end()) times.push_back(*time);
        if (times.size() > MaxScreenshots) return {};
        if (comma == std::string_view::npos) return times;
        start = comma + 1;
    }
}

}  // namespace

WebParseResult ParseWebParameters(const std::vector<std::pair<std::string, std::string>>& params) {
    WebParseResult result;
    WebOptions& o = result.Parsed;
    std::vector<std::string> machineArguments;
    std::set<std::string> seen;
    auto fail = [&](const std::string& why) {
        result.Error = why;
        result.Parsed = {};
        return result;
    };
    for (const auto& [name, value] : params) {
        if (!Printable(name) || !Printable(value)) return fail("a parameter holds a bad character");
        if (!seen.insert(name).second) return fail(name + ": given twice");
        if (name == "keys" || name == "time-of-day" || name == "sb") {
            machineArguments.push_back("--" + name);
            machineArguments.push_back(value);
        } else if (name == "screenshot") {
            auto times = ScreenshotTimes(value);
            if (!times) {
                return fail("screenshot: expected MS,MS,... (0 to " +
                            std::to_string(LatestOptionMs) + ", at most " +
                            std::to_string(MaxScreenshots) + ")");
            }
            o.ScreenshotMs = *times;
        } else if (name == "pace") {
            if (value != "fast" && value != "real") return fail("pace: expected fast or real");
            o.Speed = value == "fast" ? Pace::Fast : Pace::Real;
        } else if (name == "autostart") {
            if (value != "0" && value != "1") return fail("autostart: expected 0 or 1");
            o.Autostart = value == "1";
        } else {
            return fail(name + ": unknown parameter");
        }
    }
    ParseResult machine = ParseOptions(machineArguments);
    if (!machine.Error.empty()) {
        // The host's message names the option as "--keys: ..."; the page names the parameter.
        std::string error = machine.Error;
        if (error.starts_with("--")) error.erase(0, 2);
        return fail(error);
    }
    o.Machine = machine.Parsed;
    if (o.Speed == Pace::Fast) {
        // As a headless run: nobody may be there to power the machine off, so a link without
        // an Escape must not spin a core for ever; but late enough for what it asks for.
        std::int64_t latest = 0;
        for (const KeyPress& press : o.Machine.Keys) {
            latest = std::max(latest, press.TimeMs + press.HoldMs);
        }
        for (std::int64_t ms : o.ScreenshotMs) latest = std::max(latest, ms);
        o.Machine.MaxTimeMs = std::max(HeadlessDefaultMaxTimeMs, latest + 1000);
    }
    return result;
}

}  // namespace host::web
