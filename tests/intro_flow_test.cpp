// The whole program on a test machine: its phases, their fades frame by frame, Escape, the
// closing screen and both ways out.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "intro/flow/closing_screen.h"
#include "intro/flow/intro_main.h"
#include "intro/flow/setup_dialogue.h"
#include "intro/module/module_loader.h"
#include "intro/screen/keyboard_hook.h"
#include "intro/screen/vga_screen.h"
#include "intro/shared_state.h"
#include "pc/firmware/bios.h"
#include "pc/firmware/video_bios.h"
#include "pc/hardware/vga.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/bus_recorder.h"
#include "tests/support/intro_runs.h"

namespace {

using test::Digit;
using test::Escape;

// Every SetPalette call as (level, frame): the level is FadeLevel when the call writes the DAC
// index, the frame the number of retraces begun by then.
struct PaletteCall {
    int Level;
    std::int64_t Frame;
    bool AfterRetraceWait;  // the previous port access was a read of the status register
    pc::Nanoseconds Time;
};

class PaletteWatch : public pc::BusObserver {
public:
    explicit PaletteWatch(const pc::VgaTiming& timing) : Timing(timing) {}
    void PortRead(pc::Nanoseconds, std::uint16_t port, std::uint8_t, std::uint32_t) override {
        LastWasStatusRead = port == 0x3DA;
    }
    void PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t) override {
        if (port == 0x3C8) {
            Calls.push_back({intro::FadeLevel, Timing.RetraceCount(t), LastWasStatusRead, t});
        }
        LastWasStatusRead = false;
    }
    void SoftwareInterrupt(pc::Nanoseconds, std::uint8_t, const pc::Registers&) override {}
    void InterruptEntry(pc::Nanoseconds, int) override {}
    void InterruptReturn(pc::Nanoseconds) override {}
    void ProcessExit(pc::Nanoseconds, int) override {}
    void Reset(pc::Nanoseconds) override {}

    pc::VgaTiming Timing;
    std::vector<PaletteCall> Calls;
    bool LastWasStatusRead = false;
};

std::vector<int> Steps(int from, int to, int step) {
    std::vector<int> levels;
    for (int level = from; step > 0 ? level <= to : level >= to; level += step)
        levels.push_back(level);
    return levels;
}

// The first write of the fading phase: 248 where the showing phase did not just write 240.
std::size_t FadingStart(const std::vector<PaletteCall>& calls) {
    for (std::size_t i = 193; i < calls.size(); ++i) {
        if (calls[i].Level == 248 && calls[i - 1].Level != 240) return i;
    }
    return calls.size();
}

std::vector<int> Levels(const std::vector<PaletteCall>& calls, std::size_t first,
                        std::size_t count) {
    std::vector<int> levels;
    for (std::size_t i = first; i < first + count && i < calls.size(); ++i)
        levels.push_back(calls[i].Level);
    return levels;
}

struct IntroRun {
    std::unique_ptr<pc::Machine> Machine;
    std::unique_ptr<PaletteWatch> Watch;
    int ExitCode = -1;
};

IntroRun RunWith(const std::vector<test::TimedKey>& keys, pc::MachineSettings settings = {}) {
    auto machine = std::make_unique<pc::Machine>(settings);
    auto watch = std::make_unique<PaletteWatch>(machine->Video().Timing());
    IntroRun run{std::move(machine), std::move(watch)};
    run.Machine->AddObserver(run.Watch.get());
    run.ExitCode = test::RunIntro(*run.Machine, keys);
    return run;
}

// At the VGA's own rate and at the rates a host may set to match its display: the fades count
// frames, so they keep their steps and take their frames at any rate.
class IntroFlowAtRate : public testing::TestWithParam<std::int64_t> {};

