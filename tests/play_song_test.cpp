// zorbitex-play's song without listening: its length found by the sequencer alone against the
// ticks the plain play really runs, the keys' moves against the plain play's own state at the
// order position moved to, and the view's lines for a known module at a known tick.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/play/player_program.h"
#include "host/play/player_state.h"
#include "host/play/player_view.h"
#include "host/play/song_control.h"
#include "host/play/song_walk.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "tests/support/module_builder.h"

namespace {

using play::Key;
using test::MakeSample;
using test::ModuleBuilder;

constexpr std::uint8_t PositionJump = 0xB;
constexpr std::uint8_t PatternBreak = 0xD;
constexpr std::uint8_t SetSpeed = 0xF;
constexpr std::int64_t PlainPlayLimit = 200'000;

std::unique_ptr<pc::Machine> Playing(const ModuleBuilder& builder) {
    auto machine = test::MachineWithModule(builder.Bytes());
    intro::MixRateText.Assign("16000");
    intro::MasterVolume = 256;
    intro::InitPlayer();
    return machine;
}

// The ticks the plain play runs from the player's start up to and with the one that ends the
// song, or none within the limit.
std::optional<std::int64_t> PlainPlayTicks() {
    for (std::int64_t t = 1; t <= PlainPlayLimit; ++t) {
        intro::MixTick();
        if (intro::SongEnded != 0) return t;
    }
    return std::nullopt;
}

auto Fields(const intro::ChannelRecord& c) {
    return std::tie(c.Position, c.Sample, c.Length, c.LoopStart, c.LoopLength, c.Remaining,
                    c.Handler, c.Period, c.NotePeriod, c.PortaSpeed, c.PortaPeriod, c.RowPeriod,
                    c.SampleNumber, c.EffectNumber, c.Param, c.Volume, c.VibDepth, c.VibPos,
                    c.VibSpeed, c.StepAcc, c.Step);
}

void ExpectSameState(const play::PlayerState& a, const play::PlayerState& b) {
    for (int n = 0; n < intro::ChannelCount; ++n) {
        EXPECT_TRUE(Fields(a.Channels[n]) == Fields(b.Channels[n])) << "channel " << n;
    }
    EXPECT_EQ(std::tie(a.OrderPos, a.CurPattern, a.RowIndex, a.BreakFlag, a.TickCountdown, a.Speed,
                       a.SongEnded),
              std::tie(b.OrderPos, b.CurPattern, b.RowIndex, b.BreakFlag, b.TickCountdown, b.Speed,
                       b.SongEnded));
}

// Four positions of sliding, vibrating and looping notes on every channel, so that each
// channel's state at an order position depends on everything played before it.
ModuleBuilder BusySong() {
    ModuleBuilder builder;
    builder.SongLength(4)
        .Orders({0, 1, 2, 1})
        .Sample(1, MakeSample(test::SawtoothBytes(3000), 50, 200, 600))
        .Sample(2, MakeSample(test::SawtoothBytes(900, 12), 64))
        .Sample(3, MakeSample(test::SawtoothBytes(40, 6), 40, 4, 10));
    for (int pattern = 0; pattern < 3; ++pattern) {
        for (int row = 0; row < 64; row += 5) {
            auto period = static_cast<std::uint16_t>(200 + 13 * row + 50 * pattern);
            builder.Note(pattern, row, row % 4,
                         {static_cast<std::uint8_t>(1 + row % 3), period, 4,
                          static_cast<std::uint8_t>(0x30 + row % 7)});
            builder.Note(pattern, row + 1, (row + 1) % 4, {0, 0, 0xA, 0x21});
            builder.Note(pattern, row + 2, (row + 2) % 4, {0, 0, 1, 3});
        }
    }
    return builder;
}

TEST(SongLength, IsTheTicksThePlainPlayRunsToTheSongsEnd) {
    struct Case {
        const char* What;
        ModuleBuilder Song;
    };
    ModuleBuilder plain;
    plain.SongLength(2)
        .Orders({0, 1})
        .Sample(1, MakeSample({1, 2, 3, 4}))
        .Note(0, 0, 0, {1, 428, 0, 0});
    ModuleBuilder speeds;
    speeds.SongLength(2)
        .Orders({0, 1})
        .Note(0, 0, 0, {0, 0, SetSpeed, 3})
        .Note(0, 20, 1, {0, 0, SetSpeed, 0x90})  // a countdown below 0: rows of one tick
        .Note(1, 3, 2, {0, 0, SetSpeed, 11})
        .Note(1, 9, 3, {0, 0, PatternBreak, 0});
    ModuleBuilder forward;
    // Position 0 jumps to position 3 (the parameter plus one), passing 1 and 2 by.
    forward.SongLength(5).Orders({0, 1, 1, 2, 2}).Note(0, 7, 0, {0, 0, PositionJump, 2});
    ModuleBuilder pastTheEnd;
    pastTheEnd.SongLength(3).Orders({0, 1, 0}).Note(1, 40, 0, {0, 0, PositionJump, 9});
    const std::vector<Case> cases = {{"plain", plain},
                                     {"speeds and a break", speeds},
                                     {"a jump forward", forward},
                                     {"a jump past the end", pastTheEnd},
                                     {"busy", BusySong()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto machine = Playing(c.Song);
        play::PlayerState before = play::PlayerState::Now();
        play::SongLength length = play::MeasureSong();
        ExpectSameState(play::PlayerState::Now(), before);
        EXPECT_FALSE(length.Loops);
        EXPECT_EQ(length.Ticks, PlainPlayTicks());
    }
}

TEST(SongLength, OfASongThatJumpsBackIsOnePassAndSaysItLoops) {
    // Position 2 jumps back to position 1 at its first row: the 6 ticks before the first row,
    // 64 rows of 6 ticks at positions 0 and 1, one row of position 2, then position 1's first
    // row again.
    ModuleBuilder builder;
    builder.SongLength(3).Orders({0, 1, 2}).Note(2, 0, 3, {0, 0, PositionJump, 0});
    auto machine = Playing(builder);
    play::SongLength length = play::MeasureSong();
    EXPECT_TRUE(length.Loops);
    EXPECT_EQ(length.Ticks, 6 + 2 * 64 * 6 + 6);
    EXPECT_EQ(PlainPlayTicks(), std::nullopt);
    // At 16000 Hz a tick is 340 samples: 780 ticks are 16.575 s.
    EXPECT_EQ(play::TicksToMs(length.Ticks, 16000), 16575);
}

// Plays until the row heard would be `order`, `row`.
void PlayTo(play::SongControl& song, int order, int row) {
    std::vector<std::uint8_t> bytes;
    while (!(song.Order() == order && song.Row() == row)) ASSERT_TRUE(song.MixNext(bytes));
}

// The plain play's state before the first tick that starts row 0 of `order`, with the ticks
// before it and that tick's bytes, by the sequencer's own globals: the tick after which the
// order position is `order` and the next row 1.
struct PlainStart {
    play::PlayerState State;
    std::int64_t Ticks = 0;
    std::vector<std::uint8_t> Bytes;
};
PlainStart PlainPlayTo(int order) {
    intro::InitPlayer();
    PlainStart start;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        play::PlayerState state = play::PlayerState::Now();
        play::MixOneTick(bytes);
        if (intro::OrderPos == order && intro::RowIndex == 1 && state.RowIndex != 1) {
            return {state, start.Ticks, bytes};
        }
        ++start.Ticks;
        if (start.Ticks > PlainPlayLimit) {
            ADD_FAILURE() << "order " << order << " is never played";
            return start;
        }
    }
}

TEST(SongControl, MovesRestartTheOrderAsThePlainPlayHasIt) {
    struct Case {
        int Order;
        int Row;
        Key Pressed;
        int Expected;
    };
    const std::vector<Case> cases = {
        {2, 30, Key::Previous, 1},
        {2, 30, Key::Next, 3},
        {0, 40, Key::Next, 1},
        {1, 0, Key::Previous, 0},
        // On the first position: back to its start.
        {0, 10, Key::Previous, 0},
    };
    ModuleBuilder builder = BusySong();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Order) + "/" + std::to_string(c.Row));
        auto machine = Playing(builder);
        play::SongControl song(false, std::nullopt);
        PlayTo(song, c.Order, c.Row);
        song.Press(c.Pressed, c.Order);
        EXPECT_TRUE(song.Moved());
        EXPECT_FALSE(song.Moved());
        play::PlayerState moved = play::PlayerState::Now();
        std::int64_t songTick = song.SongTick();

        PlainStart plain = PlainPlayTo(c.Expected);
        ExpectSameState(moved, plain.State);
        EXPECT_EQ(songTick, plain.Ticks);
        // The tick after the move: the order's first row, the plain play's bytes.
        moved.Restore();
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(song.MixNext(bytes));
        EXPECT_EQ(bytes, plain.Bytes);
        EXPECT_EQ(intro::OrderPos, c.Expected);
        EXPECT_EQ(intro::RowIndex, 1);
        EXPECT_EQ(song.Order(), c.Expected);
        EXPECT_EQ(song.Row(), 0);
    }
}

