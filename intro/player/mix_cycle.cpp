#include "intro/player/mix_cycle.h"

#include <algorithm>
#include <cstring>

namespace intro {

std::array<PassSlot, CycleSlotCount> PassSlots{};
PassArena KeptPasses{};
PassWalk PassScratch{};
// Set once passes are followed: until then the tables above still hold the image's zeros.
bool PassesKept = false;

namespace {

constexpr std::uint32_t NoKeptPass = 0xFFFFFFFF;
constexpr unsigned RunShift = 13;
constexpr std::uint32_t PlaceMask = (1u << RunShift) - 1;
static_assert(PassWalkMost <= PlaceMask + 1);

// The first slot to look at for a loop length and step.
std::uint32_t SlotHash(std::uint16_t length, std::uint32_t step) {
    return ((step ^ (std::uint32_t{length} << 11)) * 0x9E3779B1u) >> 26 & (CycleSlotCount - 1);
}

// Slots are taken in probe order from the hash and only ever emptied all at once, so a search
// ends at the first free slot.
PassSlot* FindSlot(std::uint16_t length, std::uint32_t step) {
    std::uint32_t i = SlotHash(length, step);
    for (std::uint32_t probe = 0; probe < CycleSlotCount; ++probe) {
        PassSlot& slot = PassSlots[i];
        if (slot.Step == 0) return nullptr;
        if (slot.Step == step && slot.Length == length) return &slot;
        i = (i + 1) & (CycleSlotCount - 1);
    }
    return nullptr;
}

void ForgetPasses() {
    for (PassSlot& slot : PassSlots) slot.Step = 0;
    KeptPasses.Used = 0;
    KeptPasses.Runs = 0;
}

// The slot of a loop length and step, taken (with no pass kept) if there is none yet; when
// every slot is in use, all of them are emptied first.
PassSlot& ClaimSlot(std::uint16_t length, std::uint32_t step) {
    if (PassSlot* slot = FindSlot(length, step)) return *slot;
    std::uint32_t i = SlotHash(length, step);
    std::uint32_t probe = 0;
    for (; probe < CycleSlotCount && PassSlots[i].Step != 0; ++probe) {
        i = (i + 1) & (CycleSlotCount - 1);
    }
    if (probe == CycleSlotCount) {
        ForgetPasses();
        i = SlotHash(length, step);
    }
    PassSlot& slot = PassSlots[i];
    slot.Step = static_cast<std::uint16_t>(step);
    slot.Length = length;
    slot.PassAt.fill(NoKeptPass);
    return slot;
}

// k x Step for the lanes k of a pass, in 16 bits: the loop counts inside a loop of at most
// OffsetLoopMost bytes stay below 2000h, so the lanes of a pass's samples never wrap.
using PassRamp = std::array<std::uint16_t, PassLanes>;

PassRamp RampOf(std::uint32_t step) {
    PassRamp ramp;
    for (std::uint32_t k = 0; k < PassLanes; ++k) ramp[k] = static_cast<std::uint16_t>(k * step);
    return ramp;
}

// The offsets of the samples of a pass whose first sample is at loop count `first`, in all
// PassLanes lanes.
void WritePass(std::uint8_t* out, std::uint32_t first, const PassRamp& ramp) {
    const auto base = static_cast<std::uint16_t>(first);
    for (std::uint32_t k = 0; k < PassLanes; ++k) {
        out[k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(base + ramp[k]) >> 8);
    }
}

// The arena bytes of a run: a chain's samples and the offset after them; a cycle once round
// and a read's length again, and the offset after that.
std::uint32_t RunBytes(std::uint32_t samples, bool cycle) {
    return samples + (cycle ? CycleRunMost : 0) + 1;
}

// Keeps the walk's passes first..last-1, whose samples are the walk's offsets begin..end-1.
void KeepRun(PassSlot& slot, std::uint32_t first, std::uint32_t last, std::uint32_t begin,
             std::uint32_t end, bool cycle) {
    const PassWalk& walk = PassScratch;
    const std::uint32_t samples = end - begin;
    const std::uint32_t run = KeptPasses.Runs++;
    const std::uint32_t start = KeptPasses.Used;
    std::uint8_t* out = KeptPasses.Offsets.data() + start;
    std::memcpy(out, walk.Offsets.data() + begin, samples);
    const std::uint32_t bytes = RunBytes(samples, cycle);
    if (cycle) {
        // Round again as far as a read goes: each copy doubles what is there.
        for (std::uint32_t done = samples; done < bytes;) {
            std::uint32_t more = std::min(done, bytes - done);
            std::memcpy(out + done, out, more);
            done += more;
        }
    } else {
        // A chain ends where a pass begins: at the loop's first byte.
        out[samples] = 0;
    }
    KeptPasses.Used += bytes;
    KeptPasses.Run[run] = {start, static_cast<std::uint16_t>(samples), cycle};
    for (std::uint32_t pass = first; pass < last; ++pass) {
        const std::uint8_t fraction = walk.PassFraction[pass];
        slot.PassAt[fraction] = run << RunShift | (walk.VisitAt[fraction] - begin);
    }
}

PassPlace PlaceOf(const PassSlot& slot, std::uint32_t pass) {
    const KeptRun& run = KeptPasses.Run[pass >> RunShift];
    return {KeptPasses.Offsets.data() + run.Start, pass & PlaceMask, run.Samples, run.Cycle, &slot};
}

}  // namespace

PassPlace KeptPassAt(std::uint16_t length, std::uint32_t step, std::uint32_t start) {
    const PassSlot* slot = FindSlot(length, step);
    // The pass the count is in started at fraction start mod Step if any pass could have.
    const std::uint32_t fraction = start < step ? start : start % step;
    if (slot == nullptr || fraction > 0xFF || slot->PassAt[fraction] == NoKeptPass) {
        return {nullptr, 0, 0, false, nullptr};
    }
    PassPlace place = PlaceOf(*slot, slot->PassAt[fraction]);
    // Inside the pass: its samples all lie in the run, but a cycle's may lie past once round.
    place.At += start < step ? 0 : start / step;
    if (place.Cycle && place.At >= place.Samples) place.At %= place.Samples;
    return place;
}

bool FollowChain(PassPlace& place, std::uint8_t fraction) {
    const std::uint32_t pass = place.Slot->PassAt[fraction];
    if (pass == NoKeptPass) return false;
    place = PlaceOf(*place.Slot, pass);
    return true;
}

void LearnPasses(std::uint16_t length, std::uint32_t step, std::uint8_t fraction) {
    PassesKept = true;
    PassWalk& walk = PassScratch;
    const std::uint32_t span = std::uint32_t{length} << 8;
    const std::uint32_t shortPass = span / step;
    const std::uint32_t longFraction = span % step;
    // How far the fraction moves over a pass of shortPass and of shortPass + 1 samples.
    const auto shortTurn = static_cast<std::uint8_t>(shortPass * step);
    const auto longTurn = static_cast<std::uint8_t>(shortTurn + step);
    const PassRamp ramp = RampOf(step);
    if (++walk.Number == 0) {
        walk.Visit.fill(0);
        walk.Number = 1;
    }
    const PassSlot* slot = &ClaimSlot(length, step);
    std::uint32_t at = 0;
    std::uint32_t passes = 0;
    while (slot->PassAt[fraction] == NoKeptPass && walk.Visit[fraction] != walk.Number &&
           at + PassLanes <= PassWalkMost) {
        walk.Visit[fraction] = walk.Number;
        walk.VisitAt[fraction] = static_cast<std::uint16_t>(at);
        walk.PassFraction[passes++] = fraction;
        const bool longer = fraction < longFraction;
        WritePass(walk.Offsets.data() + at, fraction, ramp);
        at += shortPass + (longer ? 1 : 0);
        fraction = static_cast<std::uint8_t>(fraction + (longer ? longTurn : shortTurn));
    }
    // Back at a fraction of this walk: the passes from there on are a cycle, those before it
    // a chain into it. Otherwise all are a chain.
    std::uint32_t cycleFrom = passes;
    std::uint32_t cycleAt = at;
    if (slot->PassAt[fraction] == NoKeptPass && walk.Visit[fraction] == walk.Number) {
        cycleAt = walk.VisitAt[fraction];
        cycleFrom = static_cast<std::uint32_t>(
            std::find(walk.PassFraction.begin(), walk.PassFraction.begin() + passes, fraction) -
            walk.PassFraction.begin());
    }
    const std::uint32_t bytes = (cycleAt > 0 ? RunBytes(cycleAt, false) : 0) +
                                (cycleFrom < passes ? RunBytes(at - cycleAt, true) : 0);
    if (KeptPasses.Used + bytes > PassArenaBytes || KeptPasses.Runs + 2 > KeptRunCount) {
        ForgetPasses();
    }
    PassSlot& kept = ClaimSlot(length, step);
    if (cycleAt > 0) KeepRun(kept, 0, cycleFrom, 0, cycleAt, false);
    if (cycleFrom < passes) KeepRun(kept, cycleFrom, passes, cycleAt, at, true);
}

PassRest RestOfPass(std::uint16_t length, std::uint32_t step, std::uint32_t start) {
    PassRest rest;
    WritePass(rest.Offsets.data(), start, RampOf(step));
    rest.Samples = ((std::uint32_t{length} << 8) - start + step - 1) / step;
    rest.Offsets[rest.Samples] = 0;
    return rest;
}

void ReloadMixCycleGlobals() {
    // A quarter of a megabyte, put back only when passes were followed since.
    if (PassesKept) {
        PassSlots = {};
        KeptPasses = {};
        PassScratch = {};
    }
    PassesKept = false;
}

}  // namespace intro