INSTANTIATE_TEST_SUITE_P(VerticalRates, IntroFlowAtRate, testing::Values(70'086, 60'000, 50'000),
                         [](const testing::TestParamInfo<std::int64_t>& rate) {
                             return std::to_string(rate.param) + "mHz";
                         });

TEST_P(IntroFlowAtRate, EveryFadeFrameByFrame) {
    pc::MachineSettings settings;
    if (GetParam() != 70'086)
        settings.VgaDotClockHz = pc::VgaTiming::DotClockForMilliHz(GetParam());
    IntroRun run = RunWith({{2500, Digit(2)}, {6000, Escape}}, settings);
    EXPECT_EQ(run.ExitCode, 0);
    const auto& calls = run.Watch->Calls;
    // DOS fade-out 64, dialogue in 64 and out 64, the black write after the mode switch,
    // picture in 32, the fade-out 32, the closing screen's black write and its fade-in 64, and
    // however many frames the picture showed at full brightness (no palette writes).
    ASSERT_EQ(calls.size(), 64u + 64 + 64 + 1 + 32 + 32 + 1 + 64);
    EXPECT_EQ(Levels(calls, 0, 64), Steps(252, 0, -4));  // 256 itself is never written
    EXPECT_EQ(Levels(calls, 64, 64), Steps(4, 256, 4));
    EXPECT_EQ(Levels(calls, 128, 64), Steps(252, 0, -4));
    EXPECT_EQ(Levels(calls, 192, 1), std::vector<int>{0});
    EXPECT_EQ(Levels(calls, 193, 32), Steps(8, 256, 8));
    EXPECT_EQ(Levels(calls, 225, 32), Steps(248, 0, -8));
    EXPECT_EQ(Levels(calls, 257, 1), std::vector<int>{0});
    EXPECT_EQ(Levels(calls, 258, 64), Steps(4, 256, 4));
    // One write a frame in every fade; the text fades wait first, the frame loop writes first.
    auto consecutive = [&](std::size_t first, std::size_t count) {
        for (std::size_t i = first + 1; i < first + count; ++i) {
            if (calls[i].Frame != calls[i - 1].Frame + 1) return false;
        }
        return true;
    };
    EXPECT_TRUE(consecutive(0, 64) && consecutive(64, 64) && consecutive(128, 64));
    EXPECT_TRUE(consecutive(193, 32) && consecutive(225, 32) && consecutive(258, 64));
    EXPECT_TRUE(calls[0].AfterRetraceWait && calls[64].AfterRetraceWait &&
                calls[258].AfterRetraceWait);
    EXPECT_FALSE(calls[193].AfterRetraceWait);  // the frame loop writes before its first wait
    // The picture's fade-in: from its second write (the first after a wait) to its last, 30
    // periods of this rate.
    double period = 1e12 / static_cast<double>(GetParam());
    EXPECT_NEAR(static_cast<double>(calls[224].Time - calls[194].Time), 30 * period,
                100.0 * pc::Microsecond);
    EXPECT_EQ(intro::FadeLevel, 256);
    EXPECT_EQ(intro::MasterVolume, 0);
    // The closing fade ends exactly on the text mode's default palette.
    EXPECT_EQ(run.Machine->Video().Dac(), pc::VideoBios::DefaultPalette(3));
}

TEST(IntroFlow, EscapeBeforeTheFadeInEndsStillFadesFrom256) {
    // The showing phase starts at about 3.49 s; Escape goes down 4 frames later.
    IntroRun run = RunWith({{2500, Digit(2)}, {3540, Escape}});
    const auto& calls = run.Watch->Calls;
    std::size_t fading = FadingStart(calls);
    ASSERT_LT(fading, calls.size());
    std::size_t showing = fading - 193;
    EXPECT_GT(showing, 0u);
    EXPECT_LT(showing, 32u);
    EXPECT_EQ(Levels(calls, 193, showing), Steps(8, static_cast<int>(8 * showing), 8));
    EXPECT_EQ(Levels(calls, 193 + showing, 32), Steps(248, 0, -8));
}

TEST(IntroFlow, EscapeAlreadyDownRunsOneShowingFrame) {
    // Escape pressed during the dialogue's fade-out and held: the first frame's test ends the
    // showing phase.
    IntroRun run = RunWith({{2500, Digit(2)}, {3000, Escape, 2000}});
    const auto& calls = run.Watch->Calls;
    EXPECT_EQ(Levels(calls, 193, 33), [] {
        std::vector<int> levels{8};
        for (int level : Steps(248, 0, -8)) levels.push_back(level);
        return levels;
    }());
}

TEST(IntroFlow, AnEscapeTapBetweenTwoFrameEndsIsMissed) {
    // Find a frame end, then tap Escape for 5 ms right after it: both its make and its break
    // arrive before the next frame's test.
    pc::Nanoseconds firstRetraceAfter4s = pc::VgaTiming().LineStart(
        pc::VgaTiming().FrameAt(test::Ms(4000)) + 1, pc::VgaTiming::RetraceStartLine);
    double tap = static_cast<double>(firstRetraceAfter4s) / pc::Millisecond + 1.0;
    IntroRun run = RunWith({{2500, Digit(2)}, {tap, Escape, 5}, {7000, Escape}});
    EXPECT_EQ(run.ExitCode, 0);
    // The fade-out began only after 7 s.
    std::size_t fading = FadingStart(run.Watch->Calls);
    ASSERT_LT(fading, run.Watch->Calls.size());
    EXPECT_GT(run.Watch->Calls[fading].Frame, pc::VgaTiming().FrameAt(test::Ms(7000)));
}

TEST(IntroFlow, OtherKeysDoNotEndTheShowAndEscapeIsIgnoredWhileFading) {
    pc::Key space{0x39, false};
    IntroRun run = RunWith({{2500, Digit(2)},
                            {4000, space},
                            {4500, Digit(1)},
                            {6000, Escape},
                            {6100, Escape},
                            {6200, Escape}});
    const auto& calls = run.Watch->Calls;
    std::size_t fading = FadingStart(calls);
    ASSERT_LT(fading, calls.size());
    EXPECT_GT(calls[fading].Frame, pc::VgaTiming().FrameAt(test::Ms(6000)));
    EXPECT_EQ(Levels(calls, fading, 32), Steps(248, 0, -8));
    EXPECT_EQ(calls.size(), fading + 32 + 1 + 64);
    EXPECT_EQ(run.ExitCode, 0);
}

TEST(IntroFlow, ClosingBoxByteForByteWithThePromptBelow) {
    IntroRun run = RunWith({{2500, Digit(2)}, {6000, Escape}});
    const auto& box = intro::ClosingBox();
    for (const std::string& line : box) ASSERT_EQ(line.size(), 73u);
    EXPECT_EQ(box[1].substr(9 + 9, 44), "-=<To contact us call these magic numbers>=-");
    EXPECT_EQ(box[8].substr(9 + 22, 37), "Ask your local SysOp for the numbers!");
    EXPECT_EQ(box[7].substr(9 + 56, 3), "<--");
    EXPECT_EQ(box[8].substr(9 + 4, 3), "-->");
    std::vector<std::string> rows = test::TextRows(*run.Machine);
    EXPECT_EQ(rows[0], std::string(80, ' '));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[1 + i], box[i] + std::string(7, ' ')) << i;
    EXPECT_EQ(rows[11], std::string(80, ' '));
    EXPECT_EQ(rows[12].substr(0, 19), "C:\\INTROS\\ZORBITEX>");
    // The frame in code page 437.
    EXPECT_EQ(static_cast<std::uint8_t>(rows[1][8]), 0xDA);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[1][72]), 0xBF);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[3][8]), 0xC3);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[3][72]), 0xB4);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[10][8]), 0xC0);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[10][72]), 0xD9);
    EXPECT_EQ(static_cast<std::uint8_t>(rows[5][8]), 0xB3);
    // Written in the attribute found at start-up.
    EXPECT_EQ(run.Machine->Mem().Read8(0xB8000 + 160 * 1 + 8 * 2 + 1), 0x07);
}

