// The pacing of the mixer against the card: once per frame PumpMusic asks the DMA controller how
// far the card has got and mixes zero, one or two ticks, so that about one 2048-byte block of
// mixed samples stays ahead of the card.
#pragma once

#include <cstdint>

#include "intro/ports/dma.h"

namespace intro {

inline constexpr std::int16_t SamplesAheadTarget = 2048;

// Bytes handed to the DMA controller and not yet seen consumed. The card's interrupt handler
// adds each piece's length; the main flow only subtracts what it has seen consumed.
extern volatile std::uint16_t DmaQueuedBytes;
// Set until InitPlayer has run: PumpMusic does nothing before.
extern std::uint8_t PlayerNotStarted;

// Tops the mixed music up according to the card's progress; at once back when the player has
// not started or the song has ended.
void PumpMusic();
// The bytes the card has consumed since the last call, from DMA channel 1's current count.
std::uint16_t ReadDmaProgress();

// Puts the unit's globals back to the values the program's image holds at load time.
void ReloadPacingGlobals();

}  // namespace intro
