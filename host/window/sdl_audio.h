// The window host's audio: the sound card's output played through SDL's audio device, which
// converts it to the device's own rate. The card's samples go into a queue that the device's
// callback empties; the host paces virtual time by that queue, so the machine runs exactly as
// fast as the device consumes and the two clocks cannot drift. The queue's depth adapts (see
// QueueTarget): it grows after an underrun and shrinks back while the device keeps up. When the
// display paces the machine instead, a resampler holds the queue level (see DriftResampler).
#pragma once

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/present/audio_pacing.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/time.h"

namespace host {

class SdlAudio : public pc::AudioSink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int DeviceBufferSamples = 256;

    ~SdlAudio() override;

    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    // Whether the device is open (the card has been set to a rate of its own or has played).
    bool Playing() const { return Device != 0; }
    // Whether the queue is below its target (or the device is gone): the machine may run on.
    bool Room();
    // Whether the queue holds well beyond its target (20 ms more): the machine has run ahead.
    bool Overfull() const;
    // Sleeps until there is room, a callback of the device, or `until`, whichever is first.
    void WaitForCallback(Clock::time_point until);
    // Once a frame, with the frame's samples handed over: counts the queue's depth. Returns it.
    std::size_t FrameDone();
    // Once a frame when the display paces the machine: sets the resampling ratio that brings the
    // queue back to its target.
    void HoldLevel();
    // The virtual time of the sound leaving the device now, given that the card's output has
    // been handed over up to virtual time `handedUntil`.
    pc::Nanoseconds HeardTime(pc::Nanoseconds handedUntil) const;
    std::uint64_t UnderrunCount() const;
    std::string Stats() const;

private:
    static void Callback(void* self, Uint8* stream, int length);
    void Open(std::uint32_t periodUs);
    std::size_t TargetSamples() const;

    SDL_AudioDeviceID Device = 0;
    bool Unavailable = false;  // no audio system or device: said once, not tried again
    std::uint32_t PeriodUs = 0;
    int RateHz = 0;
    int DeviceRateHz = 0;
    bool Started = false;  // the queue reached its target once: underruns count from then
    QueueTarget Target;
    Clock::time_point LastUpdate = Clock::now();
    std::uint64_t UnderrunsSeen = 0;
    DriftResampler Resampler;
    std::vector<std::uint8_t> Resampled;

    mutable std::mutex Lock;
    std::condition_variable Taken;  // the device's callback took samples
    std::vector<std::uint8_t> Ring = std::vector<std::uint8_t>(1 << 16);
    std::size_t Head = 0;  // next sample the device takes
    std::size_t Count = 0;
    std::size_t LastBatch = 0;         // samples the device took at its last callback
    Clock::time_point LastCallback{};  // and when
    std::uint64_t Underruns = 0;
    std::uint64_t DepthSamples = 0;
    std::uint64_t DepthChecks = 0;
    std::size_t DepthMin = ~std::size_t{0};
    std::size_t DepthMax = 0;
    int TargetMaxMs = QueueTarget::FloorMs;
};

}  // namespace host
