// The mixer: its bytes against a plain loop written here from the mixing rules, over many
// channel states (loops, wraps, large and zero steps, positions past the end), and the rules'
// edge cases one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <tuple>
#include <vector>

#include "intro/assets/volume_table.h"
#include "intro/module/song.h"
#include "intro/player/effects.h"
#include "intro/player/mix_stretch.h"
#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/module_builder.h"
#include "tests/support/plain_mixer.h"

namespace {

using intro::ChannelRecord;
using intro::ChannelState;
using intro::MixRing;

using Ring = std::array<std::uint8_t, 16384>;

// A sample block on the heap holding `data`.
pc::FarPtr NewSample(const std::vector<std::uint8_t>& data) {
    auto length = static_cast<std::uint16_t>(data.size());
    auto size = static_cast<std::uint16_t>((length + 63u) & ~15u);
    pc::FarPtr block = pc::GetMem(size);
    intro::SampleRecord record;
    record.BlockSize = size;
    record.Length = length;
    intro::WriteSampleRecord(block, record);
    std::uint8_t* bytes = pc::Pointer(intro::SampleData(block));
    // Loud spare bytes: a read past the data would be heard.
    std::fill_n(bytes, size - intro::SampleRecordBytes, 0x7F);
    std::copy(data.begin(), data.end(), bytes);
    return block;
}

Ring RingNow() {
    Ring ring;
    std::copy_n(MixRing.Data(), ring.size(), ring.begin());
    return ring;
}

// The mixing rules, one sample at a time, with the volume computed rather than looked up.
void ReferenceMix(ChannelRecord& c, bool first, Ring& ring, std::uint16_t at, int count,
                  const std::vector<std::uint8_t>* data, int master) {
    int row = (static_cast<std::uint16_t>(c.Volume * master)) >> 8;
    std::uint16_t pos = c.Position;
    std::uint16_t left = c.Remaining;
    for (int k = 0; k < count; ++k) {
        int b = 0;
        if (data && pos < c.Length && pos < data->size()) b = (*data)[pos];
        int s = b < 128 ? b : b - 256;
        int product = s * row;
        int e = product >= 0 ? product / 256 : -((-product + 255) / 256);
        ring[at] = static_cast<std::uint8_t>(first ? e + 0x80 : ring[at] + e);
        int sum = c.StepAcc + (c.Step & 0xFF);
        c.StepAcc = static_cast<std::uint8_t>(sum);
        int advance = (c.Step >> 8) + (sum > 255 ? 1 : 0);
        pos = static_cast<std::uint16_t>(pos + advance);
        if (left > advance) {
            left = static_cast<std::uint16_t>(left - advance);
        } else {
            left = c.LoopLength;
            pos = c.LoopStart;
        }
        if (pos >= c.Length) pos = static_cast<std::uint16_t>(pos - c.Length);
        at = (at + 1) & 0x3FFF;
    }
    c.Position = pos;
    c.Remaining = left;
}

auto Fields(const ChannelRecord& c) {
    return std::tie(c.Position, c.Sample, c.Length, c.LoopStart, c.LoopLength, c.Remaining,
                    c.Handler, c.Period, c.NotePeriod, c.PortaSpeed, c.PortaPeriod, c.RowPeriod,
                    c.SampleNumber, c.EffectNumber, c.Param, c.Volume, c.VibDepth, c.VibPos,
                    c.VibSpeed, c.StepAcc, c.Step);
}

// One tick's mixing done twice from the same state, by the mixer and by the plain rules one
// sample at a time: the same ring and the same four channel records, every field. The mixer's
// result stays.
::testing::AssertionResult MixerMatchesThePlainRules() {
    Ring before = RingNow();
    std::array<ChannelRecord, 4> channels = ChannelState;
    test::PlainMixChannels();
    Ring expected = RingNow();
    std::array<ChannelRecord, 4> expectedChannels = ChannelState;
    std::copy(before.begin(), before.end(), MixRing.Data());
    ChannelState = channels;
    intro::MixChannels();
    Ring mixed = RingNow();
    if (mixed != expected) {
        auto at = std::mismatch(mixed.begin(), mixed.end(), expected.begin()).first - mixed.begin();
        return ::testing::AssertionFailure() << "the rings differ from index " << at;
    }
    for (int n = 0; n < 4; ++n) {
        const ChannelRecord& got = ChannelState[n];
        const ChannelRecord& want = expectedChannels[n];
        if (Fields(got) != Fields(want)) {
            return ::testing::AssertionFailure()
                   << "channel " << n << ": Position " << got.Position << " / " << want.Position
                   << ", Remaining " << got.Remaining << " / " << want.Remaining << ", StepAcc "
                   << int{got.StepAcc} << " / " << int{want.StepAcc};
        }
    }
    return ::testing::AssertionSuccess();
}

struct MixerTest : ::testing::Test {
    void SetUp() override {
        machine = test::MachineWithFiles({});
        intro::MixRateText.Assign("16000");
        intro::Tempo = 120;
        intro::InitPlayer();
        intro::MasterVolume = 256;
    }

