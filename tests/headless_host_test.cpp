// The program as users and outside checks run it: the zorbitex binary, headless, with its
// command-line contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/session/key_names.h"
#include "host/session/options.h"
#include "intro/assets/picture.h"
#include "intro/flow/closing_screen.h"
#include "pc/cp437.h"
#include "pc/hardware/monitor.h"
#include "tests/support/program_runs.h"

namespace {

using test::ReadPng;
using test::Zorbitex;

std::filesystem::path Scratch() {
    return test::ScratchFolder();
}

std::string ExpectedClosingOutput() {
    std::string out = "\n";
    for (const std::string& line : intro::ClosingBox()) out += pc::Cp437ToUtf8(line) + "\n";
    out += "\nC:\\INTROS\\ZORBITEX>\n";
    return out;
}

TEST(HeadlessHost, NoSoundRunEndsWithStatus0AndPrintsTheBox) {
    test::ProgramResult r = Zorbitex("--headless --keys 2500:2,6000:esc");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ExpectedClosingOutput());
}

TEST(HeadlessHost, AllThreeQuestionsThenTheBox) {
    std::filesystem::path text = Scratch() / "dialogue.txt";
    test::ProgramResult r =
        Zorbitex("--headless --keys 2500:1,3500:0,4500:3,8000:esc --text 4700:" + text.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ExpectedClosingOutput());
    std::ifstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "        ──══ ZORBITEX'92 ══──");
    EXPECT_EQ(lines[10], "YouR ChOicE: 1");
    EXPECT_EQ(lines[12], "Select SB-Baseaddress [2x0H], 0=autodetect: detect");
    EXPECT_EQ(lines[20], "YouR ChOicE: 3");
}

TEST(HeadlessHost, ScreenshotsOfTheDialogueAndOfThePicture) {
    std::filesystem::path dialogue = Scratch() / "dialogue.png";
    std::filesystem::path picture = Scratch() / "picture.png";
    test::ProgramResult r =
        Zorbitex("--headless --keys 2500:2,9000:esc --screenshot 2000:" + dialogue.string() +
                 " --screenshot 6000:" + picture.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    test::PngImage text = ReadPng(dialogue);
    EXPECT_EQ(text.Width, 720);
    EXPECT_EQ(text.Height, 400);
    // Light grey text on black, at full brightness by then.
    std::size_t lit = std::count_if(text.Pixels.begin(), text.Pixels.end(),
                                    [](std::uint8_t p) { return p == 7; });
    EXPECT_GT(lit, 2000u);
    EXPECT_EQ(text.Palette[7].red, 0xAA);

    test::PngImage shown = ReadPng(picture);
    ASSERT_EQ(shown.Width, 320);
    ASSERT_EQ(shown.Height, 200);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(shown.Palette[i].green, pc::DacTo8Bit(intro::PicturePalette[i * 3 + 1])) << i;
    }
    // Rows 0..85 are the picture, but for the top-left block and the particles.
    int same = 0, total = 0;
    for (int y = 0; y < 86; ++y) {
        for (int x = 38; x < 320; ++x) {
            ++total;
            same += shown.Pixels[y * 320 + x] == intro::PicturePixels[y * 320 + x];
        }
    }
    EXPECT_GT(same, total * 98 / 100);
}

TEST(HeadlessHost, TraceFollowsItsGrammar) {
    std::filesystem::path trace = Scratch() / "trace.txt";
    test::ProgramResult r = Zorbitex("--headless --keys 2500:2,5000:esc --trace " + trace.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::regex& grammar = test::TraceLineGrammar();
    std::ifstream in(trace);
    std::size_t lines = 0;
    long long lastTime = 0;
    bool sawModeSet = false, sawKeyboard = false, sawFold = false, sawExit = false;
    for (std::string line; std::getline(in, line); ++lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, grammar)) << line;
        long long time = std::stoll(match[1]);
        ASSERT_GE(time, lastTime) << line;
        lastTime = time;
        sawModeSet |= line.find("int 10 AH=00 AL=13") != std::string::npos;
        sawKeyboard |= line.find(" irq 1") != std::string::npos;
        sawFold |= line.find("in 3da 00 x") != std::string::npos;
        sawExit |= line.ends_with(" exit 0");
    }
    EXPECT_GT(lines, 10'000u);
    EXPECT_TRUE(sawModeSet && sawKeyboard && sawFold && sawExit);
}

