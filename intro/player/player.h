// The music player as the rest of the program uses it: the sequencer, the mixer and the pacing.
#pragma once

#include "intro/player/channel.h"
#include "intro/player/mixer.h"
#include "intro/player/pacing.h"
#include "intro/player/sequencer.h"