    // Channel `n` playing `data` from its start with the given step.
    ChannelRecord& Play(int n, const std::vector<std::uint8_t>& data, std::uint16_t step,
                        std::uint8_t volume = 64) {
        ChannelRecord& c = ChannelState[n];
        c.Sample = NewSample(data);
        c.Length = static_cast<std::uint16_t>(data.size());
        c.Remaining = c.Length;
        c.Step = step;
        c.Volume = volume;
        return c;
    }

    std::unique_ptr<pc::Machine> machine;
};

TEST_F(MixerTest, BytesEqualThePlainLoopOverManyChannelStates) {
    std::mt19937 random(1992);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::vector<std::vector<std::uint8_t>> samples;
    std::vector<pc::FarPtr> blocks;
    for (int length : {1, 2, 3, 7, 64, 255, 1000, 4097, 30000, 65472}) {
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) b = static_cast<std::uint8_t>(pick(0, 255));
        blocks.push_back(NewSample(data));
        samples.push_back(std::move(data));
    }
    // Lengths and positions chosen near the values where the rules change course.
    auto near = [&](int value) { return std::clamp(value + pick(-3, 3), 0, 65535); };
    for (int round = 0; round < 3000; ++round) {
        intro::MasterVolume = static_cast<std::uint16_t>(pick(0, 4) == 0 ? pick(0, 256) : 256);
        intro::SamplesPerTick = static_cast<std::uint16_t>(pick(0, 300) * 4);
        intro::MixWritePos =
            static_cast<std::uint16_t>(pick(0, 3) == 0 ? 16383 - pick(0, 40) : pick(0, 16383));
        std::array<const std::vector<std::uint8_t>*, 4> data{};
        for (int n = 0; n < 4; ++n) {
            ChannelRecord c{};
            c.Handler = intro::NoEffect;
            int which = pick(-1, static_cast<int>(samples.size()) - 1);
            int recorded = which < 0 ? 0 : static_cast<int>(samples[which].size());
            if (which >= 0) {
                c.Sample = blocks[which];
                data[n] = &samples[which];
            }
            c.Length = static_cast<std::uint16_t>(pick(0, 5) == 0 ? near(recorded) : recorded);
            c.LoopStart = static_cast<std::uint16_t>(
                pick(0, 2) == 0 ? near(c.Length) : pick(0, std::max<int>(c.Length, 1)));
            c.LoopLength = static_cast<std::uint16_t>(
                pick(0, 2) == 0 ? pick(0, 4) : pick(0, std::max<int>(c.Length - c.LoopStart, 1)));
            c.Position = static_cast<std::uint16_t>(
                pick(0, 3) == 0 ? near(c.Length) : pick(0, std::max<int>(c.Length, 1)));
            c.Remaining = static_cast<std::uint16_t>(pick(0, 2) == 0 ? pick(0, 6) : near(c.Length));
            c.StepAcc = static_cast<std::uint8_t>(pick(0, 255));
            switch (pick(0, 4)) {
                case 0:
                    c.Step = static_cast<std::uint16_t>(pick(0, 3) * 256);
                    break;
                case 1:
                    c.Step = static_cast<std::uint16_t>(pick(0, 65535));
                    break;
                default:
                    c.Step = static_cast<std::uint16_t>(pick(1, 1200));
                    break;
            }
            c.Volume = static_cast<std::uint8_t>(pick(0, 64));
            ChannelState[n] = c;
        }
        // Whatever the ring held before: channel 0 overwrites it.
        for (std::size_t i = 0; i < 16384; i += 97) MixRing[i] = static_cast<std::uint8_t>(i);

        Ring expected = RingNow();
        std::array<ChannelRecord, 4> reference = ChannelState;
        for (int n = 0; n < 4; ++n) {
            ReferenceMix(reference[n], n == 0, expected, intro::MixWritePos, intro::SamplesPerTick,
                         data[n], intro::MasterVolume);
        }
        intro::MixChannels();
        Ring mixed = RingNow();
        ASSERT_EQ(mixed, expected) << "round " << round;
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(ChannelState[n].Position, reference[n].Position) << round << " ch " << n;
            ASSERT_EQ(ChannelState[n].Remaining, reference[n].Remaining) << round << " ch " << n;
            ASSERT_EQ(ChannelState[n].StepAcc, reference[n].StepAcc) << round << " ch " << n;
        }
    }
}

