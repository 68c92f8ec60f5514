#include "host/capture/video_recorder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "host/present/card_audio.h"
#include "host/present/screen_scaler.h"
#include "host/recorder/intra_encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace host {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Frames the machine's thread may hand over before it waits for the encoder.
constexpr std::size_t MaxQueuedFrames = 8;
// Converted audio kept back until the end, so that the end can still cut it to the video's length.
constexpr std::size_t AudioReserve = 4096;
constexpr std::int64_t AacBitRate = 192'000;

struct Job {
    enum class Kind { Sound, Frame, End };
    Kind What = Kind::Sound;
    pc::IndexedImage Image;
    std::vector<std::uint8_t> Sound;
    std::uint32_t PeriodUs = 0;
    pc::Nanoseconds Time = 0;
};

bool SameImage(const pc::IndexedImage& a, const pc::IndexedImage& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Palette == b.Palette &&
           a.Pixels == b.Pixels;
}

// The largest 4:3 area of a canvas, centred, on even coordinates (for 4:2:0 chroma).
struct Area {
    int X, Y, Width, Height;
};
Area PictureArea(int width, int height) {
    Area area{0, 0, width, width * 3 / 4};
    if (area.Height > height) area = {0, 0, height * 4 / 3, height};
    area.Width &= ~1;
    area.Height &= ~1;
    area.X = (width - area.Width) / 2 & ~1;
    area.Y = (height - area.Height) / 2 & ~1;
    return area;
}

}  // namespace

// The recorder the module makes: the machine's thread hands jobs to the worker in Impl.
class FfmpegRecorder final : public VideoRecorder {
public:
    struct Impl;
    explicit FfmpegRecorder(std::unique_ptr<Impl> impl);
    ~FfmpegRecorder() override;
    void Frame(const pc::IndexedImage& image, pc::Nanoseconds time) override;
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override;
    std::string Finish() override;
    std::string Error() const override;
    const std::string& File() const override;
    std::int64_t FramesTaken() const override;

private:
    std::unique_ptr<Impl> Self;
};

struct FfmpegRecorder::Impl {
    ~Impl();
    std::string Open();
    void Run();
    void Process(Job& job);
    void ShowFrame(const pc::IndexedImage& image);
    // Fixed output rate: encodes the held frame for every output frame before machine frame n
    // starts.
    void EncodeHeldBefore(std::int64_t n);
    void EncodePicture(const pc::IndexedImage& image, std::int64_t pts);
    // FFV1: writes the oldest pictures waiting, up to and including the oldest one encoding.
    void WriteOldestPicture();
    void WriteRepeat(std::int64_t pts);
    void EncodeSound(bool final);
    void End();
    // Sends `frame` (nullptr: the end) and writes every packet the encoder gives back.
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream);
    void Fail(const std::string& what, int code);
    bool Failed() const;
    void Push(Job job);
    // Hands the samples gathered since the last frame, all at one rate, to the encoding thread.
    void PushPendingSound();

    RecordSettings Settings;
    VideoFormat Format = VideoFormat::Matroska;
    FramePeriod Period{};

    AVFormatContext* Muxer = nullptr;
    AVCodecContext* Video = nullptr;        // the stream's encoder (FFV1: the first of Frames)
    AVCodecContext* OwnVideo = nullptr;     // H.264's
    std::unique_ptr<IntraEncoders> Frames;  // FFV1's
    AVCodecContext* Audio = nullptr;
    AVStream* VideoStream = nullptr;
    AVStream* AudioStream = nullptr;
    AVFrame* Canvas = nullptr;  // 0RGB, the whole frame
    AVFrame* Yuv = nullptr;     // H.264 only
    SwsContext* ToYuv = nullptr;
    AVFrame* SoundFrame = nullptr;
    AVPacket* Packet = nullptr;
    AVPacket* LastPicture = nullptr;  // FFV1's last packet, for a frame that repeats
    struct PendingPicture {
        bool Repeat;
        std::int64_t Pts;
    };
    std::deque<PendingPicture> Pending;  // FFV1's pictures on their way, in order
    bool HeaderWritten = false;

    // The worker's state.
    Area Picture{};
    ScreenScaler Scaler;
    pc::IndexedImage Shown;  // what the canvas holds
    bool CanvasDrawn = false;
    pc::IndexedImage Held;  // fixed output rate: the newest machine frame
    std::int64_t MachineFrames = 0;
    std::int64_t OutputFrames = 0;
    CardAudio Sound;
    std::vector<float> SoundWaiting;
    std::int64_t SoundPts = 0;

    // Between the threads.
    std::thread Worker;
    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Room;
    std::deque<Job> Queue;
    std::size_t QueuedFrames = 0;
    std::string Failure;
    std::string FinishError;
    bool Finished = false;

    // The machine's thread.
    bool Started = false;
    pc::Nanoseconds Start = 0;
    std::int64_t Taken = 0;
    std::vector<std::uint8_t> PendingSound;
    std::uint32_t PendingPeriodUs = 0;
};

