// The sequencer: the player's start values, the row and order timing, the note start, and every
// effect's rules and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intro/assets/period_table.h"
#include "intro/module/module_loader.h"
#include "intro/player/effects.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "tests/support/module_builder.h"

namespace {

using intro::ChannelRecord;
using intro::ChannelState;
using test::MakeSample;
using test::ModuleBuilder;
using test::ModuleNote;

// Drives the player one MixTick at a time and reads the shared state in namespace intro between
// ticks. The timing tests build a module, start it through Playing and step it with Ticks; most of
// the effect tests call an operation directly on a record from Channel. InitPlayer leaves a
// countdown of six ticks, so row 0 starts on tick 7. From then on RowIndex names the row that
// starts next: it is 1 while row 0 plays. Order tests put speed 1 in row 0, after which one tick
// is one row and 6 + n ticks have started n rows.
constexpr std::uint8_t SetSpeedEffect = 0xF;

// A loaded module with the player started at `rate`.
std::unique_ptr<pc::Machine> Playing(const ModuleBuilder& builder,
                                     std::string_view rate = "16000") {
    auto machine = test::MachineWithModule(builder.Bytes());
    // The rate text has to be in place before InitPlayer, which derives MixRate, StepConstant and
    // SamplesPerTick from it.
    intro::MixRateText.Assign(rate);
    intro::InitPlayer();
    return machine;
}

void Ticks(int n) {
    // Calls MixTick directly, without PumpMusic's gate, so ticks run whatever SamplesAhead holds
    // and also after the song has ended.
    for (int i = 0; i < n; ++i) intro::MixTick();
}

// A channel as StartRow leaves it for a note of `notePeriod` (doubled) with effect parameter p.
ChannelRecord Channel(std::uint16_t notePeriod, std::uint8_t p) {
    // The braces zero every field not set below, so portamento and vibrato memory start at 0
    // unless a test fills them in.
    ChannelRecord c{};
    c.Handler = intro::NoEffect;
    c.NotePeriod = notePeriod;
    c.Period = notePeriod;
    c.Param = p;
    return c;
}

TEST(InitPlayer, RateAndTempoGiveTheTickLengthAndStepConstant) {
    struct Case {
        const char* Rate;
        std::uint32_t StepConstant;
        std::uint16_t PerTick120;
        std::uint16_t PerTick125;
        std::uint16_t PerTick127;
        std::uint16_t PerTick255;
    };
    // StepConstant depends on the rate alone, while the tick length grows with both rate and
    // tempo. Every length listed is a multiple of 4. The pair 16000 and 120 gives the 340 samples
    // per tick that the StartRow tests count with.
    const std::vector<Case> cases = {
        {"8000", 214788, 168, 176, 180, 360},  {"11000", 156210, 236, 244, 248, 500},
        {"14000", 122736, 300, 312, 316, 636}, {"16000", 107394, 340, 356, 360, 728},
        {"17000", 101077, 364, 376, 384, 772}, {"20000", 85915, 428, 444, 452, 908},
        {"23000", 74709, 492, 512, 520, 1044},
    };
    auto machine = test::MachineWithFiles({});
    for (const Case& c : cases) {
        intro::MixRateText.Assign(c.Rate);
        const std::vector<std::pair<std::uint16_t, std::uint16_t>> tempos = {
            {120, c.PerTick120}, {125, c.PerTick125}, {127, c.PerTick127}, {255, c.PerTick255}};
        for (auto [tempo, perTick] : tempos) {
            intro::Tempo = tempo;
            // Tempo and the rate text are inputs that InitPlayer reads again on each call, so one
            // machine serves all the cases.
            intro::InitPlayer();
            EXPECT_EQ(intro::SamplesPerTick, perTick) << c.Rate << " Hz, tempo " << tempo;
            EXPECT_EQ(intro::StepConstant, c.StepConstant) << c.Rate;
            EXPECT_EQ(intro::MixRate, std::stoi(c.Rate));
        }
    }
}

TEST(InitPlayer, StartsFromSilenceAndAFreshSequencer) {
    auto machine = Playing(ModuleBuilder().Orders({3, 1, 2, 3}));
    // These ticks and the two writes after them leave marks in the ring, the sequencer and a
    // channel. Without them the checks could pass on values that had never changed.
    Ticks(40);
    ChannelState[2].Volume = 50;
    intro::MasterVolume = 256;
    intro::InitPlayer();
    EXPECT_EQ(intro::PlayerNotStarted, 0);
    // 80h is the midpoint of unsigned 8-bit samples, hence silence. The assertion stops at the
    // first wrong byte instead of reporting the whole ring.
    for (std::size_t i = 0; i < intro::MixRingBytes; ++i) ASSERT_EQ(intro::MixRing[i], 0x80) << i;
    for (const ChannelRecord& c : ChannelState) {
        EXPECT_EQ(c.Handler, &intro::NoEffect);
        EXPECT_EQ(c.Volume, 0);
        EXPECT_EQ(c.Step, 0);
        EXPECT_TRUE(intro::IsNone(c.Sample));
    }
    EXPECT_EQ(intro::OrderPos, 0);
    // The pattern comes from the order list, whose first entry is 3, and not from the position
    // number 0.
    EXPECT_EQ(intro::CurPattern, 3);
    EXPECT_EQ(intro::RowIndex, 0);
    EXPECT_EQ(intro::TickCountdown, 6);
    EXPECT_EQ(intro::Speed, 6);
    EXPECT_EQ(intro::MixWritePos, 0);
    EXPECT_EQ(intro::SamplesAhead, 0);
}

TEST(InitPlayer, EffectTableHoldsTheSixteenOperations) {
    auto machine = Playing(ModuleBuilder());
    const std::vector<intro::EffectOperation> expected = {
        intro::Arpeggio,  intro::SlideUp,      intro::SlideDown,   intro::TonePorta,
        intro::Vibrato,   intro::VolumeUp,     intro::VolumeDown,  intro::NoEffect,
        intro::NoEffect,  intro::NoEffect,     intro::VolumeSlide, intro::PositionJump,
        intro::SetVolume, intro::PatternBreak, intro::NoEffect,    intro::SetSpeed};
    // The index is the effect number of a note: 0xB is PositionJump, 0xD PatternBreak and 0xF
    // SetSpeed. Numbers without an operation (7, 8, 9 and 0xE) hold NoEffect, so a handler taken
    // from the table can be called without a null check.
    for (int e = 0; e < 16; ++e) EXPECT_EQ(intro::EffectTable[e], expected[e]) << "effect " << e;
}

TEST(InitPlayer, VibratoTableRows) {
    auto machine = Playing(ModuleBuilder());
    const std::vector<int> row15 = {0, 6, 13, 18, 23, 27, 30, 32, 33, 32, 30, 27, 23, 18, 13, 6};
    const std::vector<int> row1 = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 0};
    // Rows are depths, columns the 32 steps of one wave. The second half must be the exact
    // negative of the first, so that a full wave averages to the note's own period.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(intro::VibratoTable[15][k], row15[k]) << k;
        EXPECT_EQ(intro::VibratoTable[15][k + 16], -row15[k]) << k;
        EXPECT_EQ(intro::VibratoTable[1][k], row1[k]) << k;
        EXPECT_EQ(intro::VibratoTable[1][k + 16], -row1[k]) << k;
    }
    int largest = 0;
    for (const auto& row : intro::VibratoTable) {
        for (std::int16_t v : row) largest = std::max<int>(largest, std::abs(v));
    }
    EXPECT_EQ(largest, 33);
    // Depth 0 must add nothing at any step of the wave.
    for (std::int16_t v : intro::VibratoTable[0]) EXPECT_EQ(v, 0);
}

