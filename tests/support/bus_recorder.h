// Test support: records what the program does on the bus, for assertions on port values and
// orders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bus_observer.h"
#include "pc/machine.h"

namespace test {

struct BusEvent {
    enum class Kind {
        Read,
        Write,
        SoftwareInterrupt,
        InterruptEntry,
        InterruptReturn,
        Exit,
        Reset
    };
    Kind What;
    pc::Nanoseconds Time;
    std::uint16_t Port = 0;
    std::uint8_t Value = 0;
    std::uint32_t Count = 1;
    int Number = 0;  // interrupt number or line, exit code
    pc::Registers Regs{};
};

class BusRecorder : public pc::BusObserver {
public:
    explicit BusRecorder(pc::Machine& machine) : Pc(machine) { Pc.AddObserver(this); }
    ~BusRecorder() override { Pc.RemoveObserver(this); }

    void PortRead(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value,
                  std::uint32_t count) override {
        Events.push_back({BusEvent::Kind::Read, t, port, value, count});
    }
    void PortWrite(pc::Nanoseconds t, std::uint16_t port, std::uint8_t value) override {
        Events.push_back({BusEvent::Kind::Write, t, port, value});
    }
    void SoftwareInterrupt(pc::Nanoseconds t, std::uint8_t number,
                           const pc::Registers& r) override {
        Events.push_back({BusEvent::Kind::SoftwareInterrupt, t, 0, 0, 1, number, r});
    }
    void InterruptEntry(pc::Nanoseconds t, int line) override {
        Events.push_back({BusEvent::Kind::InterruptEntry, t, 0, 0, 1, line});
    }
    void InterruptReturn(pc::Nanoseconds t) override {
        Events.push_back({BusEvent::Kind::InterruptReturn, t});
    }
    void ProcessExit(pc::Nanoseconds t, int code) override {
        Events.push_back({BusEvent::Kind::Exit, t, 0, 0, 1, code});
    }
    void Reset(pc::Nanoseconds t) override { Events.push_back({BusEvent::Kind::Reset, t}); }

    // The values written to `port`, in order.
    std::vector<std::uint8_t> Writes(std::uint16_t port) const;
    // How many reads of `port` there were (runs counted in full).
    std::uint64_t ReadCount(std::uint16_t port) const;
    // Every port access as "in 3da 08" / "out 3c8 00" lines, runs expanded, for comparisons.
    std::vector<std::string> PortLines() const;
    void Clear() { Events.clear(); }

    std::vector<BusEvent> Events;

private:
    pc::Machine& Pc;
};

}  // namespace test
