// The video stream: the monitor's pictures drawn on the format's canvas, through its encoder into
// the file.
//
//   .mkv  FFV1 version 3, 0RGB (Canvas), every frame a key frame, 12 slices (Ffv1Track)
//   .mp4  H.264 with x264's veryfast preset at a constant rate factor, yuv420p, BT.709
//         (YuvCanvas; H264Track)
//
// Frame n of the stream has the time stamp n in the time base (one machine frame, or one frame of
// the fixed rate). Matroska counts milliseconds; MP4 keeps the time base's own scale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/capture/video_recorder.h"
#include "host/recorder/container.h"
#include "host/recorder/work_queue.h"
#include "pc/hardware/monitor.h"

struct AVCodecContext;

namespace host {

class VideoTrack {
public:
    virtual ~VideoTrack() = default;
    // Frame `pts` shows `image`.
    virtual void Picture(const pc::IndexedImage& image, std::int64_t pts) = 0;
    // After the last frame: everything still in the encoder goes to the file.
    virtual void End() = 0;
};

// The track of `format` for a canvas of settings.Width x settings.Height, with its stream added
// to `file`. Returns nullptr with `error` set when the encoder cannot be set up.
std::unique_ptr<VideoTrack> OpenVideoTrack(VideoFormat format, const RecordSettings& settings,
                                           FramePeriod timeBase, Container& file,
                                           FirstFailure& failure, std::string& error);

// What the two forms share: the encoder `name` opened for the canvas (its size, square pixels,
// the time base and its rate, the container's header wish), after `configure` has set the rest.
// Returns nullptr with `error` set.
AVCodecContext* OpenVideoEncoder(const char* name, const RecordSettings& settings,
                                 FramePeriod timeBase, bool globalHeader,
                                 const std::function<void(AVCodecContext*)>& configure,
                                 std::string& error);
// The stream for `codec`'s packets, with the time scale the container keeps: the fixed rate's
// own, or at the machine's rate the period's denominator (MP4: 125,875 with every frame 1796
// long). nullptr when out of memory.
AVStream* AddVideoStream(Container& file, const AVCodecContext* codec, int fps);

// The cores this process may run on (its affinity: two under `taskset -c 0,1`), at least 1.
int UsableCores();

std::unique_ptr<VideoTrack> OpenH264Track(const RecordSettings& settings, FramePeriod timeBase,
                                          Container& file, FirstFailure& failure,
                                          std::string& error);
std::unique_ptr<VideoTrack> OpenFfv1Track(const RecordSettings& settings, FramePeriod timeBase,
                                          Container& file, FirstFailure& failure,
                                          std::string& error);

}  // namespace host