TEST(HeadlessHost, MaxTimePowersOff) {
    test::ProgramResult r = Zorbitex("--headless --max-time 1500");
    EXPECT_EQ(r.Status, 4);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("powered off"), std::string::npos);
}

// Outputs: a write that fails during the run (a full disk: /dev/full takes no bytes) is reported
// once, naming the file and the error; the run goes on to its end and ends with status 5.
TEST(HeadlessHost, AnOutputThatFailsDuringTheRunGivesStatus5AndTheRunGoesOn) {
    // The trace fails at its first buffer's write, the small text capture only at its last flush
    // and close, the WAV and the screenshot when they are written.
    for (const char* output :
         {"--trace /dev/full", "--wav /dev/full", "--screenshot 2000:/dev/full",
          "--text 2000:/dev/full", "--text 2000:/dev/full --trace /dev/full"}) {
        test::ProgramResult r =
            Zorbitex(std::string("--headless --keys 2500:2,6000:esc ") + output);
        EXPECT_EQ(r.Status, 5) << output;
        EXPECT_EQ(r.Out, ExpectedClosingOutput()) << output;
        EXPECT_EQ(r.Err, "zorbitex: cannot write /dev/full: No space left on device\n") << output;
    }
    test::ProgramResult r = Zorbitex("--headless --keys 2500:2,6000:esc >/dev/full");
    EXPECT_EQ(r.Status, 5);
    EXPECT_EQ(r.Err, "zorbitex: cannot write the standard output: No space left on device\n");
}

TEST(HeadlessHost, TheProgramsOwnFailureWinsOverAFailedOutput) {
    // No module in the folder: the intro's fatal loading error, status 1, and the trace's
    // failure still said.
    test::ProgramResult r = Zorbitex(
        "--headless --keys 2500:1,3500:0,4500:6 --trace /dev/full --dir " + Scratch().string());
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << r.Err;
}

TEST(HeadlessHost, OutputsThatCannotBeCreatedAndAMissingFolderStopBeforeTheStart) {
    const std::filesystem::path folder = Scratch();
    std::filesystem::path trace = folder / "trace.txt";
    std::filesystem::path notAFolder = folder / "plain-file";
    test::WriteBytes(notAFolder, {1});
    struct Case {
        std::string Arguments;
        std::string Message;
    };
    const Case cases[] = {
        {"--screenshot 2000:/no/such/dir/x.png",
         "cannot create /no/such/dir/x.png: No such file or directory"},
        {"--text 2000:" + folder.string(), "cannot create " + folder.string() + ": Is a directory"},
        {"--wav /proc/no-such.wav", "cannot create /proc/no-such.wav"},
        {"--dir /no/such/dir", "--dir /no/such/dir: not an existing folder"},
        {"--dir " + notAFolder.string(),
         "--dir " + notAFolder.string() + ": not an existing folder"},
    };
    std::filesystem::path kept = folder / "kept.txt";
    test::WriteBytes(kept, {'o', 'l', 'd'});
    for (const Case& c : cases) {
        // The trace that could be created is not, and the text capture's existing file keeps
        // what it held: nothing starts, nothing is left behind.
        test::ProgramResult r =
            Zorbitex("--headless --keys 2500:2,6000:esc --trace " + trace.string() +
                     " --text 1000:" + kept.string() + " " + c.Arguments);
        EXPECT_EQ(r.Status, 2) << c.Arguments;
        EXPECT_EQ(r.Out, "") << c.Arguments;
        EXPECT_EQ(r.Err.rfind("zorbitex: " + c.Message, 0), 0u) << c.Arguments << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(trace)) << c.Arguments;
        EXPECT_EQ(test::ReadBytes(kept), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << c.Arguments;
    }
}

TEST(HeadlessHost, ARunThatNeverEndsPowersOffAtTheDefaultLimit) {
    // No keys: the dialogue waits for ever, and the machine powers off after 600 s.
    test::ProgramResult r = Zorbitex("--headless");
    EXPECT_EQ(r.Status, 4);
    EXPECT_EQ(r.Err,
              "zorbitex: powered off at 600000 ms of virtual time, the headless limit without "
              "--max-time\n");
    // --max-time replaces the limit, longer as well as shorter.
    r = Zorbitex("--headless --keys 2500:2 --max-time 700000");
    EXPECT_EQ(r.Status, 4);
    EXPECT_EQ(r.Err, "zorbitex: powered off at 700000 ms of virtual time\n");
}

