// The sequencer: walks the song tick by tick. Each tick (MixTick's first half) may move on to
// the next order position, then either starts a row (StartRow: the four notes are taken and each
// channel's effect runs) or runs the row's effects once more (EffectTick). A row lasts Speed
// ticks. Every run of a channel's Handler is followed by its Step: StepConstant div Period.
#pragma once

#include <array>
#include <cstdint>

#include "intro/player/channel.h"

namespace intro {

inline constexpr std::uint8_t StartSpeed = 6;

extern std::uint8_t OrderPos;       // position in OrderList, 0..127
extern std::uint8_t CurPattern;     // OrderList[OrderPos]
extern std::uint8_t RowIndex;       // next row to start, 0..63; 64 = pattern finished
extern std::uint8_t BreakFlag;      // nonzero: next order position at the next tick
extern std::int8_t TickCountdown;   // ticks left in the row; a row starts at 0 or below
extern std::uint8_t Speed;          // ticks per row
extern std::uint8_t SongEnded;      // 1 once OrderPos has reached SongLength; never cleared
extern std::uint32_t StepConstant;  // 1718310000 div the mixing rate
extern std::array<EffectOperation, 16> EffectTable;
// VibratoTable[d][k] = d x sin(k x pi / 16) x 2.2 rounded, for depth d 0..15; -33..33.
extern std::array<std::array<std::int16_t, 32>, 16> VibratoTable;

// InitPlayer's sequencer steps.
void FillEffectTable();
void ResetChannels();
void ResetSequencer();
void BuildVibratoTable();

// MixTick's first half: the order advance, a row start or an effect tick, the countdown.
void SequenceTick();
void StartRow();
void EffectTick();
// Step := StepConstant div Period, 0 for Period 0. A Period so small that the quotient does
// not fit 16 bits (very high arpeggio or vibrato notes) gets the largest step, 65535.
void ComputeStep(ChannelRecord& c);

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSequencerGlobals();

}  // namespace intro
