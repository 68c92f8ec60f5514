#include "intro/player/effects.h"

#include <algorithm>

#include "intro/assets/period_table.h"
#include "intro/player/sequencer.h"

namespace intro {

namespace {

constexpr int HighestPeriod = 1712;  // the lowest note a slide down reaches
constexpr int LowestPeriod = 7;      // the highest note a slide up reaches
constexpr int LoudestVolume = 64;

int HighNibble(std::uint8_t p) {
    return p >> 4;
}
int LowNibble(std::uint8_t p) {
    return p & 0x0F;
}
int SlideAmount(std::uint8_t p) {
    return p + p / 2;
}

// Periods are compared and moved as signed 16-bit numbers.
int Signed(std::uint16_t period) {
    return static_cast<std::int16_t>(period);
}
std::uint16_t Word(int value) {
    return static_cast<std::uint16_t>(value);
}

std::uint8_t ClampVolume(int volume) {
    return static_cast<std::uint8_t>(std::clamp(volume, 0, LoudestVolume));
}

// The table entry `offset` semitones above the first entry at or below `period`. A period below
// every entry counts as the last one, and the index stops at the last entry.
std::uint16_t SemitonesUp(std::uint16_t period, int offset) {
    auto found = std::find_if(PeriodTable.begin(), PeriodTable.end(),
                              [period](std::uint16_t entry) { return entry <= period; });
    auto index = static_cast<std::size_t>(found - PeriodTable.begin());
    index = std::min(index, PeriodCount - 1);
    return PeriodTable[std::min(index + static_cast<std::size_t>(offset), PeriodCount - 1)];
}

}  // namespace

void NoEffect(ChannelRecord&) {}

void Arpeggio(ChannelRecord& c) {
    if (c.Param == 0) {
        c.Handler = NoEffect;
        return;
    }
    // The phase comes from the countdown, not a tick number: at speed 6 the ticks give the
    // note, the high-nibble note, the low-nibble note, and again.
    int phase = static_cast<std::uint8_t>(TickCountdown) % 3;
    if (phase == 0) {
        c.Period = c.NotePeriod;
        return;
    }
    int offset = phase == 1 ? LowNibble(c.Param) : HighNibble(c.Param);
    if (offset != 0) c.Period = SemitonesUp(c.NotePeriod, offset);
}

void SlideUp(ChannelRecord& c) {
    c.Period = Word(std::max(Signed(c.Period) - SlideAmount(c.Param), LowestPeriod));
}

void SlideDown(ChannelRecord& c) {
    c.Period = Word(std::min(Signed(c.Period) + SlideAmount(c.Param), HighestPeriod));
}

void TonePorta(ChannelRecord& c) {
    if (c.Param != 0) c.PortaSpeed = Word(SlideAmount(c.Param));
    int target = Signed(c.NotePeriod);
    int period = Signed(c.PortaPeriod);
    int speed = Signed(c.PortaSpeed);
    if (target < period) {
        // Down towards a higher note. Before any speed has been given the glide lands on the
        // note at once (while a glide up, below, does not move): the program's way, kept.
        period -= speed;
        if (period < target || speed == 0) period = target;
    } else {
        period += speed;
        if (period > target) period = target;
    }
    c.PortaPeriod = Word(period);
    c.Period = c.PortaPeriod;
}

void Vibrato(ChannelRecord& c) {
    if (LowNibble(c.Param) != 0) c.VibDepth = static_cast<std::uint8_t>(LowNibble(c.Param));
    if (HighNibble(c.Param) != 0) c.VibSpeed = static_cast<std::uint8_t>(HighNibble(c.Param));
    // The index moves by VibSpeed / 2 per tick: one cycle takes 64 / VibSpeed ticks.
    c.Period = Word(c.NotePeriod + VibratoTable[c.VibDepth % 16][(c.VibPos / 2) % 32]);
    c.VibPos = static_cast<std::uint8_t>(c.VibPos + c.VibSpeed);
}

void VolumeUp(ChannelRecord& c) {
    c.Volume = ClampVolume(c.Volume + c.Param);
}

void VolumeDown(ChannelRecord& c) {
    c.Volume = ClampVolume(c.Volume - c.Param);
}

void VolumeSlide(ChannelRecord& c) {
    c.Volume = ClampVolume(c.Volume + HighNibble(c.Param) - LowNibble(c.Param));
}

void PositionJump(ChannelRecord& c) {
    // The order advance adds one: playback goes on at position parameter + 1.
    BreakFlag = 1;
    OrderPos = static_cast<std::uint8_t>(c.Param % 128);
    c.Handler = NoEffect;
}

void SetVolume(ChannelRecord& c) {
    c.Volume = ClampVolume(c.Param);
}

void PatternBreak(ChannelRecord& c) {
    // The parameter is not used: the next pattern always starts at row 0.
    BreakFlag = 1;
    c.Handler = NoEffect;
}

void SetSpeed(ChannelRecord& c) {
    // Runs before the tick's countdown step, so the new speed already sets this row's length.
    if (c.Param != 0) {
        Speed = c.Param;
        TickCountdown = static_cast<std::int8_t>(c.Param);
    }
    c.Handler = NoEffect;
}

}  // namespace intro
