// The .mkv's video: FFV1 version 3, 0RGB, every frame a key frame (lossless, each frame decodes
// on its own), 12 slices, the range coder with its default table.
//
// Several identical encoders, each on a thread of its own, encode whole frames side by side. A
// frame of such a stream decodes from the stream's header and its own packet alone, and encoders
// of the same settings write the same header (checked when they are made), so the packets of any
// of them belong to one stream; they are written in the order the frames went in. FFV1's own
// threads work on the slices of one frame and wait for the slowest at every frame: one encoder
// alone kept 3.5 of 15 cores busy, two 7.5. A frame the same as the one before is the same packet
// again.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/recorder/av_error.h"
#include "host/recorder/canvas.h"
#include "host/recorder/video_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace host {

namespace {

// Encoders of an intra-only codec side by side: frames go to them in turn and their packets come
// back in the same order.
class IntraEncoders {
public:
    // `count` encoders, each made by `open` (nullptr with `error` set when it cannot).
    static std::unique_ptr<IntraEncoders> Create(
        const std::function<AVCodecContext*(std::string& error)>& open, int count,
        std::string& error);
    ~IntraEncoders();
    IntraEncoders(const IntraEncoders&) = delete;
    IntraEncoders& operator=(const IntraEncoders&) = delete;

    // The first encoder, whose parameters (size, format, header) the stream takes.
    const AVCodecContext* First() const { return Workers[0]->Codec; }
    // Whether every encoder has a frame: Collect() before the next Submit().
    bool Full() const { return InFlight == Workers.size(); }
    bool Empty() const { return InFlight == 0; }
    // Gives `frame` (a new reference to it), stamped `pts`, to the next encoder.
    void Submit(const AVFrame& frame, std::int64_t pts);
    // Waits for the oldest frame given and moves its packet into `packet`. Returns 0, or the
    // encoder's error (a negative AVERROR).
    int Collect(AVPacket* packet);

private:
    struct Worker {
        AVCodecContext* Codec = nullptr;
        AVFrame* Input = nullptr;
        AVPacket* Output = nullptr;
        std::thread Thread;
        bool Busy = false;
        bool Done = false;
        int Error = 0;
    };
    IntraEncoders() = default;
    void Run(Worker& worker);

    std::vector<std::unique_ptr<Worker>> Workers;
    std::size_t NextSubmit = 0;
    std::size_t NextCollect = 0;
    std::size_t InFlight = 0;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopping = false;
};

std::unique_ptr<IntraEncoders> IntraEncoders::Create(
    const std::function<AVCodecContext*(std::string& error)>& open, int count, std::string& error) {
    std::unique_ptr<IntraEncoders> pool(new IntraEncoders);
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->Codec = open(error);
        if (!worker->Codec) return nullptr;
        worker->Input = av_frame_alloc();
        worker->Output = av_packet_alloc();
        if (!worker->Input || !worker->Output) {
            error = "out of memory";
            av_frame_free(&worker->Input);
            av_packet_free(&worker->Output);
            avcodec_free_context(&worker->Codec);
            return nullptr;
        }
        const AVCodecContext* first = pool->Workers.empty() ? nullptr : pool->Workers[0]->Codec;
        const AVCodecContext* codec = worker->Codec;
        bool sameHeader =
            !first || (first->extradata_size == codec->extradata_size &&
                       (codec->extradata_size == 0 ||
                        std::memcmp(first->extradata, codec->extradata,
                                    static_cast<std::size_t>(codec->extradata_size)) == 0));
        pool->Workers.push_back(std::move(worker));
        if (!sameHeader) {
            error = "the encoders' stream headers differ";
            return nullptr;
        }
    }
    for (auto& worker : pool->Workers) {
        Worker* w = worker.get();
        IntraEncoders* self = pool.get();
        w->Thread = std::thread([self, w] { self->Run(*w); });
    }
    return pool;
}

IntraEncoders::~IntraEncoders() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    for (auto& worker : Workers) {
        if (worker->Thread.joinable()) worker->Thread.join();
        av_frame_free(&worker->Input);
        av_packet_free(&worker->Output);
        avcodec_free_context(&worker->Codec);
    }
}

void IntraEncoders::Run(Worker& worker) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(Lock);
            Changed.wait(guard, [&] { return Stopping || (worker.Busy && !worker.Done); });
            if (Stopping) return;
        }
        int error = avcodec_send_frame(worker.Codec, worker.Input);
        if (error >= 0) error = avcodec_receive_packet(worker.Codec, worker.Output);
        av_frame_unref(worker.Input);
        {
            std::lock_guard<std::mutex> guard(Lock);
            worker.Error = error;
            worker.Done = true;
        }
        Changed.notify_all();
    }
}

void IntraEncoders::Submit(const AVFrame& frame, std::int64_t pts) {
    Worker& worker = *Workers[NextSubmit];
    av_frame_ref(worker.Input, &frame);
    worker.Input->pts = pts;
    {
        std::lock_guard<std::mutex> guard(Lock);
        worker.Busy = true;
        worker.Done = false;
    }
    Changed.notify_all();
    NextSubmit = (NextSubmit + 1) % Workers.size();
    ++InFlight;
}

