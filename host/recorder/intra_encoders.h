// Several identical encoders of an intra-only codec (FFV1 with every frame a key frame), each on
// a thread of its own, so that whole frames are encoded side by side. A frame of such a stream
// is decoded from the stream's header and its own packet alone, and encoders of the same
// settings write the same header (checked when they are made), so the packets of any of them
// belong to one stream. Packets come back in the order the frames went in.
//
// FFV1's own threads work on the slices of one frame and wait for the slowest at every frame;
// frames side by side keep every core busy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace host {

class IntraEncoders {
public:
    // `open` makes one opened encoder (nullptr and `error` set when it cannot); `count` of them
    // are made. Returns nullptr with `error` set on failure.
    static std::unique_ptr<IntraEncoders> Create(
        const std::function<AVCodecContext*(std::string& error)>& open, int count,
        std::string& error);
    ~IntraEncoders();
    IntraEncoders(const IntraEncoders&) = delete;
    IntraEncoders& operator=(const IntraEncoders&) = delete;

    // The first encoder, whose parameters (size, format, header) the stream takes.
    AVCodecContext* First() const;
    // Whether every encoder has a frame: Collect() before the next Submit().
    bool Full() const { return InFlight == Workers.size(); }
    bool Empty() const { return InFlight == 0; }
    // Gives `frame` (a new reference to it) to the next encoder.
    void Submit(const AVFrame* frame);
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

}  // namespace host
