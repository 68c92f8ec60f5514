#include "host/play/song_control.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/play/player_program.h"
#include "host/play/song_walk.h"

namespace play {

std::vector<Key> DecodeKeys(std::string_view bytes) {
    constexpr char Escape = '\x1b';
    std::vector<Key> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == Escape) {
            bool sequence = i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
            if (!sequence) {
                // Escape alone is the last byte of what came; before others it is a prefix.
                if (i + 1 == bytes.size()) keys.push_back(Key::Quit);
                continue;
            }
            if (bytes[i + 2] == 'D') keys.push_back(Key::Previous);
            if (bytes[i + 2] == 'C') keys.push_back(Key::Next);
            // Other sequences (the other arrows, function keys) end at a letter or a tilde.
            i += 2;
            while (i + 1 < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i])) &&
                   bytes[i] != '~') {
                ++i;
            }
            continue;
        }
        switch (c) {
            case ' ':
                keys.push_back(Key::Pause);
                break;
            case 'l':
            case 'L':
                keys.push_back(Key::Loop);
                break;
            case 'q':
            case 'Q':
                keys.push_back(Key::Quit);
                break;
            default:
                break;
        }
    }
    return keys;
}

SongControl::SongControl(bool loop, std::optional<std::int64_t> tickLimit)
    : Start(PlayerState::Now()), Loop(loop), Limit(tickLimit) {}

bool SongControl::MixNext(std::vector<std::uint8_t>& bytes) {
    if (Over || Quitting || (Limit && MixedTicks >= *Limit)) return false;
    NextTick next = UpcomingTick();
    if (next.StartsRow) {
        PlayingOrder = next.Order;
        PlayingRow = next.Row;
    }
    MixOneTick(bytes);
    ++MixedTicks;
    ++SongTicks;
    Over = !Loop && intro::SongEnded != 0;
    return true;
}

void SongControl::Press(Key key, int heardOrder) {
    switch (key) {
        case Key::Pause:
            IsPaused = !IsPaused;
            break;
        case Key::Loop:
            Loop = !Loop;
            break;
        case Key::Quit:
            Quitting = true;
            break;
        case Key::Previous:
            MoveTo(std::clamp(heardOrder - 1, 0, intro::SongLength - 1));
            break;
        case Key::Next:
            if (heardOrder + 1 >= intro::SongLength) {
                Over = true;
            } else {
                MoveTo(heardOrder + 1);
            }
            break;
    }
}

bool SongControl::Moved() {
    return std::exchange(JustMoved, false);
}

void SongControl::MoveTo(int order) {
    JustMoved = true;
    // A move lifts the end of a song played on past it.
    Over = false;
    PlayingOrder = order;
    PlayingRow = 0;
    if (std::optional<OrderStart> found = FindOrderStart(Start, order)) {
        found->State.Restore();
        SongTicks = found->Ticks;
        return;
    }
    // As a position jump: the order advance at the next tick, and that tick starts row 0.
    intro::OrderPos = static_cast<std::uint8_t>((order + 127) % 128);
    intro::BreakFlag = 1;
    intro::TickCountdown = 0;
    intro::SongEnded = 0;
}

}  // namespace play