TEST(InitPlayer, RateThatIsNoNumberStopsAsADivisionByZero) {
    auto machine = test::MachineWithFiles({});
    intro::MixRateText.Assign("abc");
    // InitPlayer does not return here, so it runs inside ExitCodeOf, which hands back the code the
    // program ended with.
    EXPECT_EQ(test::ExitCodeOf([] { intro::InitPlayer(); }), 200);
}

TEST(RowTiming, FirstRowStartsOnTheSeventhTick) {
    ModuleBuilder builder;
    builder.Sample(1, MakeSample(std::vector<std::uint8_t>(100, 1), 33))
        .Note(0, 0, 0, {1, 428, 0, 0})
        .Note(0, 1, 1, {1, 214, 0, 0});
    auto machine = Playing(builder);
    // The countdown starts at 6 and these ticks only use it up: no row has been read, so the
    // channel still has no sample and no step.
    Ticks(6);
    EXPECT_EQ(intro::RowIndex, 0);
    EXPECT_TRUE(intro::IsNone(ChannelState[0].Sample));
    EXPECT_EQ(ChannelState[0].Step, 0);
    Ticks(1);
    EXPECT_EQ(intro::RowIndex, 1);
    // The module's period 428 is kept doubled, as 856. The step is computed from the doubled
    // value.
    EXPECT_EQ(ChannelState[0].Period, 856);
    EXPECT_EQ(ChannelState[0].Volume, 33);
    EXPECT_EQ(ChannelState[0].Step, 125);  // 107394 div 856
    // Five more ticks complete the six of row 0. Channel 1 gets its note only when row 1 starts on
    // the next tick.
    Ticks(5);
    EXPECT_EQ(intro::RowIndex, 1);
    EXPECT_EQ(ChannelState[1].Period, 0);
    Ticks(1);
    EXPECT_EQ(intro::RowIndex, 2);
    EXPECT_EQ(ChannelState[1].Period, 428);
}

