// The page's outside input: its URL parameters (the names it knows refused as a whole unless every
// one is well formed, the others ignored) and the browser's key codes on the emulated keyboard.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/session/key_names.h"
#include "host/web/web_keys.h"
#include "host/web/web_options.h"

namespace {

using host::web::Pace;
using host::web::ParseWebParameters;
using Params = std::vector<std::pair<std::string, std::string>>;

TEST(WebParameters, NoneGiveARealTimeRunBehindTheStartScreenWithTheDefaultCard) {
    host::web::WebParseResult r = ParseWebParameters({});
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Parsed.Speed, Pace::Real);
    EXPECT_FALSE(r.Parsed.Autostart);
    EXPECT_FALSE(r.Parsed.Embed);
    EXPECT_EQ(r.Parsed.Audio, host::web::AudioPath::Auto);
    EXPECT_TRUE(r.Parsed.Machine.SoundCard.Present);
    EXPECT_TRUE(r.Parsed.Machine.Keys.empty());
    EXPECT_FALSE(r.Parsed.Machine.MaxTimeMs.has_value());
    EXPECT_FALSE(r.Parsed.Machine.TimeOfDaySeconds.has_value());
}

TEST(WebParameters, EveryParameterMeansWhatTheHeadlessOptionMeans) {
    const Params given = {{"keys", "2500:2,6000:esc:300"},
                          {"time-of-day", "23:59:58"},
                          {"sb", "240,5,1.00"},
                          {"max-time", "90000"},
                          {"screenshot", "3000,1000,3000"},
                          {"pace", "fast"},
                          {"autostart", "1"},
                          {"audio", "script"},
                          {"embed", "1"}};
    host::web::WebParseResult r = ParseWebParameters(given);
    ASSERT_EQ(r.Error, "");
    const host::Options& m = r.Parsed.Machine;
    ASSERT_EQ(m.Keys.size(), 2u);
    EXPECT_EQ(m.Keys[0].TimeMs, 2500);
    EXPECT_EQ(m.Keys[0].Which, (pc::Key{0x03, false}));
    EXPECT_EQ(m.Keys[0].HoldMs, 100);
    EXPECT_EQ(m.Keys[1].Which, (pc::Key{0x01, false}));
    EXPECT_EQ(m.Keys[1].HoldMs, 300);
    EXPECT_EQ(m.TimeOfDaySeconds, 23 * 3600 + 59 * 60 + 58);
    EXPECT_EQ(m.SoundCard.BasePort, 0x240);
    EXPECT_EQ(m.SoundCard.Irq, 5);
    EXPECT_EQ(m.SoundCard.DspVersion, 0x0100);
    EXPECT_EQ(m.MaxTimeMs, 90000);
    EXPECT_EQ(r.Parsed.ScreenshotMs, (std::vector<std::int64_t>{3000, 1000}));
    EXPECT_EQ(r.Parsed.Speed, Pace::Fast);
    EXPECT_TRUE(r.Parsed.Autostart);
    EXPECT_EQ(r.Parsed.Audio, host::web::AudioPath::Script);
    EXPECT_TRUE(r.Parsed.Embed);
    EXPECT_TRUE(m.Screenshots.empty());  // the page keeps its captures, no files
    EXPECT_EQ(r.Known, given);           // a link of the same settings
    EXPECT_TRUE(r.Ignored.empty());
}

TEST(WebParameters, NamesThePageDoesNotKnowAreIgnoredAndListed) {
    // What social sites and mail add to a link, the native host's own options, names that are
    // nearly known.
    const Params given = {{"fbclid", "IwAR0x-abc_123"},
                          {"utm_source", "mail"},
                          {"pace", "fast"},
                          {"utm_source", "again"},
                          {"dir", "/etc"},
                          {"--keys", "0:esc"},
                          {"Pace", "slow"},
                          {std::string("keys\0", 5), "junk"},
                          {"pace\t", "slow"},
                          {"autostart", "1"}};
    host::web::WebParseResult r = ParseWebParameters(given);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Parsed.Speed, Pace::Fast);
    EXPECT_TRUE(r.Parsed.Autostart);
    EXPECT_TRUE(r.Parsed.Machine.Keys.empty());
    EXPECT_EQ(r.Known, (Params{{"pace", "fast"}, {"autostart", "1"}}));
    EXPECT_EQ(r.Ignored,
              (std::vector<std::string>{"fbclid", "utm_source", "utm_source", "dir", "--keys",
                                        "Pace", std::string("keys\0", 5), "pace\t"}));
}

