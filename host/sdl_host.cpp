#include "host/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "host/sdl_keys.h"
#include "host/session.h"
#include "pc/monitor.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How far real time may run ahead of virtual time before the host stops trying to catch up
// (after the window was dragged, say) and starts counting afresh.
constexpr auto CatchUpLimit = std::chrono::milliseconds(250);

int LocalTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

class WindowLink : public pc::HostLink {
public:
    WindowLink(Session& session, SDL_Window* window, SDL_Renderer* renderer)
        : Owner(session), Window(window), Renderer(renderer), Start(Clock::now()) {}

    ~WindowLink() override {
        if (Source) SDL_DestroyTexture(Source);
        if (Scaled) SDL_DestroyTexture(Scaled);
    }

    void DisplayStart(pc::Machine& machine) override {
        Owner.DisplayStart();
        Present(machine);
        PumpEvents(machine);
        Pace(machine);
    }

    // After the intro's end: a key press or the close button ends the host.
    void SetProgramEnded() { ProgramEnded = true; }
    bool Done() const { return DoneAfterEnd; }

private:
    void Present(const pc::Machine& machine);
    void PumpEvents(pc::Machine& machine);
    void Pace(const pc::Machine& machine);
    void EnsureTextures(int width, int height, int scale);

    Session& Owner;
    SDL_Window* Window;
    SDL_Renderer* Renderer;
    Clock::time_point Start;
    SDL_Texture* Source = nullptr;
    SDL_Texture* Scaled = nullptr;
    int SourceWidth = 0;
    int SourceHeight = 0;
    int Scale = 0;
    std::vector<std::uint32_t> Pixels;
    bool ProgramEnded = false;
    bool DoneAfterEnd = false;
};

void WindowLink::EnsureTextures(int width, int height, int scale) {
    if (Source && width == SourceWidth && height == SourceHeight && scale == Scale) return;
    if (Source) SDL_DestroyTexture(Source);
    if (Scaled) SDL_DestroyTexture(Scaled);
    Source = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
    Scaled = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               width * scale, height * scale);
    SDL_SetTextureScaleMode(Source, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(Scaled, SDL_ScaleModeLinear);
    SourceWidth = width;
    SourceHeight = height;
    Scale = scale;
}

void WindowLink::Present(const pc::Machine& machine) {
    pc::IndexedImage image = pc::CaptureScreen(machine);
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight);
    // The largest 4:3 rectangle in the window, centred.
    SDL_Rect target{0, 0, outputWidth, outputWidth * 3 / 4};
    if (target.h > outputHeight) target = {0, 0, outputHeight * 4 / 3, outputHeight};
    target.x = (outputWidth - target.w) / 2;
    target.y = (outputHeight - target.h) / 2;
    // Crisp: an integer upscale to at least the target's height, then the aspect correction.
    int scale = std::clamp((target.h + image.Height - 1) / image.Height, 1, 6);
    EnsureTextures(image.Width, image.Height, scale);

    Pixels.resize(image.Pixels.size());
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) {
        colours[i] = 0xFF000000u | (image.Palette[i * 3] << 16) | (image.Palette[i * 3 + 1] << 8) |
                     image.Palette[i * 3 + 2];
    }
    std::transform(image.Pixels.begin(), image.Pixels.end(), Pixels.begin(),
                   [&](std::uint8_t index) { return colours[index]; });
    SDL_UpdateTexture(Source, nullptr, Pixels.data(), image.Width * 4);
    SDL_SetRenderTarget(Renderer, Scaled);
    SDL_RenderCopy(Renderer, Source, nullptr, nullptr);
    SDL_SetRenderTarget(Renderer, nullptr);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Scaled, nullptr, &target);
    SDL_RenderPresent(Renderer);
}

void WindowLink::PumpEvents(pc::Machine& machine) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            if (ProgramEnded) {
                DoneAfterEnd = true;
                continue;
            }
            throw pc::PoweredOff{};
        }
        if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
        const SDL_KeyboardEvent& key = event.key;
        bool down = event.type == SDL_KEYDOWN;
        SDL_Scancode code = key.keysym.scancode;
        bool toggle = code == SDL_SCANCODE_F11 ||
                      (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT));
        if (toggle) {
            if (down && !key.repeat) {
                bool full = SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
            continue;
        }
        // The emulated keyboard makes its own repeats.
        if (key.repeat) continue;
        if (ProgramEnded && down) DoneAfterEnd = true;
        if (auto pcKey = KeyForScancode(code)) machine.Keys().Schedule(*pcKey, down, machine.Now());
    }
}

void WindowLink::Pace(const pc::Machine& machine) {
    auto virtualTime = std::chrono::nanoseconds(machine.Now());
    auto realTime = Clock::now() - Start;
    if (virtualTime > realTime) {
        std::this_thread::sleep_for(virtualTime - realTime);
    } else if (realTime - virtualTime > CatchUpLimit) {
        Start = Clock::now() - virtualTime;
    }
}

}  // namespace

int RunWindow(const Options& options, const std::string& defaultDirectory) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n", SDL_GetError());
        return BadArgumentStatus;
    }
    SDL_Window* window = SDL_CreateWindow("ZORBITEX'92", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 960, 720, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n", SDL_GetError());
        SDL_Quit();
        return BadArgumentStatus;
    }
    int status;
    {
        Session session(options, MachineSettingsFor(options, defaultDirectory, LocalTimeOfDay()));
        WindowLink link(session, window, renderer);
        status = session.Run(link, stdout);
        if (status != MachineResetStatus && status != PoweredOffStatus) {
            // The final screen stays, prompt and cursor included, until a key or the close
            // button.
            link.SetProgramEnded();
            try {
                while (!link.Done()) session.Machine().Idle(10 * pc::Millisecond);
            } catch (const pc::MachineReset&) {
            } catch (const pc::PoweredOff&) {
            }
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

}  // namespace host