// Ticks from the start of row 1 to the start of row 2 with SetSpeed(p) in row 0.
int TicksOfRowAfterSetSpeed(std::uint8_t p) {
    ModuleBuilder builder;
    builder.Note(0, 0, 2, {0, 0, SetSpeedEffect, p});
    auto machine = Playing(builder);
    Ticks(7);
    EXPECT_EQ(intro::RowIndex, 1);
    int ticks = 0;
    // Row 0's length comes from the countdown that SetSpeed changed within the row. The second
    // loop times the following row, whose countdown is loaded from Speed, so both paths have to
    // agree.
    while (intro::RowIndex == 1) {
        intro::MixTick();
        ++ticks;
    }
    int rowTwo = 0;
    // The bound of 1000 ends the loop should RowIndex never move on; the longest row expected is
    // 128 ticks.
    while (intro::RowIndex == 2 && rowTwo < 1000) {
        intro::MixTick();
        ++rowTwo;
    }
    EXPECT_EQ(ticks, rowTwo) << "every row lasts as long";
    return ticks;
}

TEST(RowTiming, SpeedSetsTicksPerRow) {
    // Parameter 0 leaves the speed at 6. The countdown is a signed byte, so 129 to 255 are
    // negative and the next row is due at once, after 1 tick. 128 is -128, which the first
    // decrement wraps to 127; 127 more ticks bring it to 0, 128 in all.
    const std::vector<std::pair<std::uint8_t, int>> cases = {
        {0, 6}, {1, 1}, {2, 2}, {6, 6}, {31, 31}, {128, 128}, {129, 1}, {200, 1}, {255, 1}};
    for (auto [speed, ticks] : cases) {
        EXPECT_EQ(TicksOfRowAfterSetSpeed(speed), ticks) << "speed " << int{speed};
    }
}

TEST(RowTiming, SetSpeedLengthensTheRowItIsIn) {
    ModuleBuilder builder;
    builder.Note(0, 0, 0, {0, 0, SetSpeedEffect, 3});
    auto machine = Playing(builder);
    Ticks(7);
    // Speed 3 already holds for row 0: ticks 7, 8 and 9 belong to it and row 1 starts on tick 10.
    // At the old speed it would start on tick 13.
    Ticks(2);
    EXPECT_EQ(intro::RowIndex, 1);
    Ticks(1);
    EXPECT_EQ(intro::RowIndex, 2);
}

