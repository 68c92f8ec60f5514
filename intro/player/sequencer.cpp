#include "intro/player/sequencer.h"

#include <cmath>

#include "intro/player/effects.h"
#include "pc/system.h"

namespace intro {

std::array<ChannelRecord, ChannelCount> ChannelState{};

std::uint8_t OrderPos = 0;
std::uint8_t CurPattern = 0;
std::uint8_t RowIndex = 0;
std::uint8_t BreakFlag = 0;
std::int8_t TickCountdown = 0;
std::uint8_t Speed = 0;
std::uint8_t SongEnded = 0;
std::uint32_t StepConstant = 0;
std::array<EffectOperation, 16> EffectTable{};
std::array<std::array<std::int16_t, 32>, 16> VibratoTable{};

namespace {

// The constant the table is built with: the decimal 3.1415926, not full-precision pi.
constexpr double Pi = 3.1415926;
constexpr double VibratoScale = 2.2;
constexpr std::uint16_t RowBytes = 16;
constexpr std::uint16_t NoteBytes = 4;

void StartNote(ChannelRecord& c, std::uint16_t first, std::uint16_t second) {
    c.RowPeriod = first & 0x0FFF;
    c.Param = static_cast<std::uint8_t>(second & 0xFF);
    c.EffectNumber = static_cast<std::uint8_t>((second >> 8) & 0x0F);
    c.Handler = EffectTable[c.EffectNumber];

    auto n = static_cast<std::uint8_t>((first >> 12) * 16 + (second >> 12));
    if (n != 0) {
        c.SampleNumber = n;
        // Sample numbers count modulo 32; one whose low five bits are 0 loads no sample.
        pc::FarPtr block = SampleTable[n % 32];
        if (n % 32 != 0 && !IsNone(block)) {
            SampleRecord record = ReadSampleRecord(block);
            c.Sample = block;
            c.Length = record.Length;
            c.LoopStart = record.LoopStart;
            c.LoopLength = record.LoopLength;
            c.Volume = record.Volume;
            c.Position = 0;
        }
    }
    if (c.RowPeriod != 0) {
        // A note restarts its sample from the beginning, also under tone portamento, which
        // glides from the period the channel had before.
        c.NotePeriod = static_cast<std::uint16_t>(2 * c.RowPeriod);
        c.PortaPeriod = c.Period;
        c.Period = c.NotePeriod;
        c.Remaining = c.Length;
        c.StepAcc = 0;
        c.VibPos = 0;
        c.Position = 0;
    }
    c.Handler(c);
    ComputeStep(c);
}

}  // namespace

void FillEffectTable() {
    EffectTable = {
        Arpeggio,      // 0
        SlideUp,       // 1
        SlideDown,     // 2
        TonePorta,     // 3
        Vibrato,       // 4
        VolumeUp,      // 5
        VolumeDown,    // 6
        NoEffect,      // 7
        NoEffect,      // 8
        NoEffect,      // 9
        VolumeSlide,   // 0Ah
        PositionJump,  // 0Bh
        SetVolume,     // 0Ch
        PatternBreak,  // 0Dh
        NoEffect,      // 0Eh
        SetSpeed,      // 0Fh
    };
}

void ResetChannels() {
    for (ChannelRecord& c : ChannelState) {
        c = ChannelRecord{};
        c.Handler = NoEffect;
    }
}

void ResetSequencer() {
    OrderPos = 0;
    CurPattern = OrderList[0];
    RowIndex = 0;
    BreakFlag = 0;
    SongEnded = 0;
    TickCountdown = StartSpeed;
    Speed = StartSpeed;
}

void BuildVibratoTable() {
    for (int d = 0; d < 16; ++d) {
        for (int k = 0; k < 32; ++k) {
            // std::lround rounds halves away from zero; no entry lies near a half.
            VibratoTable[d][k] =
                static_cast<std::int16_t>(std::lround(d * std::sin(k * Pi / 16) * VibratoScale));
        }
    }
}

void ComputeStep(ChannelRecord& c) {
    if (c.Period == 0) {
        c.Step = 0;
        return;
    }
    std::uint32_t step = StepConstant / c.Period;
    c.Step = static_cast<std::uint16_t>(step > 0xFFFF ? 0xFFFF : step);
}

void StartRow() {
    pc::FarPtr pattern = PatternTable[CurPattern];
    // RowIndex is below 64 here: a finished pattern moves on before a row starts.
    std::uint16_t row = static_cast<std::uint16_t>((RowIndex % RowsPerPattern) * RowBytes);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        // Without a loaded pattern (no song) every note is empty.
        if (!IsNone(pattern)) {
            pc::FarPtr note{static_cast<std::uint16_t>(pattern.Offset + row + channel * NoteBytes),
                            pattern.Segment};
            first = pc::ReadWord(note);
            second = pc::ReadWord({static_cast<std::uint16_t>(note.Offset + 2), note.Segment});
        }
        StartNote(ChannelState[channel], first, second);
    }
    RowIndex = static_cast<std::uint8_t>(RowIndex + 1);
}

void EffectTick() {
    for (ChannelRecord& c : ChannelState) {
        c.Handler(c);
        ComputeStep(c);
    }
}

void SequenceTick() {
    if (BreakFlag != 0 || RowIndex == RowsPerPattern) {
        OrderPos = static_cast<std::uint8_t>((OrderPos + 1) % 128);
        if (OrderPos >= SongLength) SongEnded = 1;
        CurPattern = OrderList[OrderPos];
        RowIndex = 0;
        BreakFlag = 0;
    }
    if (TickCountdown > 0) {
        EffectTick();
    } else {
        // Speeds of 129..255 make the countdown negative: every row lasts one tick.
        TickCountdown = static_cast<std::int8_t>(Speed);
        StartRow();
    }
    TickCountdown = static_cast<std::int8_t>(TickCountdown - 1);
}

void ReloadSequencerGlobals() {
    ChannelState = {};
    OrderPos = 0;
    CurPattern = 0;
    RowIndex = 0;
    BreakFlag = 0;
    TickCountdown = 0;
    Speed = 0;
    SongEnded = 0;
    StepConstant = 0;
    EffectTable = {};
    VibratoTable = {};
}

}  // namespace intro
