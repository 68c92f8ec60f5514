#include "host/recorder/container.h"

#include "host/recorder/av_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace host {

Container::~Container() {
    if (Muxer && Muxer->pb && !(Muxer->oformat->flags & AVFMT_NOFILE)) avio_closep(&Muxer->pb);
    avformat_free_context(Muxer);
    av_packet_free(&Packet);
}

std::string Container::Create(const std::string& file, VideoFormat format) {
    File = file;
    Mp4 = format == VideoFormat::Mp4;
    int error =
        avformat_alloc_output_context2(&Muxer, nullptr, Mp4 ? "mp4" : "matroska", file.c_str());
    if (error < 0) return AvError(error);
    Packet = av_packet_alloc();
    if (!Packet) return "out of memory";
    return "";
}

bool Container::GlobalHeader() const {
    return Muxer->oformat->flags & AVFMT_GLOBALHEADER;
}

AVStream* Container::AddStream(const AVCodecContext* codec) {
    AVStream* stream = avformat_new_stream(Muxer, nullptr);
    if (!stream) return nullptr;
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    return stream;
}

std::string Container::Begin() {
    int error = avio_open(&Muxer->pb, File.c_str(), AVIO_FLAG_WRITE);
    if (error < 0) return AvError(error);
    AVDictionary* options = nullptr;
    if (Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    error = avformat_write_header(Muxer, &options);
    av_dict_free(&options);
    if (error < 0) return AvError(error);
    return "";
}

void Container::Write(AVPacket* packet, const AVCodecContext* codec, AVStream* stream) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    int error = av_interleaved_write_frame(Muxer, packet);
    if (error < 0) Failure.Report(AvFailure("", error));
}

void Container::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int error = avcodec_send_frame(codec, frame);
    if (error < 0) {
        Failure.Report(AvFailure("encoding", error));
        return;
    }
    for (;;) {
        error = avcodec_receive_packet(codec, Packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) {
            Failure.Report(AvFailure("encoding", error));
            return;
        }
        Write(Packet, codec, stream);
        av_packet_unref(Packet);
    }
}

void Container::End() {
    int error = av_write_trailer(Muxer);
    if (error < 0) Failure.Report(AvFailure("", error));
    if (!(Muxer->oformat->flags & AVFMT_NOFILE)) {
        error = avio_closep(&Muxer->pb);
        if (error < 0) Failure.Report(AvFailure("", error));
    }
}

}  // namespace host
