// The intro with its music, run as users run it: the card found or set up, the tune streamed and
// written out as the card played it, the ways a missing card or module ends.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>

#include "intro/assets/module_check_value.h"
#include "intro/flow/closing_screen.h"
#include "pc/cp437.h"
#include "tests/support/module_builder.h"
#include "tests/support/program_runs.h"

namespace {

using test::Zorbitex;

std::string ClosingOutput() {
    std::string out = "\n";
    for (const std::string& line : intro::ClosingBox()) out += pc::Cp437ToUtf8(line) + "\n";
    return out + "\nC:\\INTROS\\ZORBITEX>\n";
}

std::size_t NonSilent(const test::WavFile& wav) {
    return static_cast<std::size_t>(std::count_if(wav.Samples.begin(), wav.Samples.end(),
                                                  [](std::uint8_t s) { return s != 0x80; }));
}

// The largest distance from silence among the samples.
template <typename It>
int Peak(It begin, It end) {
    int peak = 0;
    for (It i = begin; i != end; ++i) peak = std::max(peak, std::abs(static_cast<int>(*i) - 0x80));
    return peak;
}

struct Answers {
    const char* Keys;
    int RateHz;  // the rate the card plays at
    friend void PrintTo(const Answers& a, std::ostream* out) { *out << "keys " << a.Keys; }
};

class MusicPlays : public ::testing::TestWithParam<Answers> {};

TEST_P(MusicPlays, WithThePictureAndEndsWithTheBox) {
    std::filesystem::path wav = test::ScratchFolder() / "card.wav";
    test::ProgramResult r =
        Zorbitex(std::string("--headless --keys ") + GetParam().Keys + " --wav " + wav.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ClosingOutput());
    test::WavFile card = test::ReadWav(wav);
    EXPECT_EQ(card.RateHz, GetParam().RateHz);
    EXPECT_EQ(card.Channels, 1);
    EXPECT_EQ(card.Bits, 8);
    // Music from about 5.4 s, when the answers have faded out, to the fade-out's end at 11.5 s.
    const std::size_t rate = static_cast<std::size_t>(GetParam().RateHz);
    EXPECT_GT(NonSilent(card), rate * 4);
    // It fades out with the picture: silence through the closing screen's 0.9 s, and the last
    // 50 ms of music at less than half the peak of the music at full volume.
    ASSERT_GT(card.Samples.size(), rate * 6);  // from the music's start at about 5.4 s
    auto end = card.Samples.end();
    EXPECT_TRUE(std::all_of(end - rate * 85 / 100, end, [](std::uint8_t s) { return s == 0x80; }));
    auto lastSound = std::find_if(card.Samples.rbegin(), card.Samples.rend(), [](std::uint8_t s) {
                         return s != 0x80;
                     }).base();
    ASSERT_GT(lastSound - card.Samples.begin(), static_cast<std::ptrdiff_t>(rate * 4));
    EXPECT_LT(Peak(lastSound - rate / 20, lastSound) * 2,
              Peak(lastSound - rate * 3, lastSound - rate));
}

INSTANTIATE_TEST_SUITE_P(SoundEndToEnd, MusicPlays,
                         ::testing::Values(Answers{"2500:1,3500:0,4500:3,11000:esc", 14085},
                                           Answers{"2500:1,3500:2,4500:6,11000:esc", 23256}),
                         [](const auto& param) {
                             return "Rate" + std::to_string(param.param.RateHz);
                         });

// What the card played is what the mixer made: from the first sound on, the WAV of a run
// equals the player tool's stream of the same module at the nominal rate, sample for sample,
// but for single silent samples where the DSP paused between two pieces.
TEST(SoundEndToEnd, CardPlaysExactlyTheMixersStream) {
    std::filesystem::path folder = test::ScratchFolder();
    std::filesystem::path wav = folder / "card.wav";
    std::filesystem::path raw = folder / "mixer.raw";
    test::ProgramResult intro =
        Zorbitex("--headless --keys 2500:1,3500:2,4500:6,25000:esc --wav " + wav.string());
    ASSERT_EQ(intro.Status, 0) << intro.Err;
    test::ProgramResult play = test::RunProgram(
        "zorbitex-play", std::string(ZBX_BINARY_DIR) +
                             "/zorbitex.ned --rate 23000 --ticks 2000 --raw " + raw.string());
    ASSERT_EQ(play.Status, 0) << play.Err;
    std::vector<std::uint8_t> card = test::ReadWav(wav).Samples;
    std::vector<std::uint8_t> mixer = test::ReadBytes(raw);
    auto sound = [](const std::vector<std::uint8_t>& v) {
        return static_cast<std::size_t>(
            std::find_if(v.begin(), v.end(), [](std::uint8_t b) { return b != 0x80; }) - v.begin());
    };
    std::size_t i = sound(card);
    std::size_t j = sound(mixer);
    ASSERT_LT(i, card.size());
    ASSERT_LT(j, mixer.size());
    // 15 s of music, well before Escape at 25 s (the music starts at about 5.4 s).
    const std::size_t compared = 23000 * 15;
    ASSERT_GT(card.size(), i + compared + 1000);
    ASSERT_GT(mixer.size(), j + compared);
    std::size_t pauses = 0;
    for (std::size_t k = 0; k < compared; ++k, ++i, ++j) {
        if (card[i] != mixer[j] && card[i] == 0x80 && (pauses == 0 || card[i - 1] != 0x80)) {
            ++pauses;
            --j;  // a pause sample: the stream goes on after it
            continue;
        }
        ASSERT_EQ(card[i], mixer[j]) << "sample " << k;
    }
    EXPECT_LE(pauses, compared / 2048 + 1);  // at most one a piece
}

TEST(SoundEndToEnd, NoCardStillRunsAndEndsWithStatus0) {
    std::filesystem::path wav = test::ScratchFolder() / "card.wav";
    test::ProgramResult r =
        Zorbitex("--headless --sb none --keys 2500:1,3500:2,4500:6,8000:esc --wav " + wav.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, ClosingOutput());
    EXPECT_EQ(NonSilent(test::ReadWav(wav)), 0u);
}

TEST(SoundEndToEnd, FailedSetUpShowsItsCodeInTheCornerAndGoesOnSilently) {
    std::filesystem::path shot = test::ScratchFolder() / "picture.png";
    test::ProgramResult r = Zorbitex(
        "--headless --sb 220,7 --sb-fault no-irq --keys 2500:1,3500:2,4500:6,9000:esc "
        "--screenshot 8000:" +
        shot.string());
    EXPECT_EQ(r.Status, 0) << r.Err;
    test::PngImage image = test::ReadPng(shot);
    ASSERT_EQ(image.Width, 320);
    // "3" (no interrupt line) in colour 7 in the black top-left block: two of them, once before
    // and once after the module is loaded, on the lines the console driver moved to.
    int lit = 0;
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 38; ++x) lit += image.Pixels[y * 320 + x] == 7;
    }
    EXPECT_GT(lit, 10);
}

