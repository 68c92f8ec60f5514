// The presenter: which machine frame each display refresh shows, for displays of every common
// rate against the VGA's own rate and against rates matched to the display.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "host/present/presenter.h"
#include "host/session/refresh_mode.h"
#include "pc/hardware/vga.h"

namespace {

using host::ChooseVgaRate;
using host::PresentCounts;
using host::Presenter;
using host::RefreshClock;
using host::RefreshMode;

TEST(Presenter, EachRefreshShowsTheNewestFrameReadyByThen) {
    Presenter shows;
    EXPECT_EQ(shows.Refresh(5), std::nullopt);  // nothing ready yet
    shows.FrameReady(10);
    shows.FrameReady(20);
    shows.FrameReady(30);
    EXPECT_EQ(shows.FrameAt(25), 1);
    EXPECT_EQ(shows.Refresh(20), 1);  // ready at the very moment: shown; frame 0 dropped
    EXPECT_EQ(shows.Refresh(29), 1);  // again
    EXPECT_EQ(shows.Refresh(30), 2);
    shows.FrameReady(40);
    shows.FrameReady(50);
    EXPECT_EQ(shows.Refresh(55), 4);  // frame 3 dropped
    PresentCounts counts = shows.Counts();
    EXPECT_EQ(counts.Refreshes, 5);
    EXPECT_EQ(counts.Frames, 5);
    EXPECT_EQ(counts.ShownOnce, 2);  // frames 2 and 4
    EXPECT_EQ(counts.ShownMore, 1);  // frame 1
    EXPECT_EQ(counts.Dropped, 2);    // frames 0 and 3
    EXPECT_EQ(counts.LongestDropRun, 1);
    // A frame still waiting for its refresh is not counted yet.
    shows.FrameReady(60);
    EXPECT_EQ(shows.Counts().Frames, 5);
}

TEST(Presenter, ConsecutiveRefreshesThatSkipFramesMakeARun) {
    Presenter shows;
    for (int frame = 0; frame < 9; ++frame) shows.FrameReady(frame * 10);
    shows.Refresh(15);  // skips frame 0
    shows.Refresh(35);  // skips frame 2
    shows.Refresh(38);  // nothing new: the run ends
    shows.Refresh(55);  // skips 4
    EXPECT_EQ(shows.Counts().LongestDropRun, 2);
}

TEST(RefreshClock, RefreshesAreExactInIntegerTime) {
    RefreshClock sixty(60'000, 0);
    EXPECT_EQ(sixty.Time(0), 0);
    EXPECT_EQ(sixty.Time(1), 16'666'667);
    EXPECT_EQ(sixty.Time(60), pc::Second);
    EXPECT_EQ(sixty.Time(60 * 86'400), 86'400 * pc::Second);  // a day on: no drift
    RefreshClock ntsc(59'940, 123);
    EXPECT_EQ(ntsc.Time(59'940), 1000 * pc::Second + 123);
    const pc::Nanoseconds times[] = {0, 124, 16'683'473 + 123, 16'683'474 + 123, 7'777'777'777'777};
    for (pc::Nanoseconds t : times) {
        std::int64_t j = ntsc.FirstAtOrAfter(t);
        EXPECT_GE(ntsc.Time(j), t);
        if (j > 0) {
            EXPECT_LT(ntsc.Time(j - 1), t);
        }
    }
    EXPECT_THROW(RefreshClock(0, 0), std::invalid_argument);
}

// A display at `DisplayMilliHz` (refreshes half a period after time 0) shown the frames of a
// VGA at `VgaMilliHz` for 60 s.
struct Pacing {
    std::int64_t DisplayMilliHz;
    std::int64_t VgaMilliHz;
    int TimesEachFrame;  // 0: not the same for every frame
};

void PrintTo(const Pacing& p, std::ostream* out) {
    *out << "display " << p.DisplayMilliHz << " mHz, VGA " << p.VgaMilliHz << " mHz";
}

class PresenterPacing : public testing::TestWithParam<Pacing> {};

INSTANTIATE_TEST_SUITE_P(Rates, PresenterPacing,
                         testing::Values(Pacing{60'000, 60'000, 1}, Pacing{59'940, 59'940, 1},
                                         Pacing{75'000, 75'000, 1}, Pacing{50'000, 50'000, 1},
                                         Pacing{120'000, 60'000, 2}, Pacing{144'000, 72'000, 2},
                                         Pacing{60'000, 70'086, 0}, Pacing{59'940, 70'086, 0},
                                         Pacing{120'000, 70'086, 0}, Pacing{144'000, 70'086, 0}),
                         [](const testing::TestParamInfo<Pacing>& rates) {
                             return "Display" + std::to_string(rates.param.DisplayMilliHz) + "Vga" +
                                    std::to_string(rates.param.VgaMilliHz);
                         });

TEST_P(PresenterPacing, FramesAreShownAsTheRatesAllow) {
    const Pacing& p = GetParam();
    pc::VgaTiming vga(p.VgaMilliHz == 70'086 ? pc::VgaTiming::StandardDotClockHz
                                             : pc::VgaTiming::DotClockForMilliHz(p.VgaMilliHz));
    RefreshClock display(p.DisplayMilliHz, RefreshClock(p.DisplayMilliHz, 0).Period() / 2);
    Presenter shows;
    const pc::Nanoseconds end = 60 * pc::Second;
    std::vector<std::int64_t> shownAt;  // by refresh
    std::int64_t refresh = 0;
    for (std::int64_t frame = 0; vga.LineStart(frame, 0) < end; ++frame) {
        pc::Nanoseconds start = vga.LineStart(frame, 0);
        for (; display.Time(refresh) < start; ++refresh) {
            shownAt.push_back(shows.Refresh(display.Time(refresh)).value_or(-1));
        }
        shows.FrameReady(start);
    }
    PresentCounts counts = shows.Counts();
    double seconds = 60.0;
    // Up to the last frame's start: within a frame of a minute's refreshes.
    EXPECT_NEAR(static_cast<double>(counts.Refreshes), p.DisplayMilliHz * seconds / 1000, 3.0);
    if (p.TimesEachFrame > 0) {
        EXPECT_EQ(counts.Dropped, 0);
        EXPECT_EQ(counts.Refreshes, counts.Frames * p.TimesEachFrame);
        EXPECT_EQ(p.TimesEachFrame == 1 ? counts.ShownOnce : counts.ShownMore, counts.Frames);
        for (std::size_t r = 1; r < shownAt.size(); ++r) {
            ASSERT_EQ(shownAt[r], static_cast<std::int64_t>(r) / p.TimesEachFrame) << r;
        }
        return;
    }
    // The VGA's own rate: when the display is slower, (70.086 - display) of every 70.086 frames
    // are dropped, never in two refreshes running; when faster, every frame is shown.
    double frames = 70.086 * seconds;
    double displayHz = static_cast<double>(p.DisplayMilliHz) / 1000;
    EXPECT_NEAR(static_cast<double>(counts.Frames), frames, 1.0);
    if (displayHz < 70.086) {
        EXPECT_NEAR(static_cast<double>(counts.Dropped), (70.086 - displayHz) * seconds, 1.0);
        EXPECT_EQ(counts.ShownMore, 0);
        EXPECT_EQ(counts.LongestDropRun, 1);
    } else {
        EXPECT_EQ(counts.Dropped, 0);
        // Shown once or twice at 120 Hz, two or three times at 144 Hz.
        if (displayHz > 2 * 70.086) {
            EXPECT_EQ(counts.ShownOnce, 0);
        }
    }
    for (std::size_t r = 1; r < shownAt.size(); ++r) {
        ASSERT_GE(shownAt[r], shownAt[r - 1]);
        ASSERT_LE(shownAt[r], shownAt[r - 1] + 2);
    }
}

TEST(ChooseVgaRate, HostMatchesTheDisplayWithin50To75Hz) {
    struct Case {
        RefreshMode Mode;
        std::int64_t Fixed;
        std::optional<std::int64_t> Display;
        std::optional<std::int64_t> Expected;
        bool Noted;
    };
    const Case cases[] = {
        {RefreshMode::Vga, 0, 60'000, std::nullopt, false},
        {RefreshMode::Fixed, 59'940, 144'000, 59'940, false},
        {RefreshMode::Host, 0, 60'000, 60'000, false},
        {RefreshMode::Host, 0, 59'940, 59'940, false},
        {RefreshMode::Host, 0, 75'000, 75'000, false},
        {RefreshMode::Host, 0, 50'000, 50'000, false},
        {RefreshMode::Host, 0, 120'000, 60'000, false},
        {RefreshMode::Host, 0, 144'000, 72'000, false},
        {RefreshMode::Host, 0, 165'000, std::nullopt, true},  // 82.5 Hz: too fast
        {RefreshMode::Host, 0, 90'000, std::nullopt, true},
        {RefreshMode::Host, 0, 100'000, std::nullopt, true},  // not above 100: not halved
        {RefreshMode::Host, 0, 30'000, std::nullopt, true},
        {RefreshMode::Host, 0, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        host::VgaRateChoice choice = ChooseVgaRate(c.Mode, c.Fixed, c.Display);
        EXPECT_EQ(choice.MilliHz, c.Expected) << c.Display.value_or(0);
        EXPECT_EQ(!choice.Note.empty(), c.Noted) << c.Display.value_or(0);
    }
}

}  // namespace