struct StartMode {
    pc::StartupMode Start;
    std::uint8_t Mode;
    friend void PrintTo(const StartMode& m, std::ostream* out) {
        *out << "start mode " << int{m.Start.Mode} << (m.Start.FiftyLines ? " with 50 lines" : "");
    }
};

class ClosingScreenMode : public ::testing::TestWithParam<StartMode> {};

TEST_P(ClosingScreenMode, ComesBackInTheStartUpModeNumberWith25Lines) {
    pc::MachineSettings settings;
    settings.Video = GetParam().Start;
    IntroRun run = RunWith({{2500, Digit(2)}, {5000, Escape}}, settings);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Machine->VideoBiosServices().Mode(), GetParam().Mode);
    EXPECT_EQ(run.Machine->VideoBiosServices().Rows(), 25);
    EXPECT_EQ(run.Machine->Video().Dac(), pc::VideoBios::DefaultPalette(GetParam().Mode));
}

INSTANTIATE_TEST_SUITE_P(IntroFlow, ClosingScreenMode,
                         ::testing::Values(StartMode{{3, true}, 3},      // 50 lines
                                           StartMode{{0x13, false}, 3},  // graphics
                                           StartMode{{7, false}, 7}, StartMode{{1, false}, 1}),
                         [](const auto& param) {
                             const pc::StartupMode& start = param.param.Start;
                             return "Mode" + std::to_string(start.Mode) +
                                    (start.FiftyLines ? "With50Lines" : "");
                         });