TEST(OrderTiming, SongEndsAfterTheLastRowOfItsLastPosition) {
    ModuleBuilder builder;
    builder.SongLength(2).Orders({0, 1}).Note(0, 0, 0, {0, 0, SetSpeedEffect, 1});
    auto machine = Playing(builder);
    Ticks(6 + 64);  // pattern 0 at one tick per row
    EXPECT_EQ(intro::OrderPos, 0);
    EXPECT_EQ(intro::RowIndex, 64);
    // The tick that leaves pattern 0 also starts row 0 of the next position, so no tick is lost
    // between patterns and RowIndex is 1 at once.
    Ticks(1);
    EXPECT_EQ(intro::OrderPos, 1);
    EXPECT_EQ(intro::CurPattern, 1);
    EXPECT_EQ(intro::RowIndex, 1);
    Ticks(63);
    EXPECT_EQ(intro::SongEnded, 0);
    // OrderPos reaches SongLength, 2, and that ends the song. The flag must then survive further
    // ticks.
    Ticks(1);
    EXPECT_EQ(intro::SongEnded, 1);
    EXPECT_EQ(intro::OrderPos, 2);
    Ticks(200);
    EXPECT_EQ(intro::SongEnded, 1);
}

TEST(OrderTiming, SongLengthOf128RepeatsForEver) {
    std::vector<std::uint8_t> orders(128, 0);
    ModuleBuilder builder;
    builder.SongLength(128).Orders(orders).Note(0, 0, 0, {0, 0, SetSpeedEffect, 1});
    auto machine = Playing(builder);
    // Six ticks of lead-in, then 128 positions of 64 rows at one tick each. The position wraps
    // from 127 to 0, so it never equals a length of 128 and the end is never seen.
    Ticks(6 + 128 * 64);
    EXPECT_EQ(intro::OrderPos, 127);
    Ticks(1);
    EXPECT_EQ(intro::OrderPos, 0);
    EXPECT_EQ(intro::SongEnded, 0);
}

TEST(OrderTiming, BreakInTheLastRowMovesOnOnce) {
    ModuleBuilder builder;
    builder.SongLength(3)
        .Orders({0, 1, 2})
        .Note(0, 0, 0, {0, 0, SetSpeedEffect, 1})
        .Note(0, 63, 1, {0, 0, 0xD, 0x32})
        .Note(1, 10, 1, {0, 0, 0xD, 0x00});
    auto machine = Playing(builder);
    Ticks(6 + 64);
    // Row 63 gives two reasons to leave the pattern, its end and the break. Acting on both would
    // skip position 1 and land on 2.
    Ticks(1);
    EXPECT_EQ(intro::OrderPos, 1);
    EXPECT_EQ(intro::RowIndex, 1);  // row 0 of pattern 1 has started, not row 0x32
    Ticks(10);
    EXPECT_EQ(intro::OrderPos, 1);
    EXPECT_EQ(intro::RowIndex, 11);
    Ticks(1);
    EXPECT_EQ(intro::OrderPos, 2);
    EXPECT_EQ(intro::RowIndex, 1);
}

TEST(OrderTiming, PositionJumpGoesOnAfterItsParameterAndTheLaterChannelWins) {
    ModuleBuilder builder;
    builder.SongLength(6)
        .Orders({0, 1, 2, 3, 4, 5})
        .Note(0, 0, 0, {0, 0, SetSpeedEffect, 1})
        .Note(0, 4, 0, {0, 0, 0xB, 4})
        .Note(0, 4, 2, {0, 0, 0xB, 1 + 128});  // modulo 128: position 1
    // Rows 0 to 4 have started, so both jumps have run. Channel 2 comes after channel 0 and
    // overwrites its 4 with 129 mod 128 = 1.
    auto machine = Playing(builder);
    Ticks(6 + 5);
    EXPECT_EQ(intro::BreakFlag, 1);
    Ticks(1);
    // Leaving the row adds one to the position the jump stored: 1 becomes 2. Had channel 0 won,
    // this would be 5.
    EXPECT_EQ(intro::OrderPos, 2);
    EXPECT_EQ(intro::CurPattern, 2);
    EXPECT_EQ(intro::RowIndex, 1);
    EXPECT_EQ(intro::SongEnded, 0);
}

