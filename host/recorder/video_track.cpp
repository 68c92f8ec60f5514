#include "host/recorder/video_track.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "host/recorder/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace host {

std::unique_ptr<VideoTrack> OpenVideoTrack(VideoFormat format, const RecordSettings& settings,
                                           FramePeriod timeBase, Container& file,
                                           FirstFailure& failure, std::string& error) {
    if (format == VideoFormat::Mp4) return OpenH264Track(settings, timeBase, file, failure, error);
    return OpenFfv1Track(settings, timeBase, file, failure, error);
}

AVCodecContext* OpenVideoEncoder(const char* name, const RecordSettings& settings,
                                 FramePeriod timeBase, bool globalHeader,
                                 const std::function<void(AVCodecContext*)>& configure,
                                 std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = "no encoder for the format";
        return nullptr;
    }
    AVCodecContext* video = avcodec_alloc_context3(codec);
    if (!video) {
        error = "out of memory";
        return nullptr;
    }
    video->width = settings.Width;
    video->height = settings.Height;
    video->sample_aspect_ratio = {1, 1};
    av_reduce(&video->time_base.num, &video->time_base.den, timeBase.Numerator,
              timeBase.Denominator, INT32_MAX);
    video->framerate = av_inv_q(video->time_base);
    if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    configure(video);
    int failure = avcodec_open2(video, codec, nullptr);
    if (failure < 0) {
        error = "the video encoder: " + AvError(failure);
        avcodec_free_context(&video);
    }
    return video;
}

int UsableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

AVStream* AddVideoStream(Container& file, const AVCodecContext* codec, int fps) {
    AVStream* stream = file.AddStream(codec);
    if (!stream) return nullptr;
    stream->time_base = fps > 0 ? codec->time_base : AVRational{1, codec->time_base.den};
    stream->avg_frame_rate = codec->framerate;
    stream->r_frame_rate = codec->framerate;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    return stream;
}

}  // namespace host