TEST(IntroFlow, KeyboardIsGivenBackAndNothingTypedReachedTheBuffer) {
    pc::Key a{0x1E, false};
    IntroRun run = RunWith({{1000, a}, {2500, Digit(2)}, {4000, a}, {6000, Escape}});
    pc::Machine& machine = *run.Machine;
    EXPECT_EQ(machine.Mem().ReadFar(9 * 4), pc::Bios::KeyboardHandlerAddress);
    EXPECT_EQ(machine.BiosServices().BufferedKeyCount(), 0);
    machine.Keys().Schedule(a, true, machine.Now() + pc::Millisecond);
    machine.Idle(50 * pc::Millisecond);
    EXPECT_EQ(machine.BiosServices().BufferedKeyCount(), 1);
}

TEST(IntroFlow, CtrlAltDelDoesNothingDuringTheRun) {
    pc::Key ctrl{0x1D, false};
    pc::Key alt{0x38, false};
    pc::Key del{0x53, false};
    IntroRun run = RunWith({{1000, ctrl, 500},
                            {1100, alt, 400},
                            {1200, del},
                            {2500, Digit(2)},
                            {4000, ctrl, 500},
                            {4100, alt, 400},
                            {4200, del},
                            {6000, Escape}});
    EXPECT_EQ(run.ExitCode, 0);
}

// The way out after a fatal loading error, with a message of the test's own.
void FatalLoadingProgram() {
    test::StartUnits();
    intro::InitScreen();
    pc::AddExitProc(&intro::ProgramExit);
    intro::SetupDialogue();  // leaves mode 13h
    intro::LoaderMessage.Assign("zorbitex.ned nicht gefunden!");
    pc::Halt(1);
}

TEST(IntroFlow, FatalLoadingErrorRestoresVectorAndModeAndShowsTheMessage) {
    pc::MachineSettings settings;
    settings.Video = {3, true};
    pc::Machine machine(settings);
    test::PressKeys(machine, {{2500, Digit(2)}});
    EXPECT_EQ(machine.RunProgram(&FatalLoadingProgram), 1);
    EXPECT_EQ(machine.Mem().ReadFar(9 * 4), pc::Bios::KeyboardHandlerAddress);
    EXPECT_EQ(machine.VideoBiosServices().Mode(), 3);
    EXPECT_EQ(machine.VideoBiosServices().Rows(), 25);
    std::vector<std::string> rows = test::TextRows(machine);
    EXPECT_EQ(rows[0].substr(0, 28), "zorbitex.ned nicht gefunden!");
    EXPECT_EQ(rows[1].substr(0, 19), "C:\\INTROS\\ZORBITEX>");
}

}  // namespace
