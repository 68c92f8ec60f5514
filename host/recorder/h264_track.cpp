// The .mp4's video: the canvas converted to yuv420p (BT.709, limited range) by libswscale and
// encoded by x264 with its veryfast preset at a constant rate factor.
//
// The queue's thread feeds x264, so whatever it does besides keeps x264 waiting. The conversion
// costs about 3.4 ms of one core a frame at 1440x1080 (as much as x264 takes a frame on 15
// cores), so it runs on libswscale's own threads, each on a band of rows (the same output as one
// thread: each band reads every source row it needs), and the thread only waits for the slowest
// band.
#include <algorithm>
#include <memory>

#include "host/recorder/av_error.h"
#include "host/recorder/video_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace host {

namespace {

// x264's frame threads. FFmpeg's command leaves the number to x264, 1.5 a core (22 on 15
// cores), but each holds about 18 MB of frames at 1440x1080 (x264 in all: about 120 MB and 18 MB
// a thread), so no more than 6: they keep the recording under 300 MB there and encode as fast as
// 22 (measured side by side on 15 cores under load). Each frame thread encodes whole frames, and
// lookahead threads (a third as many) decide the frame types ahead of them, as in FFmpeg's
// command; sliced threads stay off.
constexpr int MaxFrameThreads = 6;
int FrameThreads() {
    return std::clamp(UsableCores() * 3 / 2, 1, MaxFrameThreads);
}

// libswscale's threads for the conversion: one a core, up to 8 (each band of 1080 rows / 8 takes
// about 0.4 ms a frame).
int ConvertThreads() {
    return std::min(UsableCores(), 8);
}

class H264Track final : public VideoTrack {
public:
    H264Track(Container& file, FirstFailure& failure) : File(file), Failure(failure) {}
    ~H264Track() override {
        avcodec_free_context(&Codec);
        av_frame_free(&Yuv);
        sws_freeContext(ToYuv);
    }

    std::string Open(const RecordSettings& settings, FramePeriod timeBase) {
        std::string error;
        Codec = OpenVideoEncoder(
            "libx264", settings, timeBase, File.GlobalHeader(),
            [&](AVCodecContext* video) {
                video->pix_fmt = AV_PIX_FMT_YUV420P;
                video->colorspace = AVCOL_SPC_BT709;
                video->color_primaries = AVCOL_PRI_BT709;
                video->color_trc = AVCOL_TRC_BT709;
                video->color_range = AVCOL_RANGE_MPEG;
                video->thread_count = FrameThreads();
                av_opt_set(video->priv_data, "preset", "veryfast", 0);
                av_opt_set_double(video->priv_data, "crf", settings.Crf, 0);
            },
            error);
        if (!Codec) return error;
        Stream = AddVideoStream(File, Codec, settings.Fps);
        if (!Stream) return "out of memory";
        Yuv = av_frame_alloc();
        if (!Yuv) return "out of memory";
        Yuv->format = AV_PIX_FMT_YUV420P;
        Yuv->width = settings.Width;
        Yuv->height = settings.Height;
        Yuv->colorspace = AVCOL_SPC_BT709;
        Yuv->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(Yuv, 0) < 0) return "out of memory";
        ToYuv = sws_alloc_context();
        if (!ToYuv) return "out of memory";
        av_opt_set_int(ToYuv, "srcw", settings.Width, 0);
        av_opt_set_int(ToYuv, "srch", settings.Height, 0);
        av_opt_set_int(ToYuv, "src_format", AV_PIX_FMT_0RGB32, 0);
        av_opt_set_int(ToYuv, "dstw", settings.Width, 0);
        av_opt_set_int(ToYuv, "dsth", settings.Height, 0);
        av_opt_set_int(ToYuv, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(ToYuv, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(ToYuv, "threads", ConvertThreads(), 0);
        if (sws_init_context(ToYuv, nullptr, nullptr) < 0) return "no picture converter";
        sws_setColorspaceDetails(ToYuv, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        return "";
    }

    void Picture(const AVFrame& canvas, std::int64_t pts, bool changed) override {
        if (changed) {
            if (av_frame_make_writable(Yuv) < 0) {
                Failure.Report(AvFailure("encoding", AVERROR(ENOMEM)));
                return;
            }
            int error = sws_scale_frame(ToYuv, Yuv, &canvas);
            if (error < 0) {
                Failure.Report(AvFailure("converting", error));
                return;
            }
        }
        Yuv->pts = pts;
        File.Encode(Codec, Stream, Yuv);
    }

    void End() override { File.Encode(Codec, Stream, nullptr); }

private:
    Container& File;
    FirstFailure& Failure;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Yuv = nullptr;
    SwsContext* ToYuv = nullptr;
};

}  // namespace

std::unique_ptr<VideoTrack> OpenH264Track(const RecordSettings& settings, FramePeriod timeBase,
                                          Container& file, FirstFailure& failure,
                                          std::string& error) {
    auto track = std::make_unique<H264Track>(file, failure);
    error = track->Open(settings, timeBase);
    if (!error.empty()) return nullptr;
    return track;
}

}  // namespace host
