// A short loop laid out flat, so that one stretch of the mixer runs over many of its wraps.
//
// Once a channel plays inside its loop (Position in LoopStart .. LoopStart + LoopLength - 1, with
// Remaining the bytes from Position to the loop's end), every jump goes back to LoopStart exactly
// and keeps only StepAcc's fraction: the overshoot past the loop's end is dropped. Count the
// position on as a 16.8 number that never jumps (the loop offset Position - LoopStart at the
// start, plus Step each sample): a pass through the loop then covers an interval of whole bytes
// of that count, the loop's bytes, and the bytes the dropped overshoot skips are never played. So
// the loop's bytes written at each pass's first byte make a buffer in which the channel's samples
// are the bytes at start + j x Step, a plain stretch without events, and the pass that holds the
// count after the stretch gives the channel's Position and Remaining.
//
// With Step at most 100h the advance is at most one byte and never overshoots: the passes follow
// each other without gaps and the buffer is the loop repeated, whatever the step. Each channel
// keeps the last loop it played so, and lays it out again only when the loop's bytes differ.
// With a larger Step the passes are found one by one for each stretch: a pass that starts at
// fraction a plays q + (a < c) samples, where LoopLength x 256 = q x Step + c, and a pass that
// starts at a fraction met before begins the same passes again, so from there on the buffer
// repeats itself (within at most 256 passes). A loop of at most OffsetLoopMost bytes at such a
// step is played from the passes kept across ticks instead (mix_cycle.h).
#pragma once

#include <array>
#include <cstdint>

#include "intro/module/song.h"
#include "intro/player/mix_stretch.h"

namespace intro {

// The longest loop laid out; longer loops wrap seldom enough to be taken wrap by wrap.
inline constexpr std::uint16_t UnrollLoopMost = 1024;
// A laid-out loop: room for a long stretch after the first pass, the last pass's whole copy and
// the bytes the vector form reads beyond the last position.
inline constexpr std::uint32_t UnrolledLoopBytes = 4096 + UnrollLoopMost + 2 * StretchReadSlack;

// Each channel's loop repeated (Length 0: none yet).
struct RepeatedLoop {
    std::uint16_t Length;
    std::array<std::uint8_t, UnrolledLoopBytes> Bytes;
};
extern std::array<RepeatedLoop, ChannelCount> RepeatedLoops;
// The passes of a loop played with a step above 100h, laid out for one stretch, and where each
// pass starts: at most one for each fraction of 256, and the one the stretch starts in.
struct LoopWalk {
    std::array<std::uint8_t, UnrolledLoopBytes> Bytes;
    std::array<std::uint16_t, 257> PassBase;
    std::array<std::uint16_t, 256> PassOfFraction;  // the pass that starts at that fraction
};
extern LoopWalk WalkedLoop;

struct ShortLoop {
    const std::uint8_t* Bytes;  // the loop's bytes, from LoopStart: Length of them
    std::uint16_t Length;       // LoopLength, 1..UnrollLoopMost
    std::uint32_t Step;         // 8.8 advance per sample, 1..FFFFh
};

// How many of `wanted` samples from the 16.8 loop offset `start` (below Length x 256) fit in a
// laid-out loop, at least one: the count after them stays below the bytes where a pass copied
// there, and the bytes read beyond it, still lie inside the buffer.
inline std::uint32_t UnrolledSamples(const ShortLoop& loop, std::uint32_t start,
                                     std::uint32_t wanted) {
    const std::uint32_t reach = (UnrolledLoopBytes - loop.Length - 2 * StretchReadSlack) << 8;
    if (start + wanted * loop.Step < reach) return wanted;
    return (reach - 1 - start) / loop.Step;
}

struct LaidLoop {
    // Sample j of the stretch plays Bytes[(start + j x Step) >> 8]; none when not laid out.
    const std::uint8_t* Bytes;
    // The loop offset of the position after the stretch (0..Length-1; 0 is LoopStart).
    std::uint16_t EndOffset;
};

// Lays out `channel`'s loop for `count` samples from `start` (at most UnrolledSamples of them),
// or only follows the position when `lay` is not set.
LaidLoop LayLoop(int channel, const ShortLoop& loop, std::uint32_t start, std::uint32_t count,
                 bool lay);

// Empties the laid-out loops, as the program's image holds them at load time (the mixer's
// reload does it).
void ReloadMixLoopGlobals();

}  // namespace intro
