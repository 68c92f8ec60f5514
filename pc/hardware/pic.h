// The master 8259A programmable interrupt controller, as the BIOS leaves it initialised:
// interrupt lines 0..7 on vectors 08h..0Fh, fixed priority (line 0 highest), edge-triggered,
// non-specific end of interrupt.
//
//   20h write  OCW2/OCW3: 20h = non-specific end of interrupt (clears the highest-priority bit
//              in service); 0Ah / 0Bh select the request / in-service register for reads.
//              An ICW1 (bit 4 set) is accepted and ignored: the BIOS set-up is kept.
//   20h read   the request register (or the in-service register after OCW3 0Bh)
//   21h write  the interrupt mask register, bit n set = line n masked
//   21h read   the interrupt mask register
//
// Ours has no slave controller: line 2 is an ordinary line here.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/device.h"

namespace pc {

class Pic final : public IoDevice, public InterruptSource, public InterruptRequestLines {
public:
    static constexpr std::uint16_t CommandPort = 0x20;
    static constexpr std::uint16_t MaskPort = 0x21;
    static constexpr std::uint8_t EndOfInterrupt = 0x20;
    static constexpr std::uint8_t VectorBase = 0x08;

    std::uint8_t Read(std::uint16_t port, Nanoseconds now = 0) override;
    void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now = 0) override;

    // A device raises its line (a rising edge latches the request).
    void Raise(int line) override;
    // The highest-priority unmasked request above everything in service, if any. Kept up to
    // date whenever a request, the mask or the in-service register changes, since the
    // processor asks at every safe point.
    std::optional<int> PendingLine() const override { return Pending; }
    // The processor acknowledges the request: it moves from the request to the in-service
    // register.
    void Acknowledge(int line) override;
    // The vector the controller puts on the bus for a line: VectorBase + line.
    std::uint8_t VectorOf(int line) const override {
        return static_cast<std::uint8_t>(VectorBase + line);
    }

    std::uint8_t Mask() const { return MaskRegister; }
    std::uint8_t Requests() const { return RequestRegister; }
    std::uint8_t InService() const { return InServiceRegister; }

private:
    // Works out Pending from the three registers.
    void Update();

    std::uint8_t RequestRegister = 0;
    std::uint8_t InServiceRegister = 0;
    // As the BIOS leaves it for DOS: the timer, keyboard, cascade and floppy lines open.
    std::uint8_t MaskRegister = 0xB8;
    bool ReadInService = false;
    std::optional<int> Pending;
};

}  // namespace pc
