#include "host/web/web_options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace host::web {

namespace {

// Printable ASCII only: a control character (NUL among them) or a byte above 7Eh is never part
// of a good value.
bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The parameters that are the host's own options, passed on as --NAME VALUE.
constexpr std::array<std::string_view, 4> MachineParameters = {"keys", "time-of-day", "sb",
                                                               "max-time"};
// The parameters of the page's own.
constexpr std::array<std::string_view, 5> PageParameters = {"screenshot", "pace", "autostart",
                                                            "audio", "embed"};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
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

// A switch of two words: `yes` or `no`; anything else is no answer.
std::optional<bool> Choice(std::string_view value, std::string_view yes, std::string_view no) {
    if (value == yes) return true;
    if (value == no) return false;
    return std::nullopt;
}

}  // namespace

WebParseResult ParseWebParameters(const Parameters& params) {
    WebParseResult result;
    WebOptions& o = result.Parsed;
    std::vector<std::string> machineArguments;
    std::set<std::string> seen;
    auto fail = [&](const std::string& why) {
        WebParseResult refused;
        refused.Ignored = std::move(result.Ignored);
        refused.Error = why;
        return refused;
    };
    for (const auto& [name, value] : params) {
        if (!Among(MachineParameters, name) && !Among(PageParameters, name)) {
            result.Ignored.push_back(name);
            continue;
        }
        if (!seen.insert(name).second) return fail(name + ": given twice");
        if (value.size() > MaxValueBytes) return fail(name + ": too long");
        if (!Printable(value)) return fail(name + ": holds a character that is not printable");
        result.Known.emplace_back(name, value);
        if (Among(MachineParameters, name)) {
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
            auto fast = Choice(value, "fast", "real");
            if (!fast) return fail("pace: expected fast or real");
            o.Speed = *fast ? Pace::Fast : Pace::Real;
        } else if (name == "autostart") {
            auto on = Choice(value, "1", "0");
            if (!on) return fail("autostart: expected 1 or 0");
            o.Autostart = *on;
        } else if (name == "embed") {
            auto on = Choice(value, "1", "0");
            if (!on) return fail("embed: expected 1 or 0");
            o.Embed = *on;
        } else if (name == "audio") {
            auto script = Choice(value, "script", "auto");
            if (!script) return fail("audio: expected auto or script");
            o.Audio = *script ? AudioPath::Script : AudioPath::Auto;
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
    // As a headless run: nobody may be there to power the machine off, so a fast run ends at the
    // headless limit, whatever its keys and screenshots ask for, unless max-time says otherwise.
    if (o.Speed == Pace::Fast && !o.Machine.MaxTimeMs) {
        o.Machine.MaxTimeMs = HeadlessDefaultMaxTimeMs;
    }
    return result;
}

}  // namespace host::web
