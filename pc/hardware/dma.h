// The 8237A DMA controller of the PC's 8-bit channels, as far as the sound card uses it: channel 1
// with its page register. The other three channels have no device wired to them here; their
// mask bits are kept, their registers are not.
//
//   02h write  channel 1 base and current address: low byte, then high byte (flip-flop)
//   02h read   channel 1 current address: low byte, then high byte (flip-flop)
//   03h write  channel 1 base and current count (transfers - 1): low byte, then high byte
//   03h read   channel 1 current count: low byte, then high byte (flip-flop). The count goes
//              down by one per byte transferred and reads FFFFh after the last one.
//   08h read   status: bits 0..3 terminal count reached on channel 0..3 (cleared by the read);
//              bits 4..7 (requests pending) read 0, because a request is served at once
//   0Ah write  single mask: bits 0..1 the channel, bit 2 set = mask it, clear = unmask it
//   0Bh write  mode: bits 0..1 the channel; bits 2..3 transfer type (00 verify, 01 write to
//              memory, 10 read from memory); bit 4 auto-initialisation; bit 5 address decrement;
//              bits 6..7 mode (00 demand, 01 single, 10 block, 11 cascade)
//   0Ch write  clear the byte-pointer flip-flop (any value): the next access of 02h or 03h
//              takes the low byte
//   0Dh write  master clear: every channel masked, flip-flop cleared, status cleared
//   83h write  channel 1 page register: address bits 16..23
//   83h read   the page register
//
// Every access of 02h or 03h, read or write, toggles the one flip-flop the two ports share.
// The current address counts within its 64 KB page: the page register is not carried into, so
// a transfer that runs past the end of a page wraps to its start, as on the real chip. At
// terminal count (the count passing 0 to FFFFh) a channel without auto-initialisation masks
// itself; with auto-initialisation it reloads the base address and count and stays open.
//
// Transfers happen when the device on the channel's request line asks for a byte (the sound
// card, one byte per output sample in single mode). Before any register access the controller
// lets that device catch up with the clock, so the registers always show every byte moved up to
// the moment of the access.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/device.h"

namespace pc {

class Memory;

// The device on channel 1's request line.
class DmaRequester {
public:
    virtual ~DmaRequester() = default;
    // Makes every transfer that falls due up to `now`.
    virtual void CatchUp(Nanoseconds now) = 0;
};

enum class DmaTransfer : std::uint8_t { Verify = 0, WriteMemory = 1, ReadMemory = 2, Illegal = 3 };

class DmaController : public IoDevice {
public:
    static constexpr std::uint16_t Channel1AddressPort = 0x02;
    static constexpr std::uint16_t Channel1CountPort = 0x03;
    static constexpr std::uint16_t StatusPort = 0x08;
    static constexpr std::uint16_t SingleMaskPort = 0x0A;
    static constexpr std::uint16_t ModePort = 0x0B;
    static constexpr std::uint16_t ClearFlipFlopPort = 0x0C;
    static constexpr std::uint16_t MasterClearPort = 0x0D;
    static constexpr std::uint16_t Channel1PagePort = 0x83;

    static constexpr std::array<std::uint16_t, 8> Ports = {
        Channel1AddressPort, Channel1CountPort, StatusPort,      SingleMaskPort, ModePort,
        ClearFlipFlopPort,   MasterClearPort,   Channel1PagePort};

    static constexpr std::uint8_t MaskBit = 0x04;

    explicit DmaController(Memory& memory) : Ram(memory) {}

    std::uint8_t Read(std::uint16_t port, Nanoseconds now) override;
    void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now) override;

    void SetRequester(DmaRequester* device) { Requester = device; }

    // The card asks for the next byte on channel 1. Nothing when the channel is masked (the
    // request waits); otherwise the byte at the current address for a read transfer (FFh for
    // the others, which the card cannot use), and the address and count move on.
    std::optional<std::uint8_t> RequestByte();
    // Up to bytes.size() requests in a row, exactly as that many RequestByte calls would serve
    // them, done a run at a time: it stops when the channel is masked (by itself at terminal
    // count, without auto-initialisation). Returns how many bytes were moved into `bytes`.
    std::uint32_t RequestBytes(std::span<std::uint8_t> bytes);
    // How many bytes channel 1 will still hand out before it closes, as it is programmed now;
    // nothing when auto-initialisation keeps it open for ever.
    std::optional<std::uint32_t> BytesAvailable() const;

    // Visible state, for tests and the host.
    bool Channel1Masked() const { return (Masks & 0x02) != 0; }
    std::uint16_t Channel1Address() const { return CurrentAddress; }
    std::uint16_t Channel1Count() const { return CurrentCount; }
    std::uint8_t Channel1Page() const { return Page; }
    std::uint8_t Channel1Mode() const { return Mode; }
    // The physical address of the next byte channel 1 reads.
    std::uint32_t Channel1PhysicalAddress() const {
        return (std::uint32_t{Page} << 16) | CurrentAddress;
    }

private:
    // The flip-flop selects the byte of a 16-bit register; each access toggles it.
    bool TakeHighByte();
    static void SetByte(std::uint16_t& reg, bool high, std::uint8_t value);
    DmaTransfer TransferType() const { return static_cast<DmaTransfer>((Mode >> 2) & 3); }
    bool AutoInitialise() const { return (Mode & 0x10) != 0; }
    bool Decrement() const { return (Mode & 0x20) != 0; }

    Memory& Ram;
    DmaRequester* Requester = nullptr;
    bool HighByteNext = false;
    std::uint8_t Masks = 0x0F;  // every channel masked, as after the BIOS's master clear
    std::uint8_t Status = 0;
    std::uint16_t BaseAddress = 0;
    std::uint16_t CurrentAddress = 0;
    std::uint16_t BaseCount = 0xFFFF;
    std::uint16_t CurrentCount = 0xFFFF;
    std::uint8_t Page = 0;
    std::uint8_t Mode = 0;
};

}  // namespace pc