TEST_F(MixerTest, TickAdvancesTheWritePositionAcrossTheRingEnd) {
    std::fill_n(MixRing.Data(), 16384, 0x55);
    Play(0, std::vector<std::uint8_t>(1000, 0x10), 0x100);
    intro::MixWritePos = 16380;
    intro::SamplesAhead = 100;
    intro::MixTick();
    EXPECT_EQ(intro::MixWritePos, 336);
    EXPECT_EQ(intro::SamplesAhead, 440);
    Ring ring = RingNow();
    // Row 64 of 10h is 4: channel 0 stores 84h; the others (silent) add nothing.
    for (int i : {16380, 16383, 0, 335}) EXPECT_EQ(ring[i], 0x84) << i;
    for (int i : {336, 1000, 16379}) EXPECT_EQ(ring[i], 0x55) << i;
}

TEST_F(MixerTest, SilenceAtMasterVolumeZero) {
    for (int n = 0; n < 4; ++n) Play(n, std::vector<std::uint8_t>(500, 0x80 + n * 50), 0x80);
    intro::MasterVolume = 0;
    std::fill_n(MixRing.Data(), 16384, 0x13);
    intro::MixTick();
    Ring ring = RingNow();
    EXPECT_TRUE(std::all_of(ring.begin(), ring.begin() + 340, [](auto b) { return b == 0x80; }));
    EXPECT_EQ(ring[340], 0x13);
    // Volume x MasterVolume below 256 is row 0 too.
    intro::MasterVolume = 3;
    intro::MixTick();
    ring = RingNow();
    EXPECT_TRUE(
        std::all_of(ring.begin() + 340, ring.begin() + 680, [](auto b) { return b == 0x80; }));
}

TEST_F(MixerTest, FourLoudChannelsReachButNeverPassTheExtremes) {
    for (auto [sampleByte, mixed] : {std::pair<std::uint8_t, std::uint8_t>{0x80, 0x00},
                                     std::pair<std::uint8_t, std::uint8_t>{0x7F, 0xFC}}) {
        for (int n = 0; n < 4; ++n) Play(n, std::vector<std::uint8_t>(500, sampleByte), 0x100);
        intro::MixChannels();
        Ring ring = RingNow();
        EXPECT_TRUE(std::all_of(ring.begin(), ring.begin() + 340, [&](auto b) {
            return b == mixed;
        })) << int{sampleByte};
    }
}

