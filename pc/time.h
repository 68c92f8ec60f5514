// Virtual time: one integer timebase for the whole machine. Every device derives its state from
// the clock; nothing in the machine reads the host's clock.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

// Virtual time in nanoseconds since power-on. 64 bits hold about 290 years.
using Nanoseconds = std::int64_t;

inline constexpr Nanoseconds Microsecond = 1'000;
inline constexpr Nanoseconds Millisecond = 1'000'000;
inline constexpr Nanoseconds Second = 1'000'000'000;

// The time of an event that is not going to happen.
inline constexpr Nanoseconds Never = std::numeric_limits<Nanoseconds>::max();

// The rate of a sample period given in whole microseconds, rounded to the nearest hertz.
constexpr std::uint32_t RateHzOfPeriodUs(std::uint32_t periodUs) {
    constexpr std::uint32_t MicrosecondsPerSecond = Second / Microsecond;
    return (MicrosecondsPerSecond + periodUs / 2) / periodUs;
}

// What one access to an I/O port costs: an ISA bus cycle with its wait states on a 386-class
// machine. The FM timer probe relies on it: 5 + 64 status reads after the timer starts must
// outlast one 80 us timer step (69 x 1.5 us = 103.5 us).
inline constexpr Nanoseconds PortAccessCost = 1'500;

// What one pass of a tight polling loop over a memory byte costs (a compare and a branch, a few
// instructions at 40 MHz).
inline constexpr Nanoseconds PollPassCost = 150;

// What a call into the video BIOS or DOS costs, whatever it does. The firmware's own port
// accesses inside a call are part of this figure and are not traced one by one.
inline constexpr Nanoseconds FirmwareCallCost = 20 * Microsecond;

}  // namespace pc
