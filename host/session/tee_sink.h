// The card's output to several listeners at once: the host's audio device, the WAV, the
// recording.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "pc/hardware/sound_blaster.h"

namespace host {

// Hands each batch to every sink given (null ones left out).
class TeeSink : public pc::AudioSink {
public:
    explicit TeeSink(std::initializer_list<pc::AudioSink*> sinks) {
        for (pc::AudioSink* sink : sinks) {
            if (sink) Sinks.push_back(sink);
        }
    }
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override {
        for (pc::AudioSink* sink : Sinks) sink->Samples(samples, periodUs);
    }

private:
    std::vector<pc::AudioSink*> Sinks;
};

}  // namespace host