TEST(SongControl, NextOnTheLastOrderEndsTheSong) {
    auto machine = Playing(BusySong());
    play::SongControl song(true, std::nullopt);
    PlayTo(song, 3, 2);
    song.Press(Key::Next, 3);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(song.MixNext(bytes));
}

TEST(SongControl, AnOrderThePlainPlayNeverReachesIsJumpedTo) {
    // Position 0 jumps at once to position 2: position 1 is never played from the start.
    ModuleBuilder builder;
    builder.SongLength(3)
        .Orders({0, 1, 2})
        .Sample(1, MakeSample(test::SawtoothBytes(500), 30, 10, 100))
        .Note(0, 0, 0, {0, 0, PositionJump, 1})
        .Note(2, 0, 1, {1, 300, 0, 0});
    auto machine = Playing(builder);
    play::SongControl song(false, std::nullopt);
    PlayTo(song, 2, 5);
    play::PlayerState before = play::PlayerState::Now();
    song.Press(Key::Previous, 2);
    EXPECT_TRUE(song.Moved());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(song.MixNext(bytes));
    EXPECT_EQ(intro::OrderPos, 1);
    EXPECT_EQ(intro::RowIndex, 1);
    // The channels went on: channel 1 still plays its sample at its volume.
    EXPECT_EQ(intro::ChannelState[1].Sample, before.Channels[1].Sample);
    EXPECT_EQ(intro::ChannelState[1].Volume, 30);
}