FfmpegRecorder::Impl::~Impl() {
    if (Muxer && Muxer->pb && !(Muxer->oformat->flags & AVFMT_NOFILE)) avio_closep(&Muxer->pb);
    avformat_free_context(Muxer);
    Frames.reset();
    avcodec_free_context(&OwnVideo);
    avcodec_free_context(&Audio);
    av_frame_free(&Canvas);
    av_frame_free(&Yuv);
    av_frame_free(&SoundFrame);
    av_packet_free(&Packet);
    av_packet_free(&LastPicture);
    sws_freeContext(ToYuv);
}

std::string FfmpegRecorder::Impl::Open() {
    const std::string& file = Settings.File;
    bool mp4 = Format == VideoFormat::Mp4;
    int error =
        avformat_alloc_output_context2(&Muxer, nullptr, mp4 ? "mp4" : "matroska", file.c_str());
    if (error < 0) return AvError(error);

    // The video: the VGA's own frame period as the time base, or the fixed output rate's.
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "ffv1");
    const AVCodec* audioCodec = avcodec_find_encoder_by_name(mp4 ? "aac" : "flac");
    if (!videoCodec || !audioCodec) return "no encoder for the format";
    AVRational timeBase{1, Settings.Fps};
    if (Settings.Fps <= 0) {
        av_reduce(&timeBase.num, &timeBase.den, Period.Numerator, Period.Denominator, INT32_MAX);
    }
    bool globalHeader = Muxer->oformat->flags & AVFMT_GLOBALHEADER;
    // FFV1: two encoders side by side, each with half the cores for its slices, keep the cores
    // busy (one alone waits for its slowest slice at every frame: measured 3.5 cores of 15 busy,
    // two 7.5); each encoder holds about 250 MB at 1440x1080, so no more than two.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int encoders = cores >= 4 ? 2 : 1;
    auto openVideo = [&](std::string& why) -> AVCodecContext* {
        AVCodecContext* video = avcodec_alloc_context3(videoCodec);
        if (!video) {
            why = "out of memory";
            return nullptr;
        }
        video->width = Settings.Width;
        video->height = Settings.Height;
        video->sample_aspect_ratio = {1, 1};
        video->time_base = timeBase;
        video->framerate = av_inv_q(timeBase);
        if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (mp4) {
            video->pix_fmt = AV_PIX_FMT_YUV420P;
            video->colorspace = AVCOL_SPC_BT709;
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_BT709;
            video->color_range = AVCOL_RANGE_MPEG;
            video->thread_count = 0;  // x264's own frame threads, as many as the machine has
            av_opt_set(video->priv_data, "preset", "veryfast", 0);
            av_opt_set_double(video->priv_data, "crf", Settings.Crf, 0);
        } else {
            // Every frame a key frame: each decodes on its own, so frames are encoded side by
            // side (IntraEncoders), and a repeated frame is its packet again.
            video->pix_fmt = AV_PIX_FMT_0RGB32;
            video->colorspace = AVCOL_SPC_RGB;
            video->gop_size = 1;
            video->level = 3;
            video->thread_count = std::max(1, cores / encoders);
            video->thread_type = FF_THREAD_SLICE;
            video->slices = 12;
            av_opt_set(video->priv_data, "coder", "range_def", 0);
        }
        int failure = avcodec_open2(video, videoCodec, nullptr);
        if (failure < 0) {
            why = "the video encoder: " + AvError(failure);
            avcodec_free_context(&video);
        }
        return video;
    };
    std::string why;
    if (mp4) {
        OwnVideo = openVideo(why);
        Video = OwnVideo;
    } else {
        Frames = IntraEncoders::Create(openVideo, encoders, why);
        Video = Frames ? Frames->First() : nullptr;
    }
    if (!Video) return why;
    Audio = avcodec_alloc_context3(audioCodec);
    if (!Audio) return "out of memory";
    Audio->sample_rate = CardAudio::RateHz;
    Audio->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    Audio->time_base = {1, CardAudio::RateHz};
    Audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (mp4) Audio->bit_rate = AacBitRate;
    if (globalHeader) Audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((error = avcodec_open2(Audio, audioCodec, nullptr)) < 0) {
        return "the audio encoder: " + AvError(error);
    }

    VideoStream = avformat_new_stream(Muxer, nullptr);
    AudioStream = avformat_new_stream(Muxer, nullptr);
    if (!VideoStream || !AudioStream) return "out of memory";
    avcodec_parameters_from_context(VideoStream->codecpar, Video);
    avcodec_parameters_from_context(AudioStream->codecpar, Audio);
    VideoStream->time_base =
        Settings.Fps > 0 ? Video->time_base : AVRational{1, Video->time_base.den};
    VideoStream->avg_frame_rate = Video->framerate;
    VideoStream->r_frame_rate = Video->framerate;
    VideoStream->sample_aspect_ratio = Video->sample_aspect_ratio;
    AudioStream->time_base = Audio->time_base;

    if ((error = avio_open(&Muxer->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return AvError(error);
    }
    AVDictionary* options = nullptr;
    if (mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    error = avformat_write_header(Muxer, &options);
    av_dict_free(&options);
    if (error < 0) return AvError(error);
    HeaderWritten = true;

    Canvas = av_frame_alloc();
    Packet = av_packet_alloc();
    LastPicture = av_packet_alloc();
    SoundFrame = av_frame_alloc();
    if (!Canvas || !Packet || !LastPicture || !SoundFrame) return "out of memory";
    Canvas->format = AV_PIX_FMT_0RGB32;
    Canvas->width = Settings.Width;
    Canvas->height = Settings.Height;
    if (av_frame_get_buffer(Canvas, 0) < 0) return "out of memory";
    for (int y = 0; y < Canvas->height; ++y) {
        std::memset(Canvas->data[0] + static_cast<std::ptrdiff_t>(y) * Canvas->linesize[0], 0,
                    static_cast<std::size_t>(Canvas->width) * 4);
    }
    if (mp4) {
        Yuv = av_frame_alloc();
        if (!Yuv) return "out of memory";
        Yuv->format = AV_PIX_FMT_YUV420P;
        Yuv->width = Settings.Width;
        Yuv->height = Settings.Height;
        Yuv->colorspace = AVCOL_SPC_BT709;
        Yuv->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(Yuv, 0) < 0) return "out of memory";
        ToYuv = sws_getContext(Settings.Width, Settings.Height, AV_PIX_FMT_0RGB32, Settings.Width,
                               Settings.Height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
        if (!ToYuv) return "no picture converter";
        sws_setColorspaceDetails(ToYuv, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    Picture = PictureArea(Settings.Width, Settings.Height);
    return "";
}

void FfmpegRecorder::Impl::Fail(const std::string& what, int code) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Failure.empty()) Failure = what.empty() ? AvError(code) : what + ": " + AvError(code);
}

bool FfmpegRecorder::Impl::Failed() const {
    std::lock_guard<std::mutex> guard(Lock);
    return !Failure.empty();
}

void FfmpegRecorder::Impl::Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    int error = av_interleaved_write_frame(Muxer, packet);
    if (error < 0) Fail("", error);
}

void FfmpegRecorder::Impl::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int error = avcodec_send_frame(codec, frame);
    if (error < 0) {
        Fail("encoding", error);
        return;
    }
    for (;;) {
        error = avcodec_receive_packet(codec, Packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) {
            Fail("encoding", error);
            return;
        }
        Write(Packet, codec, stream);
        av_packet_unref(Packet);
    }
}