class LoadingFailure : public ::testing::Test {
protected:
    void SetUp() override { Folder = test::ScratchFolder(); }
    test::ProgramResult RunWithModule(const std::string& extra = "") {
        return Zorbitex("--headless --dir " + Folder.string() + " --video-mode 3x50 " + extra +
                        " --keys 2500:1,3500:2,4500:6,9000:esc");
    }
    std::filesystem::path Folder;
};

TEST_F(LoadingFailure, MissingModule) {
    test::ProgramResult r = RunWithModule();
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "zorbitex.ned nicht gefunden!\nC:\\INTROS\\ZORBITEX>\n");
}

TEST_F(LoadingFailure, ModuleTooShort) {
    test::WriteBytes(Folder / "zorbitex.ned", std::vector<std::uint8_t>(1083, 0));
    test::ProgramResult r = RunWithModule();
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "zorbitex.ned ist kein MOD-File!\nC:\\INTROS\\ZORBITEX>\n");
}

TEST_F(LoadingFailure, ModuleTooLargeForTheHeap) {
    // Patterns 0..127 (128 KB) and a 64 KB sample: more than a 190,000-byte heap holds.
    test::ModuleBuilder module;
    module.SongLength(1).Order(127, 127).Sample(
        1, test::MakeSample(std::vector<std::uint8_t>(65000, 1)));
    std::vector<std::uint8_t> bytes = module.Bytes();
    test::BalanceHeaderSum(bytes, intro::ModuleCheckValue);
    test::WriteBytes(Folder / "ZORBITEX.NED", bytes);
    test::ProgramResult r = RunWithModule("--heap 190000");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out,
              "Zu wenig verfügbarer Hauptspeicher für \"zorbitex.ned\"!\nC:\\INTROS\\ZORBITEX>\n");
}

TEST_F(LoadingFailure, UnreadableModuleStopsThroughTheRuntime) {
    std::filesystem::copy_file(std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex.ned",
                               Folder / "zorbitex.ned");
    test::ProgramResult r = RunWithModule("--dos-fault read");
    EXPECT_EQ(r.Status, 30);
    EXPECT_EQ(r.Out, "Runtime error 30.\nC:\\INTROS\\ZORBITEX>\n");
    EXPECT_NE(r.Err.find("Runtime error 30."), std::string::npos);
}

TEST_F(LoadingFailure, WrongHeaderSumRestartsTheMachine) {
    std::vector<std::uint8_t> bytes =
        test::ReadBytes(std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex.ned");
    bytes[0] ^= 1;
    test::WriteBytes(Folder / "zorbitex.ned", bytes);
    std::filesystem::path trace = Folder / "trace.txt";
    test::ProgramResult r = RunWithModule("--trace " + trace.string());
    EXPECT_EQ(r.Status, 3);
    EXPECT_EQ(r.Out, "");
    std::vector<std::uint8_t> text = test::ReadBytes(trace);
    std::string log(text.begin(), text.end());
    EXPECT_TRUE(log.ends_with(" reset\n"));
}

}  // namespace
