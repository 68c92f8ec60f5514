// Watches what the program does on the bus: port accesses, software interrupts, hardware
// interrupt entries and returns, the process end and resets. The trace file and the tests'
// recorders are observers.
#pragma once

#include <cstdint>

#include "pc/registers.h"
#include "pc/time.h"

namespace pc {

class BusObserver {
public:
    virtual ~BusObserver() = default;
    // `count` consecutive reads of one port that all gave `value`, the first at time t.
    virtual void PortRead(Nanoseconds t, std::uint16_t port, std::uint8_t value,
                          std::uint32_t count) = 0;
    virtual void PortWrite(Nanoseconds t, std::uint16_t port, std::uint8_t value) = 0;
    // A software interrupt as it is entered, with the registers it was given.
    virtual void SoftwareInterrupt(Nanoseconds t, std::uint8_t number, const Registers& r) = 0;
    virtual void InterruptEntry(Nanoseconds t, int line) = 0;
    virtual void InterruptReturn(Nanoseconds t) = 0;
    virtual void ProcessExit(Nanoseconds t, int code) = 0;
    virtual void Reset(Nanoseconds t) = 0;
};

}  // namespace pc