int IntraEncoders::Collect(AVPacket* packet) {
    Worker& worker = *Workers[NextCollect];
    int error;
    {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return worker.Done; });
        error = worker.Error;
        worker.Busy = false;
        worker.Done = false;
    }
    av_packet_unref(packet);
    if (error >= 0) av_packet_move_ref(packet, worker.Output);
    NextCollect = (NextCollect + 1) % Workers.size();
    --InFlight;
    return error;
}

// Each encoder holds a buffer for the largest packet a frame could make: 148 bytes a pixel and a
// sixteenth more, zeroed at its first frame, so all of it resident (245 MB at 1440x1080; FFmpeg
// caps it near 2 GB). Two encoders on four cores or more, but only while their buffers stay
// within this; above, one (at 2880x2160: 980 MB instead of 1.95 GB).
constexpr std::int64_t MaxPacketBuffers = std::int64_t{1} << 30;
constexpr std::int64_t PacketBufferBytesPerPixel = 148 * 17 / 16;

int EncoderCount(int width, int height, int cores) {
    std::int64_t buffer = std::int64_t{width} * height * PacketBufferBytesPerPixel;
    return cores >= 4 && 2 * buffer <= MaxPacketBuffers ? 2 : 1;
}

class Ffv1Track final : public VideoTrack {
public:
    Ffv1Track(Container& file, FirstFailure& failure)
        : File(file), Failure(failure), Pixels(failure) {}
    ~Ffv1Track() override {
        Encoders.reset();
        av_packet_free(&Packet);
        av_packet_free(&LastPicture);
    }

    std::string Open(const RecordSettings& settings, FramePeriod timeBase) {
        // The cores the machine has, not only those the process may use: pinned to two cores,
        // two encoders with seven slice threads each took 105-118 s for the 62 s run, with one
        // thread each 129 s (one shared machine, load 5-16).
        int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        int count = EncoderCount(settings.Width, settings.Height, cores);
        auto open = [&](std::string& why) {
            return OpenVideoEncoder(
                "ffv1", settings, timeBase, File.GlobalHeader(),
                [&](AVCodecContext* video) {
                    video->pix_fmt = AV_PIX_FMT_0RGB32;
                    video->colorspace = AVCOL_SPC_RGB;
                    video->gop_size = 1;
                    video->level = 3;
                    video->thread_count = std::max(1, cores / count);
                    video->thread_type = FF_THREAD_SLICE;
                    video->slices = 12;
                    av_opt_set(video->priv_data, "coder", "range_def", 0);
                },
                why);
        };
        std::string error;
        Encoders = IntraEncoders::Create(open, count, error);
        if (!Encoders) return error;
        Codec = Encoders->First();
        Stream = AddVideoStream(File, Codec, settings.Fps);
        Packet = av_packet_alloc();
        LastPicture = av_packet_alloc();
        if (!Stream || !Packet || !LastPicture) return "out of memory";
        return Pixels.Open(settings.Width, settings.Height);
    }

    void Picture(const pc::IndexedImage& image, std::int64_t pts) override {
        Drawing drawing = Pixels.Draw(image);
        if (drawing == Drawing::Failed) return;
        if (drawing == Drawing::Same) {
            // Every frame a key frame: the same picture is the same packet, after the ones
            // still encoding.
            WriteEncoded();
            WriteRepeat(pts);
            return;
        }
        if (Encoders->Full()) WriteOldest();
        Encoders->Submit(Pixels.Frame(), pts);
    }

    void End() override { WriteEncoded(); }

private:
    // Waits for the oldest frame encoding and writes its packet.
    void WriteOldest() {
        int error = Encoders->Collect(Packet);
        if (error < 0) {
            Failure.Report(AvFailure("encoding", error));
            return;
        }
        av_packet_unref(LastPicture);
        av_packet_ref(LastPicture, Packet);
        File.Write(Packet, Codec, Stream);
        av_packet_unref(Packet);
    }

    void WriteEncoded() {
        while (!Encoders->Empty()) WriteOldest();
    }

    void WriteRepeat(std::int64_t pts) {
        if (!LastPicture->data) return;
        av_packet_ref(Packet, LastPicture);
        Packet->pts = Packet->dts = pts;
        Packet->duration = 1;
        File.Write(Packet, Codec, Stream);
        av_packet_unref(Packet);
    }

    Container& File;
    FirstFailure& Failure;
    Canvas Pixels;
    std::unique_ptr<IntraEncoders> Encoders;
    const AVCodecContext* Codec = nullptr;  // the first encoder's: the stream's parameters
    AVStream* Stream = nullptr;
    AVPacket* Packet = nullptr;
    AVPacket* LastPicture = nullptr;  // the last picture's packet, for a frame that repeats
};

}  // namespace

std::unique_ptr<VideoTrack> OpenFfv1Track(const RecordSettings& settings, FramePeriod timeBase,
                                          Container& file, FirstFailure& failure,
                                          std::string& error) {
    auto track = std::make_unique<Ffv1Track>(file, failure);
    error = track->Open(settings, timeBase);
    if (!error.empty()) return nullptr;
    return track;
}

}  // namespace host
