#include "host/play/song_walk.h"

#include <bitset>

namespace play {

namespace {

constexpr int OrderPositions = 128;
// Every row starts within 128 ticks (a countdown of at most 127), and a run starts each of the
// 128 x 64 rows at most once: a bound that no song reaches, kept whatever bytes a file holds.
constexpr std::int64_t MostTicks =
    std::int64_t{OrderPositions} * intro::RowsPerPattern * 129 + intro::StartSpeed;

// The sequencer's tick alone, as MixTick's first half.
void SequenceOnly() {
    intro::SequenceTick();
}

// The state that InitPlayer leaves, for the sequencer and the channels.
PlayerState StartState() {
    PlayerState kept = PlayerState::Now();
    intro::ResetChannels();
    intro::ResetSequencer();
    PlayerState start = PlayerState::Now();
    kept.Restore();
    return start;
}

}  // namespace

Walk WalkSong(void (*tick)(), const std::function<bool(const NextTick&)>& stop) {
    std::bitset<OrderPositions * intro::RowsPerPattern> played;
    Walk walk;
    while (walk.Ticks < MostTicks) {
        NextTick next = UpcomingTick();
        if (stop(next)) return walk;
        if (next.StartsRow) {
            std::size_t row =
                static_cast<std::size_t>(next.Order * intro::RowsPerPattern + next.Row);
            if (played[row]) {
                walk.End = WalkEnd::Loops;
                return walk;
            }
            played[row] = true;
        }
        tick();
        ++walk.Ticks;
        if (intro::SongEnded != 0) {
            walk.End = WalkEnd::SongEnded;
            return walk;
        }
    }
    walk.End = WalkEnd::Loops;
    return walk;
}

SongLength MeasureSong() {
    PlayerState kept = PlayerState::Now();
    StartState().Restore();
    Walk walk = WalkSong(&SequenceOnly, [](const NextTick&) { return false; });
    kept.Restore();
    return {walk.Ticks, walk.End == WalkEnd::Loops};
}

std::int64_t TicksToMs(std::int64_t ticks, int rateHz) {
    return (ticks * intro::SamplesPerTick * 1000 + rateHz / 2) / rateHz;
}

std::optional<OrderStart> FindOrderStart(const PlayerState& start, int order) {
    PlayerState kept = PlayerState::Now();
    std::uint16_t writePos = intro::MixWritePos;
    std::int16_t ahead = intro::SamplesAhead;
    start.Restore();
    Walk walk = WalkSong(&intro::MixTick, [order](const NextTick& next) {
        return next.StartsRow && next.Order == order && next.Row == 0;
    });
    std::optional<OrderStart> found;
    if (walk.End == WalkEnd::Stopped) found = OrderStart{PlayerState::Now(), walk.Ticks};
    kept.Restore();
    intro::MixWritePos = writePos;
    intro::SamplesAhead = ahead;
    return found;
}

}  // namespace play
