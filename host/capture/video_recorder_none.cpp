// Built without FFmpeg's libraries and without a recorder module (the WebAssembly build): no
// video recording. A run that asks for one stops before it starts, as one whose module is
// missing does.
#include "host/capture/video_recorder.h"

namespace host {

std::string RecorderProblem(const std::filesystem::path&) {
    return "this build records no video";
}

std::unique_ptr<VideoRecorder> VideoRecorder::Create(const std::filesystem::path& module,
                                                     const RecordSettings&, FramePeriod,
                                                     std::string& error) {
    error = RecorderProblem(module);
    return nullptr;
}

}  // namespace host
