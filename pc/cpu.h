// The machine as the program's code uses it: the processor's port instructions, its interrupt
// flag and software interrupts, far pointers into memory, and the polling loops.
//
// A polling loop that waits for a device reads its port through ReadUntil; a loop that waits for
// a byte of memory that only an interrupt handler changes runs its passes through PollUntil.
// Both behave exactly like the loop written out read by read or pass by pass (the same reads, the
// same virtual time at the end), and let the machine skip stretches in which nothing can change.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "pc/far_ptr.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace pc {

inline std::uint8_t In(std::uint16_t port) {
    return Machine::Current().In(port);
}
inline void Out(std::uint16_t port, std::uint8_t value) {
    Machine::Current().Out(port, value);
}

// Reads `port` until (value & mask) == expected and returns that value; no limit.
inline std::uint8_t ReadUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t expected) {
    return Machine::Current()
        .InUntil(port, mask, expected, std::numeric_limits<std::uint64_t>::max())
        .Value;
}

// The same with at most maxReads reads; nothing when none of them matched.
inline std::optional<std::uint8_t> ReadUntil(std::uint16_t port, std::uint8_t mask,
                                             std::uint8_t expected, std::uint32_t maxReads) {
    Machine::PollResult result = Machine::Current().InUntil(port, mask, expected, maxReads);
    if (!result.Matched) return std::nullopt;
    return result.Value;
}

// Runs passes of a polling loop until done() is true, at most maxPasses times; returns whether
// it became true. done() must read only memory that interrupt handlers change.
template <typename Condition>
bool PollUntil(Condition done,
               std::uint64_t maxPasses = std::numeric_limits<std::uint64_t>::max()) {
    Machine& machine = Machine::Current();
    std::uint64_t passes = 0;
    for (;;) {
        if (done()) return true;
        if (passes >= maxPasses) return false;
        // Nothing can change what done() reads before the next device event: run every pass up
        // to the one whose safe point reaches that event in one step.
        std::uint64_t run = std::min(machine.PassesBeforeNextEvent(), maxPasses - passes);
        machine.Advance(static_cast<Nanoseconds>(run) * PollPassCost);
        machine.SafePoint();
        passes += run;
    }
}

inline void Intr(std::uint8_t number, Registers& r) {
    Machine::Current().Interrupt(number, r);
}

inline void DisableInterrupts() {
    Machine::Current().SetInterruptFlag(false);
}
inline void EnableInterrupts() {
    Machine::Current().SetInterruptFlag(true);
}
inline bool InterruptsEnabled() {
    return Machine::Current().InterruptFlag();
}
inline void SetInterruptFlag(bool enabled) {
    Machine::Current().SetInterruptFlag(enabled);
}

// Memory at a far address.
inline std::uint8_t* Pointer(FarPtr address) {
    return Machine::Current().Mem().At(address);
}
inline std::uint16_t ReadWord(FarPtr address) {
    return Machine::Current().Mem().Read16(Linear(address));
}
inline void WriteWord(FarPtr address, std::uint16_t value) {
    Machine::Current().Mem().Write16(Linear(address), value);
}

// The far address of one of the program's own procedures.
inline FarPtr CodeAddress(HardwareHandler procedure) {
    return Machine::Current().ProgramCodeAddress(procedure);
}
// The program's data segment, where its global data lie.
inline std::uint16_t DataSegment() {
    return Machine::Current().ProgramDataSegment();
}

}  // namespace pc