void FfmpegRecorder::Impl::WriteRepeat(std::int64_t pts) {
    if (!LastPicture->data) return;
    av_packet_ref(Packet, LastPicture);
    Packet->pts = Packet->dts = pts;
    Packet->duration = 1;
    Write(Packet, Video, VideoStream);
    av_packet_unref(Packet);
}

void FfmpegRecorder::Impl::WriteOldestPicture() {
    while (!Pending.empty()) {
        PendingPicture picture = Pending.front();
        Pending.pop_front();
        if (picture.Repeat) {
            WriteRepeat(picture.Pts);
            continue;
        }
        int error = Frames->Collect(Packet);
        if (error < 0) {
            Fail("encoding", error);
            return;
        }
        av_packet_unref(LastPicture);
        av_packet_ref(LastPicture, Packet);
        Write(Packet, Video, VideoStream);
        av_packet_unref(Packet);
        return;
    }
}

void FfmpegRecorder::Impl::EncodePicture(const pc::IndexedImage& image, std::int64_t pts) {
    bool repeat = CanvasDrawn && SameImage(image, Shown);
    if (repeat && Frames) {
        // FFV1 with every frame a key frame: the same picture is the same packet.
        while (!Pending.empty()) WriteOldestPicture();
        WriteRepeat(pts);
        return;
    }
    if (!repeat) {
        if (av_frame_make_writable(Canvas) < 0) {
            Fail("encoding", AVERROR(ENOMEM));
            return;
        }
        std::uint8_t* area = Canvas->data[0] +
                             static_cast<std::ptrdiff_t>(Picture.Y) * Canvas->linesize[0] +
                             Picture.X * 4;
        Scaler.Scale(image, reinterpret_cast<std::uint32_t*>(area), Canvas->linesize[0],
                     Picture.Width, Picture.Height, CanvasDrawn);
        Shown = image;
        CanvasDrawn = true;
        if (Yuv) {
            if (av_frame_make_writable(Yuv) < 0) {
                Fail("encoding", AVERROR(ENOMEM));
                return;
            }
            sws_scale(ToYuv, Canvas->data, Canvas->linesize, 0, Canvas->height, Yuv->data,
                      Yuv->linesize);
        }
    }
    if (Frames) {
        if (Frames->Full()) WriteOldestPicture();
        Canvas->pts = pts;
        Frames->Submit(Canvas);
        Pending.push_back({false, pts});
        return;
    }
    Yuv->pts = pts;
    Encode(Video, VideoStream, Yuv);
}

