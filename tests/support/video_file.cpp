#include "tests/support/video_file.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace test {

namespace {

std::uint64_t Checksum(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t sum = 1469598103934665603ull;
    for (std::uint32_t p : pixels) sum = (sum ^ (p & 0xFFFFFF)) * 1099511628211ull;
    return sum;
}

struct Reader {
    AVFormatContext* Input = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* Audio = nullptr;
    SwsContext* ToRgb = nullptr;
    AVFrame* Frame = av_frame_alloc();
    AVPacket* Packet = av_packet_alloc();
    int VideoIndex = -1;
    int AudioIndex = -1;

    ~Reader() {
        avcodec_free_context(&Video);
        avcodec_free_context(&Audio);
        avformat_close_input(&Input);
        sws_freeContext(ToRgb);
        av_frame_free(&Frame);
        av_packet_free(&Packet);
    }

    AVCodecContext* OpenDecoder(int index) {
        const AVCodecParameters* parameters = Input->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, parameters);
        context->pkt_timebase = Input->streams[index]->time_base;
        context->thread_count = 0;
        if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
        return context;
    }

    std::vector<std::uint32_t> Rgb(const AVFrame* frame) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(frame->width) * frame->height);
        ToRgb = sws_getCachedContext(
            ToRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
        if (frame->format == AV_PIX_FMT_YUV420P) {
            sws_setColorspaceDetails(ToRgb, sws_getCoefficients(SWS_CS_ITU709), 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(pixels.data())};
        int pitches[4] = {frame->width * 4};
        sws_scale(ToRgb, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        return pixels;
    }
};

void TakeAudio(const AVFrame* frame, std::vector<float>& out) {
    auto format = static_cast<AVSampleFormat>(frame->format);
    bool planar = av_sample_fmt_is_planar(format);
    int stride = planar ? 1 : frame->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i) {
        const std::uint8_t* data = frame->data[0];
        switch (format) {
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_U8P:
                out.push_back((data[i * stride] - 128) / 128.0f);
                break;
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                out.push_back(reinterpret_cast<const std::int16_t*>(data)[i * stride] / 32768.0f);
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                out.push_back(static_cast<float>(
                    reinterpret_cast<const std::int32_t*>(data)[i * stride] / 2147483648.0));
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                out.push_back(reinterpret_cast<const float*>(data)[i * stride]);
                break;
            default:
                return;
        }
    }
}

}  // namespace

VideoFile ReadVideo(const std::filesystem::path& file, const std::set<std::int64_t>& keep,
                    bool sums) {
    VideoFile video;
    Reader r;
    if (avformat_open_input(&r.Input, file.c_str(), nullptr, nullptr) < 0) return video;
    if (avformat_find_stream_info(r.Input, nullptr) < 0) return video;
    video.Container = r.Input->iformat->name;
    if (r.Input->duration != AV_NOPTS_VALUE &&
        r.Input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        video.DurationSeconds = static_cast<double>(r.Input->duration) / AV_TIME_BASE;
    }
    r.VideoIndex = av_find_best_stream(r.Input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    r.AudioIndex = av_find_best_stream(r.Input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (r.VideoIndex >= 0) {
        const AVStream* stream = r.Input->streams[r.VideoIndex];
        video.VideoCodec = avcodec_get_name(stream->codecpar->codec_id);
        video.Width = stream->codecpar->width;
        video.Height = stream->codecpar->height;
        const char* format =
            av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
        video.PixelFormat = format ? format : "";
        video.TimeBaseNumerator = stream->time_base.num;
        video.TimeBaseDenominator = stream->time_base.den;
        r.Video = r.OpenDecoder(r.VideoIndex);
    }
    if (r.AudioIndex >= 0) {
        const AVStream* stream = r.Input->streams[r.AudioIndex];
        video.AudioCodec = avcodec_get_name(stream->codecpar->codec_id);
        video.AudioRateHz = stream->codecpar->sample_rate;
        video.AudioChannels = stream->codecpar->ch_layout.nb_channels;
        r.Audio = r.OpenDecoder(r.AudioIndex);
    }
    // An intra-only stream (FFV1) decodes the frames asked for alone.
    bool intra = r.Video && r.Video->codec_id == AV_CODEC_ID_FFV1 && !sums;
    std::vector<std::pair<std::int64_t, std::int64_t>> times;
    auto drain = [&](AVCodecContext* codec) {
        while (avcodec_receive_frame(codec, r.Frame) >= 0) {
            if (codec == r.Video) {
                std::int64_t index = video.FramesDecoded++;
                if (keep.count(index) || sums) {
                    std::vector<std::uint32_t> pixels = r.Rgb(r.Frame);
                    if (sums) video.PictureSums.push_back(Checksum(pixels));
                    if (keep.count(index)) video.Pictures[index] = std::move(pixels);
                }
            } else {
                TakeAudio(r.Frame, video.Audio);
            }
            av_frame_unref(r.Frame);
        }
    };
    while (av_read_frame(r.Input, r.Packet) >= 0) {
        AVCodecContext* codec = nullptr;
        if (r.Packet->stream_index == r.VideoIndex) {
            auto index = static_cast<std::int64_t>(times.size());
            times.emplace_back(r.Packet->pts, r.Packet->duration);
            codec = r.Video;
            if (intra) {
                if (keep.count(index)) {
                    video.FramesDecoded = index;
                    if (avcodec_send_packet(codec, r.Packet) >= 0) drain(codec);
                }
                av_packet_unref(r.Packet);
                continue;
            }
        } else if (r.Packet->stream_index == r.AudioIndex) {
            codec = r.Audio;
        }
        if (codec && avcodec_send_packet(codec, r.Packet) >= 0) drain(codec);
        av_packet_unref(r.Packet);
    }
    for (AVCodecContext* codec : {r.Video, r.Audio}) {
        if (!codec) continue;
        avcodec_send_packet(codec, nullptr);
        drain(codec);
    }
    std::sort(times.begin(), times.end());
    for (auto [time, duration] : times) {
        video.FrameTimes.push_back(time);
        video.FrameDurations.push_back(duration);
    }
    video.Opened = true;
    return video;
}

}  // namespace test
