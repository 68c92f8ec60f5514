// The .mp4's video: the monitor's pictures drawn in yuv420p (BT.709, limited range) by the
// YuvCanvas and encoded by x264 with its veryfast preset at a constant rate factor.
//
// The queue's thread feeds x264, so whatever it does besides keeps x264 waiting. It draws the
// planes straight from the palette indices, only the rows that changed: 0.8-1.2 ms of one core a
// frame at 1440x1080 where the whole picture changes (mode 13h; 2.4-3.3 ms in text mode).
// Scaling to a 0RGB canvas first and converting that with libswscale (3.4 ms of one core a frame
// for the conversion alone, on libswscale's threads) cost the recording of the 63.4 s run 30-50%
// more CPU in all: 79-96 s against 55-63 s pinned to 2 cores, where it took 1.15-1.23x the time
// of FFmpeg's own command (now 0.74-0.85x), and 102 s against 78 s on 13 cores.
#include <algorithm>
#include <memory>

#include "host/recorder/av_error.h"
#include "host/recorder/video_track.h"
#include "host/recorder/yuv_canvas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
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

class H264Track final : public VideoTrack {
public:
    H264Track(Container& file, FirstFailure& failure) : File(file), Planes(failure) {}
    ~H264Track() override { avcodec_free_context(&Codec); }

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
        return Planes.Open(settings.Width, settings.Height);
    }

    void Picture(const pc::IndexedImage& image, std::int64_t pts) override {
        // A picture the same as the one before is the same frame again: x264 copies it in.
        if (Planes.Draw(image) == Drawing::Failed) return;
        AVFrame& frame = Planes.Frame();
        frame.pts = pts;
        File.Encode(Codec, Stream, &frame);
    }

    void End() override { File.Encode(Codec, Stream, nullptr); }

private:
    Container& File;
    YuvCanvas Planes;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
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
