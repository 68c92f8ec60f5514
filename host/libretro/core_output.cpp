#include "host/libretro/core_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::libretro {

namespace {

// The longest frame's sound we expect to hand over at once (a frame is 685 samples); a longer
// one is still handed over, its buffers grown once.
constexpr std::size_t UsualFrameSamples = 2048;

}  // namespace

CorePicture::CorePicture() {
    Shown.Pixels.reserve(MaxWidth * MaxHeight);
    Before.Pixels.reserve(MaxWidth * MaxHeight);
    Xrgb.reserve(MaxWidth * MaxHeight);
}

void CorePicture::Forget() {
    Watch.Forget();
    Drawn = false;
}

bool CorePicture::Capture(const pc::Machine& machine) {
    if (!Watch.Changed(machine)) return false;
    std::swap(Shown, Before);
    pc::CaptureScreenInto(machine, Shown);
    bool resized = Shown.Width != Before.Width || Shown.Height != Before.Height;
    bool everyRow = resized || !Drawn || Shown.Palette != Before.Palette;
    if (everyRow) {
        for (std::size_t i = 0; i < Colours.size(); ++i) {
            const std::uint8_t* rgb = &Shown.Palette[i * 3];
            Colours[i] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
    Xrgb.resize(Shown.Pixels.size());
    auto width = static_cast<std::size_t>(Shown.Width);
    for (std::size_t row = 0; row < static_cast<std::size_t>(Shown.Height); ++row) {
        const std::uint8_t* now = Shown.Pixels.data() + row * width;
        if (!everyRow && std::memcmp(now, Before.Pixels.data() + row * width, width) == 0) continue;
        std::uint32_t* out = Xrgb.data() + row * width;
        for (std::size_t x = 0; x < width; ++x) out[x] = Colours[now[x]];
    }
    Drawn = true;
    return resized;
}

CoreSound::CoreSound() {
    Mono.reserve(UsualFrameSamples);
    Stereo.reserve(2 * UsualFrameSamples);
}

void CoreSound::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    Audio.Samples(samples, periodUs);
}

void CoreSound::DisplayStart(pc::Machine& machine) {
    if (pc::SoundBlaster* card = machine.SoundCard()) card->FlushOutput();
    Audio.Keep(machine.Now());
}

std::span<const std::int16_t> CoreSound::Frame(pc::Nanoseconds now) {
    std::int64_t end = AudioSamplesIn(now);
    auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, end - Emitted));
    Mono.assign(count, 0.0f);
    // The stream's first DelaySamples are the silence before the card's first.
    auto silent = static_cast<std::size_t>(
        std::clamp<std::int64_t>(DelaySamples - Emitted, 0, static_cast<std::int64_t>(count)));
    Audio.TakeInto(std::span<float>(Mono).subspan(silent));
    Emitted = std::max(Emitted, end);
    Stereo.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        float v = std::clamp(Mono[i] * 32768.0f, -32768.0f, 32767.0f);
        auto sample = static_cast<std::int16_t>(std::lrint(v));
        Stereo[2 * i] = sample;
        Stereo[2 * i + 1] = sample;
    }
    return Stereo;
}

void CoreSound::Restart() {
    Audio = CardAudio();
    Emitted = 0;
}

void CoreSound::SkipTo(pc::Nanoseconds now) {
    Emitted = AudioSamplesIn(now);
    Audio.DiscardBefore(Emitted - DelaySamples);
}

}  // namespace host::libretro