TEST_F(MixerTest, LoopJumpWhenRemainingIsNotGreaterThanTheAdvance) {
    std::vector<std::uint8_t> data(40);
    for (int i = 0; i < 40; ++i) data[i] = static_cast<std::uint8_t>(i * 2);
    ChannelRecord& c = Play(0, data, 0x500);
    c.LoopStart = 20;
    c.LoopLength = 10;
    c.Remaining = 5;
    intro::SamplesPerTick = 4;
    intro::MixChannels();
    Ring ring = RingNow();
    // Row 64 of byte b (0..127) is b div 4. Byte 0 plays, then Remaining 5 meets an advance
    // of 5: the jump to 20 (Remaining 10); 20 plays, 25 plays, Remaining 5 again: back to 20.
    std::vector<int> played(ring.begin(), ring.begin() + 4);
    EXPECT_EQ(played, (std::vector<int>{0x80 + 0, 0x80 + 10, 0x80 + 12, 0x80 + 10}));
    EXPECT_EQ(c.Position, 25);
    EXPECT_EQ(c.Remaining, 5);
}

TEST_F(MixerTest, LengthIsSubtractedOnceAndWhatLiesBeyondPlaysZero) {
    std::vector<std::uint8_t> data(10);
    for (int i = 0; i < 10; ++i) data[i] = static_cast<std::uint8_t>(i * 4);  // row 64: i
    ChannelRecord& c = Play(0, data, 0x700);
    c.Position = 8;
    c.Remaining = 1000;
    intro::SamplesPerTick = 3;
    intro::MixChannels();
    Ring ring = RingNow();
    // 8 plays; 15 - 10 = 5 plays; 12 - 10 = 2 plays; 9 is next.
    EXPECT_EQ(std::vector<int>(ring.begin(), ring.begin() + 3),
              (std::vector<int>{0x88, 0x85, 0x82}));
    EXPECT_EQ(c.Position, 9);

    // An advance of more than twice the length: still one subtraction, and a position past
    // the data plays 0. 1 plays; 26 - 10 = 16 plays 0; 41 - 10 = 31 plays 0; 46 is next.
    ChannelRecord& far = Play(0, data, 0x1900);
    far.Position = 1;
    far.Remaining = 1000;
    intro::MixChannels();
    ring = RingNow();
    EXPECT_EQ(std::vector<int>(ring.begin(), ring.begin() + 3),
              (std::vector<int>{0x81, 0x80, 0x80}));
    EXPECT_EQ(far.Position, 46);
    EXPECT_EQ(far.Remaining, 925);
}

TEST_F(MixerTest, NoLoopKeepsPlayingTheByteAtLoopStart) {
    std::vector<std::uint8_t> data = {0x00, 0x20, 0x40, 0x60, 0x7C};
    ChannelRecord& c = Play(0, data, 0x100);
    c.LoopStart = 3;
    c.LoopLength = 0;
    c.Remaining = 2;
    intro::SamplesPerTick = 8;
    intro::MixChannels();
    Ring ring = RingNow();
    EXPECT_EQ(std::vector<int>(ring.begin(), ring.begin() + 8),
              (std::vector<int>{0x80, 0x88, 0x98, 0x98, 0x98, 0x98, 0x98, 0x98}));
    EXPECT_EQ(c.Position, 3);
    EXPECT_EQ(c.Remaining, 0);
}

TEST_F(MixerTest, StepZeroHoldsThePosition) {
    ChannelRecord& c = Play(1, {0x00, 0x40, 0x00}, 0);
    c.Position = 1;
    c.Remaining = 7;
    intro::MixChannels();
    Ring ring = RingNow();
    EXPECT_TRUE(std::all_of(ring.begin(), ring.begin() + 340, [](auto b) { return b == 0x90; }));
    EXPECT_EQ(c.Position, 1);
    EXPECT_EQ(c.Remaining, 7);
}

