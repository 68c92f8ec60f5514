// The headless host's simulated display and the VGA rate options, as a user runs them: the
// presenter's counts on standard error, the trace's retrace period, the card's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/support/program_runs.h"

namespace {

using test::Zorbitex;

// The numbers of the "zorbitex: present {...}" line.
std::map<std::string, double> PresentNumbers(const std::string& err) {
    std::map<std::string, double> numbers;
    std::size_t line = err.find("zorbitex: present {");
    EXPECT_NE(line, std::string::npos) << err;
    if (line == std::string::npos) return numbers;
    std::string json = err.substr(line, err.find('\n', line) - line);
    EXPECT_EQ(json.back(), '}');
    std::regex field("\"([a-z_]+)\": (-?[0-9.]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), field);
         it != std::sregex_iterator(); ++it) {
        numbers[(*it)[1]] = std::stod((*it)[2]);
    }
    for (const char* key : {"display_hz", "vga_hz", "refreshes", "frames", "shown_once",
                            "shown_more", "dropped", "audio_underruns", "av_offset_ms"}) {
        EXPECT_TRUE(numbers.count(key)) << key << " in " << json;
    }
    return numbers;
}

const std::string MinuteRun = "--headless --present-stats --keys 2500:2,60000:esc ";

TEST(Presentation, HostRateAt60HzShowsEveryFrameOnceAndRetracesEvery16667Us) {
    std::filesystem::path trace = test::ScratchFolder() / "trace.txt";
    test::ProgramResult r =
        Zorbitex(MinuteRun + "--display-rate 60 --refresh host --trace " + trace.string());
    ASSERT_EQ(r.Status, 0) << r.Err;
    auto n = PresentNumbers(r.Err);
    EXPECT_EQ(n["display_hz"], 60.0);
    EXPECT_EQ(n["vga_hz"], 60.0);
    EXPECT_GT(n["frames"], 60 * 60);
    EXPECT_EQ(n["dropped"], 0);
    EXPECT_EQ(n["shown_more"], 0);
    EXPECT_EQ(n["shown_once"], n["frames"]);
    // The program's retrace waits: from one frame's first status read that sees bit 3 to the
    // next's, 16,667 us (to the microsecond the trace gives).
    std::ifstream in(trace);
    std::regex retrace(R"(^(\d+) (\d+) in 3da 09)");
    std::map<long long, long long> firstPerFrame;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, retrace))
            firstPerFrame.emplace(std::stoll(m[2]), std::stoll(m[1]));
    }
    ASSERT_GT(firstPerFrame.size(), 3000u);
    int checked = 0;
    for (auto it = std::next(firstPerFrame.begin()); it != firstPerFrame.end(); ++it) {
        auto previous = std::prev(it);
        if (it->first != previous->first + 1) continue;
        EXPECT_NEAR(it->second - previous->second, 16'667, 2) << "frame " << it->first;
        ++checked;
    }
    EXPECT_GT(checked, 3000);
}

TEST(Presentation, HostRateAt144HzShowsEveryFrameTwice) {
    test::ProgramResult r = Zorbitex(MinuteRun + "--display-rate 144 --refresh host");
    ASSERT_EQ(r.Status, 0) << r.Err;
    auto n = PresentNumbers(r.Err);
    EXPECT_EQ(n["vga_hz"], 72.0);
    EXPECT_EQ(n["dropped"], 0);
    EXPECT_EQ(n["shown_once"], 0);
    EXPECT_EQ(n["refreshes"], 2 * n["frames"]);  // with none shown once: each exactly twice
}

TEST(Presentation, VgaRateOnA60HzDisplayDropsAnEvenShare) {
    for (const char* rate : {"60", "59.94"}) {
        test::ProgramResult r = Zorbitex(MinuteRun + "--display-rate " + rate);
        ASSERT_EQ(r.Status, 0) << r.Err;
        auto n = PresentNumbers(r.Err);
        double display = std::stod(rate);
        EXPECT_NEAR(n["vga_hz"], 70.086, 0.0005);
        EXPECT_NEAR(n["dropped"] / n["frames"], (70.086 - display) / 70.086, 0.001) << rate;
        EXPECT_EQ(n["shown_more"], 0);
        EXPECT_EQ(n["longest_drop_run"], 1);  // never two refreshes running
    }
}

TEST(Presentation, HostRateWithoutAMatchingDisplayKeepsTheVgasRateWithANote) {
    test::ProgramResult r =
        Zorbitex(MinuteRun + "--display-rate 90 --refresh host --max-time 3000");
    EXPECT_EQ(r.Status, 4);
    auto n = PresentNumbers(r.Err);
    EXPECT_NEAR(n["vga_hz"], 70.086, 0.0005);
    EXPECT_NE(r.Err.find("\"note\": "), std::string::npos) << r.Err;
}

TEST(Presentation, BadRatesAreBadArguments) {
    for (const char* arguments :
         {"--refresh 49.9", "--refresh 76", "--refresh fast", "--refresh 60.0001",
          "--display-rate 10", "--display-rate 60.", "--renderer vulkan"}) {
        test::ProgramResult r = Zorbitex(std::string("--headless ") + arguments);
        EXPECT_EQ(r.Status, 2) << arguments;
    }
}

// The music is paced by the card's own clock: at another vertical rate the card plays the same
// bytes from its first note on, up to the Escape at 25 s (the fade-out counts frames).
TEST(Presentation, TheCardPlaysTheSameAtAnyVerticalRate) {
    std::filesystem::path folder = test::ScratchFolder();
    auto play = [&](const std::string& name, const std::string& more) {
        std::filesystem::path wav = folder / name;
        test::ProgramResult r = Zorbitex("--headless --keys 2500:1,3500:2,4500:6,25000:esc --wav " +
                                         wav.string() + more);
        EXPECT_EQ(r.Status, 0) << r.Err;
        std::vector<std::uint8_t> samples = test::ReadWav(wav).Samples;
        auto first =
            std::find_if(samples.begin(), samples.end(), [](std::uint8_t s) { return s != 0x80; });
        return std::vector<std::uint8_t>(first, samples.end());
    };
    std::vector<std::uint8_t> standard = play("standard.wav", "");
    std::vector<std::uint8_t> sixty = play("sixty.wav", " --refresh 60");
    const std::size_t compared = 23'000 * 18;  // the music starts at about 5.4 s
    ASSERT_GT(standard.size(), compared);
    ASSERT_GT(sixty.size(), compared);
    EXPECT_TRUE(std::equal(standard.begin(), standard.begin() + compared, sixty.begin()));
}

}  // namespace
