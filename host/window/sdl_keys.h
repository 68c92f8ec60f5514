// The host keyboard's keys as the PC keyboard's scan codes (set 1).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "pc/hardware/keyboard.h"
#include "pc/time.h"

namespace host {

std::optional<pc::Key> KeyForScancode(SDL_Scancode scancode);

// Host key events older than this when the host sees them are taken as this old.
inline constexpr std::uint32_t OldestKeyMs = 250;

// When a host key event goes to the emulated keyboard. The host sees events once a frame, when
// virtual time is `now`; an event `ageMs` old then (from SDL's event timestamp) goes in as long
// before the end of the frame about to run (`framePeriod` on) as it happened before now, and
// never before `now` or the previous key's time: events keep their order and their spacing, so
// a tap shorter than a frame keeps its press and its release apart.
pc::Nanoseconds KeyEventTime(pc::Nanoseconds now, pc::Nanoseconds framePeriod, std::uint32_t ageMs,
                             pc::Nanoseconds previous);

}  // namespace host