TEST_F(MixerTest, ChannelWithoutSampleAddsZero) {
    ChannelRecord& c = ChannelState[2];
    c.Volume = 64;
    c.Step = 0x180;
    c.Remaining = 3;
    Play(0, std::vector<std::uint8_t>(400, 0x20), 0x100);
    intro::MixChannels();
    Ring ring = RingNow();
    EXPECT_TRUE(std::all_of(ring.begin(), ring.begin() + 340, [](auto b) { return b == 0x88; }));
}

// Channels that go round loops of a few bytes for many ticks, against the plain rules: loops at
// the sample's start and further in, ending at Length or before it, entered at the sample's start
// or inside the loop; steps below one byte, of one byte, of one to two bytes (the jumps drop an
// overshoot), past the vector form's limit, of the whole loop and more; the four channels at
// different steps and volumes, the master volume changing, ticks short and long (a long one runs
// past what one laid-out loop holds) and across the ring's end.
TEST_F(MixerTest, ShortLoopsEqualThePlainRulesTickAfterTick) {
    struct LoopCase {
        const char* Name;
        std::uint16_t Length, LoopStart, LoopLength;
        std::uint16_t Position, Remaining;  // where the channels start
        std::vector<std::uint16_t> Steps;   // channel n at tick t takes Steps[(t + n) % size]
    };
    const std::vector<LoopCase> cases = {
        {"2 at 0", 6, 0, 2, 0, 6, {0x80, 0x100, 0x101, 0x180, 0x1FF, 0x200, 0x201, 0x355}},
        {"2 at 7, entered inside", 12, 7, 2, 8, 1, {0x33, 0x100, 0x123, 0x1C0, 0x17F, 0x400}},
        {"10 at 2 to Length", 12, 2, 10, 0, 12, {0x55, 0xFF, 0x100, 0x14A, 0x1E1, 0x211, 0x212}},
        {"10 at 2, entered inside", 14, 2, 10, 5, 7, {0x10, 0x2A0, 0x399, 0x7FF, 0xA00, 0xA01}},
        {"32 at 0", 40, 0, 32, 0, 40, {0x0C, 0x100, 0x12D, 0x1FE, 0x210, 0x3C1, 0x2000, 0xFFFF}},
        {"32 at 100", 200, 100, 32, 0, 200, {0xFE, 0x101, 0x180, 0x211, 0x1F00, 0x2001}},
        {"1 at 3", 5, 3, 1, 0, 5, {0x40, 0x100, 0x101, 0x1FF}},
    };
    constexpr std::array<std::uint8_t, 4> Volumes = {64, 33, 0, 64};
    constexpr std::array<std::uint16_t, 5> Masters = {256, 256, 200, 0, 256};
    constexpr std::array<std::uint16_t, 6> TickLengths = {340, 1044, 4, 340, 8000, 492};
    std::mt19937 random(7);
    for (const LoopCase& loop : cases) {
        std::vector<std::uint8_t> data(loop.Length);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        for (int n = 0; n < 4; ++n) {
            ChannelRecord& c = Play(n, data, 0, Volumes[n]);
            c.LoopStart = loop.LoopStart;
            c.LoopLength = loop.LoopLength;
            c.Position = loop.Position;
            c.Remaining = loop.Remaining;
            c.StepAcc = static_cast<std::uint8_t>(n * 77);
        }
        intro::MixWritePos = 16000;
        const std::size_t ticks = 3 * std::max(loop.Steps.size(), TickLengths.size());
        for (std::size_t tick = 0; tick < ticks; ++tick) {
            for (int n = 0; n < 4; ++n) {
                ChannelState[n].Step = loop.Steps[(tick + n) % loop.Steps.size()];
            }
            intro::MasterVolume = Masters[tick % Masters.size()];
            intro::SamplesPerTick = TickLengths[tick % TickLengths.size()];
            ASSERT_TRUE(MixerMatchesThePlainRules()) << loop.Name << ", tick " << tick;
            intro::MixWritePos = static_cast<std::uint16_t>(
                (intro::MixWritePos + intro::SamplesPerTick) & intro::MixRingMask);
        }
    }
}