TEST(SongControl, PauseLoopAndQuitAreToggles) {
    ModuleBuilder builder;
    builder.SongLength(1).Note(0, 0, 0, {0, 0, SetSpeed, 1});
    auto machine = Playing(builder);
    play::SongLength length = play::MeasureSong();
    play::SongControl song(false, std::nullopt);
    song.Press(Key::Pause, 0);
    EXPECT_TRUE(song.Paused());
    song.Press(Key::Pause, 0);
    EXPECT_FALSE(song.Paused());
    // Looping on: the song plays on past its end; off again: the next tick ends it.
    song.Press(Key::Loop, 0);
    EXPECT_TRUE(song.Looping());
    std::vector<std::uint8_t> bytes;
    for (std::int64_t t = 0; t < length.Ticks + 10; ++t) ASSERT_TRUE(song.MixNext(bytes));
    song.Press(Key::Loop, 0);
    EXPECT_TRUE(song.MixNext(bytes));
    EXPECT_FALSE(song.MixNext(bytes));

    intro::InitPlayer();
    play::SongControl limited(false, 5);
    for (int t = 0; t < 5; ++t) EXPECT_TRUE(limited.MixNext(bytes));
    EXPECT_FALSE(limited.MixNext(bytes));
    play::SongControl quitting(false, std::nullopt);
    quitting.Press(Key::Quit, 0);
    EXPECT_TRUE(quitting.Quit());
    EXPECT_FALSE(quitting.MixNext(bytes));
}

