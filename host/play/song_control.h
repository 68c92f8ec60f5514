// The song as the player moves through it: each tick mixed, the row playing, and what the keys
// do to it (pause, looping, the previous or next order position, quit).
//
// A move to an order position restarts the sequencer at that position's first row with the
// player's whole state (sequencer and channels, the mixer's play positions included) as the
// song played from its start has it the first time it gets there: the next tick is the one
// the plain play would mix there, byte for byte. A position the song never gets to from its
// start (a jump passes it by, or the song ends or loops first) is jumped to as a position jump
// would: the channels go on as they are and the sequencer starts that position's row 0 at the
// next tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/play/player_state.h"

namespace play {

enum class Key { Pause, Previous, Next, Loop, Quit };

// The keys in a terminal's bytes: space, the left and right arrows (ESC [ D, ESC [ C and the
// ESC O forms), l or L, q or Q, and Escape alone. Other bytes are ignored.
std::vector<Key> DecodeKeys(std::string_view bytes);

class SongControl {
public:
    // From the player's state now, just after InitPlayer: the song's start. `tickLimit` counts
    // every tick mixed.
    SongControl(bool loop, std::optional<std::int64_t> tickLimit);

    // Mixes the next tick into `bytes`; false when the song is over: after the tick that ends
    // it unless looping, at the tick limit, after q or a move past the last order position.
    bool MixNext(std::vector<std::uint8_t>& bytes);
    // A key's effect; `heardOrder` is the order position heard now, which the moves go from.
    void Press(Key key, int heardOrder);

    bool Paused() const { return IsPaused; }
    bool Looping() const { return Loop; }
    bool Quit() const { return Quitting; }
    // True once after a move: what is queued for the device is to be dropped.
    bool Moved();

    // The row the last tick mixed played, and its pattern.
    int Order() const { return PlayingOrder; }
    int Row() const { return PlayingRow; }
    // The song's ticks before the next one, as the song played from its start counts them.
    std::int64_t SongTick() const { return SongTicks; }
    // Every tick mixed.
    std::int64_t Mixed() const { return MixedTicks; }

private:
    void MoveTo(int order);

    PlayerState Start;
    bool Loop;
    std::optional<std::int64_t> Limit;
    bool IsPaused = false;
    bool Quitting = false;
    bool Over = false;
    bool JustMoved = false;
    int PlayingOrder = 0;
    int PlayingRow = 0;
    std::int64_t SongTicks = 0;
    std::int64_t MixedTicks = 0;
};

}  // namespace play
