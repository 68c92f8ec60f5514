// Built without FFmpeg's libraries (the WebAssembly build): no video recording. A run that asks
// for one fails as any output that cannot be written does.
#include "host/common/video_recorder.h"

namespace host {

struct VideoRecorder::Impl {
    RecordSettings Settings;
};

std::unique_ptr<VideoRecorder> VideoRecorder::Create(const RecordSettings&, FramePeriod,
                                                     std::string& error) {
    error = "this build records no video";
    return nullptr;
}

VideoRecorder::VideoRecorder(std::unique_ptr<Impl> impl) : Self(std::move(impl)) {}
VideoRecorder::~VideoRecorder() = default;
void VideoRecorder::Frame(const pc::IndexedImage&, pc::Nanoseconds) {}
void VideoRecorder::Samples(std::span<const std::uint8_t>, std::uint32_t) {}
std::string VideoRecorder::Finish() {
    return "";
}
std::string VideoRecorder::Error() const {
    return "";
}
const std::string& VideoRecorder::File() const {
    return Self->Settings.File;
}
std::int64_t VideoRecorder::FramesTaken() const {
    return 0;
}

}  // namespace host
