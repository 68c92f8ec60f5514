// The window host's audio: the sound card's output played through SDL's audio device, which
// converts it to the device's own rate. The card's samples go into a queue that the device's
// callback empties; the host paces virtual time by that queue, so the machine runs exactly as
// fast as the device consumes and the two clocks cannot drift.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "pc/hardware/sound_blaster.h"

namespace host {

class SdlAudio : public pc::AudioSink {
public:
    // At most this much audio waits in the queue when the host lets the machine run on; a frame
    // of virtual time (14.3 ms) is added at once, so with the device's own buffer the host adds
    // at most about 40 ms beyond the card's ring.
    static constexpr int QueueTargetMs = 12;
    static constexpr int DeviceBufferSamples = 256;

    ~SdlAudio() override;

    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    // Whether the device is open (the card has been set to a rate of its own or has played).
    bool Playing() const { return Device != 0; }
    // Blocks, sleeping, until the queue is below its target (or the device is gone).
    void WaitForRoom();
    std::string Stats() const;

private:
    static void Callback(void* self, Uint8* stream, int length);
    void Open(std::uint32_t periodUs);
    std::size_t Queued() const;

    SDL_AudioDeviceID Device = 0;
    std::uint32_t PeriodUs = 0;
    int RateHz = 0;
    int DeviceRateHz = 0;
    bool Started = false;  // the queue reached its target once: underruns count from then

    mutable std::mutex Lock;
    std::condition_variable Taken;  // the device's callback took samples
    std::vector<std::uint8_t> Ring = std::vector<std::uint8_t>(1 << 16);
    std::size_t Head = 0;  // next sample the device takes
    std::size_t Count = 0;
    std::uint64_t Underruns = 0;
    std::uint64_t DepthSamples = 0;
    std::uint64_t DepthChecks = 0;
    std::size_t DepthMin = ~std::size_t{0};
    std::size_t DepthMax = 0;
};

}  // namespace host
