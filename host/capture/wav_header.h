// The 44-byte header of a PCM WAV file holding 8-bit mono samples (unsigned, 80h silence), as
// the hosts and the player tool write it.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr std::uint32_t WavHeaderBytes = 44;

// `dataBytes` samples at `rateHz`; the RIFF size counts the pad byte an odd data chunk is
// followed by.
constexpr std::array<std::uint8_t, WavHeaderBytes> WavHeader(std::uint32_t rateHz,
                                                             std::uint32_t dataBytes) {
    std::array<std::uint8_t, WavHeaderBytes> h{};
    auto put = [&h](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    auto tag = [&h](std::size_t at, const char* text) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(text[i]);
    };
    std::uint32_t padded = dataBytes + (dataBytes & 1);
    tag(0, "RIFF");
    put(4, 36 + padded, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put(16, 16, 4);  // the format chunk's size
    put(20, 1, 2);   // PCM
    put(22, 1, 2);   // mono
    put(24, rateHz, 4);
    put(28, rateHz, 4);  // bytes a second
    put(32, 1, 2);       // bytes a sample frame
    put(34, 8, 2);       // bits a sample
    tag(36, "data");
    put(40, dataBytes, 4);
    return h;
}

}  // namespace host