TEST(OrderTiming, JumpBackLoopsWithoutEndAndJumpPastTheEndEndsTheSong) {
    {
        // Position 1 jumps to 0, so playback goes on at 1 again: an endless cycle.
        ModuleBuilder builder;
        builder.SongLength(2).Orders({0, 1}).Note(0, 0, 0, {0, 0, SetSpeedEffect, 1});
        builder.Note(1, 0, 3, {0, 0, 0xB, 0});
        auto machine = Playing(builder);
        for (int i = 0; i < 5000; ++i) {
            intro::MixTick();
            ASSERT_EQ(intro::SongEnded, 0) << "tick " << i;
        }
        EXPECT_LE(intro::OrderPos, 1);
    }
    {
        ModuleBuilder builder;
        builder.SongLength(3).Orders({0, 1, 2}).Note(0, 0, 0, {0, 0, SetSpeedEffect, 1});
        // Parameter 2 plus the step to the next position gives 3, the song length, so the song
        // ends instead of playing position 2.
        builder.Note(0, 2, 3, {0, 0, 0xB, 2});
        auto machine = Playing(builder);
        Ticks(6 + 3);
        EXPECT_EQ(intro::SongEnded, 0);
        Ticks(1);
        EXPECT_EQ(intro::SongEnded, 1);
    }
}

TEST(StartRow, SampleNumberWithoutNoteKeepsThePlayPosition) {
    ModuleBuilder builder;
    builder.Sample(1, MakeSample(std::vector<std::uint8_t>(3000, 1), 20, 10, 50))
        .Sample(2, MakeSample(std::vector<std::uint8_t>(300, 2), 40, 4, 20))
        .Note(0, 0, 0, {1, 428, 0, 0})
        .Note(0, 1, 0, {2, 0, 0, 0})
        .Note(0, 2, 0, {32, 0, 0, 0})   // low five bits 0: no sample
        .Note(0, 3, 0, {33, 0, 0, 0});  // modulo 32: sample 1
    auto machine = Playing(builder);
    ChannelRecord& c = ChannelState[0];
    Ticks(7);
    EXPECT_EQ(c.Remaining + c.Position, 3000);  // the note set both, one tick has moved them
    Ticks(5);
    const int remaining = c.Remaining;
    const int acc = c.StepAcc;
    // With a fraction of 0 the StepAcc check below could not tell a value carried on from one
    // restarted. Each tick adds 340 * 125 = 42500, which leaves 4 modulo 256, so six ticks leave
    // 24.
    ASSERT_NE(acc, 0);
    Ticks(1);  // row 1: sample 2 without a note
    EXPECT_EQ(c.Sample, intro::SampleTable[2]);
    EXPECT_EQ(c.SampleNumber, 2);
    EXPECT_EQ(c.Volume, 40);
    EXPECT_EQ(c.Length, 300);
    // The loop values 4 and 20 given for sample 2 arrive as 8 and 38, that is 4 * 2 and 20 * 2 -
    // 2.
    EXPECT_EQ(c.LoopStart, 8);
    EXPECT_EQ(c.LoopLength, 38);
    EXPECT_EQ(c.Period, 856);
    // Position restarted at 0, Remaining and StepAcc went on.
    EXPECT_EQ(c.Remaining, remaining - c.Position);
    // StepAcc is the fraction byte of the play position. From 24, one tick of 42500 more gives 28;
    // a restart would give 4.
    EXPECT_EQ(c.StepAcc, (acc + 340 * 125) % 256);
    Ticks(6);
    EXPECT_EQ(c.SampleNumber, 32);
    // Number 32 is recorded in SampleNumber, but its low five bits select nothing, so sample 2
    // stays in place.
    EXPECT_EQ(c.Sample, intro::SampleTable[2]);
    Ticks(6);
    EXPECT_EQ(c.SampleNumber, 33);
    EXPECT_EQ(c.Sample, intro::SampleTable[1]);
    EXPECT_EQ(c.Volume, 20);
}

