// The VGA: its DAC, the attribute controller, input status register 1, the display timing and
// the display format that the video BIOS selects.
//
//   3C0h write  attribute controller: index and data alternate (flip-flop); index bit 5 = palette
//               address source (the screen is on)
//   3C1h read   attribute controller data at the current index
//   3C7h write  DAC read index; the next three reads of 3C9h give red, green, blue of that entry
//   3C7h read   DAC state: 0 after a write-index write, 3 after a read-index write
//   3C8h write  DAC write index; the next three writes of 3C9h set red, green, blue
//   3C8h read   the DAC write index
//   3C9h r/w    DAC data, 6 bits; after every third access the index advances by itself (the
//               read and the write side keep an index of their own)
//   3DAh read   input status 1: bit 3 vertical retrace, bit 0 display disabled; resets the
//               attribute controller's flip-flop
//
// Timing: every mode runs the 400-line timing at 25.175 MHz with 800 dots a line and 449 lines a
// frame: 31.778 us a line, 14.268 ms a frame, 70.086 Hz. (Real text modes use 900 dots at
// 28.322 MHz, which gives the same line rate to within 0.01 %.) The dot clock is a setting of the
// machine, for hosts that match the vertical rate to their display's: the line counts, the
// retrace and the blanking stay, so every line and frame lasts in proportion (60 Hz is a dot
// clock of 60 x 800 x 449 = 21.552 MHz). Lines 0..399 are displayed;
// 400..448 are vertical blanking, when status bit 0 reads 1 (borders are counted as blanking,
// and horizontal blanking is not modelled: bit 0 stays 0 on displayed lines); the vertical
// retrace pulse takes lines 412 and 413, when status bit 3 reads 1. Time 0 is the start of
// line 0 of frame 0, the first display start.
//
// The display start is the VGA's one event: at line 0 of every frame it tells its watcher (the
// machine, which has the monitor show what memory and the DAC hold at that moment).
//
// The CRT controller, sequencer and graphics controller are not modelled register by register:
// the video BIOS sets the display format (text or 256-colour graphics, size, font, cursor)
// directly, as its mode tables would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "pc/device.h"
#include "pc/time.h"

namespace pc {

// The display timing as a pure function of time, for one dot clock. All in integers: t ns is
// t x DotClockHz / 10^9 dots, split at whole seconds so that the products stay inside 64 bits.
class VgaTiming {
public:
    static constexpr std::int64_t StandardDotClockHz = 25'175'000;
    static constexpr int DotsPerLine = 800;
    static constexpr int LinesPerFrame = 449;
    static constexpr int DisplayedLines = 400;
    static constexpr int RetraceStartLine = 412;
    static constexpr int RetraceEndLine = 414;  // first line after the pulse
    static constexpr std::int64_t DotsPerFrame = std::int64_t{DotsPerLine} * LinesPerFrame;
    // The dot clocks a machine may be given: vertical rates of 20 to 200 Hz.
    static constexpr std::int64_t MinimumDotClockHz = 20 * DotsPerFrame;
    static constexpr std::int64_t MaximumDotClockHz = 200 * DotsPerFrame;

    // A dot clock outside the range above is a fault of the caller: std::invalid_argument.
    explicit VgaTiming(std::int64_t dotClockHz = StandardDotClockHz);
    // The dot clock whose frame rate is `milliHz` / 1000 Hz, to the nearest hertz.
    static std::int64_t DotClockForMilliHz(std::int64_t milliHz);

    std::int64_t DotClockHz() const { return DotClock; }
    // The vertical rate in millihertz, to the nearest (70,086 at the standard dot clock).
    std::int64_t FrameRateMilliHz() const;

    // The time at which line `line` of frame `frame` begins (rounded up to whole nanoseconds).
    Nanoseconds LineStart(std::int64_t frame, int line) const;
    // The line counter at time t, counted from line 0 of frame 0.
    std::int64_t LinesAt(Nanoseconds t) const;
    std::int64_t FrameAt(Nanoseconds t) const { return LinesAt(t) / LinesPerFrame; }
    int LineInFrame(Nanoseconds t) const { return static_cast<int>(LinesAt(t) % LinesPerFrame); }
    // Input status 1 bits 3 and 0 at time t.
    std::uint8_t StatusBits(Nanoseconds t) const;
    // The earliest time after t at which StatusBits changes.
    Nanoseconds NextStatusChange(Nanoseconds t) const;
    // The number of retrace pulses that have begun at or before t.
    std::int64_t RetraceCount(Nanoseconds t) const;
    // The first display start (line 0) at or after t.
    Nanoseconds NextDisplayStart(Nanoseconds t) const;

private:
    Nanoseconds DotsToTimeRoundedUp(std::int64_t dots) const;
    std::int64_t DotsAt(Nanoseconds t) const;

