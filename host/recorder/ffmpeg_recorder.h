// The recorder the module makes. The machine's thread only hands over frames and the sound
// gathered since the frame before, through a WorkQueue of a few frames; the queue's thread
// draws each frame on the canvas and gives it to the video track, at every machine frame or at
// the fixed output rate, and the sound to the sound track.
#pragma once

#include <memory>
#include <string>

#include "host/capture/video_recorder.h"

namespace host {

// A recorder writing settings.File, its file header written; nullptr with `error` set (the
// reason, in words) when the file cannot be created or the encoders cannot be set up.
std::unique_ptr<VideoRecorder> CreateFfmpegRecorder(const RecordSettings& settings,
                                                    FramePeriod period, std::string& error);

}  // namespace host
