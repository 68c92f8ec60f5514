// The video's picture: a fixed canvas of 0RGB pixels with the monitor's picture in its largest
// 4:3 area, centred on even coordinates, black around it, scaled as the window scales
// (ScreenScaler: integer nearest neighbour, then linear). Only the rows that a changed source row
// reaches are drawn again.
#pragma once

#include <string>

#include "host/present/screen_scaler.h"
#include "host/recorder/work_queue.h"
#include "pc/hardware/monitor.h"

struct AVFrame;

namespace host {

// What drawing a picture on a canvas did.
enum class Drawing {
    Same,    // the picture drawn last: the canvas is as it was
    New,     // drawn
    Failed,  // no memory for it (reported)
};

// A canvas's frame: `format` (an AVPixelFormat) at width x height with its buffers, or nullptr
// where there is no memory for it.
AVFrame* NewFrame(int format, int width, int height);
// Whether `image` is to be drawn on `frame`, which holds `shown` once `drawn`: Same where it is
// that picture; New where it is to be drawn, the frame writable (an encoder may still hold its
// buffers: then the frame moves to a copy of them); Failed where there is no memory for that.
Drawing BeforeDrawing(AVFrame& frame, bool drawn, const pc::IndexedImage& shown,
                      const pc::IndexedImage& image, FirstFailure& failure);

class Canvas {
public:
    explicit Canvas(FirstFailure& failure) : Failure(failure) {}
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // A black canvas of width x height. Returns the reason it cannot be made, or "".
    std::string Open(int width, int height);

    // Puts `image` on the canvas. An encoder may still hold the frame drawn before: that one is
    // left as it is and the canvas moves to a copy first.
    Drawing Draw(const pc::IndexedImage& image);
    const AVFrame& Frame() const { return *Pixels; }

private:
    FirstFailure& Failure;
    AVFrame* Pixels = nullptr;
    PictureArea Area{};
    ScreenScaler Scaler;
    pc::IndexedImage Shown;  // what the canvas holds
    bool Drawn = false;
};

}  // namespace host
