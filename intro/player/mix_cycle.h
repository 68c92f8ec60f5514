// A loop of at most OffsetLoopMost bytes played with a step above 100h, as the loop offset that
// each output sample plays, from the passes through the loop kept across ticks.
//
// Inside the loop (see mix_loop.h) a pass that starts at fraction a plays n(a) = q + (a < c)
// samples, where LoopLength x 256 = q x Step + c: the loop offsets (a + k x Step) >> 8 for
// k = 0..n(a)-1; the next pass starts at fraction (a + n(a) x Step) mod 256. So the passes, and
// the offsets their samples play, follow from the fraction the first one starts at, the same
// for every loop of that length at that step, whatever its bytes; and from any fraction they run
// into a cycle of passes that repeats for ever. Vibrato and arpeggios change the step from tick
// to tick, but a song comes back to the same steps again and again.
//
// So the passes met are kept, as the offsets of their samples, in runs one after the other in an
// arena: a chain of passes ends where the next pass is kept elsewhere; a cycle is laid once
// round and then again for CycleRunMost samples, so that a stretch reads far into it. A slot for
// each (Step, LoopLength) met tells, for each fraction a kept pass starts at, its run and where
// in it. A count inside such a pass (its fraction is count mod Step, below 100h) reads its
// samples from the arena. The passes from a fraction not kept yet are followed one by one until
// they reach a kept pass, come back to a fraction of their own (a cycle) or fill the walk's
// room, and are kept. When the slots, the runs or the arena are full, all are emptied at once.
#pragma once

#include <array>
#include <cstdint>

#include "intro/player/mix_stretch.h"

namespace intro {

// The samples of one pass at most: a loop of at most OffsetLoopMost bytes at a step above 100h
// is gone round in fewer than PassLanes steps.
inline constexpr std::uint32_t PassLanes = 32;
static_assert(OffsetLoopMost * 256 < PassLanes * 0x101);
// Whether a loop of `length` bytes at `step` is played from its kept passes.
inline bool PlayedByPasses(std::uint16_t length, std::uint32_t step) {
    return step > 0x100 && length <= OffsetLoopMost;
}

// The samples of a cycle read at once at most.
inline constexpr std::uint32_t CycleRunMost = 256;
inline constexpr std::uint32_t CycleSlotCount = 64;
inline constexpr std::uint32_t KeptRunCount = 1024;
inline constexpr std::uint32_t PassArenaBytes = 128 * 1024;
// The samples of the passes one walk follows at most; a pass's offsets are written in all
// PassLanes lanes (those past its end are written over by the next pass, or lie past the walk).
inline constexpr std::uint32_t PassWalkMost = 4096;

struct KeptRun {
    std::uint32_t Start;    // in the arena
    std::uint16_t Samples;  // a chain's samples; a cycle's once round
    bool Cycle;
};
struct PassSlot {
    std::uint16_t Step;  // 0: free
    std::uint16_t Length;
    // For each fraction a kept pass starts at: run x 2000h + the pass's first sample in the run;
    // NoKeptPass elsewhere.
    std::array<std::uint32_t, 256> PassAt;
};
struct PassArena {
    std::uint32_t Used;
    std::uint32_t Runs;
    std::array<KeptRun, KeptRunCount> Run;
    std::array<std::uint8_t, PassArenaBytes> Offsets;
};
// One walk's room: the offsets of its samples, and for each fraction the number of the walk
// that last met a pass there (Visit) and at which sample.
struct PassWalk {
    std::uint16_t Number;
    std::array<std::uint16_t, 256> Visit;
    std::array<std::uint16_t, 256> VisitAt;
    std::array<std::uint8_t, 257> PassFraction;  // the walk's passes in order
    std::array<std::uint8_t, PassWalkMost + PassLanes + 1> Offsets;
};
extern std::array<PassSlot, CycleSlotCount> PassSlots;
extern PassArena KeptPasses;
extern PassWalk PassScratch;

// A place in a kept run: sample At of the offsets at Offsets.
struct PassPlace {
    const std::uint8_t* Offsets;  // none when the count lies in no kept pass
    std::uint32_t At;
    std::uint32_t Samples;  // a chain's samples, a cycle's once round
    bool Cycle;
    const PassSlot* Slot;
};

// Where the loop count `start` (below length x 256) at `step` (above 100h) lies in a kept pass.
PassPlace KeptPassAt(std::uint16_t length, std::uint32_t step, std::uint32_t start);

// How many of `wanted` samples can be read at `place` at once: Offsets[At..At+n-1], and
// Offsets[At+n] is the loop offset after them.
inline std::uint32_t ReadableAt(const PassPlace& place, std::uint32_t wanted) {
    const std::uint32_t most = place.Cycle ? CycleRunMost : place.Samples - place.At;
    return wanted < most ? wanted : most;
}
// The place `samples` (at most ReadableAt) further on.
inline void MoveOn(PassPlace& place, std::uint32_t samples) {
    place.At += samples;
    if (place.Cycle && place.At >= place.Samples) place.At %= place.Samples;
}

// At a chain's end: the place of the next pass, which starts at `fraction`, if it is kept.
bool FollowChain(PassPlace& place, std::uint8_t fraction);

// Follows and keeps the passes from the one that starts at `fraction`; afterwards a pass there
// is kept.
void LearnPasses(std::uint16_t length, std::uint32_t step, std::uint8_t fraction);

// The rest of the pass the loop count `start` lies in, when no pass starts at start mod Step:
// the offsets of its samples, and after them 0 (the next pass starts at the loop's first byte).
struct PassRest {
    std::array<std::uint8_t, PassLanes + 1> Offsets;
    std::uint32_t Samples;
};
PassRest RestOfPass(std::uint16_t length, std::uint32_t step, std::uint32_t start);

// Empties the slots and the arena, as the program's image holds them at load time.
void ReloadMixCycleGlobals();

}  // namespace intro
