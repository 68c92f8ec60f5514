#include "host/play/audio_output.h"
#include "host/play/play_options.h"

namespace play {

int PlayThroughAudioDevice(int, const TickSource&, std::string& error) {
    error = "built without audio playback (no SDL2); use --raw or --wav";
    return OutputFailedStatus;
}

}  // namespace play
