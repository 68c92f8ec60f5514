// What the window host decides without a window: when a text screen needs drawing, when the
// audio output opens, how deep the audio queue is kept, and how the card's stream is stretched to
// hold it level.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/present/audio_pacing.h"
#include "host/present/screen_watch.h"
#include "pc/machine.h"

namespace {

using host::DriftResampler;
using host::QueueTarget;

TEST(ScreenWatch, ATextScreenChangesOnlyWithWhatItIsMadeOf) {
    pc::Machine machine;
    host::ScreenWatch watch;
    EXPECT_TRUE(watch.Changed(machine));  // the first look
    EXPECT_FALSE(watch.Changed(machine));
    struct Case {
        const char* What;
        void (*Change)(pc::Machine&);
    };
    const Case cases[] = {
        {"a character", [](pc::Machine& m) { m.Mem().Write8(0xB8000 + 2 * 80 * 24, 'Z'); }},
        {"an attribute", [](pc::Machine& m) { m.Mem().Write8(0xB8001 + 2 * 80 * 24, 0x1E); }},
        {"the cursor", [](pc::Machine& m) { m.Video().SetCursor(m.Video().CursorLocation() + 1); }},
        {"the DAC",
         [](pc::Machine& m) {
             std::array<std::uint8_t, 768> dac = m.Video().Dac();
             dac[7 * 3] ^= 1;
             m.Video().LoadDac(dac);
         }},
        // Eight frames on, the cursor's blink phase turns.
        {"the blink", [](pc::Machine& m) { m.Advance(m.Video().Timing().LineStart(8, 0)); }},
    };
    for (const Case& c : cases) {
        c.Change(machine);
        EXPECT_TRUE(watch.Changed(machine)) << c.What;
        EXPECT_FALSE(watch.Changed(machine)) << c.What;
    }
    // Within a blink phase time alone changes nothing.
    machine.Advance(machine.Video().Timing().LineStart(1, 0));
    EXPECT_FALSE(watch.Changed(machine));
    // Memory outside the text page does not count.
    machine.Mem().Write8(0xB8000 + 4000, 0x55);
    EXPECT_FALSE(watch.Changed(machine));
    watch.Forget();
    EXPECT_TRUE(watch.Changed(machine));
}

TEST(StillPowerOnSilence, OpensTheOutputAtTheProgramsRateOrItsFirstSound) {
    const std::vector<std::uint8_t> silence(64, 0x80);
    std::vector<std::uint8_t> sound = silence;
    sound[63] = 0x81;
    struct Batch {
        const char* What;
        const std::vector<std::uint8_t>* Samples;
        std::uint32_t PeriodUs;
        bool StillSilent;
    };
    struct Case {
        const char* What;
        std::vector<Batch> Batches;
    };
    const Case cases[] = {
        {"a new rate",
         {{"power-on silence", &silence, 100, true},
          {"more of it", &silence, 100, true},
          {"silence at the program's rate", &silence, 45, false}}},
        {"a first sound",
         {{"power-on silence", &silence, 100, true}, {"one sample off 80h", &sound, 100, false}}},
        {"sound from the start", {{"one sample off 80h", &sound, 100, false}}},
        {"an empty batch", {{"nothing", nullptr, 100, true}, {"a new rate", &silence, 45, false}}},
    };
    for (const Case& c : cases) {
        std::uint32_t silentPeriodUs = 0;
        for (const Batch& batch : c.Batches) {
            std::span<const std::uint8_t> samples;
            if (batch.Samples) samples = *batch.Samples;
            EXPECT_EQ(host::StillPowerOnSilence(samples, batch.PeriodUs, silentPeriodUs),
                      batch.StillSilent)
                << c.What << ": " << batch.What;
        }
    }
}

TEST(QueueTarget, GrowsAfterAnUnderrunAndShrinksBackSlowly) {
    QueueTarget target;
    EXPECT_EQ(target.Ms(), QueueTarget::FloorMs);
    target.Update(10, 1);
    EXPECT_EQ(target.Ms(), QueueTarget::FloorMs + QueueTarget::GrowthMs);
    target.Update(10, 100);  // never beyond the ceiling
    EXPECT_EQ(target.Ms(), QueueTarget::CeilingMs);
    target.Update(QueueTarget::ShrinkAfterMs - 1, 0);
    EXPECT_EQ(target.Ms(), QueueTarget::CeilingMs);
    target.Update(1, 0);
    EXPECT_EQ(target.Ms(), QueueTarget::CeilingMs - 1);
    target.Update(1000 * QueueTarget::ShrinkAfterMs, 0);  // a long calm: down to the floor
    EXPECT_EQ(target.Ms(), QueueTarget::FloorMs);
}

TEST(DriftResampler, PassesThroughUntilARatioIsSet) {
    DriftResampler resampler;
    std::vector<std::uint8_t> in(1000);
    std::iota(in.begin(), in.end(), 0);
    std::vector<std::uint8_t> out;
    resampler.Process(in, out);
    EXPECT_EQ(out, in);
}

TEST(DriftResampler, StretchesOrSqueezesByTheRatioWithinHalfAPercent) {
    struct Case {
        int AskedPpm;
        int Ppm;
    };
    const Case cases[] = {
        {5000, 5000}, {-5000, -5000}, {1200, 1200}, {20000, 5000}, {-9000, -5000}};
    for (const Case& c : cases) {
        DriftResampler resampler;
        resampler.SetPpm(c.AskedPpm);
        EXPECT_EQ(resampler.Ppm(), c.Ppm);
        std::vector<std::uint8_t> out;
        const std::vector<std::uint8_t> block(1000, 0x90);
        for (int i = 0; i < 100; ++i) resampler.Process(block, out);
        double expected = 100'000.0 * (1 + c.Ppm / 1e6);
        EXPECT_NEAR(static_cast<double>(out.size()), expected, 2.0) << c.AskedPpm;
        // A steady level stays that level; the first samples ramp up from silence.
        EXPECT_TRUE(
            std::all_of(out.begin() + 2, out.end(), [](std::uint8_t s) { return s == 0x90; }));
    }
}

TEST(DriftResampler, InterpolatesBetweenSamples) {
    DriftResampler resampler;
    resampler.SetPpm(-5000);
    std::vector<std::uint8_t> ramp;
    for (int i = 0; i < 200; ++i) ramp.push_back(static_cast<std::uint8_t>(i));
    std::vector<std::uint8_t> out;
    resampler.Process(ramp, out);
    // A ramp stays a ramp, one step a sample but for the drift.
    for (std::size_t i = 2; i < out.size(); ++i) {
        int step = out[i] - out[i - 1];
        EXPECT_TRUE(step == 1 || step == 2) << i;
    }
}

TEST(LevelingPpm, PullsTheQueueBackToItsTarget) {
    EXPECT_EQ(host::LevelingPpm(12, 12), 0);
    EXPECT_GT(host::LevelingPpm(8, 12), 0);   // too little queued: stretch
    EXPECT_LT(host::LevelingPpm(16, 12), 0);  // too much: squeeze
    EXPECT_EQ(host::LevelingPpm(0, 40), DriftResampler::LimitPpm);
    EXPECT_EQ(host::LevelingPpm(80, 12), -DriftResampler::LimitPpm);
}

}  // namespace
