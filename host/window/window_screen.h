// The window's picture: the machine's frame, sharp (an integer nearest-neighbour upscale), then
// scaled linearly to the largest 4:3 rectangle of the window, with black bars around it. Two
// ways to draw it:
// - the GPU: an SDL renderer with vsync; the frame goes into a streaming texture, is upscaled
//   by whole pixels into a target texture and filtered linearly to the rectangle. Presenting
//   waits for the display's vertical sync, so a refresh never shows half of two frames.
// - software: the window's own surface, scaled by ScreenScaler; only the rows the frame changed
//   are scaled and sent to the windowing system. No vsync: the fallback where there is no
//   hardware renderer (a virtual display, a remote X server, a software OpenGL such as llvmpipe),
//   where a GL context would cost a core.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/session/options.h"
#include "pc/hardware/monitor.h"

namespace host {

class WindowScreen {
public:
    virtual ~WindowScreen() = default;
    // Draws `image` and puts it on the display; with vsync this returns after the refresh that
    // shows it has begun. `changed` false: the image is the one shown last (a repaint after the
    // window changed, or a refresh to wait for).
    virtual void Show(const pc::IndexedImage& image, bool changed) = 0;
    // The window was resized, exposed or went fullscreen: the next Show draws everything.
    virtual void Invalidate() = 0;
    // Whether Show waits for the display's vertical sync.
    virtual bool Vsync() const = 0;
    // The largest 4:3 rectangle of the drawing area as drawn last, read back as 0RGB pixels,
    // row by row (for checking the two paths against each other).
    virtual std::vector<std::uint32_t> ReadBack(SDL_Rect& area) = 0;
};

// The largest 4:3 rectangle inside width x height, centred.
SDL_Rect PictureRectangle(int width, int height);

struct ScreenChoice {
    std::unique_ptr<WindowScreen> Screen;
    std::string Name;    // "gpu" or "software"
    std::string Reason;  // why this one
};

// The screen `choice` asks for: Gpu forces a renderer (a software OpenGL will do), Software the
// window's surface, Auto the GPU only on a hardware renderer. Falls back to software, with the
// reason, when no renderer can be made.
ScreenChoice MakeScreen(SDL_Window* window, RendererChoice choice);

}  // namespace host