// A loop the mixer has laid out is played from the sample's bytes as they are now: after its
// bytes change, and after two channels swap their samples of one loop length.
TEST_F(MixerTest, ShortLoopsPlayTheSampleBytesOfTheirTick) {
    std::vector<std::uint8_t> first(20, 0x10), second(20, 0x10);
    for (int i = 0; i < 20; ++i) second[i] = static_cast<std::uint8_t>(0x60 - i);
    for (int n = 0; n < 2; ++n) {
        ChannelRecord& c = Play(n, n == 0 ? first : second, n == 0 ? 0xC0 : 0x1A0);
        c.LoopStart = 4;
        c.LoopLength = 16;
    }
    for (int tick = 0; tick < 6; ++tick) {
        ASSERT_TRUE(MixerMatchesThePlainRules()) << "tick " << tick;
        if (tick == 1) {
            // New bytes in both loops, as a test may write them.
            for (int n = 0; n < 2; ++n) {
                std::uint8_t* bytes = pc::Pointer(intro::SampleData(ChannelState[n].Sample));
                bytes[4 + tick] = static_cast<std::uint8_t>(0x70 + n);
            }
        }
        if (tick == 3) std::swap(ChannelState[0].Sample, ChannelState[1].Sample);
    }
}

// The stretch in vector form against the plain loop: every volume row over every byte value,
// steps on both sides of the one-window and two-window limits, every start fraction, storing and
// adding, and counts that leave a tail after the sixteen-sample passes.
TEST(MixStretchTest, VectorFormEqualsThePlainLoopForEveryRowStepAndFraction) {
    std::mt19937 random(92);
    std::vector<std::uint8_t> data(4096 + intro::StretchReadSlack);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(random());
    const std::uint32_t steps[] = {
        0, 1, 17, 128, 255, 256, 257, 300, 400, 511, 512, 528, intro::MostVectorStep, 530, 700};
    for (unsigned row = 0; row < intro::VolumeRows; ++row) {
        for (std::uint32_t step : steps) {
            for (bool stores : {true, false}) {
                std::uint32_t fraction = random() & 0xFF;
                std::uint32_t count = 16 + random() % 200;
                std::uint32_t start = (random() % 64) << 8 | fraction;
                intro::StretchSource source{data.data(), intro::VolumeTable[row].data(), row, step,
                                            true};
                std::vector<std::uint8_t> fast(256), plain(256);
                for (std::size_t i = 0; i < fast.size(); ++i) {
                    fast[i] = plain[i] = static_cast<std::uint8_t>(random());
                }
                std::uint32_t fastEnd =
                    intro::MixStretch(fast.data(), count, start, source, stores);
                std::uint32_t plainEnd =
                    intro::MixStretchPlain(plain.data(), count, start, source, stores);
                ASSERT_EQ(fast, plain) << "row " << row << " step " << step << " stores " << stores;
                ASSERT_EQ(fastEnd, plainEnd);
                ASSERT_EQ(plainEnd, start + count * step);
            }
        }
    }
}

// A run of loop offsets in vector form: sample j plays the byte at offset j through the row,
// for every volume row, offsets over both 16-byte windows, storing and adding, and counts that
// leave tails after the thirty-two- and sixteen-sample passes.
TEST(MixStretchTest, OffsetRunPlaysTheByteAtEachOffsetForEveryRow) {
    std::mt19937 random(32);
    std::array<std::uint8_t, intro::OffsetLoopMost> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (unsigned row = 0; row < intro::VolumeRows; ++row) {
        for (bool stores : {true, false}) {
            const std::uint32_t count = 1 + random() % 100;
            std::vector<std::uint8_t> offsets(count);
            for (auto& o : offsets) o = static_cast<std::uint8_t>(random() % bytes.size());
            std::vector<std::uint8_t> mixed(count + 32), expected(count + 32);
            for (std::size_t i = 0; i < mixed.size(); ++i) {
                mixed[i] = expected[i] = static_cast<std::uint8_t>(random());
            }
            const std::int8_t* values = intro::VolumeTable[row].data();
            for (std::uint32_t j = 0; j < count; ++j) {
                const std::int8_t value = values[bytes[offsets[j]]];
                expected[j] = static_cast<std::uint8_t>((stores ? 0x80 : expected[j]) + value);
            }
            intro::MixOffsets(mixed.data(), count, {offsets.data(), bytes.data(), values, row},
                              stores);
            ASSERT_EQ(mixed, expected)
                << "row " << row << " stores " << stores << " count " << count;
        }
    }
}

