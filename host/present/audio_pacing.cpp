#include "host/present/audio_pacing.h"

#include <algorithm>

#include "pc/hardware/sound_blaster.h"

namespace host {

bool StillPowerOnSilence(std::span<const std::uint8_t> samples, std::uint32_t periodUs,
                         std::uint32_t& silentPeriodUs) {
    bool silent = std::all_of(samples.begin(), samples.end(),
                              [](std::uint8_t s) { return s == pc::SoundBlaster::Silence; });
    if (!silent || (silentPeriodUs != 0 && periodUs != silentPeriodUs)) return false;
    silentPeriodUs = periodUs;
    return true;
}

void QueueTarget::Update(std::int64_t elapsedMs, std::uint64_t underruns) {
    if (underruns > 0) {
        std::int64_t grown = TargetMs + static_cast<std::int64_t>(underruns) * GrowthMs;
        TargetMs = static_cast<int>(std::min<std::int64_t>(CeilingMs, grown));
        CalmMs = 0;
        return;
    }
    CalmMs += std::max<std::int64_t>(0, elapsedMs);
    while (CalmMs >= ShrinkAfterMs) {
        CalmMs -= ShrinkAfterMs;
        TargetMs = std::max(FloorMs, TargetMs - 1);
    }
}

void DriftResampler::SetPpm(int ppm) {
    RatePpm = std::clamp(ppm, -LimitPpm, LimitPpm);
    // Step = One / (1 + ppm / 10^6), to the nearest 1/65536.
    std::int64_t denominator = 1'000'000 + RatePpm;
    Step =
        static_cast<std::uint32_t>((std::int64_t{One} * 1'000'000 + denominator / 2) / denominator);
}

void DriftResampler::Process(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    if (RatePpm == 0 && Phase == 0) {
        out.insert(out.end(), in.begin(), in.end());
        if (!in.empty()) Previous = in.back();
        return;
    }
    for (std::uint8_t next : in) {
        // Output samples fall between Previous (phase 0) and next (phase One).
        while (Phase < One) {
            std::uint32_t value = (Previous * (One - Phase) + next * Phase + One / 2) >> 16;
            out.push_back(static_cast<std::uint8_t>(value));
            Phase += Step;
        }
        Phase -= One;
        Previous = next;
    }
}

int LevelingPpm(double queuedMs, double targetMs) {
    double ppm = (targetMs - queuedMs) * (DriftResampler::LimitPpm / 10.0);
    return static_cast<int>(
        std::clamp(ppm, -double{DriftResampler::LimitPpm}, double{DriftResampler::LimitPpm}));
}

}  // namespace host
