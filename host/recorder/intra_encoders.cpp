#include "host/recorder/intra_encoders.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace host {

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

AVCodecContext* IntraEncoders::First() const {
    return Workers.empty() ? nullptr : Workers[0]->Codec;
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

void IntraEncoders::Submit(const AVFrame* frame) {
    Worker& worker = *Workers[NextSubmit];
    av_frame_ref(worker.Input, frame);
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

}  // namespace host
