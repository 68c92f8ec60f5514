#include "host/capture/wav_writer.h"

#include <algorithm>
#include <array>

#include "pc/time.h"

namespace host {

WavStream::WavStream(OutputFile& out, std::uint32_t rateHz, std::uint64_t plainLimit)
    : Out(out), RateHz(rateHz), Limit(plainLimit) {
    Out.Write(StreamedWavHeader(RateHz));
}

void WavStream::Write(std::span<const std::uint8_t> samples) {
    if (Finished || samples.empty()) return;
    if (!Rf64 && Data + samples.size() > Limit && Out.Seekable()) BecomeRf64();
    Out.Write(samples);
    Data += samples.size();
}

void WavStream::BecomeRf64() {
    // The ds64 chunk goes right after "WAVE": everything after it moves on by the chunk's size.
    if (!Out.MoveTail(12, Ds64ChunkBytes)) return;
    Out.WriteAt(0, Rf64Header(RateHz, Data));
    Rf64 = true;
}

void WavStream::Restart(std::uint32_t rateHz) {
    if (Finished) return;
    if (!Out.Seekable()) {
        Out.Fail("the sound changed its rate after the start, which a stream cannot take");
        return;
    }
    Out.Truncate(0);
    RateHz = rateHz;
    Data = 0;
    Rf64 = false;
    Out.Write(StreamedWavHeader(RateHz));
}

bool WavStream::Finish() {
    if (Finished) return Out.Good();
    Finished = true;
    // A stream of unknown length is read to its end: a pad byte there would be one more sample.
    if (!Out.Seekable()) return Out.Check();
    static constexpr std::uint8_t Pad = 0;
    if (Data & 1) Out.Write(&Pad, 1);
    if (Rf64) return Out.WriteAt(0, Rf64Header(RateHz, Data));
    return Out.WriteAt(0, WavHeader(RateHz, static_cast<std::uint32_t>(Data)));
}

WavWriter::WavWriter(std::unique_ptr<OutputFile> out) : Out(std::move(out)) {}

void WavWriter::StartStream() {
    std::uint32_t rate = PeriodUs ? pc::RateHzOfPeriodUs(PeriodUs) : 8000;
    Stream.emplace(*Out, rate);
    static constexpr std::array<std::uint8_t, 4096> Silence = [] {
        std::array<std::uint8_t, 4096> bytes{};
        bytes.fill(pc::SoundBlaster::Silence);
        return bytes;
    }();
    while (HeldSilence > 0 && Out->Good()) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(HeldSilence, 4096));
        Stream->Write(std::span(Silence).first(n));
        HeldSilence -= n;
    }
    HeldSilence = 0;
}

void WavWriter::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (periodUs != PeriodUs) {
        PeriodUs = periodUs;
        HeldSilence = 0;
        if (Stream) Stream->Restart(pc::RateHzOfPeriodUs(PeriodUs));
    }
    if (!Stream) {
        bool silent = std::all_of(samples.begin(), samples.end(),
                                  [](std::uint8_t s) { return s == pc::SoundBlaster::Silence; });
        if (silent) {
            HeldSilence += samples.size();
            return;
        }
        StartStream();
    }
    Stream->Write(samples);
}

std::uint64_t WavWriter::SampleCount() const {
    return Stream ? Stream->DataBytes() : HeldSilence;
}

bool WavWriter::Finish() {
    if (!Stream) StartStream();
    Stream->Finish();
    return Out->Close();
}

}  // namespace host
