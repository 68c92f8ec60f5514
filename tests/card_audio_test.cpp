// The recording's sound: the card's stream at 1,000,000 / period Hz turned into 48 kHz on the
// recording's clock, without drift, with the card's silences and gaps kept in time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/present/card_audio.h"

namespace {

using host::AudioSamplesIn;
using host::CardAudio;

constexpr double Pi = std::numbers::pi;

// A sine of `hz` as the card plays it: 8-bit unsigned, samples first..first + count - 1 of
// `periodUs` each.
std::vector<std::uint8_t> CardSine(double hz, int periodUs, std::size_t first, std::size_t count) {
    std::vector<std::uint8_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(first + i) * periodUs / 1e6;
        samples[i] = static_cast<std::uint8_t>(std::lround(128 + 100 * std::sin(2 * Pi * hz * t)));
    }
    return samples;
}

// The phase of `hz` in `audio` (whose sample 0 is our sample `first`), by correlation with a
// sine and a cosine.
double PhaseOf(const std::vector<float>& audio, std::int64_t first, double hz) {
    double s = 0, c = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        double t = static_cast<double>(first + static_cast<std::int64_t>(i)) / CardAudio::RateHz;
        s += audio[i] * std::sin(2 * Pi * hz * t);
        c += audio[i] * std::cos(2 * Pi * hz * t);
    }
    return std::atan2(c, s);
}

// 10 minutes of a 1 kHz sine at 1,000,000 / 43 Hz (23,255.81 Hz, not 23,256): every card
// sample is 48,000 x 43 / 1,000,000 = 2.064 of ours exactly, so the sine's phase in our stream
// is where its time says, at the start as at the end. Rounding the card's rate to 23,256 Hz
// would move the end by 5 ms, 240 of our samples.
TEST(CardAudio, TheCardsExactRateGivesNoDriftOverTenMinutes) {
    constexpr int PeriodUs = 43;
    constexpr double Hz = 1000;
    constexpr std::size_t Piece = 1'000'000;  // 43 s of the card
    CardAudio audio;
    std::vector<float> head, tail;
    std::int64_t taken = 0;
    auto keep = [&](std::vector<float> out) {
        if (head.size() < 9600) head.insert(head.end(), out.begin(), out.end());
        tail = std::move(out);
        taken += static_cast<std::int64_t>(tail.size());
    };
    for (std::size_t i = 0; i < 14; ++i) {
        audio.Samples(CardSine(Hz, PeriodUs, i * Piece, Piece), PeriodUs);
        keep(audio.Take(4096));
    }
    std::int64_t total = static_cast<std::int64_t>(14 * Piece) * 48 * PeriodUs / 1000;
    audio.End(total);
    std::vector<float> last = audio.Take(0);
    tail.insert(tail.end(), last.begin(), last.end());
    taken += static_cast<std::int64_t>(last.size());
    ASSERT_EQ(taken, total);
    // Away from the stream's two ends, where the resampler's filter meets silence.
    head.erase(head.begin(), head.begin() + 4800);
    head.resize(4800);
    std::vector<float> end(tail.end() - 9600, tail.end() - 4800);
    double startPhase = PhaseOf(head, 4800, Hz);
    double endPhase = PhaseOf(end, total - 9600, Hz);
    // One of our samples is 2 pi x 1000 / 48000 = 0.13 rad.
    EXPECT_NEAR(startPhase, endPhase, 0.01);
    // Where the card's samples say, to a tenth of one of ours.
    EXPECT_NEAR(startPhase, 0, 0.02);
    // And the sine keeps the card's level.
    double peak = 0;
    for (float v : end) peak = std::max(peak, static_cast<double>(std::abs(v)));
    EXPECT_NEAR(peak, 100.0 / 128, 0.01);
}

// The card's sample timer starts afresh at a new time constant: the samples come late by less
// than a period each time. Keep() holds the stream level with the clock, so the sound stays in
// time however often that happens.
TEST(CardAudio, KeepHoldsTheStreamToTheClockAcrossGapsAndRateChanges) {
    CardAudio audio;
    // No samples at all for 10 ms: silence up to then.
    audio.Keep(10 * pc::Millisecond);
    EXPECT_EQ(audio.Position(), 480);
    std::vector<float> silence = audio.Take(0);
    ASSERT_EQ(silence.size(), 480u);
    for (float v : silence) ASSERT_EQ(v, 0.0f);
    // 5 ms at 8000 Hz (125 us) of a constant level, given for 20 ms: the last sample is held.
    audio.Samples(std::vector<std::uint8_t>(40, 0xC0), 125);
    EXPECT_EQ(audio.Position(), 480 + 240);
    audio.Keep(20 * pc::Millisecond);
    EXPECT_GE(audio.Position(), 960);
    EXPECT_LT(audio.Position(), 960 + 6);
    // A new rate: the position carries on from where the last stretch ended.
    audio.Samples(std::vector<std::uint8_t>(1000, 0x80), 43);
    std::int64_t afterRate = audio.Position();
    EXPECT_GE(afterRate, 960 + 2064);
    EXPECT_LT(afterRate, 960 + 6 + 2064 + 1);
    // Once level with the clock, Keep adds nothing.
    audio.Keep(60 * pc::Millisecond);
    EXPECT_EQ(audio.Position(), afterRate);
    std::vector<float> out = audio.Take(0);
    // The level is the card's 0xC0, converted: (0xC0 - 0x80) / 128, held from 5 ms to 10 ms
    // after the card's first sample.
    ASSERT_GT(out.size(), 480u);
    EXPECT_NEAR(out[100], 0.5f, 0.01f);
    EXPECT_NEAR(out[400], 0.5f, 0.01f);
}

TEST(CardAudio, EndPadsWithSilenceOrCutsToTheExactLength) {
    struct Case {
        std::size_t CardSamples;
        std::int64_t Total;
    };
    for (Case c : {Case{100, 10'000}, Case{10'000, 5'000}, Case{0, 300}, Case{480, 0}}) {
        SCOPED_TRACE(c.CardSamples);
        CardAudio audio;
        audio.Samples(std::vector<std::uint8_t>(c.CardSamples, 0xFF), 125);
        audio.End(c.Total);
        EXPECT_EQ(audio.Converted(), c.Total);
        std::vector<float> out = audio.Take(0);
        ASSERT_EQ(static_cast<std::int64_t>(out.size()), c.Total);
        if (c.Total > static_cast<std::int64_t>(c.CardSamples) * 6) {
            EXPECT_EQ(out.back(), 0.0f);
        }
    }
}

}  // namespace
