// The module's entry points: the only names it exports (see video_recorder.h).
#include <exception>

#include "host/recorder/ffmpeg_recorder.h"

extern "C" __attribute__((visibility("default"))) int zbx_recorder_interface() {
    return host::RecorderInterface;
}

extern "C" __attribute__((visibility("default"))) host::VideoRecorder* zbx_create_recorder(
    const host::RecordSettings* settings, const host::FramePeriod* period, std::string* error) {
    // Nothing is thrown across into the program: a failure to allocate or to start a thread is
    // a recording that cannot start.
    try {
        return host::CreateFfmpegRecorder(*settings, *period, *error).release();
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}
