#include "intro/player/mix_stretch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZBX_X86_VECTOR 1
#endif

namespace intro {

namespace {

constexpr std::uint8_t Silence = 0x80;
// The vector loops' stretch; on processors without them it goes unused.
[[maybe_unused]] constexpr std::uint32_t VectorSamples = 16;

// One sample's volume-row value stored plus 80h (channel 0) or added to the ring byte.
template <bool Stores>
void PutOne(std::uint8_t& target, std::int8_t value) {
    if constexpr (Stores) {
        target = static_cast<std::uint8_t>(value + Silence);
    } else {
        target = static_cast<std::uint8_t>(target + value);
    }
}

template <bool Stores>
std::uint32_t PlainLoop(std::uint8_t* out, std::uint32_t count, std::uint32_t fixed,
                        const StretchSource& source) {
    const std::uint8_t* data = source.Data;
    const std::int8_t* row = source.Row;
    const std::uint32_t step = source.Step;
    auto put = [row, data](std::uint8_t& target, std::uint32_t position) {
        PutOne<Stores>(target, row[data[position >> 8]]);
    };
    std::uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        put(out[j], fixed);
        put(out[j + 1], fixed + step);
        put(out[j + 2], fixed + 2 * step);
        put(out[j + 3], fixed + 3 * step);
        put(out[j + 4], fixed + 4 * step);
        put(out[j + 5], fixed + 5 * step);
        put(out[j + 6], fixed + 6 * step);
        put(out[j + 7], fixed + 7 * step);
        fixed += 8 * step;
    }
    for (; j < count; ++j) {
        put(out[j], fixed);
        fixed += step;
    }
    return fixed;
}

template <bool Stores>
void PlainOffsets(std::uint8_t* out, std::uint32_t count, const OffsetSource& source) {
    for (std::uint32_t j = 0; j < count; ++j) {
        PutOne<Stores>(out[j], source.Row[source.Bytes[source.Offsets[j]]]);
    }
}

#ifdef ZBX_X86_VECTOR

// The bytes at `index` (0..31) of a 32-byte window held as two 16-byte halves. For the first
// half an index of 16 or more must pick nothing (shuffle index bit 7 set): adding 70h with
// unsigned saturation keeps 0..15 in the low four bits and sets bit 7 from 16 on. For the
// second half, index - 16 is 0..15 there and has bit 7 set below.
__attribute__((target("ssse3"))) inline __m128i PickFromTwo(__m128i first, __m128i second,
                                                            __m128i index) {
    return _mm_or_si128(_mm_shuffle_epi8(first, _mm_adds_epu8(index, _mm_set1_epi8(0x70))),
                        _mm_shuffle_epi8(second, _mm_sub_epi8(index, _mm_set1_epi8(16))));
}

// Sixteen sample bytes through the volume row into out[0..15]. Each byte s goes into the high
// half of a 16-bit lane (s x 256); the high half of its product with the row number v is
// floor(s x v / 256).
template <bool Stores>
__attribute__((target("ssse3"))) inline void Put16(std::uint8_t* out, __m128i bytes,
                                                   __m128i volume) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_mulhi_epi16(_mm_unpacklo_epi8(zero, bytes), volume);
    const __m128i high = _mm_mulhi_epi16(_mm_unpackhi_epi8(zero, bytes), volume);
    const __m128i values = _mm_packs_epi16(low, high);
    auto* target = reinterpret_cast<__m128i*>(out);
    if constexpr (Stores) {
        _mm_storeu_si128(target, _mm_add_epi8(values, _mm_set1_epi8(static_cast<char>(Silence))));
    } else {
        _mm_storeu_si128(target, _mm_add_epi8(_mm_loadu_si128(target), values));
    }
}

// The same for both 128-bit halves: each half picks from a window of its own.
__attribute__((target("avx2"))) inline __m256i PickFromTwo(__m256i first, __m256i second,
                                                           __m256i index) {
    return _mm256_or_si256(
        _mm256_shuffle_epi8(first, _mm256_adds_epu8(index, _mm256_set1_epi8(0x70))),
        _mm256_shuffle_epi8(second, _mm256_sub_epi8(index, _mm256_set1_epi8(16))));
}

template <bool Stores>
__attribute__((target("avx2"))) inline void Put32(std::uint8_t* out, __m256i bytes,
                                                  __m256i volume) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_mulhi_epi16(_mm256_unpacklo_epi8(zero, bytes), volume);
    const __m256i high = _mm256_mulhi_epi16(_mm256_unpackhi_epi8(zero, bytes), volume);
    const __m256i values = _mm256_packs_epi16(low, high);
    auto* target = reinterpret_cast<__m256i*>(out);
    if constexpr (Stores) {
        _mm256_storeu_si256(target,
                            _mm256_add_epi8(values, _mm256_set1_epi8(static_cast<char>(Silence))));
    } else {
        _mm256_storeu_si256(target, _mm256_add_epi8(_mm256_loadu_si256(target), values));
    }
}

