// The music module loader: reads one four-channel module file into the in-memory song.
#pragma once

#include "pc/short_string.h"

namespace intro {

// The message of a fatal loading error; empty from the start of the program.
extern pc::ShortString<255> LoaderMessage;

// The music unit's start-up.
void StartMusicUnit();

}  // namespace intro
