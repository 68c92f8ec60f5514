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

Canvas::~Canvas() {
    av_frame_free(&Pixels);
}

std::string Canvas::Open(int width, int height) {
    Pixels = av_frame_alloc();
    if (!Pixels) return "out of memory";
    Pixels->format = AV_PIX_FMT_0RGB32;
    Pixels->width = width;
    Pixels->height = height;
    if (av_frame_get_buffer(Pixels, 0) < 0) return "out of memory";
    for (int y = 0; y < height; ++y) {
        std::memset(Pixels->data[0] + static_cast<std::ptrdiff_t>(y) * Pixels->linesize[0], 0,
                    static_cast<std::size_t>(width) * 4);
    }
    // Even coordinates, for 4:2:0 chroma.
    Area = LargestFourByThree(width, height, 2);
    return "";
}

Canvas::Drawing Canvas::Draw(const pc::IndexedImage& image) {
    if (Drawn && SameImage(image, Shown)) return Drawing::Same;
    if (av_frame_make_writable(Pixels) < 0) {
        Failure.Report(AvFailure("encoding", AVERROR(ENOMEM)));
        return Drawing::Failed;
    }
    std::uint8_t* area =
        Pixels->data[0] + static_cast<std::ptrdiff_t>(Area.Y) * Pixels->linesize[0] + Area.X * 4;
    Scaler.Scale(image, reinterpret_cast<std::uint32_t*>(area), Pixels->linesize[0], Area.Width,
                 Area.Height, Drawn);
    Shown = image;
    Drawn = true;
    return Drawing::New;
}

}  // namespace host
