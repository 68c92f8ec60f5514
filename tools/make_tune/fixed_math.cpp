#include "tools/make_tune/fixed_math.h"

#include "tools/common/integer_math.h"

#include <array>

namespace make_tune {

namespace {

constexpr std::int64_t Q30 = std::int64_t{1} << 30;
constexpr std::int64_t PiQ30 = 3373259426;  // pi * 2^30

// sin(theta) for 0 <= theta <= pi/2, theta and the result in Q30: the Taylor series to the
// 13th power, evaluated the Horner way; its error there is below 2^-23.
std::int64_t SineQ30(std::int64_t theta) {
    const std::int64_t square = theta * theta >> 30;
    std::int64_t sum = Q30;
    for (int n = 12; n >= 2; n -= 2) sum = Q30 - (square * sum >> 30) / (n * (n + 1));
    return theta * sum >> 30;
}

struct SineTable {
    std::array<std::int16_t, PhaseOne> Values{};
    SineTable() {
        constexpr int Quarter = PhaseOne / 4;
        for (int i = 0; i <= Quarter; ++i) {
            const std::int64_t q30 = SineQ30(PiQ30 * i / (2 * Quarter));
            std::int64_t value = (q30 + (1 << 14)) >> 15;
            if (value > 32767) value = 32767;
            const auto v = static_cast<std::int16_t>(value);
            if (i < Quarter) Values[i] = v;
            Values[2 * Quarter - i] = v;
            if (i > 0) Values[2 * Quarter + i] = static_cast<std::int16_t>(-v);
            if (i > 0 && i < Quarter) Values[PhaseOne - i] = static_cast<std::int16_t>(-v);
        }
    }
};

}  // namespace

int Sine(std::uint32_t phase) {
    static const SineTable Table;
    return Table.Values[phase & (PhaseOne - 1)];
}

std::uint64_t SquareRoot(std::uint64_t value) {
    return tools::SquareRoot(value);
}

int FallingCurve(std::int64_t position, std::int64_t length, int power) {
    if (position >= length) return length == 0 && position == 0 ? UnitOne : 0;
    if (position < 0) position = 0;
    const std::int64_t remaining = UnitOne - position * UnitOne / length;
    std::int64_t result = UnitOne;
    for (int i = 0; i < power; ++i) result = result * remaining >> 16;
    return static_cast<int>(result);
}

int OnePoleCoefficient(int cutoffHz, int rate) {
    // 2 pi in units of 1/65536.
    constexpr std::int64_t TwoPi = 411775;
    const std::int64_t omega = TwoPi * cutoffHz;
    return static_cast<int>(omega * UnitOne / (std::int64_t{rate} * UnitOne + omega));
}

int LowPassGain(std::int64_t xHundredths, int qHundredths) {
    constexpr std::int64_t MaxGain = 8 * UnitOne;
    const std::int64_t x = xHundredths * UnitOne / 100;  // Q16
    const std::int64_t x2 = x * x >> 16;                 // Q16
    const std::int64_t below = UnitOne - x2;             // Q16
    const std::int64_t damping =                         // (x/Q)^2 in Q32
        x2 * UnitOne / qHundredths * 10000 / qHundredths;
    const std::uint64_t root = SquareRoot(static_cast<std::uint64_t>(below * below + damping));
    if (root == 0) return static_cast<int>(MaxGain);
    const std::int64_t gain = (std::int64_t{1} << 32) / static_cast<std::int64_t>(root);
    return static_cast<int>(gain > MaxGain ? MaxGain : gain);
}

int Noise::Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return static_cast<int>(State >> 16) - 32768;
}

}  // namespace make_tune