// Sixteen samples a pass with SSSE3's byte shuffle. `Wide` takes two 16-byte windows (steps up
// to MostVectorStep), else one (steps below 256: sixteen samples then span at most 16 bytes).
template <bool Stores, bool Wide>
__attribute__((target("ssse3"))) std::uint32_t VectorLoop(std::uint8_t* out, std::uint32_t count,
                                                          std::uint32_t fixed,
                                                          const StretchSource& source) {
    const std::uint8_t* data = source.Data;
    const std::uint32_t step = source.Step;
    const auto s = static_cast<std::int16_t>(step);
    // k x Step for the samples k = 0..7 and 8..15 of a pass, in 16-bit lanes: at most
    // 15 x 529 + 255, well inside 16 bits.
    const __m128i offsetsLow =
        _mm_setr_epi16(0, s, static_cast<std::int16_t>(2 * s), static_cast<std::int16_t>(3 * s),
                       static_cast<std::int16_t>(4 * s), static_cast<std::int16_t>(5 * s),
                       static_cast<std::int16_t>(6 * s), static_cast<std::int16_t>(7 * s));
    const __m128i offsetsHigh =
        _mm_add_epi16(offsetsLow, _mm_set1_epi16(static_cast<std::int16_t>(8 * s)));
    const __m128i volume = _mm_set1_epi16(static_cast<std::int16_t>(source.RowIndex));
    std::uint32_t j = 0;
    for (; j + VectorSamples <= count; j += VectorSamples) {
        const std::uint8_t* window = data + (fixed >> 8);
        const __m128i fraction = _mm_set1_epi16(static_cast<std::int16_t>(fixed & 0xFF));
        const __m128i index =
            _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(offsetsLow, fraction), 8),
                             _mm_srli_epi16(_mm_add_epi16(offsetsHigh, fraction), 8));
        __m128i bytes;
        if constexpr (Wide) {
            bytes =
                PickFromTwo(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16)), index);
        } else {
            bytes =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), index);
        }
        Put16<Stores>(out + j, bytes, volume);
        fixed += VectorSamples * step;
    }
    return PlainLoop<Stores>(out + j, count - j, fixed, source);
}

// Thirty-two samples a pass with AVX2: each 128-bit half does sixteen consecutive samples as
// above, from a window of its own (the second half's starts at the 17th sample's position).
template <bool Stores, bool Wide>
__attribute__((target("avx2"))) std::uint32_t WideVectorLoop(std::uint8_t* out, std::uint32_t count,
                                                             std::uint32_t fixed,
                                                             const StretchSource& source) {
    const std::uint8_t* data = source.Data;
    const std::uint32_t step = source.Step;
    const auto s = static_cast<std::int16_t>(step);
    // k x Step for k = 0..7 and 8..15, the same in both halves.
    const __m256i offsetsLow =
        _mm256_setr_epi16(0, s, static_cast<std::int16_t>(2 * s), static_cast<std::int16_t>(3 * s),
                          static_cast<std::int16_t>(4 * s), static_cast<std::int16_t>(5 * s),
                          static_cast<std::int16_t>(6 * s), static_cast<std::int16_t>(7 * s), 0, s,
                          static_cast<std::int16_t>(2 * s), static_cast<std::int16_t>(3 * s),
                          static_cast<std::int16_t>(4 * s), static_cast<std::int16_t>(5 * s),
                          static_cast<std::int16_t>(6 * s), static_cast<std::int16_t>(7 * s));
    const __m256i offsetsHigh =
        _mm256_add_epi16(offsetsLow, _mm256_set1_epi16(static_cast<std::int16_t>(8 * s)));
    const __m256i volume = _mm256_set1_epi16(static_cast<std::int16_t>(source.RowIndex));
    const std::uint32_t halfStep = VectorSamples * step;

    std::uint32_t j = 0;
    for (; j + 2 * VectorSamples <= count; j += 2 * VectorSamples) {
        const std::uint32_t second = fixed + halfStep;
        const std::uint8_t* firstWindow = data + (fixed >> 8);
        const std::uint8_t* secondWindow = data + (second >> 8);
        const __m256i fraction =
            _mm256_set_m128i(_mm_set1_epi16(static_cast<std::int16_t>(second & 0xFF)),
                             _mm_set1_epi16(static_cast<std::int16_t>(fixed & 0xFF)));
        // Packing works within each half: the first half gets samples 0..15, the second 16..31.
        const __m256i index =
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(offsetsLow, fraction), 8),
                                _mm256_srli_epi16(_mm256_add_epi16(offsetsHigh, fraction), 8));
        __m256i bytes;
        if constexpr (Wide) {
            bytes =
                PickFromTwo(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow),
                                                reinterpret_cast<const __m128i*>(firstWindow)),
                            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow + 16),
                                                reinterpret_cast<const __m128i*>(firstWindow + 16)),
                            index);
        } else {
            bytes = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow),
                                    reinterpret_cast<const __m128i*>(firstWindow)),
                index);
        }
        Put32<Stores>(out + j, bytes, volume);
        fixed = second + halfStep;
    }
    return VectorLoop<Stores, Wide>(out + j, count - j, fixed, source);
}

