#include "host/recorder/sound_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/recorder/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace host {

namespace {

// Converted sound kept back until the end, so that the end can still cut it to the video's
// length.
constexpr std::size_t Reserve = 4096;
constexpr std::int64_t AacBitRate = 192'000;

}  // namespace

SoundTrack::~SoundTrack() {
    avcodec_free_context(&Codec);
    av_frame_free(&Frame);
}

std::string SoundTrack::Open(VideoFormat format) {
    bool mp4 = format == VideoFormat::Mp4;
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "aac" : "flac");
    if (!codec) return "no encoder for the format";
    Codec = avcodec_alloc_context3(codec);
    if (!Codec) return "out of memory";
    Codec->sample_rate = CardAudio::RateHz;
    Codec->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    Codec->time_base = {1, CardAudio::RateHz};
    Codec->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (mp4) Codec->bit_rate = AacBitRate;
    if (File.GlobalHeader()) Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int error = avcodec_open2(Codec, codec, nullptr);
    if (error < 0) return "the audio encoder: " + AvError(error);
    Stream = File.AddStream(Codec);
    Frame = av_frame_alloc();
    if (!Stream || !Frame) return "out of memory";
    return "";
}

void SoundTrack::Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) {
    Card.Samples(samples, periodUs);
    Encode(false);
}

void SoundTrack::Keep(pc::Nanoseconds time) {
    Card.Keep(time);
    Encode(false);
}

void SoundTrack::End(std::int64_t total) {
    Card.End(total);
    Encode(true);
}

void SoundTrack::Flush() {
    File.Encode(Codec, Stream, nullptr);
}

void SoundTrack::Encode(bool final) {
    std::vector<float> taken = Card.Take(final ? 0 : Reserve);
    Waiting.insert(Waiting.end(), taken.begin(), taken.end());
    std::size_t frameSize =
        Codec->frame_size > 0 ? static_cast<std::size_t>(Codec->frame_size) : 4096;
    std::size_t used = 0;
    while (Waiting.size() - used >= frameSize || (final && used < Waiting.size())) {
        std::size_t n = std::min(frameSize, Waiting.size() - used);
        av_frame_unref(Frame);
        Frame->nb_samples = static_cast<int>(n);
        Frame->format = Codec->sample_fmt;
        Frame->sample_rate = Codec->sample_rate;
        av_channel_layout_copy(&Frame->ch_layout, &Codec->ch_layout);
        if (av_frame_get_buffer(Frame, 0) < 0) {
            Failure.Report(AvFailure("encoding", AVERROR(ENOMEM)));
            return;
        }
        const float* source = Waiting.data() + used;
        if (Codec->sample_fmt == AV_SAMPLE_FMT_S16) {
            auto* out = reinterpret_cast<std::int16_t*>(Frame->data[0]);
            for (std::size_t i = 0; i < n; ++i) {
                float v = std::clamp(source[i] * 32768.0f, -32768.0f, 32767.0f);
                out[i] = static_cast<std::int16_t>(std::lrint(v));
            }
        } else {
            std::memcpy(Frame->data[0], source, n * sizeof(float));
        }
        Frame->pts = Pts;
        Pts += static_cast<std::int64_t>(n);
        used += n;
        File.Encode(Codec, Stream, Frame);
    }
    Waiting.erase(Waiting.begin(), Waiting.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace host
