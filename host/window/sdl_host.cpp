#include "host/window/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "host/common/screen_scaler.h"
#include "host/common/session.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_keys.h"
#include "pc/hardware/monitor.h"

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
    WindowLink(Session& session, SDL_Window* window, SdlAudio& audio)
        : Owner(session), Window(window), Audio(audio), Start(Clock::now()) {}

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
    void Pace(pc::Machine& machine);

    Session& Owner;
    SDL_Window* Window;
    SdlAudio& Audio;
    Clock::time_point Start;
    ScreenScaler Scaler;
    pc::IndexedImage Shown;
    bool Redraw = true;
    std::vector<std::uint32_t> Staging;  // for window surfaces that are not 32-bit XRGB
    bool ProgramEnded = false;
    bool DoneAfterEnd = false;
};

void WindowLink::Present(const pc::Machine& machine) {
    pc::IndexedImage image = pc::CaptureScreen(machine);
    // An unchanged frame costs nothing more: the window keeps showing it.
    if (!Redraw && image.Width == Shown.Width && image.Height == Shown.Height &&
        image.Palette == Shown.Palette && image.Pixels == Shown.Pixels) {
        return;
    }
    Shown = std::move(image);
    bool incremental = !Redraw;
    Redraw = false;
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    if (!surface) return;
    // The largest 4:3 rectangle in the window, centred, with black bars around it.
    SDL_Rect target{0, 0, surface->w, surface->w * 3 / 4};
    if (target.h > surface->h) target = {0, 0, surface->h * 4 / 3, surface->h};
    target.x = (surface->w - target.w) / 2;
    target.y = (surface->h - target.h) / 2;
    if (target.w <= 0 || target.h <= 0) return;
    SDL_Rect bars[4] = {
        {0, 0, surface->w, target.y},
        {0, target.y + target.h, surface->w, surface->h - target.y - target.h},
        {0, target.y, target.x, target.h},
        {target.x + target.w, target.y, surface->w - target.x - target.w, target.h}};
    SDL_FillRects(surface, bars, 4, SDL_MapRGB(surface->format, 0, 0, 0));
    if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
        SDL_LockSurface(surface);
        auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                       static_cast<std::ptrdiff_t>(target.y) * surface->pitch + target.x * 4;
        Scaler.Scale(Shown, reinterpret_cast<std::uint32_t*>(pixels), surface->pitch, target.w,
                     target.h, incremental);
        SDL_UnlockSurface(surface);
    } else {
        Staging.resize(static_cast<std::size_t>(target.w) * target.h);
        Scaler.Scale(Shown, Staging.data(), target.w * 4, target.w, target.h, incremental);
        SDL_Surface* staged = SDL_CreateRGBSurfaceWithFormatFrom(
            Staging.data(), target.w, target.h, 32, target.w * 4, SDL_PIXELFORMAT_RGB888);
        SDL_BlitSurface(staged, nullptr, surface, &target);
        SDL_FreeSurface(staged);
    }
    SDL_UpdateWindowSurface(Window);
}

void WindowLink::PumpEvents(pc::Machine& machine) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT) {
            Redraw = true;  // resized, exposed, or fullscreen: paint the whole window again
            continue;
        }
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

void WindowLink::Pace(pc::Machine& machine) {
    // While the card plays, the audio device's consumption paces the machine.
    if (pc::SoundBlaster* card = machine.SoundCard()) card->FlushOutput();
    if (Audio.Playing()) {
        Audio.WaitForRoom();
        return;
    }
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
    // The window's own surface, blitted by the windowing system (shared memory on X11), rather
    // than through a GL context: on machines without a GPU a software GL costs a core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n",
                     SDL_GetError());
        return BadArgumentStatus;
    }
    SDL_Window* window = SDL_CreateWindow("ZORBITEX'92", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 960, 720, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n",
                     SDL_GetError());
        SDL_Quit();
        return BadArgumentStatus;
    }
    int status;
    {
        Session session(options, MachineSettingsFor(options, defaultDirectory, LocalTimeOfDay()));
        if (!session.SetupError().empty()) {
            SDL_DestroyWindow(window);
            SDL_Quit();
            return BadArgumentStatus;
        }
        SdlAudio audio;
        session.SetAudio(&audio);
        WindowLink link(session, window, audio);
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
        session.SetAudio(nullptr);
        if (options.AudioStats) std::fprintf(stderr, "zorbitex: %s\n", audio.Stats().c_str());
        session.PrintStats();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

}  // namespace host
