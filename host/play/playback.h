// Playback through the audio device: the song's ticks mixed about a quarter of a second ahead
// of the device, the keys read from the terminal, and the view on standard error.
//
// The device plays what was mixed some time ago, so the view shows what is heard, not what
// was mixed last: a short history holds, for each tick mixed, the sample count at which its
// output starts with its order position, row and channels; the device's queued samples (and
// its own buffer) tell which of those ticks is playing now.
#pragma once

#include <optional>
#include <string>

#include "host/play/player_view.h"
#include "host/play/song_control.h"
#include "host/play/terminal.h"

namespace play {

struct PlaybackSettings {
    int RateHz = 0;
    bool View = false;  // the view on standard error
    SongFacts Song;     // for the view
};

// Plays `song` until it is over, q, or a stop signal, and the last samples have been heard,
// with the keys from `terminal`. Returns 0, or OutputFailedStatus with a message in `error`.
int PlayThroughAudioDevice(const PlaybackSettings& settings, SongControl& song, Terminal& terminal,
                           std::string& error);

}  // namespace play
