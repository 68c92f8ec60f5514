// The sound stream: the card's output as CardAudio makes it (48 kHz mono on the recording's
// clock), encoded as FLAC (.mkv, 16-bit) or AAC-LC at 192 kbit/s (.mp4). It ends with the video's
// last frame, to the sample: converted sound is kept back until the end can still cut it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/capture/video_recorder.h"
#include "host/present/card_audio.h"
#include "host/recorder/container.h"
#include "host/recorder/work_queue.h"
#include "pc/time.h"

struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace host {

class SoundTrack {
public:
    SoundTrack(Container& file, FirstFailure& failure) : File(file), Failure(failure) {}
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // Opens the format's encoder and adds its stream to the file. Returns the reason it cannot,
    // or "".
    std::string Open(VideoFormat format);

    // The card's samples in order, one per `periodUs` microseconds.
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs);
    // Every card sample up to `time` (since the recording began) has been given.
    void Keep(pc::Nanoseconds time);
    // The sound ends at exactly `total` samples: all of it is encoded.
    void End(std::int64_t total);
    // After End(): what the encoder still holds goes to the file.
    void Flush();

private:
    // Encodes the converted sound in the encoder's frames, all of it when `final`, else all but
    // the reserve.
    void Encode(bool final);

    Container& File;
    FirstFailure& Failure;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Frame = nullptr;
    CardAudio Card;
    std::vector<float> Waiting;
    std::int64_t Pts = 0;
};

}  // namespace host