void FfmpegRecorder::Impl::ShowFrame(const pc::IndexedImage& image) {
    std::int64_t n = MachineFrames++;
    if (Settings.Fps <= 0) {
        EncodePicture(image, n);
        return;
    }
    // Output frames before this machine frame's start show the one before it.
    EncodeHeldBefore(n);
    Held = image;
}

void FfmpegRecorder::Impl::EncodeHeldBefore(std::int64_t n) {
    // Output frame k at k / fps is before n x period while k x denominator < n x numerator x fps.
    while (n > 0 && OutputFrames * Period.Denominator < n * Period.Numerator * Settings.Fps) {
        EncodePicture(Held, OutputFrames++);
    }
}

void FfmpegRecorder::Impl::EncodeSound(bool final) {
    std::vector<float> taken = Sound.Take(final ? 0 : AudioReserve);
    SoundWaiting.insert(SoundWaiting.end(), taken.begin(), taken.end());
    std::size_t frameSize =
        Audio->frame_size > 0 ? static_cast<std::size_t>(Audio->frame_size) : 4096;
    std::size_t used = 0;
    while (SoundWaiting.size() - used >= frameSize || (final && used < SoundWaiting.size())) {
        std::size_t n = std::min(frameSize, SoundWaiting.size() - used);
        av_frame_unref(SoundFrame);
        SoundFrame->nb_samples = static_cast<int>(n);
        SoundFrame->format = Audio->sample_fmt;
        SoundFrame->sample_rate = Audio->sample_rate;
        av_channel_layout_copy(&SoundFrame->ch_layout, &Audio->ch_layout);
        if (av_frame_get_buffer(SoundFrame, 0) < 0) {
            Fail("encoding", AVERROR(ENOMEM));
            return;
        }
        const float* source = SoundWaiting.data() + used;
        if (Audio->sample_fmt == AV_SAMPLE_FMT_S16) {
            auto* out = reinterpret_cast<std::int16_t*>(SoundFrame->data[0]);
            for (std::size_t i = 0; i < n; ++i) {
                float v = std::clamp(source[i] * 32768.0f, -32768.0f, 32767.0f);
                out[i] = static_cast<std::int16_t>(std::lrint(v));
            }
        } else {
            std::memcpy(SoundFrame->data[0], source, n * sizeof(float));
        }
        SoundFrame->pts = SoundPts;
        SoundPts += static_cast<std::int64_t>(n);
        used += n;
        Encode(Audio, AudioStream, SoundFrame);
    }
    SoundWaiting.erase(SoundWaiting.begin(),
                       SoundWaiting.begin() + static_cast<std::ptrdiff_t>(used));
}

