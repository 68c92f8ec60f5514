// The loaded song as one JSON object, for zorbitex-play --info.
#pragma once

#include <string>

namespace play {

// From the song the loader has just filled in.
std::string SongInfoJson();

}  // namespace play
