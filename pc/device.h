// What the machine asks of its devices.
#pragma once

#include <cstdint>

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
    virtual Nanoseconds NextEvent() const = 0;
    virtual void RunUntil(Nanoseconds now) = 0;
};

}  // namespace pc
