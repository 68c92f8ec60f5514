#include "host/play/wav_writer.h"

#include <array>

#include "host/capture/wav_header.h"

namespace play {

namespace {

constexpr std::uint32_t HeaderBytes = host::WavHeaderBytes;
constexpr std::size_t WriteBufferBytes = 1 << 16;
// A RIFF chunk holds at most 4 GB; the tool never writes that much (2^31 ticks would).
constexpr std::uint64_t LargestData = 0xFFFFFFFFull - HeaderBytes;

}  // namespace

StreamFile::~StreamFile() {
    if (File) std::fclose(File);
}

bool StreamFile::Open(const std::string& path, bool wav, int rateHz) {
    File = std::fopen(path.c_str(), "wb");
    if (!File) return false;
    // Large writes: the stream is written in few calls. The buffer must be our own: given no
    // buffer, the C library keeps its own block-sized one whatever size is asked for.
    Buffer.resize(WriteBufferBytes);
    std::setvbuf(File, reinterpret_cast<char*>(Buffer.data()), _IOFBF, Buffer.size());
    Wav = wav;
    if (Wav) {
        auto header = host::WavHeader(static_cast<std::uint32_t>(rateHz), 0);
        Failed = std::fwrite(header.data(), 1, header.size(), File) != header.size();
    }
    RateHz = rateHz;
    return !Failed;
}

void StreamFile::Write(std::span<const std::uint8_t> bytes) {
    if (!File || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), File) != bytes.size()) Failed = true;
    DataBytes += bytes.size();
}

bool StreamFile::Close() {
    if (!File) return !Failed;
    if (Wav) {
        if (DataBytes > LargestData) Failed = true;
        if (DataBytes & 1) Failed |= std::fputc(0, File) == EOF;
        auto header = host::WavHeader(static_cast<std::uint32_t>(RateHz),
                                      static_cast<std::uint32_t>(DataBytes));
        Failed |= std::fseek(File, 0, SEEK_SET) != 0;
        Failed |= std::fwrite(header.data(), 1, header.size(), File) != header.size();
    }
    Failed |= std::fclose(File) != 0;
    File = nullptr;
    return !Failed;
}

}  // namespace play