TEST(StartRow, NoteUnderTonePortaRestartsTheSampleAndGlidesFromTheOldPeriod) {
    ModuleBuilder builder;
    builder.Sample(1, MakeSample(std::vector<std::uint8_t>(4000, 1)))
        .Note(0, 0, 0, {1, 428, 0, 0})
        .Note(0, 1, 0, {0, 214, 3, 8});  // speed 12 per tick
    auto machine = Playing(builder);
    Ticks(7 + 5);
    ChannelRecord& c = ChannelState[0];
    EXPECT_GT(c.Position, 0);
    Ticks(1);
    // NotePeriod is the target, 214 doubled, while Period starts from the old 856. The glide
    // already moves on the row's first tick, by 8 * 3 / 2 = 12.
    EXPECT_EQ(c.NotePeriod, 428);
    EXPECT_EQ(c.PortaSpeed, 12);
    EXPECT_EQ(c.Period, 856 - 12);
    // Restarted at the row start: one tick's advance from 0, the fraction from 0 too.
    EXPECT_LT(c.Position, 200);
    EXPECT_EQ(c.Remaining + c.Position, 4000);
    // The step follows the period already lowered to 844: 107394 div 844 = 127, and 340 * 127
    // modulo 256 is 172.
    EXPECT_EQ(c.StepAcc, 340 * (c.Step & 0xFF) % 256);
    Ticks(1);
    EXPECT_EQ(c.Period, 856 - 24);
}

TEST(Step, FollowsThePeriodAndSaturates) {
    auto machine = Playing(ModuleBuilder(), "8000");
    struct Case {
        std::uint16_t Period;
        std::uint16_t Step;
    };
    // At 8000 Hz the constant is 214788. Period 3 would give 71596, which does not fit 16 bits and
    // is held at 65535 rather than cut to 6060. Period 0, a channel without a note, gives step 0
    // instead of a division by zero.
    for (Case c : {Case{0, 0}, Case{856, 250}, Case{4, 53697}, Case{3, 65535}, Case{1, 65535},
                   Case{0xFFFF, 3}}) {
        ChannelRecord channel{};
        channel.Period = c.Period;
        intro::ComputeStep(channel);
        EXPECT_EQ(channel.Step, c.Step) << c.Period;
    }
}

TEST(Effects, SlidesMoveByOneAndAHalfTimesTheParameterWithinTheirLimits) {
    struct Case {
        intro::EffectOperation Effect;
        std::uint16_t Period;
        std::uint8_t Param;
        std::uint16_t Expected;
    };
    // The distance is the parameter times 3 div 2: 1 gives 1, 2 gives 3, 255 gives 382. Sliding up
    // lowers the period, to no less than 7, so 100 by 255 ends at 7. Sliding down stops at 1712,
    // so 1700 + 15 does too.
    const std::vector<Case> cases = {
        {intro::SlideUp, 856, 1, 855},     {intro::SlideUp, 856, 2, 853},
        {intro::SlideUp, 856, 3, 852},     {intro::SlideUp, 856, 255, 474},
        {intro::SlideUp, 100, 255, 7},     {intro::SlideUp, 10, 2, 7},
        {intro::SlideDown, 856, 3, 860},   {intro::SlideDown, 1700, 10, 1712},
        {intro::SlideDown, 100, 255, 482}, {intro::SlideDown, 1712, 1, 1712},
    };
    for (const Case& c : cases) {
        ChannelRecord channel = Channel(c.Period, c.Param);
        c.Effect(channel);
        EXPECT_EQ(channel.Period, c.Expected) << c.Period << " by " << int{c.Param};
        // A slide moves Period only. NotePeriod remains the note that arpeggio and vibrato work
        // from.
        EXPECT_EQ(channel.NotePeriod, c.Period);
    }
}

