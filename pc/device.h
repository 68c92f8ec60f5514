// What the machine asks of its devices.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/time.h"

namespace pc {

// A device on the I/O bus. The machine calls it for every access to one of its ports, at the
// virtual time of the access.
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual std::uint8_t Read(std::uint16_t port, Nanoseconds now) = 0;
    virtual void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now) = 0;
    // The earliest time at which a read of `port` may give another value than a read at `now`,
    // provided nothing is written meanwhile; `now` when the device cannot tell or a read has
    // side effects. The machine uses it to skip over polling that cannot see a change.
    virtual Nanoseconds StableUntil(std::uint16_t port, Nanoseconds now) const {
        (void)port;
        return now;
    }
};

// A device with a life of its own in time: it tells the machine when it next has something to
// do, and the machine lets it catch up in time order with every other device.
class TimedDevice {
public:
    virtual ~TimedDevice() = default;
    // The time of the device's next event (an interrupt, a display start), or Never.
    virtual Nanoseconds NextEvent() const = 0;
    // Makes every event due up to `now` happen.
    virtual void RunUntil(Nanoseconds now) = 0;
    // Brings the device's steady work between events (output samples, the memory reads they
    // need) up to `now`. The machine calls it whenever the clock has moved and before the
    // program or the host looks at memory and devices again.
    virtual void CatchUp(Nanoseconds now) { (void)now; }
    // Whether the device has such work (it overrides CatchUp): the machine, which catches up
    // at every step of time, calls only the devices that do.
    virtual bool HasSteadyWork() const { return false; }
};

// The interrupt request lines a device is wired to: a rising edge on a line asks for an
// interrupt.
class InterruptRequestLines {
public:
    virtual ~InterruptRequestLines() = default;
    virtual void Raise(int line) = 0;
};

// What drives the processor's interrupt input. At a safe point with the interrupt flag set, the
// processor asks for the request to serve, acknowledges it (the acknowledge cycle) and calls the
// handler of the vector the controller names for it.
class InterruptSource {
public:
    virtual ~InterruptSource() = default;
    // The request the processor is to serve now, if any, by its line.
    virtual std::optional<int> PendingLine() const = 0;
    virtual void Acknowledge(int line) = 0;
    virtual std::uint8_t VectorOf(int line) const = 0;
};

}  // namespace pc
