// The music's start and stop, and the streaming between them: MixRing goes to the DSP in
// 2048-byte blocks, each one 8-bit single-cycle DMA transfer on channel 1. The DSP interrupts at
// the end of each transfer and StreamIrqHandler at once programs the next block, cycling through
// the ring for as long as the music runs. A block that would cross a 64 KB page of physical
// memory, which the DMA controller cannot cross, goes as two pieces with an interrupt each.
// The streaming never waits for the mixer and never looks at what it sends.
#pragma once

#include <cstdint>
#include <string_view>

#include "intro/ports/dma.h"
#include "intro/ports/sound_blaster.h"
#include "pc/system.h"

namespace intro {

// Streaming state. The interrupt handler writes all of it except StreamActive and
// SavedSbVector; the main flow touches it only in StartStreaming, before the first piece can end.
extern std::uint16_t StreamActive;     // 1 from StartStreaming until EndStreaming
extern std::uint16_t StreamRingSize;   // 4000h: the length of MixRing
extern std::uint16_t StreamBlockSize;  // 800h: one block
// The MixRing offset of the block the next interrupt programs: 0, 800h, ..., 3800h.
extern std::uint16_t NextBlockOffset;
extern std::uint16_t DmaAddress;  // physical address bits 0..15 of the piece being programmed
extern std::uint8_t DmaPage;      // its bits 16 and up, the page register's value
extern std::uint16_t DmaCount;    // its length - 1
// 7FFh, a whole block's length - 1; while a split is pending, the second piece's length - 1.
extern std::uint16_t BlockCount;
extern std::uint8_t SplitPending;  // 1 while the second piece of a split block is to come
extern pc::FarPtr SavedSbVector;   // the card's line's vector before StartStreaming

// Finds or sets up the card, loads the module `fileName`, prepares the player and starts the
// streaming. A failed set-up writes its code as a bare number and turns sound off. Does not
// return on a fatal loading error.
void StartMusic(std::string_view fileName);
// Stops the card's output: the transfer halted, the line unhooked, the speaker off.
void StopMusic();

// Sets the rate, hooks the card's line and programs the first block; 0, or 1 when the streaming
// is already active (nothing done).
std::uint16_t StartStreaming(std::uint16_t rate);
// Hands one piece to the DSP and the DMA controller and adds its length to DmaQueuedBytes.
void ProgramBlock();
// The card's interrupt: the next block (or the second piece of a split one).
void StreamIrqHandler();
// Sends D0h to the DSP at the start of a ready phase of its write status.
void HaltDma();
// Masks the channel, puts the line's vector back, acknowledges the DSP.
void EndStreaming();

// The physical address of MixRing's byte at `offset`.
std::uint32_t RingPhysicalAddress(std::uint16_t offset);

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadSbStreamingGlobals();

}  // namespace intro
