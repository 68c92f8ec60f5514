#include "host/wav_writer.h"

#include <cstdio>

namespace host {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

void WavWriter::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (periodUs != PeriodUs) {
        PeriodUs = periodUs;
        Data.clear();
    }
    Data.insert(Data.end(), samples.begin(), samples.end());
}

std::string WavWriter::Finish() const {
    std::uint32_t rate = PeriodUs ? (1'000'000 + PeriodUs / 2) / PeriodUs : 8000;
    std::vector<std::uint8_t> header;
    PutTag(header, "RIFF");
    Put32(header, static_cast<std::uint32_t>(36 + Data.size()));
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    Put32(header, 16);
    Put16(header, 1);  // PCM
    Put16(header, 1);  // mono
    Put32(header, rate);
    Put32(header, rate);  // bytes a second
    Put16(header, 1);     // bytes a frame
    Put16(header, 8);     // bits a sample
    PutTag(header, "data");
    Put32(header, static_cast<std::uint32_t>(Data.size()));
    std::FILE* out = std::fopen(File.c_str(), "wb");
    if (!out) return "cannot write " + File;
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
              (Data.empty() || std::fwrite(Data.data(), 1, Data.size(), out) == Data.size());
    ok = std::fclose(out) == 0 && ok;
    return ok ? "" : "cannot write " + File;
}

}  // namespace host
