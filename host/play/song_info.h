// The loaded song as one JSON object, for zorbitex-play --info.
#pragma once

#include <string>

#include "host/play/song_walk.h"

namespace play {

// From the song the loader has just filled in, with its `length` (at `rateHz`).
std::string SongInfoJson(const SongLength& length, int rateHz);

}  // namespace play
