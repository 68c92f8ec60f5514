// Writes the sound card's output to a WAV file: 8-bit mono at the card's rate, one sample per
// DSP output period. Samples from before the card's last change of rate (the power-on rate,
// before the program sets its time constant) are left out, so the file has one rate throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "pc/hardware/sound_blaster.h"

namespace host {

class WavWriter : public pc::AudioSink {
public:
    explicit WavWriter(std::string file) : File(std::move(file)) {}

    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    // Writes the file, reporting a failure to `errors`; returns whether it was written whole.
    bool Finish(OutputErrors& errors) const;
    std::size_t SampleCount() const { return Data.size(); }

private:
    std::string File;
    std::uint32_t PeriodUs = 0;
    std::vector<std::uint8_t> Data;
};

}  // namespace host