TEST(WebParameters, AFastRunStopsAtTheHeadlessLimitUnlessMaxTimeSaysOtherwise) {
    struct Case {
        Params Given;
        std::optional<std::int64_t> LimitMs;
    };
    const Case cases[] = {
        {{{"pace", "fast"}}, host::HeadlessDefaultMaxTimeMs},
        // What is asked for after the limit is not reached: the run ends at the limit.
        {{{"pace", "fast"}, {"screenshot", "1000000000"}}, host::HeadlessDefaultMaxTimeMs},
        {{{"pace", "fast"}, {"keys", "650000:esc:500"}}, host::HeadlessDefaultMaxTimeMs},
        {{{"pace", "fast"}, {"max-time", "700000"}}, 700'000},
        {{{"max-time", "700000"}, {"pace", "fast"}}, 700'000},
        {{{"pace", "fast"}, {"max-time", "0"}}, 0},
        // In real time somebody watches: only max-time ends the run.
        {{{"pace", "real"}}, std::nullopt},
        {{{"screenshot", "1000000000"}}, std::nullopt},
        {{{"max-time", "5000"}}, 5000},
    };
    for (const Case& c : cases) {
        host::web::WebParseResult r = ParseWebParameters(c.Given);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Parsed.Machine.MaxTimeMs, c.LimitMs) << c.Given.back().first;
    }
}

TEST(WebParameters, AKnownNameTwiceMalformedOrOutOfBoundsRefusesTheWhole) {
    std::string many;
    for (int i = 0; i <= static_cast<int>(host::web::MaxScreenshots); ++i) {
        many += (i ? "," : "") + std::to_string(i);
    }
    struct Case {
        Params Given;
        std::string Named;  // the error names the parameter
    };
    const Case cases[] = {
        {{{"pace", "fast"}, {"pace", "fast"}}, "pace"},
        {{{"autostart", "1"}, {"fbclid", "x"}, {"pace", "slow"}}, "pace"},
        {{{"pace", "slow"}}, "pace"},
        {{{"pace", ""}}, "pace"},
        {{{"autostart", "yes"}}, "autostart"},
        {{{"screenshot", ""}}, "screenshot"},
        {{{"screenshot", "-1"}}, "screenshot"},
        {{{"screenshot", "1000,,2000"}}, "screenshot"},
        {{{"screenshot", "1000,"}}, "screenshot"},
        {{{"screenshot", "1e3"}}, "screenshot"},
        {{{"screenshot", "1000000001"}}, "screenshot"},
        {{{"screenshot", "99999999999999999999"}}, "screenshot"},
        {{{"screenshot", many}}, "screenshot"},
        {{{"keys", "1000:nokey"}}, "keys"},
        {{{"keys", "1000"}}, "keys"},
        {{{"keys", "1000000001:esc"}}, "keys"},
        {{{"keys", "0:esc:9223372036854775807"}}, "keys"},
        {{{"keys", "99999999999999999999:esc"}}, "keys"},
        {{{"time-of-day", "24:00:00"}}, "time-of-day"},
        {{{"time-of-day", "12:00"}}, "time-of-day"},
        {{{"sb", "300,7"}}, "sb"},
        {{{"sb", "220,4"}}, "sb"},
        {{{"max-time", "-1"}}, "max-time"},
        {{{"max-time", "1000000001"}}, "max-time"},
        {{{"audio", "worklet"}}, "audio"},
        {{{"embed", "yes"}}, "embed"},
        {{{"keys", std::string(host::web::MaxValueBytes + 1, '1')}}, "keys"},
    };
    for (const Case& c : cases) {
        host::web::WebParseResult r = ParseWebParameters(c.Given);
        EXPECT_NE(r.Error.find(c.Named), std::string::npos)
            << c.Given[0].first << "=" << c.Given[0].second << " gave: " << r.Error;
        EXPECT_EQ(r.Parsed.Speed, Pace::Real);  // nothing of a refused set is kept
        EXPECT_FALSE(r.Parsed.Autostart);
        EXPECT_TRUE(r.Known.empty());
    }
}

TEST(WebParameters, AKnownValueWithANulAControlCharacterOrABeyondAsciiByteIsRefused) {
    // A NUL must not cut a value short: "2500:2\0junk,3000:esc" is not "2500:2".
    const Params cases[] = {
        {{"keys", std::string("2500:2\0junk,3000:esc", 20)}},
        {{"screenshot", std::string("5000\0,-1,xyz", 12)}},
        {{"keys", std::string("0:esc\0", 6)}},
        {{"keys", "0:esc\n"}},
        {{"pace", "fast\t"}},
        {{"sb", "none\x7f"}},
        {{"time-of-day", "12:00:00\xc2\xa0"}},
        {{"autostart", std::string("1\0", 2)}},
    };
    for (const Params& given : cases) {
        host::web::WebParseResult r = ParseWebParameters(given);
        EXPECT_NE(r.Error.find(given[0].first), std::string::npos) << given[0].first;
        EXPECT_TRUE(r.Parsed.Machine.Keys.empty()) << given[0].first;
        EXPECT_TRUE(r.Parsed.ScreenshotMs.empty()) << given[0].first;
    }
}

TEST(WebKeys, CodesAreKeyPositionsInScanCodeSet1) {
    struct Case {
        const char* Code;
        pc::Key Expected;
    };
    const Case cases[] = {
        {"Escape", {0x01, false}},      {"Digit1", {0x02, false}},
        {"Digit7", {0x08, false}},      {"Digit0", {0x0B, false}},
        {"Numpad1", {0x4F, false}},     {"Numpad0", {0x52, false}},
        {"KeyA", {0x1E, false}},        {"KeyZ", {0x2C, false}},
        {"Enter", {0x1C, false}},       {"NumpadEnter", {0x1C, true}},
        {"Numpad8", {0x48, false}},     {"ArrowUp", {0x48, true}},
        {"ControlLeft", {0x1D, false}}, {"ControlRight", {0x1D, true}},
        {"Delete", {0x53, true}},       {"NumpadDecimal", {0x53, false}},
        {"F10", {0x44, false}},         {"IntlBackslash", {0x56, false}},
    };
    for (const Case& c : cases) {
        auto key = host::web::KeyForCode(c.Code);
        ASSERT_TRUE(key.has_value()) << c.Code;
        EXPECT_EQ(*key, c.Expected) << c.Code;
    }
}

TEST(WebKeys, EveryCodeNamesAKeyOfTheHostsTableAndNoTwoShareOne) {
    std::set<std::string_view> codes;
    std::set<std::uint16_t> keys;
    for (const host::web::CodeName& entry : host::web::PageKeyCodes()) {
        auto key = host::KeyByName(entry.Name);
        ASSERT_TRUE(key.has_value()) << entry.Code << " names " << entry.Name;
        EXPECT_EQ(host::web::KeyForCode(entry.Code), key) << entry.Code;
        EXPECT_TRUE(codes.insert(entry.Code).second) << entry.Code << " twice";
        EXPECT_TRUE(
            keys.insert(static_cast<std::uint16_t>(key->Code | (key->Extended << 8))).second)
            << entry.Code << ": a key another code has";
    }
    EXPECT_EQ(codes.size(), 98u);  // the 102-key keyboard less F11, F12, Print Screen, Pause
}

TEST(WebKeys, TheBrowsersOwnKeysAndUnknownCodesReachNothing) {
    for (const char* code : {"F11", "F12", "MetaLeft", "", "digit1", "Digit1 ", "Unidentified"}) {
        EXPECT_FALSE(host::web::KeyForCode(code).has_value()) << code;
    }
}

}  // namespace
