// The host's audio device, playing unsigned 8-bit mono at the mixing rate from a queue.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace play {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Samples queued and not yet handed to the device.
    virtual std::uint32_t QueuedSamples() = 0;
    // Samples the device holds beyond the queue (its own buffer), heard after the queue's.
    virtual std::uint32_t BufferSamples() const = 0;
    virtual void Queue(std::span<const std::uint8_t> samples) = 0;
    // Drops what is queued (a seek: what comes next is heard at once).
    virtual void Clear() = 0;
    virtual void Pause(bool paused) = 0;
    // Sleeps a few milliseconds: the playback's pace.
    virtual void Wait() = 0;
};

// The device opened and playing at rateHz, or null with the reason in `error`.
std::unique_ptr<AudioDevice> OpenAudioDevice(int rateHz, std::string& error);

}  // namespace play
