#include "intro/player/mix_loop.h"

#include <algorithm>
#include <cstring>

namespace intro {

std::array<RepeatedLoop, ChannelCount> RepeatedLoops{};
LoopWalk WalkedLoop{};

namespace {

// A pass is copied in blocks of this many bytes, whatever the loop's length: the bytes a block
// carries past the loop's end land in the bytes the overshoot skips or under the next pass.
constexpr std::uint32_t PassBlock = 16;

// `channel`'s loop repeated over the whole buffer, laid out again only when its bytes differ.
const std::uint8_t* Repeated(int channel, const ShortLoop& loop) {
    RepeatedLoop& laid = RepeatedLoops[channel];
    std::uint8_t* out = laid.Bytes.data();
    if (laid.Length == loop.Length && std::memcmp(out, loop.Bytes, loop.Length) == 0) return out;
    laid.Length = loop.Length;
    std::memcpy(out, loop.Bytes, loop.Length);
    // Each copy doubles a whole number of loops.
    for (std::uint32_t done = loop.Length; done < UnrolledLoopBytes;) {
        std::uint32_t more = std::min(done, UnrolledLoopBytes - done);
        std::memcpy(out + done, out, more);
        done += more;
    }
    return out;
}

// How the passes of a loop follow each other at one step above 100h.
struct PassRule {
    std::uint32_t ShortStep;     // q x Step: the count from a pass's start to the next one's
    std::uint32_t LongStep;      // (q + 1) x Step, for a pass that starts below...
    std::uint32_t LongFraction;  // ...this fraction, c
};

constexpr std::uint16_t NoPass = 0xFFFF;

// The last pass among walk.PassBase[first..passes-1] that starts at or before `byte`.
std::uint32_t PassBaseAt(const LoopWalk& walk, std::uint32_t first, std::uint32_t passes,
                         std::uint32_t byte) {
    const auto* begin = walk.PassBase.data() + first;
    return *(std::upper_bound(begin, walk.PassBase.data() + passes, byte) - 1);
}

// Follows the passes from the one whose first sample is at 16.8 count `pass` to the one that
// holds `endByte`, copying `blocks` blocks of the loop's bytes from the buffer's start to each
// (none when it is 0), the buffer laid out up to `laid` bytes, and returns the loop offset of
// `endByte`. A pass that starts at a fraction seen before begins the same passes again: from
// there the buffer repeats what lies between the two.
std::uint16_t Walk(std::uint32_t pass, std::uint32_t endByte, const PassRule rule,
                   std::uint32_t laid, std::uint32_t blocks) {
    LoopWalk& walk = WalkedLoop;
    std::uint8_t* out = walk.Bytes.data();
    walk.PassOfFraction.fill(NoPass);
    // Pass 0 is the one the count starts in, at the buffer's start.
    walk.PassBase[0] = 0;
    std::uint32_t passes = 1;
    while ((pass >> 8) <= endByte) {
        const std::uint32_t base = pass >> 8;
        const std::uint16_t seen = walk.PassOfFraction[pass & 0xFF];
        if (seen != NoPass) {
            const std::uint32_t repeatFrom = walk.PassBase[seen];
            const std::uint32_t period = base - repeatFrom;
            if (blocks != 0) {
                for (std::uint32_t at = base; at < laid; at += period) {
                    std::memcpy(out + at, out + at - period, std::min(period, laid - at));
                }
            }
            const std::uint32_t byte = repeatFrom + (endByte - repeatFrom) % period;
            return static_cast<std::uint16_t>(byte - PassBaseAt(walk, seen, passes, byte));
        }
        walk.PassOfFraction[pass & 0xFF] = static_cast<std::uint16_t>(passes);
        walk.PassBase[passes++] = static_cast<std::uint16_t>(base);
        for (std::uint32_t block = 0; block < blocks; ++block) {
            // Through a copy of its own: the first passes overlap the blocks they copy.
            std::uint8_t bytes[PassBlock];
            std::memcpy(bytes, out + block * PassBlock, PassBlock);
            std::memcpy(out + base + block * PassBlock, bytes, PassBlock);
        }
        pass += (pass & 0xFF) < rule.LongFraction ? rule.LongStep : rule.ShortStep;
    }
    return static_cast<std::uint16_t>(endByte - walk.PassBase[passes - 1]);
}

}  // namespace

LaidLoop LayLoop(int channel, const ShortLoop& loop, std::uint32_t start, std::uint32_t count,
                 bool lay) {
    const std::uint32_t step = loop.Step;
    const std::uint32_t endByte = (start + count * step) >> 8;
    if (step <= 0x100) {
        return {lay ? Repeated(channel, loop) : nullptr,
                static_cast<std::uint16_t>(endByte % loop.Length)};
    }
    const std::uint32_t span = std::uint32_t{loop.Length} << 8;
    const std::uint32_t passSamples = span / step;
    const PassRule rule{passSamples * step, (passSamples + 1) * step, span % step};
    // The first jump: the first sample whose count reaches the loop's end.
    const std::uint32_t pass = start + (span - start + step - 1) / step * step;
    if (!lay) return {nullptr, Walk(pass, endByte, rule, 0, 0)};
    std::memcpy(WalkedLoop.Bytes.data(), loop.Bytes, loop.Length);
    // Every byte the stretch reads.
    const std::uint32_t laid = endByte + StretchReadSlack + 1;
    const std::uint32_t blocks = (loop.Length + PassBlock - 1) / PassBlock;
    return {WalkedLoop.Bytes.data(), Walk(pass, endByte, rule, laid, blocks)};
}

void ReloadMixLoopGlobals() {
    RepeatedLoops = {};
    WalkedLoop = {};
}

}  // namespace intro