TEST(DecodeKeys, ReadsTheKeysFromATerminalsBytes) {
    struct Case {
        std::string Bytes;
        std::vector<Key> Keys;
    };
    const std::vector<Case> cases = {
        {" ", {Key::Pause}},
        {"lLqQ", {Key::Loop, Key::Loop, Key::Quit, Key::Quit}},
        {"\x1b[D\x1b[C", {Key::Previous, Key::Next}},
        {"\x1bOD\x1bOC", {Key::Previous, Key::Next}},
        {"\x1b", {Key::Quit}},
        // Up, down, a function key and Delete are no keys of the player's.
        {"\x1b[A\x1b[B\x1b[15~\x1b[3~ ", {Key::Pause}},
        {"x\x1b[1;5C", {}},
        {"\x1b[", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(play::DecodeKeys(c.Bytes), c.Keys) << c.Bytes;
}

TEST(PlayerView, ShowsTheSongAndTheTickHeard) {
    ModuleBuilder builder;
    // The title's CP437 bytes: an e acute, and an escape byte that reaches the terminal as the
    // arrow it shows on the PC's screen, not as the start of a control sequence.
    builder.Title("view \x82 test \x1b")
        .SongLength(3)
        .Orders({0, 1, 0})
        .Sample(1, MakeSample(test::SawtoothBytes(3000), 50, 200, 600))
        .Sample(2, MakeSample(test::SawtoothBytes(2000), 64))
        .Note(0, 0, 0, {1, 428, 0, 0})
        .Note(0, 0, 1, {2, 214, 0, 0});
    auto machine = Playing(builder);
    play::SongLength length = play::MeasureSong();
    play::SongFacts song = play::LoadedSongFacts(
        "songs/view.mod", 16000, play::TicksToMs(length.Ticks, 16000), length.Loops);
    EXPECT_EQ(play::HeaderLines(song),
              (std::vector<std::string>{
                  "zorbitex-play: songs/view.mod",
                  "  \"view \xC3\xA9 test \xE2\x86\x90\"",
                  "  M.K., 31 samples, 3 orders, tempo 120, 16000 Hz, 0:24",
                  "  keys: space pause, left/right order, l loop, q quit",
              }));

    // Tick 402 starts row 2 of position 1: after the 6 ticks before the first row, 64 rows and
    // 2 of 6 ticks each.
    play::SongControl control(false, std::nullopt);
    std::vector<std::uint8_t> bytes;
    for (int t = 0; t <= 402; ++t) ASSERT_TRUE(control.MixNext(bytes));
    play::HeardTick tick{0, control.SongTick() - 1, control.Order(), control.Row(),
                         play::MetersNow()};
    // Half of the tick heard: 402 x 340 + 170 samples are 8.553 s of the song's 1154 ticks
    // (24.523 s: the song ends at the tick after the last pattern's last row starts). Channel 0
    // loops sample 1 at volume 50; sample 2 on channel 1, without a loop, has long ended; channels
    // 2 and 3 never had a sample.
    play::ViewStatus status = play::StatusOf(tick, 170, song, false, false);
    EXPECT_EQ(status.ElapsedMs, 8553);
    EXPECT_EQ(status.TotalMs, 24523);
    EXPECT_EQ(play::StatusLine(status, 80),
              "0:08/0:24 ord 01/03 pat 01 row 02 [##------] 01### 02... --... --..." +
                  std::string(12, ' '));
    EXPECT_EQ(play::StatusLine(play::StatusOf(tick, 170, song, true, true), 100),
              "0:08/0:24 ord 01/03 pat 01 row 02 [#########-------------------] 01### 02... "
              "--... --... loop paused");
    // Narrower than its parts: no bar, and the line cut at the width.
    EXPECT_EQ(play::StatusLine(status, 40), "0:08/0:24 ord 01/03 pat 01 row 02 01### ");
}

TEST(PlayerView, ClockText) {
    EXPECT_EQ(play::ClockText(0), "0:00");
    EXPECT_EQ(play::ClockText(59'999), "0:59");
    EXPECT_EQ(play::ClockText(61'000), "1:01");
    EXPECT_EQ(play::ClockText(3'600'000 + 62'000), "1:01:02");
}

}  // namespace
