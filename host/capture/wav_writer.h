// WAV files of 8-bit mono samples, written as the samples come, through the output file's
// buffer of a fixed size (wav_header.h has the layouts):
//   - The file starts with the header of a stream of unknown length (both sizes FFFFFFFFh), so
//     that it reads as a whole file at any moment, to a pipe's reader too.
//   - At the end the sizes are set where the file can be written at an offset; a pipe, a FIFO
//     or a terminal keeps the streamed header.
//   - A data chunk that grows past PlainWavDataLimit (4 GiB) turns the file into RF64: the
//     ds64 chunk is put in after "WAVE" (the samples so far move 36 bytes on, once) and holds
//     the 64-bit sizes. Every file that ends below the limit keeps the plain 44-byte header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "host/capture/output_file.h"
#include "host/capture/wav_header.h"
#include "pc/hardware/sound_blaster.h"

namespace host {

// One WAV file of samples at one rate on an output file, which it does not close.
class WavStream {
public:
    // Writes the header now. `plainLimit` is the largest data chunk of a plain file (smaller in
    // tests, to see the change to RF64 without writing 4 GiB).
    WavStream(OutputFile& out, std::uint32_t rateHz, std::uint64_t plainLimit = PlainWavDataLimit);

    void Write(std::span<const std::uint8_t> samples);
    // Drops every sample written and starts again at `rateHz`. A file that cannot be written
    // at an offset cannot: it fails (reported) and takes nothing more.
    void Restart(std::uint32_t rateHz);
    // Ends the WAV: where the file can be written at an offset, the pad byte after an odd data
    // chunk and the sizes. Returns whether everything so far reached the file.
    bool Finish();
    std::uint64_t DataBytes() const { return Data; }

private:
    void BecomeRf64();

    OutputFile& Out;
    std::uint32_t RateHz;
    std::uint64_t Limit;
    std::uint64_t Data = 0;
    bool Rf64 = false;
    bool Finished = false;
};

// The sound card's output as a WAV file: 8-bit mono at the card's rate, one sample per DSP
// output period. Samples from before the card's last change of rate (the power-on rate, before
// the program sets its time constant) are left out, so the file has one rate throughout: until
// the card plays anything but silence, its silence is only counted, and written once the rate
// is known to stay.
class WavWriter : public pc::AudioSink {
public:
    explicit WavWriter(std::unique_ptr<OutputFile> out);

    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    // Completes the WAV and closes the file; returns whether it was written whole.
    bool Finish();
    const std::string& File() const { return Out->Name(); }
    // Samples in the file so far, those held back included.
    std::uint64_t SampleCount() const;

private:
    void StartStream();

    std::unique_ptr<OutputFile> Out;
    std::uint32_t PeriodUs = 0;
    std::uint64_t HeldSilence = 0;
    std::optional<WavStream> Stream;
};

}  // namespace host
