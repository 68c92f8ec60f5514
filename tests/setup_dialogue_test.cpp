// The setup dialogue: its screen, its questions, the keys each takes, the answers.
#include <gtest/gtest.h>

#include <ostream>

#include "intro/flow/setup_dialogue.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "pc/firmware/video_bios.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/intro_runs.h"

namespace {

using test::Digit;

struct DialogueRun {
    std::unique_ptr<pc::Machine> Machine;
    std::vector<std::string> Screen;  // the text screen just before the fade-out's mode switch
};

// Runs the dialogue the way the main program does (after InitScreen, with a black DAC) with the
// key timeline, and keeps the text screen as it was when the last answer was taken.
std::vector<std::string> Captured;
void CaptureBeforeModeSwitch(pc::Machine& machine) {
    if (machine.Video().Format().Kind == pc::DisplayKind::Text) Captured = test::TextRows(machine);
}

class CapturingHost : public pc::HostLink {
public:
    void DisplayStart(pc::Machine& machine) override { CaptureBeforeModeSwitch(machine); }
};

// The dialogue starts at time 0 here; its fade-in ends after 64 frames, at about 0.91 s.
DialogueRun RunDialogue(const std::vector<test::TimedKey>& keys) {
    DialogueRun run{test::LoadedMachine(), {}};
    static CapturingHost host;
    run.Machine->SetHost(&host);
    test::PressKeys(*run.Machine, keys);
    test::StartUnits();
    intro::InitScreen();
    intro::SetPalette(0, 255, 0);
    intro::SetupDialogue();
    run.Screen = Captured;
    return run;
}

std::string Row(const DialogueRun& run, int row) {
    std::string text = run.Screen.at(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(SetupDialogue, AllThreeQuestionsAndTheScreenTheyLeave) {
    DialogueRun run = RunDialogue({{2500, Digit(1)}, {3500, Digit(0)}, {4500, Digit(3)}});
    EXPECT_EQ(intro::SoundChoice, 1);
    EXPECT_EQ(intro::SbBasePort, 1);
    EXPECT_EQ(intro::RateAnswer, 3);
    EXPECT_EQ(intro::MixRateText.View(), "14000");
    const std::vector<std::string> expected = {
        "        \xC4\xC4\xCD\xCD ZORBITEX'92 \xCD\xCD\xC4\xC4",
        "",
        "'We highly recommend to unload QEMM by pressing ALT",
        " while booting! - This iNTRO works fine on a 386-40.'",
        "",
        "Select Your Muzaksystem:",
        "",
        "[1] SoundBlaster",
        "[2] Nope",
        "",
        "YouR ChOicE: 1",
        "",
        "Select SB-Baseaddress [2x0H], 0=autodetect: detect",
        "",
        "Select Freq.:",
        "",
        "[1]  8000 Hz    [4] 17000 Hz",
        "[2] 11000 Hz    [5] 20000 Hz",
        "[3] 14000 Hz    [6] 23000 Hz ;You dare!",
        "",
        "YouR ChOicE: 3",
    };
    for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(Row(run, row), expected[row]);
    for (int row = 21; row < 25; ++row) EXPECT_EQ(Row(run, row), "");
    // It ends in mode 13h with the picture in the frame buffer and the DAC black.
    EXPECT_EQ(run.Machine->VideoBiosServices().Mode(), 0x13);
    for (std::uint8_t v : run.Machine->Video().Dac()) ASSERT_EQ(v, 0);
    EXPECT_EQ(intro::FadeLevel, 0);
}

TEST(SetupDialogue, NoSoundAsksNothingMore) {
    DialogueRun run = RunDialogue({{2500, Digit(2)}});
    EXPECT_EQ(intro::SoundChoice, 2);
    EXPECT_EQ(intro::SbBasePort, 0);
    EXPECT_EQ(intro::MixRateText.View(), "16000");
    EXPECT_EQ(Row(run, 10), "YouR ChOicE: 2");
    EXPECT_EQ(Row(run, 11), "");
    EXPECT_EQ(Row(run, 12), "");
}

struct PortAndRate {
    int Port;
    int Rate;
    std::uint16_t BasePort;
    const char* RateText;
    friend void PrintTo(const PortAndRate& a, std::ostream* out) {
        *out << "port key " << a.Port << ", rate key " << a.Rate;
    }
};

class PortAndRateAnswers : public ::testing::TestWithParam<PortAndRate> {};

TEST_P(PortAndRateAnswers, GiveThePortAndTheRateText) {
    const PortAndRate& c = GetParam();
    DialogueRun run = RunDialogue({{1500, Digit(1)}, {2000, Digit(c.Port)}, {2500, Digit(c.Rate)}});
    EXPECT_EQ(intro::SbBasePort, c.BasePort);
    EXPECT_EQ(intro::RateAnswer, c.Rate);
    EXPECT_EQ(intro::MixRateText.View(), c.RateText);
    EXPECT_EQ(Row(run, 12),
              "Select SB-Baseaddress [2x0H], 0=autodetect: " + std::to_string(c.Port));
    EXPECT_EQ(Row(run, 20), "YouR ChOicE: " + std::to_string(c.Rate));
}

INSTANTIATE_TEST_SUITE_P(
    SetupDialogue, PortAndRateAnswers,
    ::testing::Values(PortAndRate{1, 1, 0x210, "8000"}, PortAndRate{2, 2, 0x220, "11000"},
                      PortAndRate{3, 3, 0x230, "14000"}, PortAndRate{5, 4, 0x250, "17000"},
                      PortAndRate{6, 5, 0x260, "20000"}, PortAndRate{7, 6, 0x270, "23000"}),
    [](const auto& param) {
        return "Port" + std::to_string(param.param.Port) + "Rate" +
               std::to_string(param.param.Rate);
    });

TEST(SetupDialogue, KeysOutsideAQuestionsSetAreIgnored) {
    pc::Key keypad1{0x4F, false};
    pc::Key a{0x1E, false};
    DialogueRun run = RunDialogue({{2000, test::Escape},
                                   {2200, Digit(3)},
                                   {2400, keypad1},
                                   {2600, a},
                                   {2800, Digit(1)},
                                   {3000, Digit(8)},
                                   {3200, Digit(9)},
                                   {3400, Digit(0)},
                                   {3600, Digit(7)},
                                   {3800, Digit(0)},
                                   {4000, Digit(6)}});
    EXPECT_EQ(intro::SoundChoice, 1);
    EXPECT_EQ(intro::SbBasePort, 1);                // 8 and 9 ignored, 0 taken
    EXPECT_EQ(intro::MixRateText.View(), "23000");  // 7 and 0 ignored, 6 taken
    EXPECT_EQ(Row(run, 10), "YouR ChOicE: 1");
}

TEST(SetupDialogue, KeyHeldThroughTheFadeInAnswersAtOnce) {
    // Pressed at 0.3 s, during the fade-in, and held past its end.
    DialogueRun run = RunDialogue({{300, Digit(2), 1000}});
    EXPECT_EQ(intro::SoundChoice, 2);
    // Answered as the fade-in ended: the fade-out's 64 frames follow at once.
    EXPECT_NEAR(static_cast<double>(run.Machine->Now()), 128 * 14.268e6, 2 * 14.268e6);
}

TEST(SetupDialogue, KeyTappedDuringTheFadeInIsNotSeen) {
    // Its release leaves 0, so the dialogue waits for the next key.
    DialogueRun run = RunDialogue({{300, Digit(1), 100}, {3000, Digit(2)}});
    EXPECT_EQ(intro::SoundChoice, 2);
    EXPECT_GT(run.Machine->Now(), test::Ms(3000));
}

TEST(SetupDialogue, HeldDigitRepeatsIntoTheNextQuestion) {
    // Holding 1 through the first question answers the port question too once the repeat starts.
    // The first repeat, 500 ms after the press, answers the port question; the key goes up
    // before the second.
    DialogueRun run = RunDialogue({{1500, Digit(1), 550}, {3000, Digit(3)}});
    EXPECT_EQ(intro::SoundChoice, 1);
    EXPECT_EQ(intro::SbBasePort, 0x210);
    EXPECT_EQ(intro::MixRateText.View(), "14000");
}

}  // namespace
