#include "host/window/window_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "host/present/screen_scaler.h"

namespace host {

namespace {

constexpr unsigned GlRendererString = 0x1F01;  // GL_RENDERER, for glGetString

std::array<std::uint32_t, 256> Colours(const pc::IndexedImage& image) {
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) {
        colours[i] = (std::uint32_t{image.Palette[i * 3]} << 16) |
                     (std::uint32_t{image.Palette[i * 3 + 1]} << 8) | image.Palette[i * 3 + 2];
    }
    return colours;
}

// The smallest whole factor that brings `source` to at least `target`, as the software scaler
// upscales.
int UpscaleFactor(int source, int target) {
    return std::max(1, (target + source - 1) / source);
}

class SoftwareScreen : public WindowScreen {
public:
    explicit SoftwareScreen(SDL_Window* window) : Window(window) {}

    void Show(const pc::IndexedImage& image, bool changed) override {
        if (!changed && !Redraw) return;  // the window still shows it
        bool incremental = !Redraw;
        Redraw = false;
        SDL_Surface* surface = SDL_GetWindowSurface(Window);
        if (!surface) return;
        SDL_Rect target = PictureRectangle(surface->w, surface->h);
        if (target.w <= 0 || target.h <= 0) return;
        if (!incremental) {
            SDL_Rect bars[4] = {
                {0, 0, surface->w, target.y},
                {0, target.y + target.h, surface->w, surface->h - target.y - target.h},
                {0, target.y, target.x, target.h},
                {target.x + target.w, target.y, surface->w - target.x - target.w, target.h}};
            SDL_FillRects(surface, bars, 4, SDL_MapRGB(surface->format, 0, 0, 0));
        }
        if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
            SDL_LockSurface(surface);
            auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                           static_cast<std::ptrdiff_t>(target.y) * surface->pitch + target.x * 4;
            Scaler.Scale(image, reinterpret_cast<std::uint32_t*>(pixels), surface->pitch, target.w,
                         target.h, incremental);
            SDL_UnlockSurface(surface);
        } else {
            Staging.resize(static_cast<std::size_t>(target.w) * target.h);
            Scaler.Scale(image, Staging.data(), target.w * 4, target.w, target.h, incremental);
            SDL_Surface* staged = SDL_CreateRGBSurfaceWithFormatFrom(
                Staging.data(), target.w, target.h, 32, target.w * 4, SDL_PIXELFORMAT_RGB888);
            SDL_BlitSurface(staged, nullptr, surface, &target);
            SDL_FreeSurface(staged);
        }
        Last = target;
        if (!incremental) {
            SDL_UpdateWindowSurface(Window);
            return;
        }
        // Only the rows the frame changed go to the windowing system: in fullscreen the whole
        // surface would be 8 MB a frame at 1920 x 1080.
        Bands.clear();
        for (const ScreenScaler::RowRun& run : Scaler.WrittenRows()) {
            Bands.push_back({target.x, target.y + run.First, target.w, run.Count});
        }
        if (!Bands.empty()) {
            SDL_UpdateWindowSurfaceRects(Window, Bands.data(), static_cast<int>(Bands.size()));
        }
    }

    void Invalidate() override { Redraw = true; }
    bool Vsync() const override { return false; }

    std::vector<std::uint32_t> ReadBack(SDL_Rect& area) override {
        area = Last;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.w) * area.h);
        SDL_Surface* surface = SDL_GetWindowSurface(Window);
        if (!surface || area.w <= 0) return pixels;
        SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), area.w, area.h, 32,
                                                               area.w * 4, SDL_PIXELFORMAT_RGB888);
        SDL_Rect from = area;
        SDL_BlitSurface(surface, &from, copy, nullptr);
        SDL_FreeSurface(copy);
        return pixels;
    }

private:
    SDL_Window* Window;
    ScreenScaler Scaler;
    bool Redraw = true;
    SDL_Rect Last{0, 0, 0, 0};
    std::vector<std::uint32_t> Staging;  // for window surfaces that are not 32-bit XRGB
    std::vector<SDL_Rect> Bands;
};

class GpuScreen : public WindowScreen {
public:
    GpuScreen(SDL_Renderer* renderer, bool vsync) : Renderer(renderer), HasVsync(vsync) {}
    ~GpuScreen() override {
        if (Frame) SDL_DestroyTexture(Frame);
        if (Upscaled) SDL_DestroyTexture(Upscaled);
        SDL_DestroyRenderer(Renderer);
    }

    void Show(const pc::IndexedImage& image, bool changed) override {
        Draw(image, changed);
        SDL_RenderPresent(Renderer);
    }
    void Invalidate() override { Redraw = true; }
    bool Vsync() const override { return HasVsync; }

    std::vector<std::uint32_t> ReadBack(SDL_Rect& area) override {
        area = Last;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.w) * area.h);
        if (area.w <= 0 || !LastImage.Width) return pixels;
        // The back buffer is undefined after a present: draw the last frame again first.
        Draw(LastImage, false);
        SDL_RenderReadPixels(Renderer, &area, SDL_PIXELFORMAT_RGB888, pixels.data(), area.w * 4);
        return pixels;
    }

