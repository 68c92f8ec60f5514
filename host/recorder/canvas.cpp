#include "host/recorder/canvas.h"

#include <cstring>

#include "host/recorder/av_error.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace host {

namespace {

bool SameImage(const pc::IndexedImage& a, const pc::IndexedImage& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Palette == b.Palette &&
           a.Pixels == b.Pixels;
}

}  // namespace

AVFrame* NewFrame(int format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
}

Drawing BeforeDrawing(AVFrame& frame, bool drawn, const pc::IndexedImage& shown,
                      const pc::IndexedImage& image, FirstFailure& failure) {
    if (drawn && SameImage(image, shown)) return Drawing::Same;
    if (av_frame_make_writable(&frame) < 0) {
        failure.Report(AvFailure("encoding", AVERROR(ENOMEM)));
        return Drawing::Failed;
    }
    return Drawing::New;
}

Canvas::~Canvas() {
    av_frame_free(&Pixels);
}

std::string Canvas::Open(int width, int height) {
    Pixels = NewFrame(AV_PIX_FMT_0RGB32, width, height);
    if (!Pixels) return "out of memory";
    for (int y = 0; y < height; ++y) {
        std::memset(Pixels->data[0] + static_cast<std::ptrdiff_t>(y) * Pixels->linesize[0], 0,
                    static_cast<std::size_t>(width) * 4);
    }
    // Even coordinates, for 4:2:0 chroma.
    Area = LargestFourByThree(width, height, 2);
    return "";
}

Drawing Canvas::Draw(const pc::IndexedImage& image) {
    Drawing drawing = BeforeDrawing(*Pixels, Drawn, Shown, image, Failure);
    if (drawing != Drawing::New) return drawing;
    std::uint8_t* area =
        Pixels->data[0] + static_cast<std::ptrdiff_t>(Area.Y) * Pixels->linesize[0] + Area.X * 4;
    Scaler.Scale(image, reinterpret_cast<std::uint32_t*>(area), Pixels->linesize[0], Area.Width,
                 Area.Height, Drawn);
    Shown = image;
    Drawn = true;
    return Drawing::New;
}

}  // namespace host
