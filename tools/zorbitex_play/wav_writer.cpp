/*
 * Writes a byte stream to disk, either raw or as a mono 8-bit WAV. The WAV sizes are unknown until
 * the end, so Open reserves the header's space, Write counts the bytes and Close goes back to fill
 * the header in. Write errors are remembered in Failed, so a caller learns of them from Close.
 */
#include "tools/zorbitex_play/wav_writer.h"

#include <array>

namespace play {

namespace {

constexpr std::uint32_t HeaderBytes = 44;
constexpr std::size_t WriteBufferBytes = 1 << 20;
// A RIFF chunk holds at most 4 GB; the tool never writes that much (2^31 ticks would).
constexpr std::uint64_t LargestData = 0xFFFFFFFFull - HeaderBytes;

void PutLittle(std::array<std::uint8_t, HeaderBytes>& h, std::size_t at, std::uint32_t value,
               int bytes) {
    // The lowest byte goes first: 8000 (1F40h) in four bytes is 40 1F 00 00.
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, HeaderBytes> WavHeader(int rateHz, std::uint32_t dataBytes) {
    std::array<std::uint8_t, HeaderBytes> h{};
    auto text = [&h](std::size_t at, const char* tag) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(tag[i]);
    };
    // RIFF chunks are padded to an even length. The pad byte counts in the RIFF size but not in
    // the data size: 5 data bytes give 36 + 6 = 42 and 5.
    std::uint32_t padded = dataBytes + (dataBytes & 1);
    text(0, "RIFF");
    PutLittle(h, 4, 36 + padded, 4);
    text(8, "WAVE");
    text(12, "fmt ");
    PutLittle(h, 16, 16, 4);  // the format chunk's size
    PutLittle(h, 20, 1, 2);   // PCM
    PutLittle(h, 22, 1, 2);   // mono
    PutLittle(h, 24, static_cast<std::uint32_t>(rateHz), 4);
    PutLittle(h, 28, static_cast<std::uint32_t>(rateHz), 4);  // bytes per second
    PutLittle(h, 32, 1, 2);                                   // bytes per sample frame
    PutLittle(h, 34, 8, 2);  // bits per sample: unsigned 8-bit, 80h silence
    text(36, "data");
    PutLittle(h, 40, dataBytes, 4);
    return h;
}

}  // namespace

StreamFile::~StreamFile() {
    // A WAV dropped without Close keeps the zero sizes written by Open.
    if (File) std::fclose(File);
}

bool StreamFile::Open(const std::string& path, bool wav, int rateHz) {
    File = std::fopen(path.c_str(), "wb");
    if (!File) return false;
    // Large writes: the stream is written in few calls.
    std::setvbuf(File, nullptr, _IOFBF, WriteBufferBytes);
    Wav = wav;
    if (Wav) {
        auto header = WavHeader(rateHz, 0);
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
        // The pad byte must be written before the seek, while the position is still at the end of
        // the data.
        if (DataBytes & 1) Failed |= std::fputc(0, File) == EOF;
        auto header = WavHeader(RateHz, static_cast<std::uint32_t>(DataBytes));
        Failed |= std::fseek(File, 0, SEEK_SET) != 0;
        Failed |= std::fwrite(header.data(), 1, header.size(), File) != header.size();
    }
    // Closing flushes the buffer, so a full disk may show up only here.
    Failed |= std::fclose(File) != 0;
    File = nullptr;
    return !Failed;
}

}  // namespace play
