#include "intro/player/mix_stretch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZBX_X86_VECTOR 1
#endif

namespace intro {

namespace {

constexpr std::uint8_t Silence = 0x80;
constexpr std::uint32_t VectorSamples = 16;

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

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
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
    if (count >= VectorSamples && source.SlackReadable && source.Step <= MostVectorStep &&
        HasSsse3()) {
        if (source.Step < 256) {
            return stores ? VectorLoop<true, false>(out, count, start, source)
                          : VectorLoop<false, false>(out, count, start, source);
        }
        return stores ? VectorLoop<true, true>(out, count, start, source)
                      : VectorLoop<false, true>(out, count, start, source);
    }
#endif
    return MixStretchPlain(out, count, start, source, stores);
}

}  // namespace intro
