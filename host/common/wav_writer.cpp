#include "host/common/wav_writer.h"

#include <cstdio>

#include "host/common/wav_header.h"
#include "pc/time.h"

namespace host {

void WavWriter::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (periodUs != PeriodUs) {
        PeriodUs = periodUs;
        Data.clear();
    }
    Data.insert(Data.end(), samples.begin(), samples.end());
}

std::string WavWriter::Finish() const {
    std::uint32_t rate = PeriodUs ? pc::RateHzOfPeriodUs(PeriodUs) : 8000;
    auto header = WavHeader(rate, static_cast<std::uint32_t>(Data.size()));
    std::FILE* out = std::fopen(File.c_str(), "wb");
    if (!out) return "cannot write " + File;
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
              (Data.empty() || std::fwrite(Data.data(), 1, Data.size(), out) == Data.size()) &&
              ((Data.size() & 1) == 0 || std::fputc(0, out) != EOF);
    ok = std::fclose(out) == 0 && ok;
    return ok ? "" : "cannot write " + File;
}

}  // namespace host
