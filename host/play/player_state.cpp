#include "host/play/player_state.h"

namespace play {

PlayerState PlayerState::Now() {
    PlayerState s;
    s.Channels = intro::ChannelState;
    s.OrderPos = intro::OrderPos;
    s.CurPattern = intro::CurPattern;
    s.RowIndex = intro::RowIndex;
    s.BreakFlag = intro::BreakFlag;
    s.TickCountdown = intro::TickCountdown;
    s.Speed = intro::Speed;
    s.SongEnded = intro::SongEnded;
    return s;
}

void PlayerState::Restore() const {
    intro::ChannelState = Channels;
    intro::OrderPos = OrderPos;
    intro::CurPattern = CurPattern;
    intro::RowIndex = RowIndex;
    intro::BreakFlag = BreakFlag;
    intro::TickCountdown = TickCountdown;
    intro::Speed = Speed;
    intro::SongEnded = SongEnded;
}

NextTick UpcomingTick() {
    bool advances = intro::BreakFlag != 0 || intro::RowIndex == intro::RowsPerPattern;
    NextTick next;
    next.Order = advances ? (intro::OrderPos + 1) % 128 : intro::OrderPos;
    next.Row = advances ? 0 : intro::RowIndex;
    // The countdown is not touched by the order advance.
    next.StartsRow = intro::TickCountdown <= 0;
    return next;
}

}  // namespace play