TEST(HeadlessHost, ACaptureWhoseTimeNeverComesIsReported) {
    std::filesystem::path late = Scratch() / "late.png";
    test::ProgramResult r =
        Zorbitex("--headless --max-time 1500 --screenshot 5000:" + late.string());
    EXPECT_EQ(r.Status, 4);
    EXPECT_NE(r.Err.find("cannot write " + late.string() + ": the run ended before its time"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(std::filesystem::exists(late));
}

TEST(HeadlessHost, BadArgumentsGetAOneLineMessageAndStatus2) {
    for (const char* arguments :
         {"--keys 100", "--keys 100:nokey", "--keys x:esc", "--keys 100:esc:-5", "--max-time",
          "--max-time abc", "--video-mode 4", "--video-mode 13x50", "--time-of-day 25:00:00",
          "--screenshot 100", "--text :file", "--heap 1000", "--load-segment zz", "--frobnicate",
          "--dos-fault write",
          // Times beyond LatestOptionMs, which would overflow the clock's nanoseconds.
          "--keys 1000000001:esc", "--keys 0:esc:9223372036854775807",
          "--max-time 9223372036854775807", "--screenshot 9223372036854775807:late.png",
          // DSP versions outside 1.00..4.99, signs included; load segments that leave the
          // program no room for its heap.
          "--sb 220,7,-1.00", "--sb 220,7,2.-1", "--sb 220,7,+2.01", "--sb 220,7,0.99",
          "--sb 220,7,5.00", "--sb 220,7,12.00", "--load-segment 5E8E", "--load-segment 7000"}) {
        test::ProgramResult r = Zorbitex(std::string("--headless ") + arguments);
        EXPECT_EQ(r.Status, 2) << arguments;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << arguments << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << arguments;
    }
}

// The highest load segment is said, and runs; one above it is refused before the start.
TEST(HeadlessHost, LoadSegmentsUpToTheHighestThatLeavesTheHeapRun) {
    test::ProgramResult highest = Zorbitex("--headless --load-segment 5E8D --keys 2500:2,6000:esc");
    EXPECT_EQ(highest.Status, 0) << highest.Err;
    EXPECT_EQ(highest.Out, ExpectedClosingOutput());
    test::ProgramResult above = Zorbitex("--headless --load-segment 5E8E --keys 2500:2,6000:esc");
    EXPECT_EQ(above.Err,
              "zorbitex: --load-segment: expected a segment in hex from 0800 to 5E8D (the highest "
              "that leaves the program its smallest heap)\n");
}

// Options that do nothing in the mode given are run with, each said in one line.
TEST(HeadlessHost, OptionsWithoutEffectAreSaid) {
    struct Case {
        std::vector<std::string> Arguments;
        std::vector<std::string> Warnings;
    };
    const Case cases[] = {
        {{"--headless", "--fullscreen", "--renderer", "gpu", "--capture-dir", "c", "--audio-stats"},
         {"--fullscreen has no effect with --headless", "--renderer has no effect with --headless",
          "--capture-dir has no effect with --headless",
          "--audio-stats has no effect with --headless"}},
        {{"--headless", "--record-quality", "20", "--record-size", "640x480"},
         {"--record-size has no effect without --record",
          "--record-quality has no effect without --record"}},
        {{"--headless", "--record", "a.mkv", "--record-quality", "20"},
         {"--record-quality has no effect on a .mkv recording, which is lossless (only on .mp4)"}},
        // The window's F6 records .mkv.
        {{"--record-quality", "20"},
         {"--record-quality has no effect on a .mkv recording, which is lossless (only on .mp4)"}},
        {{"--headless", "--record", "a.mp4", "--record-quality", "20"}, {}},
        {{"--fullscreen", "--renderer", "software", "--record-size", "640x480"}, {}},
    };
    for (const Case& c : cases) {
        host::ParseResult parsed = host::ParseOptions(c.Arguments);
        EXPECT_EQ(parsed.Error, "");
        EXPECT_EQ(parsed.Warnings, c.Warnings) << c.Arguments.size();
    }
    test::ProgramResult r = Zorbitex("--headless --fullscreen --keys 2500:2,6000:esc");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "zorbitex: --fullscreen has no effect with --headless\n");
}

// A text capture whose moment shows graphics has no text to write: no file, a failed output.
TEST(HeadlessHost, ATextCaptureOfGraphicsIsAFailedOutput) {
    std::filesystem::path text = Scratch() / "picture.txt";
    test::ProgramResult r =
        Zorbitex("--headless --keys 2500:2,9000:esc --text 6000:" + text.string());
    EXPECT_EQ(r.Status, 5);
    EXPECT_EQ(r.Out, ExpectedClosingOutput());
    EXPECT_EQ(r.Err, "zorbitex: cannot write " + text.string() +
                         ": the screen showed graphics then, no text\n");
    EXPECT_FALSE(std::filesystem::exists(text));
}

TEST(HeadlessHost, HelpDescribesTheOptions) {
    test::ProgramResult r = Zorbitex("--help");
    EXPECT_EQ(r.Status, 0);
    for (const char* option : {"--headless", "--keys", "--max-time", "--video-mode",
                               "--time-of-day", "--screenshot", "--text", "--trace", "--dir"}) {
        EXPECT_NE(r.Out.find(option), std::string::npos) << option;
    }
}

// Keys may be given in any order: the timeline is the same.
TEST(HeadlessHost, KeysInAnyOrderMakeOneTimeline) {
    std::filesystem::path ordered = Scratch() / "ordered.txt";
    std::filesystem::path shuffled = Scratch() / "shuffled.txt";
    EXPECT_EQ(
        Zorbitex("--headless --keys 2500:1,3500:0,4500:3,8000:esc --trace " + ordered.string())
            .Status,
        0);
    EXPECT_EQ(
        Zorbitex("--headless --keys 8000:esc,4500:3,2500:1,3500:0 --trace " + shuffled.string())
            .Status,
        0);
    EXPECT_EQ(test::ReadBytes(ordered), test::ReadBytes(shuffled));
}

TEST(HeadlessHost, SameTimeOfDaySameRun) {
    std::filesystem::path first = Scratch() / "first.png";
    std::filesystem::path second = Scratch() / "second.png";
    Zorbitex("--headless --time-of-day 08:15:00 --keys 2500:2,9000:esc --screenshot 8000:" +
             first.string());
    Zorbitex("--headless --time-of-day 08:15:00 --keys 2500:2,9000:esc --screenshot 8000:" +
             second.string());
    EXPECT_EQ(ReadPng(first).Pixels, ReadPng(second).Pixels);
}

}  // namespace

