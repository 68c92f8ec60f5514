// The four channels' state: written by the sequencer on every tick, advanced by the mixer.
#pragma once

#include <array>
#include <cstdint>

#include "intro/module/song.h"
#include "pc/system.h"

namespace intro {

struct ChannelRecord;
// An effect operation: runs on one channel, on the ticks its effect number runs on.
using EffectOperation = void (*)(ChannelRecord&);

// All periods here are in doubled units: a note's 12-bit period p is used as 2p.
struct ChannelRecord {
    std::uint16_t Position;     // index of the next byte to play in the sample's data
    pc::FarPtr Sample;          // the sample block being played, NoBlock = none
    std::uint16_t Length;       // the sample's Length, LoopStart and LoopLength, copied
    std::uint16_t LoopStart;    //   when a sample is set
    std::uint16_t LoopLength;   // 0 = no loop
    std::uint16_t Remaining;    // bytes left before Position goes back to LoopStart
    EffectOperation Handler;    // runs on every tick of the current row
    std::uint16_t Period;       // current period; Step follows from it
    std::uint16_t NotePeriod;   // period of the last note: arpeggio and vibrato base, porta target
    std::uint16_t PortaSpeed;   // tone-portamento amount per tick
    std::uint16_t PortaPeriod;  // the period tone portamento moves
    std::uint16_t RowPeriod;    // the 12-bit period of the row's note, 0 = no note
    std::uint8_t SampleNumber;  // the last nonzero sample number given on this channel
    std::uint8_t EffectNumber;  // effect number 0..15 of the current row
    std::uint8_t Param;         // effect parameter of the current row
    std::uint8_t Volume;        // 0..64
    std::uint8_t VibDepth;      // 0..15
    std::uint8_t VibPos;
    std::uint8_t VibSpeed;  // 0..15
    std::uint8_t StepAcc;   // fraction accumulator of the play position
    std::uint16_t Step;     // 8.8 fixed point: sample bytes per output sample
};

extern std::array<ChannelRecord, ChannelCount> ChannelState;

}  // namespace intro
