// The keyboard and the keyboard controller (8042) as the program sees them.
//
//   60h read   the controller's output buffer: the last byte the keyboard sent (scan code set 1:
//              make code, make code + 80h for a release, E0h before the codes of the extended
//              keys). Reading empties the buffer, so the next byte can come in; a second read
//              gives the same byte again.
//   61h read   system control port B, as last written
//   61h write  system control port B; a pulse of bit 7 is the XT-style acknowledge, harmless
//              here (the controller needs no acknowledge)
//
// Each byte reaches the output buffer one transfer time after the keyboard sent it (and not
// before the buffer was emptied) and raises interrupt line 1. Bytes queue in the keyboard's own
// 16-byte buffer meanwhile; beyond that they are lost, as on the real keyboard.
// Typematic repeat: the key pressed last repeats its make code (with its prefix) 500 ms after the
// press and then 10.9 times a second, until it is released or another key is pressed.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/device.h"
#include "pc/time.h"

namespace pc {

// A key by its scan code set 1 make code; extended keys send E0h first.
struct Key {
    std::uint8_t Code = 0;
    bool Extended = false;

    friend constexpr bool operator==(Key, Key) = default;
};

class Keyboard : public IoDevice, public TimedDevice {
public:
    static constexpr std::uint16_t DataPort = 0x60;
    static constexpr std::uint16_t ControlPort = 0x61;
    static constexpr int Line = 1;

    static constexpr std::uint8_t Prefix = 0xE0;
    static constexpr std::uint8_t ReleaseBit = 0x80;
    static constexpr Nanoseconds TransferTime = 1 * Millisecond;
    static constexpr Nanoseconds RepeatDelay = 500 * Millisecond;
    // 10.9 characters a second.
    static constexpr Nanoseconds RepeatPeriod = Second * 10 / 109;
    static constexpr std::size_t BufferSize = 16;

    explicit Keyboard(InterruptRequestLines& lines) : Controller(lines) {}

    std::uint8_t Read(std::uint16_t port, Nanoseconds now) override;
    void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now = 0) override;

    // A key goes down or up at time t (t not before the previous event given).
    void Schedule(Key key, bool down, Nanoseconds t);
    Nanoseconds NextEvent() const override;
    void RunUntil(Nanoseconds now) override;

    bool OutputBufferFull() const { return Full; }
    bool IsDown(Key key) const;

private:
    struct KeyChange {
        Nanoseconds Time;
        Key Which;
        bool Down;
    };

    void Send(Key key, bool release, Nanoseconds t);
    void Deliver(Nanoseconds now);

    InterruptRequestLines& Controller;
    std::deque<KeyChange> Script;
    std::vector<Key> Held;
    bool Repeating = false;
    Key RepeatKey;
    Nanoseconds NextRepeat = 0;

    std::deque<std::uint8_t> Pending;  // the keyboard's own buffer
    Nanoseconds PendingSince = 0;      // when the first pending byte may start its transfer
    std::uint8_t OutputBuffer = 0;
    bool Full = false;
    std::uint8_t PortB = 0x0C;
};

}  // namespace pc