private:
    void Draw(const pc::IndexedImage& image, bool changed) {
        int outputWidth = 0, outputHeight = 0;
        SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight);
        SDL_Rect target = PictureRectangle(outputWidth, outputHeight);
        if (target.w <= 0 || target.h <= 0 || image.Width <= 0 || image.Height <= 0) return;
        bool newFrame = image.Width != FrameWidth || image.Height != FrameHeight;
        if (newFrame) {
            if (Frame) SDL_DestroyTexture(Frame);
            Frame = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      image.Width, image.Height);
            SDL_SetTextureScaleMode(Frame, SDL_ScaleModeNearest);
            FrameWidth = image.Width;
            FrameHeight = image.Height;
        }
        int upWidth = image.Width * UpscaleFactor(image.Width, target.w);
        int upHeight = image.Height * UpscaleFactor(image.Height, target.h);
        if (upWidth != UpscaledWidth || upHeight != UpscaledHeight) {
            if (Upscaled) SDL_DestroyTexture(Upscaled);
            Upscaled = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                         upWidth, upHeight);
            SDL_SetTextureScaleMode(Upscaled, SDL_ScaleModeLinear);
            UpscaledWidth = upWidth;
            UpscaledHeight = upHeight;
            Redraw = true;
        }
        if (!Frame || !Upscaled) return;
        if (changed || newFrame || Redraw) {
            std::array<std::uint32_t, 256> colours = Colours(image);
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(Frame, nullptr, &pixels, &pitch) == 0) {
                for (int y = 0; y < image.Height; ++y) {
                    auto* row =
                        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                         static_cast<std::ptrdiff_t>(y) * pitch);
                    const std::uint8_t* source =
                        image.Pixels.data() + static_cast<std::size_t>(y) * image.Width;
                    for (int x = 0; x < image.Width; ++x) row[x] = colours[source[x]];
                }
                SDL_UnlockTexture(Frame);
            }
            SDL_SetRenderTarget(Renderer, Upscaled);
            SDL_RenderCopy(Renderer, Frame, nullptr, nullptr);
            SDL_SetRenderTarget(Renderer, nullptr);
            Redraw = false;
        }
        SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
        SDL_RenderClear(Renderer);
        SDL_RenderCopy(Renderer, Upscaled, nullptr, &target);
        Last = target;
        if (changed || LastImage.Width == 0) LastImage = image;
    }

    SDL_Renderer* Renderer;
    bool HasVsync;
    SDL_Texture* Frame = nullptr;     // the machine's frame, one texel a pixel
    SDL_Texture* Upscaled = nullptr;  // by whole pixels, nearest neighbour
    int FrameWidth = 0, FrameHeight = 0, UpscaledWidth = 0, UpscaledHeight = 0;
    bool Redraw = true;
    SDL_Rect Last{0, 0, 0, 0};
    pc::IndexedImage LastImage;
};

// What the renderer's OpenGL says it is, when it is an OpenGL renderer.
std::string GlRendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return "";
    std::string name = info.name;
    if (name.rfind("opengl", 0) != 0) return "";
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return "";
    const unsigned char* text = getString(GlRendererString);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool IsSoftwareGl(const std::string& glRenderer) {
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (glRenderer.find(software) != std::string::npos) return true;
    }
    return false;
}

// An X server on another machine (DISPLAY=host:0, or an SSH-forwarded localhost:10): its
// OpenGL goes over the network.
bool RemoteXServer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* display = std::getenv("DISPLAY");
    if (!driver || std::string(driver) != "x11" || !display) return false;
    std::string name = display;
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = name.substr(0, colon);
    return host != "unix" && host.rfind('/', 0) != 0;  // "unix:0" and socket paths are local
}

}  // namespace

SDL_Rect PictureRectangle(int width, int height) {
    PictureArea area = LargestFourByThree(width, height);
    return {area.X, area.Y, area.Width, area.Height};
}

ScreenChoice MakeScreen(SDL_Window* window, RendererChoice choice) {
    if (choice == RendererChoice::Software) {
        return {std::make_unique<SoftwareScreen>(window), "software", "asked for"};
    }
    if (choice == RendererChoice::Auto && RemoteXServer()) {
        return {std::make_unique<SoftwareScreen>(window), "software", "a remote X server"};
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(
        window, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        return {std::make_unique<SoftwareScreen>(window), "software",
                std::string("no hardware renderer: ") + SDL_GetError()};
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::string name = info.name ? info.name : "?";
    std::string gl = GlRendererName(renderer);
    std::string what = gl.empty() ? name : name + ", " + gl;
    bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    bool software = name == "software" || IsSoftwareGl(gl);
    if (choice == RendererChoice::Auto && software) {
        SDL_DestroyRenderer(renderer);
        return {std::make_unique<SoftwareScreen>(window), "software",
                "the renderer is software (" + what + ")"};
    }
    std::string reason = choice == RendererChoice::Gpu ? "asked for (" + what + ")"
                                                       : "a hardware renderer (" + what + ")";
    if (!vsync) reason += ", without vsync";
    return {std::make_unique<GpuScreen>(renderer, vsync), "gpu", reason};
}

}  // namespace host