void FfmpegRecorder::Impl::End() {
    // The video lasts until the end of its last frame; the sound ends there too.
    std::int64_t soundTotal;
    if (Settings.Fps > 0) {
        EncodeHeldBefore(MachineFrames);
        soundTotal = OutputFrames * CardAudio::RateHz / Settings.Fps;
    } else {
        soundTotal = MachineFrames * Period.Numerator * CardAudio::RateHz / Period.Denominator;
    }
    Sound.End(soundTotal);
    EncodeSound(true);
    if (Frames) {
        while (!Pending.empty()) WriteOldestPicture();
    } else {
        Encode(Video, VideoStream, nullptr);
    }
    Encode(Audio, AudioStream, nullptr);
    int error = av_write_trailer(Muxer);
    if (error < 0) Fail("", error);
    if (!(Muxer->oformat->flags & AVFMT_NOFILE)) {
        error = avio_closep(&Muxer->pb);
        if (error < 0) Fail("", error);
    }
}

void FfmpegRecorder::Impl::Process(Job& job) {
    switch (job.What) {
        case Job::Kind::Sound:
            Sound.Samples(job.Sound, job.PeriodUs);
            EncodeSound(false);
            break;
        case Job::Kind::Frame:
            Sound.Keep(job.Time);
            EncodeSound(false);
            ShowFrame(job.Image);
            break;
        case Job::Kind::End:
            End();
            break;
    }
}

void FfmpegRecorder::Impl::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(Lock);
            Wake.wait(guard, [&] { return !Queue.empty(); });
            job = std::move(Queue.front());
            Queue.pop_front();
            if (job.What == Job::Kind::Frame) {
                --QueuedFrames;
                Room.notify_all();
            }
        }
        bool end = job.What == Job::Kind::End;
        // After a failure the rest is dropped; the end still closes what can be closed.
        if (!Failed() || end) {
            try {
                Process(job);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> guard(Lock);
                if (Failure.empty()) Failure = e.what();
            }
        }
        if (end) return;
    }
}

