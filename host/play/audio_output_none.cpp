#include "host/play/audio_output.h"

namespace play {

std::unique_ptr<AudioDevice> OpenAudioDevice(int, std::string& error) {
    error = "built without audio playback (no SDL2); use --raw or --wav";
    return nullptr;
}

}  // namespace play
