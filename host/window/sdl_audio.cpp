#include "host/window/sdl_audio.h"

#include <algorithm>
#include <cstdio>

namespace host {

SdlAudio::~SdlAudio() {
    if (Device) SDL_CloseAudioDevice(Device);
}

void SdlAudio::Open(std::uint32_t periodUs) {
    if (Device) SDL_CloseAudioDevice(Device);
    Device = 0;
    PeriodUs = periodUs;
    RateHz = static_cast<int>(pc::RateHzOfPeriodUs(periodUs));
    SDL_AudioSpec wanted{};
    wanted.freq = RateHz;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = DeviceBufferSamples;
    wanted.callback = &SdlAudio::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts the card's rate to the device's.
    Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!Device) {
        std::fprintf(stderr, "zorbitex: no audio device (%s); the music stays silent\n",
                     SDL_GetError());
        Unavailable = true;
        return;
    }
    DeviceRateHz = obtained.freq;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Head = 0;
        Count = 0;
        LastBatch = 0;
    }
    Started = false;
    SDL_PauseAudioDevice(Device, 0);
}

void SdlAudio::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    // Without a device the machine runs on the clock, and it is said once.
    if (Unavailable) return;
    if (!Device) {
        // Power-on silence at the default rate is not worth a device.
        if (StillPowerOnSilence(samples, periodUs, PeriodUs)) return;
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "zorbitex: no audio (%s); the music stays silent\n",
                         SDL_GetError());
            Unavailable = true;
            return;
        }
        Open(periodUs);
        if (!Device) return;
    } else if (periodUs != PeriodUs) {
        Open(periodUs);
        if (!Device) return;
    }
    Resampled.clear();
    Resampler.Process(samples, Resampled);
    std::lock_guard<std::mutex> guard(Lock);
    for (std::uint8_t sample : Resampled) {
        if (Count == Ring.size()) break;  // the machine cannot run this far ahead: pacing
        Ring[(Head + Count) % Ring.size()] = sample;
        ++Count;
    }
}

void SdlAudio::Callback(void* self, Uint8* stream, int length) {
    auto& audio = *static_cast<SdlAudio*>(self);
    std::lock_guard<std::mutex> guard(audio.Lock);
    auto wanted = static_cast<std::size_t>(length);
    std::size_t taken = std::min(wanted, audio.Count);
    for (std::size_t i = 0; i < taken; ++i)
        stream[i] = audio.Ring[(audio.Head + i) % audio.Ring.size()];
    audio.Head = (audio.Head + taken) % audio.Ring.size();
    audio.Count -= taken;
    if (taken < wanted) {
        std::fill(stream + taken, stream + wanted, pc::SoundBlaster::Silence);
        if (audio.Started) ++audio.Underruns;
    }
    audio.LastBatch = taken;
    audio.LastCallback = Clock::now();
    audio.Taken.notify_one();
}

std::size_t SdlAudio::TargetSamples() const {
    return static_cast<std::size_t>(RateHz) * static_cast<std::size_t>(Target.Ms()) / 1000;
}

bool SdlAudio::Room() {
    if (!Device) return true;
    // The target follows the underruns since the last look.
    Clock::time_point now = Clock::now();
    std::uint64_t underruns = UnderrunCount();
    Target.Update(std::chrono::duration_cast<std::chrono::milliseconds>(now - LastUpdate).count(),
                  underruns - UnderrunsSeen);
    TargetMaxMs = std::max(TargetMaxMs, Target.Ms());
    UnderrunsSeen = underruns;
    LastUpdate = now;
    std::lock_guard<std::mutex> guard(Lock);
    if (SDL_GetAudioDeviceStatus(Device) != SDL_AUDIO_PLAYING) return true;
    return Count < TargetSamples();
}

bool SdlAudio::Overfull() const {
    if (!Device) return false;
    std::lock_guard<std::mutex> guard(Lock);
    return Count > TargetSamples() + static_cast<std::size_t>(RateHz) * 20 / 1000;
}

void SdlAudio::WaitForCallback(Clock::time_point until) {
    if (!Device) return;
    std::unique_lock<std::mutex> guard(Lock);
    if (Count < TargetSamples()) return;
    Taken.wait_until(guard, until);
}

std::size_t SdlAudio::FrameDone() {
    if (!Device) return 0;
    std::lock_guard<std::mutex> guard(Lock);
    if (Count >= TargetSamples()) Started = true;
    if (Started) {
        DepthSamples += Count;
        ++DepthChecks;
        DepthMin = std::min(DepthMin, Count);
        DepthMax = std::max(DepthMax, Count);
    }
    return Count;
}

void SdlAudio::HoldLevel() {
    if (!Device || RateHz == 0) return;
    Room();  // brings the target up to date
    std::size_t queued = FrameDone();
    double queuedMs = 1000.0 * static_cast<double>(queued) / RateHz;
    Resampler.SetPpm(LevelingPpm(queuedMs, Target.Ms()));
}

pc::Nanoseconds SdlAudio::HeardTime(pc::Nanoseconds handedUntil) const {
    if (!Device) return handedUntil;
    std::lock_guard<std::mutex> guard(Lock);
    // The last batch plays from its callback on; what is queued behind it plays after it.
    auto sinceCallback =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - LastCallback);
    auto played = static_cast<std::size_t>(std::max<std::int64_t>(0, sinceCallback.count()) *
                                           RateHz / 1'000'000);
    std::size_t ahead = Count + LastBatch - std::min(played, LastBatch);
    return handedUntil - static_cast<pc::Nanoseconds>(ahead) * PeriodUs * pc::Microsecond;
}

std::uint64_t SdlAudio::UnderrunCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Underruns;
}

std::string SdlAudio::Stats() const {
    char text[320];
    if (!Device && RateHz == 0) return "audio: the card played nothing";
    std::lock_guard<std::mutex> guard(Lock);
    double toMs = RateHz ? 1000.0 / RateHz : 0;
    std::snprintf(text, sizeof text,
                  "audio: card %d Hz, device %d Hz; %llu underruns after start-up; queue depth "
                  "before each frame min %.1f ms, mean %.1f ms, max %.1f ms (+%d samples in the "
                  "device); queue target %d ms now, at most %d ms",
                  RateHz, DeviceRateHz, static_cast<unsigned long long>(Underruns),
                  DepthChecks ? DepthMin * toMs : 0.0,
                  DepthChecks ? static_cast<double>(DepthSamples) / DepthChecks * toMs : 0.0,
                  DepthMax * toMs, DeviceBufferSamples, Target.Ms(), TargetMaxMs);
    return text;
}

}  // namespace host
