// The .mp4's video: the canvas converted to yuv420p (BT.709, limited range) and encoded by x264
// with its veryfast preset at a constant rate factor. x264 works on its own frame threads, as
// many as FFmpeg's own command gives it (threads auto).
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
                video->thread_count = 0;  // x264's own frame threads, as many as the machine has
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
        ToYuv = sws_getContext(settings.Width, settings.Height, AV_PIX_FMT_0RGB32, settings.Width,
                               settings.Height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
        if (!ToYuv) return "no picture converter";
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
            sws_scale(ToYuv, canvas.data, canvas.linesize, 0, canvas.height, Yuv->data,
                      Yuv->linesize);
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
