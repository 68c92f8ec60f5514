// The mixed stream to a file: raw bytes, or an 8-bit mono PCM WAV file whose sizes are written
// once the stream has ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace play {

class StreamFile {
public:
    StreamFile() = default;
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    ~StreamFile();

    // Opens `path` for writing; a WAV file gets its header. False when it cannot be written.
    bool Open(const std::string& path, bool wav, int rateHz);
    bool IsOpen() const { return File != nullptr; }
    void Write(std::span<const std::uint8_t> bytes);
    // Finishes the file (the WAV sizes and pad byte); false when anything could not be written.
    bool Close();

private:
    std::vector<std::uint8_t> Buffer;  // the file's write buffer; outlives File
    std::FILE* File = nullptr;
    bool Wav = false;
    int RateHz = 0;
    bool Failed = false;
    std::uint64_t DataBytes = 0;
};

}  // namespace play