// The help's key list is the key table: every name it gives (ranges spelled out) is a key a
// timeline can press, none twice, and a name outside it is not one.
TEST(HeadlessHost, TheHelpListsEveryKeyNameOfTheTable) {
    std::vector<std::string> names;
    std::string list = host::KeyNameList();
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = std::min(list.find(", ", start), list.size());
        std::string item = list.substr(start, end - start);
        if (std::size_t dots = item.find(".."); dots != std::string::npos) {
            // "0..9", "a..z", "f1..f12", "kp0..kp9": a prefix and the first and last of a run.
            std::string first = item.substr(0, dots), last = item.substr(dots + 2);
            std::size_t prefix = first.find_first_of("0123456789");
            if (first.size() == 1) prefix = 0;
            std::string stem = first.substr(0, prefix);
            if (prefix == 0 && std::isalpha(static_cast<unsigned char>(first[0]))) {
                for (char c = first[0]; c <= last[0]; ++c) names.emplace_back(1, c);
            } else {
                for (int n = std::stoi(first.substr(prefix)); n <= std::stoi(last.substr(prefix));
                     ++n) {
                    names.push_back(stem + std::to_string(n));
                }
            }
        } else {
            names.push_back(item);
        }
        start = end + 2;
    }
    std::set<std::string> seen;
    for (const std::string& name : names) {
        EXPECT_TRUE(host::KeyByName(name).has_value()) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
    // The table holds the 102-key keyboard but Print Screen and Pause: 100 keys.
    EXPECT_EQ(names.size(), 100u);
    EXPECT_NE(host::HelpText().find("kp0..kp9"), std::string::npos);
    for (const char* other : {"f13", "kp10", "Esc", "", "shift"}) {
        EXPECT_FALSE(host::KeyByName(other).has_value()) << other;
    }
}
