#include "host/window/sdl_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "pc/time.h"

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
        return;
    }
    DeviceRateHz = obtained.freq;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Head = 0;
        Count = 0;
    }
    Started = false;
    SDL_PauseAudioDevice(Device, 0);
}

void SdlAudio::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (!Device) {
        // Power-on silence at the default rate is not worth a device.
        bool silent = std::all_of(samples.begin(), samples.end(),
                                  [](std::uint8_t s) { return s == pc::SoundBlaster::Silence; });
        if (silent && (PeriodUs == 0 || periodUs == PeriodUs)) {
            PeriodUs = periodUs;
            return;
        }
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "zorbitex: no audio (%s); the music stays silent\n",
                         SDL_GetError());
            PeriodUs = periodUs;
            return;
        }
        Open(periodUs);
        if (!Device) return;
    } else if (periodUs != PeriodUs) {
        Open(periodUs);
        if (!Device) return;
    }
    std::lock_guard<std::mutex> guard(Lock);
    for (std::uint8_t sample : samples) {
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
    audio.Taken.notify_one();
}

std::size_t SdlAudio::Queued() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Count;
}

void SdlAudio::WaitForRoom() {
    if (!Device) return;
    auto target = static_cast<std::size_t>(RateHz) * QueueTargetMs / 1000;
    std::size_t queued = Queued();
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (queued >= target) Started = true;
        if (Started) {
            DepthSamples += queued;
            ++DepthChecks;
            DepthMin = std::min(DepthMin, queued);
            DepthMax = std::max(DepthMax, queued);
        }
    }
    // Sleep until the device's callback has taken enough (it wakes this thread each time), or
    // at the latest after a few milliseconds, in case the device has stopped.
    std::unique_lock<std::mutex> guard(Lock);
    while (Count >= target && SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_PLAYING) {
        Taken.wait_for(guard, std::chrono::milliseconds(5));
    }
}

std::string SdlAudio::Stats() const {
    char text[256];
    if (!Device && RateHz == 0) return "audio: the card played nothing";
    std::lock_guard<std::mutex> guard(Lock);
    double toMs = RateHz ? 1000.0 / RateHz : 0;
    std::snprintf(text, sizeof text,
                  "audio: card %d Hz, device %d Hz; %llu underruns after start-up; queue depth "
                  "before each frame min %.1f ms, mean %.1f ms, max %.1f ms (+%d samples in the "
                  "device)",
                  RateHz, DeviceRateHz, static_cast<unsigned long long>(Underruns),
                  DepthChecks ? DepthMin * toMs : 0.0,
                  DepthChecks ? static_cast<double>(DepthSamples) / DepthChecks * toMs : 0.0,
                  DepthMax * toMs, DeviceBufferSamples);
    return text;
}

}  // namespace host
