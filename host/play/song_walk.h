// Runs of the song from a state of the player without listening: its length known in advance
// (the sequencer alone, which is all its order and row depend on) and the state at an order
// position's first row (with the mixer, whose play positions the state holds).
//
// The rows a song plays follow from its order position and row alone (the jumps and breaks,
// the only changes of course, are in the patterns), so a song that starts a row it has
// already played plays the same rows from there on, for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/play/player_state.h"

namespace play {

enum class WalkEnd {
    Stopped,    // the caller's stop came first
    SongEnded,  // after the tick that ends the song (SongEnded set)
    Loops,      // before a tick that starts a row played before
};

struct Walk {
    WalkEnd End = WalkEnd::Stopped;
    std::int64_t Ticks = 0;  // run
};

// Runs `tick` from the player's state now until `stop(next)` is true before a tick, the song
// ends, or it comes back to a row it has played. The player's state is left as the run ends.
Walk WalkSong(void (*tick)(), const std::function<bool(const NextTick&)>& stop);

struct SongLength {
    std::int64_t Ticks = 0;  // up to and with the tick that ends the song, or one pass
    bool Loops = false;      // never ends: comes back to a row it played
};

// The song's length from the player's start (InitPlayer's reset sequencer and channels), by
// its sequencer alone; the player's state is kept.
SongLength MeasureSong();

struct OrderStart {
    PlayerState State;       // before the tick that starts the order's row 0
    std::int64_t Ticks = 0;  // played from `start` up to there
};

// `ticks` ticks at the player's tick length (SamplesPerTick at `rateHz`), in milliseconds,
// rounded to the nearest.
std::int64_t TicksToMs(std::int64_t ticks, int rateHz);

// The state the song played from `start` has at the first tick that starts row 0 of order
// position `order`, found by playing it (sequencer and mixer, the output dropped); none when
// the song ends or loops before. The player's state is kept.
std::optional<OrderStart> FindOrderStart(const PlayerState& start, int order);

}  // namespace play
