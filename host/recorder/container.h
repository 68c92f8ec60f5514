// The video file: FFmpeg's muxer for Matroska or MP4, its two streams (video, then sound), and
// the packets the encoders give it, interleaved by time. Every failure goes to the run's
// FirstFailure; after one the file is still ended as far as it can be.
#pragma once

#include <string>

#include "host/capture/video_recorder.h"
#include "host/recorder/work_queue.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace host {

class Container {
public:
    explicit Container(FirstFailure& failure) : Failure(failure) {}
    // Frees everything; a file still open is closed as it stands (End() writes its index).
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Sets up a file of `format` named `file`. Returns the reason it cannot, or "".
    std::string Create(const std::string& file, VideoFormat format);
    // Whether the format wants the encoders' headers apart from their packets.
    bool GlobalHeader() const;
    // A new stream with `codec`'s parameters and time base; nullptr when out of memory.
    AVStream* AddStream(const AVCodecContext* codec);
    // Opens the file and writes its header (MP4: with the index at the start, written at the
    // end). Returns the reason it cannot, or "".
    std::string Begin();

    // Writes `packet`, its times in `codec`'s time base, to `stream`.
    void Write(AVPacket* packet, const AVCodecContext* codec, AVStream* stream);
    // Sends `frame` (nullptr: the end) to `codec` and writes every packet it gives back.
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    // Writes the file's end and closes it.
    void End();

private:
    FirstFailure& Failure;
    AVFormatContext* Muxer = nullptr;
    AVPacket* Packet = nullptr;
    std::string File;
    bool Mp4 = false;
};

}  // namespace host
