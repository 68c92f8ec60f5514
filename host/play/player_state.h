// The player's state between two ticks, as far as the ticks to come depend on it: the
// sequencer's globals and the four channels. The mixer's own globals (the ring and its write
// position) do not change what a tick mixes, since channel 0 overwrites the tick's span.
#pragma once

#include <array>
#include <cstdint>

#include "intro/player/player.h"

namespace play {

struct PlayerState {
    std::array<intro::ChannelRecord, intro::ChannelCount> Channels{};
    std::uint8_t OrderPos = 0;
    std::uint8_t CurPattern = 0;
    std::uint8_t RowIndex = 0;
    std::uint8_t BreakFlag = 0;
    std::int8_t TickCountdown = 0;
    std::uint8_t Speed = 0;
    std::uint8_t SongEnded = 0;

    // The player's state now.
    static PlayerState Now();
    // Puts it back.
    void Restore() const;
};

// What the sequencer's next tick plays: the order position and row after its order advance
// (a finished pattern or a break moves on to the next position, at row 0), and whether it
// starts that row or runs its effects once more.
struct NextTick {
    int Order = 0;
    int Row = 0;
    bool StartsRow = false;
};
NextTick UpcomingTick();

}  // namespace play