// Sixteen samples a pass: the offsets pick the bytes out of the loop's 32 bytes.
template <bool Stores>
__attribute__((target("ssse3"))) void VectorOffsets(std::uint8_t* out, std::uint32_t count,
                                                    const OffsetSource& source) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Bytes));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Bytes + 16));
    const __m128i volume = _mm_set1_epi16(static_cast<std::int16_t>(source.RowIndex));
    std::uint32_t j = 0;
    for (; j + VectorSamples <= count; j += VectorSamples) {
        const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Offsets + j));
        Put16<Stores>(out + j, PickFromTwo(first, second, index), volume);
    }
    OffsetSource rest = source;
    rest.Offsets += j;
    PlainOffsets<Stores>(out + j, count - j, rest);
}

// Thirty-two samples a pass, the loop's bytes in both halves.
template <bool Stores>
__attribute__((target("avx2"))) void WideVectorOffsets(std::uint8_t* out, std::uint32_t count,
                                                       const OffsetSource& source) {
    const __m256i first = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Bytes)));
    const __m256i second = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Bytes + 16)));
    const __m256i volume = _mm256_set1_epi16(static_cast<std::int16_t>(source.RowIndex));
    std::uint32_t j = 0;
    for (; j + 2 * VectorSamples <= count; j += 2 * VectorSamples) {
        const __m256i index =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.Offsets + j));
        Put32<Stores>(out + j, PickFromTwo(first, second, index), volume);
    }
    OffsetSource rest = source;
    rest.Offsets += j;
    VectorOffsets<Stores>(out + j, count - j, rest);
}

enum class VectorUnit { None, Ssse3, Avx2 };

// The C library's record of the processor's features, filled once at start-up: a test of a bit.
VectorUnit BestVectorUnit() {
    return __builtin_cpu_supports("avx2")    ? VectorUnit::Avx2
           : __builtin_cpu_supports("ssse3") ? VectorUnit::Ssse3
                                             : VectorUnit::None;
}

template <bool Stores, bool Wide>
std::uint32_t BestVectorLoop(VectorUnit unit, std::uint8_t* out, std::uint32_t count,
                             std::uint32_t fixed, const StretchSource& source) {
    return unit == VectorUnit::Avx2 ? WideVectorLoop<Stores, Wide>(out, count, fixed, source)
                                    : VectorLoop<Stores, Wide>(out, count, fixed, source);
}

#endif

}  // namespace

std::uint32_t MixStretchPlain(std::uint8_t* out, std::uint32_t count, std::uint32_t start,
                              const StretchSource& source, bool stores) {
    return stores ? PlainLoop<true>(out, count, start, source)
                  : PlainLoop<false>(out, count, start, source);
}

std::uint32_t MixStretch(std::uint8_t* out, std::uint32_t count, std::uint32_t start,
                         const StretchSource& source, bool stores) {
#ifdef ZBX_X86_VECTOR
    if (count >= VectorSamples && source.SlackReadable && source.Step <= MostVectorStep) {
        if (VectorUnit unit = BestVectorUnit(); unit != VectorUnit::None) {
            if (source.Step < 256) {
                return stores ? BestVectorLoop<true, false>(unit, out, count, start, source)
                              : BestVectorLoop<false, false>(unit, out, count, start, source);
            }
            return stores ? BestVectorLoop<true, true>(unit, out, count, start, source)
                          : BestVectorLoop<false, true>(unit, out, count, start, source);
        }
    }
#endif
    return MixStretchPlain(out, count, start, source, stores);
}

void MixOffsetsPlain(std::uint8_t* out, std::uint32_t count, const OffsetSource& source,
                     bool stores) {
    return stores ? PlainOffsets<true>(out, count, source)
                  : PlainOffsets<false>(out, count, source);
}

void MixOffsets(std::uint8_t* out, std::uint32_t count, const OffsetSource& source, bool stores) {
#ifdef ZBX_X86_VECTOR
    if (count >= VectorSamples) {
        switch (BestVectorUnit()) {
            case VectorUnit::Avx2:
                return stores ? WideVectorOffsets<true>(out, count, source)
                              : WideVectorOffsets<false>(out, count, source);
            case VectorUnit::Ssse3:
                return stores ? VectorOffsets<true>(out, count, source)
                              : VectorOffsets<false>(out, count, source);
            case VectorUnit::None:
                break;
        }
    }
#endif
    MixOffsetsPlain(out, count, source, stores);
}

}  // namespace intro
