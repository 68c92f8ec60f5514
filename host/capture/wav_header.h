// The headers of a PCM WAV file holding 8-bit mono samples (unsigned, 80h silence), as the hosts
// and the player tool write it:
//
//   plain (44 bytes)   "RIFF" size "WAVE" "fmt " 16 {PCM, mono, rate, rate, 1, 8} "data" size
//   RF64 (80 bytes)    "RF64" FFFFFFFFh "WAVE" "ds64" 28 {RIFF size, data size, sample count:
//                      64 bits each; table length 0} "fmt " ... "data" FFFFFFFFh
//
// A plain file's sizes are 32 bits: its data chunk holds at most PlainWavDataLimit bytes. Past
// that the file is RF64 (EBU Tech 3306, which FFmpeg, sox and libsndfile read), whose 64-bit
// sizes are in the ds64 chunk and whose 32-bit ones say FFFFFFFFh. A file written where the
// sizes cannot be set afterwards (a pipe) keeps the plain header with both sizes FFFFFFFFh,
// "length unknown", as FFmpeg writes to a pipe; readers then read to the end of the stream.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr std::uint32_t WavHeaderBytes = 44;
inline constexpr std::uint32_t Rf64HeaderBytes = 80;
// The ds64 chunk that RF64 puts after "WAVE", in bytes with its own header.
inline constexpr std::uint32_t Ds64ChunkBytes = Rf64HeaderBytes - WavHeaderBytes;
// A size that says "unknown" (a stream) or "see ds64" (RF64).
inline constexpr std::uint32_t WavUnknownSize = 0xFFFFFFFF;
// The largest data chunk (even) whose RIFF size, 36 + the data and its pad byte, fits 32 bits.
inline constexpr std::uint64_t PlainWavDataLimit = 0xFFFFFFDA;

namespace wav_detail {

template <std::size_t N>
constexpr void Put(std::array<std::uint8_t, N>& h, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <std::size_t N>
constexpr void Tag(std::array<std::uint8_t, N>& h, std::size_t at, const char* text) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(text[i]);
}

// "fmt " and its 16 bytes, then the data chunk's header, at `at`.
template <std::size_t N>
constexpr void FormatAndData(std::array<std::uint8_t, N>& h, std::size_t at, std::uint32_t rateHz,
                             std::uint32_t dataSize) {
    Tag(h, at, "fmt ");
    Put(h, at + 4, 16, 4);  // the format chunk's size
    Put(h, at + 8, 1, 2);   // PCM
    Put(h, at + 10, 1, 2);  // mono
    Put(h, at + 12, rateHz, 4);
    Put(h, at + 16, rateHz, 4);  // bytes a second
    Put(h, at + 20, 1, 2);       // bytes a sample frame
    Put(h, at + 22, 8, 2);       // bits a sample
    Tag(h, at + 24, "data");
    Put(h, at + 28, dataSize, 4);
}

}  // namespace wav_detail

// `dataBytes` samples at `rateHz` (at most PlainWavDataLimit); the RIFF size counts the pad byte
// an odd data chunk is followed by.
constexpr std::array<std::uint8_t, WavHeaderBytes> WavHeader(std::uint32_t rateHz,
                                                             std::uint32_t dataBytes) {
    std::array<std::uint8_t, WavHeaderBytes> h{};
    std::uint32_t padded = dataBytes + (dataBytes & 1);
    wav_detail::Tag(h, 0, "RIFF");
    wav_detail::Put(h, 4, 36 + padded, 4);
    wav_detail::Tag(h, 8, "WAVE");
    wav_detail::FormatAndData(h, 12, rateHz, dataBytes);
    return h;
}

// The plain header of a stream of unknown length.
constexpr std::array<std::uint8_t, WavHeaderBytes> StreamedWavHeader(std::uint32_t rateHz) {
    std::array<std::uint8_t, WavHeaderBytes> h = WavHeader(rateHz, 0);
    wav_detail::Put(h, 4, WavUnknownSize, 4);
    wav_detail::Put(h, 40, WavUnknownSize, 4);
    return h;
}

// The RF64 header of `dataBytes` samples at `rateHz`.
constexpr std::array<std::uint8_t, Rf64HeaderBytes> Rf64Header(std::uint32_t rateHz,
                                                               std::uint64_t dataBytes) {
    std::array<std::uint8_t, Rf64HeaderBytes> h{};
    std::uint64_t padded = dataBytes + (dataBytes & 1);
    wav_detail::Tag(h, 0, "RF64");
    wav_detail::Put(h, 4, WavUnknownSize, 4);
    wav_detail::Tag(h, 8, "WAVE");
    wav_detail::Tag(h, 12, "ds64");
    wav_detail::Put(h, 16, Ds64ChunkBytes - 8, 4);
    wav_detail::Put(h, 20, Rf64HeaderBytes - 8 + padded, 8);  // the RIFF size
    wav_detail::Put(h, 28, dataBytes, 8);
    wav_detail::Put(h, 36, dataBytes, 8);  // sample frames: one byte each
    wav_detail::Put(h, 44, 0, 4);          // no table of other chunks' sizes
    wav_detail::FormatAndData(h, 48, rateHz, WavUnknownSize);
    return h;
}

}  // namespace host
