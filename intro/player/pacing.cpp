#include "intro/player/pacing.h"

#include "intro/player/mixer.h"
#include "intro/player/sequencer.h"
#include "pc/system.h"

namespace intro {

volatile std::uint16_t DmaQueuedBytes = 0;
std::uint8_t PlayerNotStarted = 1;

namespace {

// Readings of the count after the first, at most, until two in a row agree.
constexpr int CountRereads = 4;

// Channel 1's current count: the flip-flop cleared, then the low and the high byte.
std::uint16_t ReadCurrentCount() {
    pc::Out(DmaClearFlipFlopPort, 0x00);
    std::uint8_t low = pc::In(DmaChannel1CountPort);
    std::uint8_t high = pc::In(DmaChannel1CountPort);
    return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

// The count is read with interrupts disabled, so that the card's interrupt handler cannot
// reprogram the channel (and its flip-flop) between the clear and the two reads, nor add to
// DmaQueuedBytes between the reading and the accounting below. The count still moves while it
// is read, and a byte transferred between the low and the high read can carry into the high
// byte: the count is read again until two readings in a row agree (a few times at most; the
// card moves one byte in 20 us or more, a reading takes three port accesses, 4.5 us). Should
// they still differ, the last reading is used: the next call's difference makes up for it.
// The interrupt flag is restored as it was.
std::uint16_t ReadDmaProgress() {
    bool interrupts = pc::InterruptsEnabled();
    pc::DisableInterrupts();
    std::uint16_t current = ReadCurrentCount();
    for (int reread = 0; reread < CountRereads; ++reread) {
        std::uint16_t again = ReadCurrentCount();
        if (again == current) break;
        current = again;
    }
    auto consumed = static_cast<std::uint16_t>(DmaQueuedBytes - current);
    // Subtract what was consumed rather than store the count: what the handler adds is kept.
    // No safe point lies between this read and write of DmaQueuedBytes, as within the one
    // subtraction instruction the processor makes of it.
    DmaQueuedBytes = static_cast<std::uint16_t>(DmaQueuedBytes - consumed);
    pc::SetInterruptFlag(interrupts);
    return consumed;
}

void PumpMusic() {
    // Tested on entry only: a tick that ends the song does not stop the second one.
    if (PlayerNotStarted != 0 || SongEnded != 0) return;
    SamplesAhead = static_cast<std::int16_t>(SamplesAhead - ReadDmaProgress());
    if (SamplesAhead < SamplesAheadTarget) MixTick();
    if (SamplesAhead < SamplesAheadTarget) MixTick();
}

void ReloadPacingGlobals() {
    DmaQueuedBytes = 0;
    PlayerNotStarted = 1;
}

}  // namespace intro