TEST(Effects, VolumeOperationsStayWithinZeroTo64) {
    struct Case {
        intro::EffectOperation Effect;
        std::uint8_t Volume;
        std::uint8_t Param;
        std::uint8_t Expected;
    };
    // VolumeSlide applies both nibbles, high up and low down: 10 with 0x53 gives 10 + 5 - 3 = 12.
    // The limits hold even for parameters far beyond the range, such as 255.
    const std::vector<Case> cases = {
        {intro::VolumeUp, 64, 255, 64},     {intro::VolumeUp, 10, 5, 15},
        {intro::VolumeDown, 0, 255, 0},     {intro::VolumeDown, 10, 4, 6},
        {intro::VolumeSlide, 10, 0x53, 12}, {intro::VolumeSlide, 5, 0x0F, 0},
        {intro::VolumeSlide, 60, 0xF0, 64}, {intro::SetVolume, 10, 200, 64},
        {intro::SetVolume, 10, 40, 40},     {intro::SetVolume, 10, 65, 64},
    };
    for (const Case& c : cases) {
        ChannelRecord channel = Channel(856, c.Param);
        channel.Volume = c.Volume;
        c.Effect(channel);
        EXPECT_EQ(channel.Volume, c.Expected) << int{c.Volume} << " param " << int{c.Param};
    }
}

TEST(Effects, ArpeggioCyclesByTheCountdown) {
    ModuleBuilder builder;
    builder.Note(0, 0, 0, {0, 428, 0, 0x30}).Note(0, 1, 0, {0, 428, 0, 0x47});
    auto machine = Playing(builder);
    // Uses up the lead-in, so the twelve ticks recorded below are exactly rows 0 and 1, six each.
    Ticks(6);
    std::vector<int> periods;
    for (int i = 0; i < 12; ++i) {
        intro::MixTick();
        periods.push_back(ChannelState[0].Period);
    }
    // 0x30: the note, three entries up twice (a zero nibble keeps the period), and again.
    // 0x47: the note, four up, seven up.
    EXPECT_EQ(periods, (std::vector<int>{856, 720, 720, 856, 720, 720,  //
                                         856, 678, 570, 856, 678, 570}));
}

TEST(Effects, ArpeggioLooksUpTheNoteAndStopsAtTheTableEnd) {
    struct Case {
        std::uint16_t NotePeriod;
        std::uint8_t Param;
        std::int8_t Countdown;
        std::uint16_t Expected;
    };
    const std::vector<Case> cases = {
        {857, 0x01, 4, 808},    // between entries: the first one below counts (856)
        {856, 0x0C, 4, 428},    // an octave up
        {3424, 0x10, 5, 3232},  // high nibble on phase 2
        {2, 0x0F, 4, 1},        // past the last entry: the last one
        {0, 0x01, 4, 1},        // below every entry: the last one
        {856, 0x10, 4, 999},    // low nibble 0 on phase 1: unchanged
        {856, 0x11, 3, 856},    // phase 0: the note
        {856, 0x21, -1, 856},   // the countdown read as a byte: 255 mod 3 = 0, the note
        {856, 0x21, -2, 762},   // 254 mod 3 = 2: the high nibble
    };
    for (const Case& c : cases) {
        ChannelRecord channel = Channel(c.NotePeriod, c.Param);
        // 999 is a marker no lookup yields, so a case expecting 999 shows that Period was not
        // written.
        channel.Period = 999;
        // The phase is the countdown modulo 3: 0 plays the note, 2 adds the high nibble, 1 the low
        // one. As the countdown falls 6, 5, 4, the order heard is note, high, low.
        intro::TickCountdown = c.Countdown;
        intro::Arpeggio(channel);
        EXPECT_EQ(channel.Period, c.Expected) << c.NotePeriod << " " << int{c.Param};
    }
    ChannelRecord none = Channel(856, 0);
    none.Handler = intro::Arpeggio;
    none.Period = 999;
    intro::Arpeggio(none);
    // An arpeggio with parameter 0 takes itself out of the channel, so the row's later ticks call
    // NoEffect.
    EXPECT_EQ(none.Handler, &intro::NoEffect);
    EXPECT_EQ(none.Period, 999);
}

