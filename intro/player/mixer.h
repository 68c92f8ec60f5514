// The software mixer: one tick of the four channels into MixRing, unsigned 8-bit mono at the
// mixing rate. Each channel is run over the tick's span of the ring in turn: channel 0 stores
// its values plus 80h, channels 1..3 add theirs (8-bit wrapping additions; four VolumeTable
// entries of -32..31 around 80h stay within 00h..FCh, so nothing clips).
//
// Per output sample and channel: the byte at Position is looked up in the channel's volume row;
// then StepAcc takes Step's low byte, the advance is Step's high byte plus the carry, Position
// moves by it and Remaining counts it down. When Remaining is not greater than the advance,
// Position goes to LoopStart exactly and Remaining becomes LoopLength; a Position at or past
// Length then loses Length once.
//
// Where the channel state points outside the sample, the mixer chooses: a channel without a
// sample, and a Position still at or past Length, play the sample value 0.
#pragma once

#include <cstdint>

#include "pc/system.h"

namespace intro {

inline constexpr std::uint16_t MixRingBytes = 16384;
inline constexpr std::uint16_t MixRingMask = MixRingBytes - 1;
inline constexpr std::uint8_t Silence = 0x80;

// The ring the card's DMA channel reads: the first block of the program's data segment.
inline const pc::DataSegmentBlock<MixRingBytes> MixRing{0x0000};

extern std::int32_t MixRate;          // the mixing rate in Hz, from MixRateText
extern std::uint16_t SamplesPerTick;  // output samples per tick, a multiple of 4
extern std::uint16_t MixWritePos;     // ring index of the next tick's first sample
extern std::int16_t SamplesAhead;     // samples mixed minus samples the card has consumed

// Prepares the player once the song is loaded: the effect table, the rate's numbers (from
// MixRateText) and the tempo's tick length, a silent ring, reset channels and sequencer, the
// vibrato table; and opens the gate of PumpMusic.
void InitPlayer();
// One tick: the sequencer's step, then SamplesPerTick samples of all four channels at
// MixWritePos; MixWritePos and SamplesAhead move on by SamplesPerTick.
void MixTick();
// MixTick's mixing alone: SamplesPerTick samples of the four channels at MixWritePos, one
// channel after the other, with their Position, Remaining and StepAcc moved on (MixWritePos
// itself is not).
void MixChannels();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadMixerGlobals();

}  // namespace intro
