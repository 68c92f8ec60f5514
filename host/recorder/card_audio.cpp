#include "host/recorder/card_audio.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace host {

namespace {

// The card's rate and ours, both scaled by the card's period: 1,000,000 / period Hz in,
// 48,000 Hz out.
constexpr std::int64_t CardRateScaled = 1'000'000;
std::int64_t OutRateScaled(std::uint32_t periodUs) {
    return std::int64_t{CardAudio::RateHz} * periodUs;
}

}  // namespace

CardAudio::~CardAudio() {
    swr_free(&Resampler);
}

void CardAudio::Open(std::uint32_t periodUs) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int error = swr_alloc_set_opts2(&Resampler, &mono, AV_SAMPLE_FMT_FLT,
                                    static_cast<int>(OutRateScaled(periodUs)), &mono,
                                    AV_SAMPLE_FMT_U8, static_cast<int>(CardRateScaled), 0, nullptr);
    if (error < 0 || swr_init(Resampler) < 0) {
        swr_free(&Resampler);
        throw std::runtime_error("cannot set up the audio resampler");
    }
    PeriodUs = periodUs;
}

void CardAudio::Convert(const std::uint8_t* samples, int count) {
    int room = swr_get_out_samples(Resampler, count);
    if (room <= 0) room = 0;
    std::size_t start = Out.size();
    Out.resize(start + static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(Out.data() + start);
    int made = swr_convert(Resampler, &out, room, count > 0 ? &samples : nullptr, count);
    made = std::max(made, 0);
    Out.resize(start + static_cast<std::size_t>(made));
    Written += made;
}

void CardAudio::Drain() {
    if (!Resampler) return;
    Convert(nullptr, 0);
    swr_free(&Resampler);
    PeriodUs = 0;
}

void CardAudio::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (samples.empty() || periodUs == 0) return;
    if (periodUs != PeriodUs) {
        Drain();
        Open(periodUs);
    }
    // swr_convert takes an int count: feed long batches in pieces.
    constexpr std::size_t Piece = 1 << 16;
    for (std::size_t at = 0; at < samples.size(); at += Piece) {
        std::size_t n = std::min(Piece, samples.size() - at);
        Convert(samples.data() + at, static_cast<int>(n));
    }
    Last = samples.back();
}

std::int64_t CardAudio::Position() const {
    std::int64_t held = Resampler ? swr_get_delay(Resampler, OutRateScaled(PeriodUs)) : 0;
    return Written + held;
}

void CardAudio::Hold(std::int64_t until) {
    std::int64_t missing = until - Position();
    if (missing <= 0) return;
    if (!Resampler) {
        // The card has played nothing since the last stretch ended: silence.
        Out.insert(Out.end(), static_cast<std::size_t>(missing), 0.0f);
        Written += missing;
        return;
    }
    // Each card sample is 48,000 x period / 1,000,000 = 6 x period / 125 of ours.
    std::int64_t perSample = 6 * std::int64_t{PeriodUs};
    std::int64_t count = (missing * 125 + perSample - 1) / perSample;
    std::vector<std::uint8_t> held(static_cast<std::size_t>(count), Last);
    Samples(held, PeriodUs);
}

void CardAudio::Keep(pc::Nanoseconds time) {
    Hold(AudioSamplesIn(time));
}

void CardAudio::End(std::int64_t total) {
    Drain();
    if (Written < total) {
        Out.insert(Out.end(), static_cast<std::size_t>(total - Written), 0.0f);
        Written = total;
    } else {
        auto cut = static_cast<std::size_t>(
            std::min<std::int64_t>(Written - total, static_cast<std::int64_t>(Out.size())));
        Out.resize(Out.size() - cut);
        Written -= static_cast<std::int64_t>(cut);
    }
}

std::vector<float> CardAudio::Take(std::size_t reserve) {
    if (Out.size() <= reserve) return {};
    std::size_t n = Out.size() - reserve;
    std::vector<float> taken(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(n));
    Out.erase(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(n));
    return taken;
}

}  // namespace host