// Plays `module` at `rate` for `ticks` ticks, each tick's mixing checked against the plain rules.
void ExpectEveryTickEqualsThePlainRules(const std::vector<std::uint8_t>& module, const char* rate,
                                        std::uint16_t master, int ticks) {
    auto machine = test::MachineWithModule(module);
    intro::MixRateText.Assign(rate);
    intro::MasterVolume = master;
    intro::InitPlayer();
    for (int tick = 0; tick < ticks; ++tick) {
        intro::SequenceTick();
        ASSERT_TRUE(MixerMatchesThePlainRules()) << "rate " << rate << " tick " << tick;
        intro::SamplesAhead =
            static_cast<std::int16_t>(intro::SamplesAhead + intro::SamplesPerTick);
        intro::MixWritePos = static_cast<std::uint16_t>(
            (intro::MixWritePos + intro::SamplesPerTick) & intro::MixRingMask);
    }
}

// Whole songs tick by tick: before each tick's mixing the state is copied, mixed once by the
// mixer and once by the plain rules, and the two rings and channel states must agree. The songs
// are every effect number on notes from the highest to the lowest period, with looped,
// one-shot and tiny samples, at the setup's lowest and highest rates and beyond.
TEST(MixerOnSongsTest, EveryTickEqualsThePlainRules) {
    const std::uint16_t periods[] = {856, 428, 214, 113, 57, 28, 1712, 4095, 340, 151};
    for (std::uint8_t effect = 0; effect < 16; ++effect) {
        test::ModuleBuilder builder;
        builder.SongLength(2)
            .Orders({0, 1})
            .Sample(1, test::MakeSample(test::SawtoothBytes(6000, 50), 40, 1000, 3000))
            .Sample(2, test::MakeSample(test::SawtoothBytes(300, 8), 64))
            .Sample(3, test::MakeSample(test::SawtoothBytes(64, 4), 20, 0, 32))
            .Sample(4, test::MakeSample(test::SawtoothBytes(3, 2), 64, 1, 2));
        for (int row = 0; row < 64; row += 2) {
            for (int channel = 0; channel < 4; ++channel) {
                builder.Note(row % 4 / 2, row, channel,
                             {static_cast<std::uint8_t>(1 + (row + channel) % 4),
                              periods[(row / 2 + channel) % 10], effect,
                              static_cast<std::uint8_t>(row * 4 + channel * 37)});
            }
        }
        for (const char* rate : {"8000", "23000", "48000"}) {
            SCOPED_TRACE(testing::Message() << "effect " << int{effect});
            ExpectEveryTickEqualsThePlainRules(builder.Bytes(), rate, effect % 3 == 0 ? 200 : 256,
                                               2 * 64 * 6 + 20);
            if (HasFatalFailure()) return;
        }
    }
}

// Chip tunes whose samples loop every 2, 10 and 32 bytes, the same way.
TEST(MixerOnSongsTest, ChipTunesEveryTickEqualThePlainRules) {
    for (std::uint16_t loop : {2, 10, 32}) {
        for (const char* rate : {"8000", "23000", "48000"}) {
            SCOPED_TRACE(testing::Message() << loop << "-byte loops at " << rate << " Hz");
            ExpectEveryTickEqualsThePlainRules(test::ChipTuneModule(loop), rate, 256, 2 * 64 * 6);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
