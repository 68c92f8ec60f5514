// Playback of the mixed stream through the host's audio device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace play {

// Gives the next tick's bytes; false when the stream has ended.
using TickSource = std::function<bool(std::vector<std::uint8_t>& bytes)>;

// Plays unsigned 8-bit mono at rateHz until the source ends (and its last bytes have been
// heard) or Ctrl+C. Returns 0, or OutputFailedStatus with a message in `error`.
int PlayThroughAudioDevice(int rateHz, const TickSource& nextTick, std::string& error);

}  // namespace play