TEST(Effects, TonePortaMovesTowardsTheNoteAndStopsOnIt) {
    struct Case {
        std::uint16_t From;
        std::uint16_t Note;
        std::uint16_t SpeedBefore;
        std::uint8_t Param;
        std::uint16_t Expected;
        std::uint16_t SpeedAfter;
    };
    // The speed is the parameter times 3 div 2, so 4 gives 6. A move that would pass the note ends
    // on it: 853 + 6 = 859 becomes 856.
    const std::vector<Case> cases = {
        {1000, 856, 0, 4, 994, 6},                             // down by 6
        {860, 856, 0, 4, 856, 6},                              // lands exactly on the note
        {700, 856, 0, 4, 706, 6},                              // up
        {853, 856, 0, 4, 856, 6},  {1000, 856, 9, 0, 991, 9},  // parameter 0 keeps the speed
        {1000, 856, 0, 0, 856, 0},  // no speed yet: a glide down lands at once
        {700, 856, 0, 0, 700, 0},   // ... a glide up stays
        {856, 856, 0, 0, 856, 0},
    };
    for (const Case& c : cases) {
        ChannelRecord channel = Channel(c.Note, c.Param);
        // The glide keeps its own period in PortaPeriod and copies it to Period, so both must
        // agree after the call.
        channel.PortaPeriod = c.From;
        channel.PortaSpeed = c.SpeedBefore;
        intro::TonePorta(channel);
        EXPECT_EQ(channel.Period, c.Expected) << c.From << " to " << c.Note;
        EXPECT_EQ(channel.PortaPeriod, c.Expected);
        EXPECT_EQ(channel.PortaSpeed, c.SpeedAfter);
    }
}

TEST(Effects, VibratoAddsTheTableAroundTheNote) {
    auto machine = Playing(ModuleBuilder());
    // The high nibble 4 is the speed, the low nibble 15 the depth. The table index is VibPos div 2
    // modulo 32, so positions 0, 4, 8 and 12 read entries 0, 2, 4 and 6 of row 15. Each offset is
    // added to NotePeriod, so they do not pile up from tick to tick.
    ChannelRecord channel = Channel(856, 0x4F);
    std::vector<int> periods;
    for (int i = 0; i < 4; ++i) {
        intro::Vibrato(channel);
        periods.push_back(channel.Period);
        channel.Param = 0;  // keeps depth and speed
    }
    EXPECT_EQ(periods, (std::vector<int>{856, 856 + 13, 856 + 23, 856 + 30}));
    EXPECT_EQ(channel.VibPos, 16);
    EXPECT_EQ(channel.VibDepth, 15);
    EXPECT_EQ(channel.VibSpeed, 4);
    channel.Param = 0x01;  // depth 1, speed kept
    // Position 48 is index 24, in the negative half of the wave, where row 1 holds -2.
    channel.VibPos = 2 * 24;
    intro::Vibrato(channel);
    EXPECT_EQ(channel.Period, 856 - 2);
    channel.VibPos = 252;  // index 126 mod 32 = 30; then VibPos wraps
    // Speed becomes 15 and the zero low nibble keeps depth 1. The position is a byte: 252 + 15 =
    // 267 wraps to 11.
    channel.Param = 0xF0;
    intro::Vibrato(channel);
    EXPECT_EQ(channel.Period, 856 - 1);
    EXPECT_EQ(channel.VibPos, 11);
}

TEST(Effects, FirstTickEffectsRunOnce) {
    for (intro::EffectOperation effect :
         {intro::PositionJump, intro::PatternBreak, intro::SetSpeed}) {
        ChannelRecord channel = Channel(856, 0);
        channel.Handler = effect;
        intro::Speed = 6;
        intro::TickCountdown = 6;
        effect(channel);
        // Each of these operations replaces its own handler, so the row's later ticks do not
        // repeat a jump or set the speed again.
        EXPECT_EQ(channel.Handler, &intro::NoEffect);
        EXPECT_EQ(intro::Speed, 6) << "parameter 0 sets no speed";
    }
    ChannelRecord jump = Channel(856, 200);
    intro::PositionJump(jump);
    // 200 modulo 128 is 72. The operation only stores the position and raises BreakFlag; the step
    // to the position after it comes when the sequencer leaves the row.
    EXPECT_EQ(intro::OrderPos, 72);
    EXPECT_EQ(intro::BreakFlag, 1);
}

}  // namespace