    std::int64_t DotClock;
};

enum class DisplayKind { Text, Graphics256 };

// What the video BIOS set up: what the monitor shows and how.
struct DisplayFormat {
    DisplayKind Kind = DisplayKind::Text;
    int Columns = 80;          // text: character columns
    int Rows = 25;             // text: character rows
    int CharHeight = 16;       // text: scan lines per character row (16 or 8)
    bool DoubleWidth = false;  // text: 40-column modes, each dot shown twice
    bool Monochrome = false;   // mode 7: text memory at B000h, monochrome attributes
    std::uint32_t MemoryBase = 0xB8000;
};

class Vga : public IoDevice, public TimedDevice {
public:
    explicit Vga(std::int64_t dotClockHz = VgaTiming::StandardDotClockHz) : Clock(dotClockHz) {}

    static constexpr std::uint16_t AttributePort = 0x3C0;
    static constexpr std::uint16_t AttributeReadPort = 0x3C1;
    static constexpr std::uint16_t DacReadIndexPort = 0x3C7;
    static constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
    static constexpr std::uint16_t DacDataPort = 0x3C9;
    static constexpr std::uint16_t InputStatusPort = 0x3DA;

    static constexpr std::uint8_t RetraceBit = 0x08;
    static constexpr std::uint8_t DisplayDisabledBit = 0x01;

    // Attribute controller registers.
    static constexpr int ModeControlRegister = 0x10;
    static constexpr int ColourSelectRegister = 0x14;
    static constexpr std::uint8_t BlinkEnableBit = 0x08;
    static constexpr std::uint8_t LineGraphicsBit = 0x04;

    std::uint8_t Read(std::uint16_t port, Nanoseconds now) override;
    void Write(std::uint16_t port, std::uint8_t value, Nanoseconds now = 0) override;
    Nanoseconds StableUntil(std::uint16_t port, Nanoseconds now) const override {
        return port == InputStatusPort ? Clock.NextStatusChange(now) : now;
    }

    // The next display start.
    Nanoseconds NextEvent() const override { return NextDisplayStart; }
    void RunUntil(Nanoseconds now) override;
    // Who is told of every display start, with its time.
    void WatchDisplayStart(std::function<void(Nanoseconds)> watcher) {
        DisplayStartWatcher = std::move(watcher);
    }

    // The display timing this VGA runs at.
    const VgaTiming& Timing() const { return Clock; }

    // Visible state, read by the monitor and the hosts.
    const std::array<std::uint8_t, 768>& Dac() const { return DacEntries; }
    std::uint8_t AttributeRegister(int index) const { return AttributeRegisters[index & 0x1F]; }
    const DisplayFormat& Format() const { return CurrentFormat; }
    const std::array<std::uint8_t, 256 * 32>& CharacterGenerator() const { return Glyphs; }
    std::uint16_t CursorLocation() const { return Cursor; }
    int CursorStartLine() const { return CursorStart; }
    int CursorEndLine() const { return CursorEnd; }
    bool CursorDisabled() const { return CursorOff; }

    // Firmware access: the video BIOS loads these as its mode set does.
    void SetFormat(const DisplayFormat& format) { CurrentFormat = format; }
    void LoadDac(const std::array<std::uint8_t, 768>& entries) { DacEntries = entries; }
    void LoadAttributeRegisters(const std::array<std::uint8_t, 21>& registers);
    void LoadFont(const std::uint8_t* glyphs, int height);
    void SetCursor(std::uint16_t location) { Cursor = location; }
    void SetCursorShape(int start, int end, bool disabled);

private:
    VgaTiming Clock;
    std::array<std::uint8_t, 768> DacEntries{};
    std::uint8_t DacWriteIndex = 0;
    int DacWritePhase = 0;
    std::array<std::uint8_t, 3> DacWriteLatch{};
    std::uint8_t DacReadIndex = 0;
    int DacReadPhase = 0;
    std::uint8_t DacState = 0;

    std::array<std::uint8_t, 32> AttributeRegisters{};
    std::uint8_t AttributeIndex = 0x20;
    bool AttributeExpectsData = false;

    DisplayFormat CurrentFormat;
    std::array<std::uint8_t, 256 * 32> Glyphs{};
    std::uint16_t Cursor = 0;
    int CursorStart = 14;
    int CursorEnd = 15;
    bool CursorOff = false;

    Nanoseconds NextDisplayStart = 0;
    std::function<void(Nanoseconds)> DisplayStartWatcher;
};

}  // namespace pc
