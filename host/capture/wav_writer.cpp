#include "host/capture/wav_writer.h"

#include "host/capture/wav_header.h"
#include "pc/time.h"

namespace host {

void WavWriter::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (periodUs != PeriodUs) {
        PeriodUs = periodUs;
        Data.clear();
    }
    Data.insert(Data.end(), samples.begin(), samples.end());
}

bool WavWriter::Finish(OutputErrors& errors) const {
    std::uint32_t rate = PeriodUs ? pc::RateHzOfPeriodUs(PeriodUs) : 8000;
    auto header = WavHeader(rate, static_cast<std::uint32_t>(Data.size()));
    OutputFile out(File, errors);
    static constexpr std::uint8_t Pad = 0;
    out.Write(header.data(), header.size());
    out.Write(Data.data(), Data.size());
    if (Data.size() & 1) out.Write(&Pad, 1);
    return out.Close();
}

}  // namespace host