void FfmpegRecorder::Impl::Push(Job job) {
    std::unique_lock<std::mutex> guard(Lock);
    if (job.What == Job::Kind::Frame) {
        Room.wait(guard, [&] { return QueuedFrames < MaxQueuedFrames; });
        ++QueuedFrames;
    }
    Queue.push_back(std::move(job));
    Wake.notify_one();
}

void FfmpegRecorder::Impl::PushPendingSound() {
    if (PendingSound.empty()) return;
    Job sound;
    sound.Sound = std::move(PendingSound);
    sound.PeriodUs = PendingPeriodUs;
    PendingSound.clear();
    Push(std::move(sound));
}

FfmpegRecorder::FfmpegRecorder(std::unique_ptr<Impl> impl) : Self(std::move(impl)) {}

namespace {

std::unique_ptr<VideoRecorder> CreateRecorder(const RecordSettings& settings, FramePeriod period,
                                              std::string& error) {
    // The encoders' own reports (settings, statistics) are not the host's to print.
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<FfmpegRecorder::Impl>();
    impl->Settings = settings;
    impl->Period = period;
    std::optional<VideoFormat> format = VideoFormatFor(settings.File);
    if (!format) {
        error = "the name must end in .mkv or .mp4";
        return nullptr;
    }
    impl->Format = *format;
    error = impl->Open();
    if (!error.empty()) return nullptr;
    FfmpegRecorder::Impl* self = impl.get();
    impl->Worker = std::thread([self] { self->Run(); });
    return std::make_unique<FfmpegRecorder>(std::move(impl));
}

}  // namespace

FfmpegRecorder::~FfmpegRecorder() {
    Finish();
}

void FfmpegRecorder::Frame(const pc::IndexedImage& image, pc::Nanoseconds time) {
    if (Self->Finished) return;
    if (!Self->Started) {
        Self->Started = true;
        Self->Start = time;
        Self->PendingSound.clear();
    }
    Self->PushPendingSound();
    Job frame;
    frame.What = Job::Kind::Frame;
    frame.Image = image;
    frame.Time = time - Self->Start;
    Self->Push(std::move(frame));
    ++Self->Taken;
}

void FfmpegRecorder::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    if (!Self->Started || Self->Finished) return;
    if (periodUs != Self->PendingPeriodUs) Self->PushPendingSound();
    Self->PendingPeriodUs = periodUs;
    Self->PendingSound.insert(Self->PendingSound.end(), samples.begin(), samples.end());
}

std::string FfmpegRecorder::Finish() {
    if (Self->Finished) return Self->FinishError;
    Self->Finished = true;
    Self->PushPendingSound();
    Job end;
    end.What = Job::Kind::End;
    Self->Push(std::move(end));
    Self->Worker.join();
    Self->FinishError = Error();
    return Self->FinishError;
}

std::string FfmpegRecorder::Error() const {
    std::lock_guard<std::mutex> guard(Self->Lock);
    return Self->Failure;
}

const std::string& FfmpegRecorder::File() const {
    return Self->Settings.File;
}

std::int64_t FfmpegRecorder::FramesTaken() const {
    return Self->Taken;
}

}  // namespace host

// The module's entry points: the only names it exports.
extern "C" __attribute__((visibility("default"))) int zbx_recorder_interface() {
    return host::RecorderInterface;
}

extern "C" __attribute__((visibility("default"))) host::VideoRecorder* zbx_create_recorder(
    const host::RecordSettings* settings, const host::FramePeriod* period, std::string* error) {
    // Nothing is thrown across into the program: a failure to allocate or to start the worker
    // is a recording that cannot start.
    try {
        return host::CreateRecorder(*settings, *period, *error).release();
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}
