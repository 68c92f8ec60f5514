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

template <bool Stores>
std::uint32_t PlainLoop(std::uint8_t* out, std::uint32_t count, std::uint32_t fixed,
                        const StretchSource& source) {
    const std::uint8_t* data = source.Data;
    const std::int8_t* row = source.Row;
    const std::uint32_t step = source.Step;
    auto put = [row, data](std::uint8_t& target, std::uint32_t position) {
        std::int8_t value = row[data[position >> 8]];
        if constexpr (Stores) {
            target = static_cast<std::uint8_t>(value + Silence);
        } else {
            target = static_cast<std::uint8_t>(target + value);
        }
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

#ifdef ZBX_X86_VECTOR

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
    const __m128i zero = _mm_setzero_si128();
    const __m128i silence = _mm_set1_epi8(static_cast<char>(Silence));
    // For the first window an index of 16 or more must pick nothing (shuffle index bit 7 set):
    // adding 70h with unsigned saturation keeps 0..15 in the low four bits and sets bit 7
    // from 16 on. For the second window, index - 16 is 0..15 there and has bit 7 set below.
    const __m128i firstWindowBias = _mm_set1_epi8(0x70);
    const __m128i sixteen = _mm_set1_epi8(16);

    std::uint32_t j = 0;
    for (; j + VectorSamples <= count; j += VectorSamples) {
        const std::uint8_t* window = data + (fixed >> 8);
        const __m128i fraction = _mm_set1_epi16(static_cast<std::int16_t>(fixed & 0xFF));
        const __m128i index =
            _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(offsetsLow, fraction), 8),
                             _mm_srli_epi16(_mm_add_epi16(offsetsHigh, fraction), 8));
        __m128i bytes;
        if constexpr (Wide) {
            __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
            __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16));
            bytes = _mm_or_si128(_mm_shuffle_epi8(first, _mm_adds_epu8(index, firstWindowBias)),
                                 _mm_shuffle_epi8(second, _mm_sub_epi8(index, sixteen)));
        } else {
            bytes =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), index);
        }
        // Each byte s into the high half of a 16-bit lane (s x 256); the high half of its
        // product with the row number v is floor(s x v / 256).
        const __m128i low = _mm_mulhi_epi16(_mm_unpacklo_epi8(zero, bytes), volume);
        const __m128i high = _mm_mulhi_epi16(_mm_unpackhi_epi8(zero, bytes), volume);
        const __m128i values = _mm_packs_epi16(low, high);
        auto* target = reinterpret_cast<__m128i*>(out + j);
        if constexpr (Stores) {
            _mm_storeu_si128(target, _mm_add_epi8(values, silence));
        } else {
            _mm_storeu_si128(target, _mm_add_epi8(_mm_loadu_si128(target), values));
        }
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
    const __m256i zero = _mm256_setzero_si256();
    const __m256i silence = _mm256_set1_epi8(static_cast<char>(Silence));
    const __m256i firstWindowBias = _mm256_set1_epi8(0x70);
    const __m256i sixteen = _mm256_set1_epi8(16);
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
            __m256i low = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow),
                                              reinterpret_cast<const __m128i*>(firstWindow));
            __m256i high = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow + 16),
                                               reinterpret_cast<const __m128i*>(firstWindow + 16));
            bytes =
                _mm256_or_si256(_mm256_shuffle_epi8(low, _mm256_adds_epu8(index, firstWindowBias)),
                                _mm256_shuffle_epi8(high, _mm256_sub_epi8(index, sixteen)));
        } else {
            bytes = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(secondWindow),
                                    reinterpret_cast<const __m128i*>(firstWindow)),
                index);
        }
        const __m256i low = _mm256_mulhi_epi16(_mm256_unpacklo_epi8(zero, bytes), volume);
        const __m256i high = _mm256_mulhi_epi16(_mm256_unpackhi_epi8(zero, bytes), volume);
        const __m256i values = _mm256_packs_epi16(low, high);
        auto* target = reinterpret_cast<__m256i*>(out + j);
        if constexpr (Stores) {
            _mm256_storeu_si256(target, _mm256_add_epi8(values, silence));
        } else {
            _mm256_storeu_si256(target, _mm256_add_epi8(_mm256_loadu_si256(target), values));
        }
        fixed = second + halfStep;
    }
    return VectorLoop<Stores, Wide>(out + j, count - j, fixed, source);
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

}  // namespace intro
