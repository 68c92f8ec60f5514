#include "pc/hardware/vga.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

VgaTiming::VgaTiming(std::int64_t dotClockHz) : DotClock(dotClockHz) {
    if (dotClockHz < MinimumDotClockHz || dotClockHz > MaximumDotClockHz) {
        throw std::invalid_argument("VGA dot clock out of range");
    }
}

std::int64_t VgaTiming::DotClockForMilliHz(std::int64_t milliHz) {
    return (milliHz * DotsPerFrame + 500) / 1000;
}

std::int64_t VgaTiming::FrameRateMilliHz() const {
    return (DotClock * 1000 + DotsPerFrame / 2) / DotsPerFrame;
}

Nanoseconds VgaTiming::DotsToTimeRoundedUp(std::int64_t dots) const {
    std::int64_t whole = dots / DotClock;
    std::int64_t rest = dots % DotClock;
    return whole * Second + (rest * Second + DotClock - 1) / DotClock;
}

std::int64_t VgaTiming::DotsAt(Nanoseconds t) const {
    std::int64_t whole = t / Second;
    std::int64_t rest = t % Second;
    return whole * DotClock + rest * DotClock / Second;
}

Nanoseconds VgaTiming::LineStart(std::int64_t frame, int line) const {
    return DotsToTimeRoundedUp((frame * LinesPerFrame + line) * DotsPerLine);
}

std::int64_t VgaTiming::LinesAt(Nanoseconds t) const {
    return DotsAt(t) / DotsPerLine;
}

std::uint8_t VgaTiming::StatusBits(Nanoseconds t) const {
    int line = LineInFrame(t);
    std::uint8_t bits = 0;
    if (line >= DisplayedLines) bits |= Vga::DisplayDisabledBit;
    if (line >= RetraceStartLine && line < RetraceEndLine) bits |= Vga::RetraceBit;
    return bits;
}

Nanoseconds VgaTiming::NextStatusChange(Nanoseconds t) const {
    std::int64_t frame = FrameAt(t);
    int line = LineInFrame(t);
    // The boundaries at which a status bit changes, in frame order.
    constexpr std::array<int, 3> Boundaries = {DisplayedLines, RetraceStartLine, RetraceEndLine};
    for (int boundary : Boundaries) {
        if (line < boundary) return LineStart(frame, boundary);
    }
    return LineStart(frame + 1, 0);
}

std::int64_t VgaTiming::RetraceCount(Nanoseconds t) const {
    std::int64_t frame = FrameAt(t);
    return frame + (t >= LineStart(frame, RetraceStartLine) ? 1 : 0);
}

Nanoseconds VgaTiming::NextDisplayStart(Nanoseconds t) const {
    std::int64_t frame = FrameAt(t);
    Nanoseconds start = LineStart(frame, 0);
    return start >= t ? start : LineStart(frame + 1, 0);
}

void Vga::RunUntil(Nanoseconds now) {
    if (NextDisplayStart > now) return;
    NextDisplayStart = Clock.NextDisplayStart(now + 1);
    if (DisplayStartWatcher) DisplayStartWatcher(now);
}

std::uint8_t Vga::Read(std::uint16_t port, Nanoseconds now) {
    switch (port) {
        case InputStatusPort:
            AttributeExpectsData = false;
            return Clock.StatusBits(now);
        case DacDataPort: {
            std::uint8_t value = DacEntries[DacReadIndex * 3 + DacReadPhase];
            if (++DacReadPhase == 3) {
                DacReadPhase = 0;
                ++DacReadIndex;
            }
            return value;
        }
        case DacReadIndexPort:
            return DacState;
        case DacWriteIndexPort:
            return DacWriteIndex;
        case AttributePort:
            return AttributeIndex;
        case AttributeReadPort:
            return AttributeRegisters[AttributeIndex & 0x1F];
        default:
            return 0xFF;
    }
}

void Vga::Write(std::uint16_t port, std::uint8_t value, Nanoseconds) {
    switch (port) {
        case DacWriteIndexPort:
            DacWriteIndex = value;
            DacWritePhase = 0;
            DacState = 0;
            break;
        case DacReadIndexPort:
            DacReadIndex = value;
            DacReadPhase = 0;
            DacState = 3;
            break;
        case DacDataPort:
            // The DAC takes an entry once all three components have arrived.
            DacWriteLatch[DacWritePhase] = value & 0x3F;
            if (++DacWritePhase == 3) {
                std::copy(DacWriteLatch.begin(), DacWriteLatch.end(),
                          DacEntries.begin() + DacWriteIndex * 3);
                DacWritePhase = 0;
                ++DacWriteIndex;
            }
            break;
        case AttributePort:
            if (AttributeExpectsData) {
                AttributeRegisters[AttributeIndex & 0x1F] = value;
            } else {
                AttributeIndex = value;
            }
            AttributeExpectsData = !AttributeExpectsData;
            break;
        default:
            break;
    }
}

void Vga::LoadAttributeRegisters(const std::array<std::uint8_t, 21>& registers) {
    std::copy(registers.begin(), registers.end(), AttributeRegisters.begin());
    AttributeIndex = 0x20;
    AttributeExpectsData = false;
}

void Vga::LoadFont(const std::uint8_t* glyphs, int height) {
    Glyphs.fill(0);
    for (int c = 0; c < 256; ++c) {
        std::copy(glyphs + c * height, glyphs + (c + 1) * height, Glyphs.begin() + c * 32);
    }
}

void Vga::SetCursorShape(int start, int end, bool disabled) {
    CursorStart = start;
    CursorEnd = end;
    CursorOff = disabled;
}

}  // namespace pc
