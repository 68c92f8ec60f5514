#include "host/window/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host/present/presenter.h"
#include "host/present/screen_watch.h"
#include "host/session/refresh_mode.h"
#include "host/session/session.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_keys.h"
#include "host/window/window_screen.h"
#include "host/window/x11_watch.h"
#include "pc/hardware/monitor.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How far real time may run ahead of virtual time before the host stops trying to catch up
// (after the window was dragged, say) and starts counting afresh.
constexpr auto CatchUpLimit = std::chrono::milliseconds(250);
// The longest the host sleeps at once while it waits, so that it sees a stopped audio device.
constexpr auto LongestSleep = std::chrono::milliseconds(5);

// The window's own keys, which never reach the machine.
enum class HostAction { ToggleFullscreen, Screenshot, ToggleRecording };

struct HostKey {
    SDL_Scancode Code;
    Uint16 Modifiers;  // any of these held (0: none needed)
    HostAction Action;
};

constexpr HostKey HostKeys[] = {
    {SDL_SCANCODE_F11, 0, HostAction::ToggleFullscreen},
    {SDL_SCANCODE_RETURN, KMOD_ALT, HostAction::ToggleFullscreen},
    {SDL_SCANCODE_F5, 0, HostAction::Screenshot},
    {SDL_SCANCODE_F6, 0, HostAction::ToggleRecording},
};

constexpr const char* WindowTitle = "ZORBITEX'92";
// How long a capture's message stays in the title.
constexpr auto TitleMessageTime = std::chrono::seconds(4);

const HostKey* HostKeyFor(const SDL_Keysym& key) {
    for (const HostKey& hostKey : HostKeys) {
        if (key.scancode == hostKey.Code &&
            (hostKey.Modifiers == 0 || (key.mod & hostKey.Modifiers) != 0)) {
            return &hostKey;
        }
    }
    return nullptr;
}

struct PacingPlan {
    // The display paces the machine: this many vertical syncs for every machine frame (1, or 2
    // when the VGA runs at half a fast display's rate); 0 when the audio device or the real-time
    // clock paces it.
    int SyncsPerFrame = 0;
};

// The machine's frames on their way to the display. At every display start the host takes the
// monitor's picture (only when it can have changed) and hands the frame to the presenter; it
// puts on the screen, at each refresh it makes, the newest frame whose time has come: the time
// now being heard from the audio device, so that picture and sound meet, or without sound the
// virtual time that real time has reached.
class WindowLink : public pc::HostLink {
public:
    WindowLink(Session& session, SDL_Window* window, SdlAudio& audio, WindowScreen& screen,
               PacingPlan plan, std::string captureDir)
        : Owner(session),
          Window(window),
          Audio(audio),
          Screen(screen),
          Plan(plan),
          CaptureDir(std::move(captureDir)),
          Start(Clock::now()) {}

    void DisplayStart(pc::Machine& machine) override {
        Owner.DisplayStart();
        TakeFrame(machine);
        Handed = machine.Now();
        if (Plan.SyncsPerFrame > 0 && Screen.Vsync()) {
            Audio.HoldLevel();
            for (int sync = 0; sync < Plan.SyncsPerFrame; ++sync) PresentDue(true);
            // Should the presents not wait for the display after all (a driver that ignores
            // vsync), the audio device or the clock keeps the machine from running away.
            if (!Audio.Playing() || Audio.Overfull()) WaitToRunOn(machine);
        } else {
            Audio.FrameDone();
            WaitToRunOn(machine);
        }
        PumpEvents(machine);
    }

    // After the intro's end: a key press or the close button ends the host.
    void SetProgramEnded() { ProgramEnded = true; }
    bool Done() const { return DoneAfterEnd; }

    PresentCounts Counts() const { return Shows.Counts(); }
    double MeanAvOffsetMs() const {
        return OffsetSamples ? OffsetSumMs / static_cast<double>(OffsetSamples) : 0.0;
    }
    double MaxAvOffsetMs() const { return OffsetMaxMs; }

private:
    struct Frame {
        pc::Nanoseconds Time;
        std::shared_ptr<const pc::IndexedImage> Image;
    };

    void TakeFrame(const pc::Machine& machine);
    // The virtual time whose picture belongs on the screen now.
    pc::Nanoseconds PictureTime();
    // Puts the newest due frame on the screen, if it is not there yet (or `always`: a refresh
    // of the same frame, to wait for the vertical sync).
    void PresentDue(bool always);
    void WaitToRunOn(const pc::Machine& machine);
    void PumpEvents(pc::Machine& machine);
    // Says `message` in the title for a while (while recording, the title says so throughout).
    void SayInTitle(const std::string& message);
    void UpdateTitle();

    Session& Owner;
    SDL_Window* Window;
    SdlAudio& Audio;
    WindowScreen& Screen;
    PacingPlan Plan;
    std::string CaptureDir;
    Clock::time_point Start;  // real time at virtual time 0, when the real-time clock paces
    pc::Nanoseconds Handed = 0;
    ScreenWatch Watch;
    std::shared_ptr<const pc::IndexedImage> Latest;
    std::deque<Frame> Frames;  // taken, not yet superseded on the screen
    Presenter Shows;
    std::int64_t NextFrame = 0;  // the presenter's number for the next frame taken
    std::optional<std::int64_t> OnScreen;
    const pc::IndexedImage* Drawn = nullptr;
    bool Repaint = false;
    double OffsetSumMs = 0;
    double OffsetMaxMs = 0;
    std::int64_t OffsetSamples = 0;
    pc::Nanoseconds LastKeyTime = 0;
    bool ProgramEnded = false;
    bool DoneAfterEnd = false;
    std::string TitleMessage;
    Clock::time_point TitleSince;
    std::string ShownTitle = WindowTitle;
};

void WindowLink::SayInTitle(const std::string& message) {
    TitleMessage = message;
    TitleSince = Clock::now();
    UpdateTitle();
}

void WindowLink::UpdateTitle() {
    if (!TitleMessage.empty() && Clock::now() - TitleSince >= TitleMessageTime) {
        TitleMessage.clear();
    }
    std::string title = WindowTitle;
    if (!TitleMessage.empty()) {
        title += " - " + TitleMessage;
    } else if (Owner.Recording()) {
        title += " - recording";
    }
    if (title == ShownTitle) return;
    ShownTitle = title;
    SDL_SetWindowTitle(Window, title.c_str());
}

void WindowLink::TakeFrame(const pc::Machine& machine) {
    if (Watch.Changed(machine) || !Latest) {
        Latest = std::make_shared<const pc::IndexedImage>(pc::CaptureScreen(machine));
    }
    Frames.push_back({machine.Now(), Latest});
    Shows.FrameReady(machine.Now());
    ++NextFrame;
    // A frame that waits longer than the queue could hold is never shown: keep a few.
    while (Frames.size() > 16) Frames.pop_front();
}

pc::Nanoseconds WindowLink::PictureTime() {
    if (Audio.Playing()) return Audio.HeardTime(Handed);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - Start).count();
}

void WindowLink::PresentDue(bool always) {
    pc::Nanoseconds now = PictureTime();
    std::optional<std::int64_t> due = Shows.FrameAt(now);
    if (!due) return;
    bool fresh = due != OnScreen;
    if (!fresh && !always && !Repaint) return;
    Shows.Refresh(now);
    OnScreen = due;
    // The frames before it are gone from the screen for good.
    std::int64_t first = NextFrame - static_cast<std::int64_t>(Frames.size());
    while (first < *due && Frames.size() > 1) {
        Frames.pop_front();
        ++first;
    }
    const Frame& frame = Frames.front();
    bool changed = frame.Image.get() != Drawn || Repaint;
    Repaint = false;
    Screen.Show(*frame.Image, changed);
    Drawn = frame.Image.get();
    if (fresh) {
        // How late the picture is against the sound (or the clock), in ms.
        double lateMs = static_cast<double>(PictureTime() - frame.Time) / pc::Millisecond;
        OffsetSumMs += lateMs;
        OffsetMaxMs = std::max(OffsetMaxMs, std::abs(lateMs));
        ++OffsetSamples;
    }
}

void WindowLink::WaitToRunOn(const pc::Machine& machine) {
    for (;;) {
        PresentDue(false);
        Clock::time_point now = Clock::now();
        // When the next frame's time comes, on the picture's clock. Without sound that clock is
        // the real one, and every frame taken is due by the time the machine may run on: one
        // sleep a frame.
        Clock::time_point nextDue = Audio.Playing() ? now + LongestSleep : Clock::time_point::max();
        if (!Frames.empty() && OnScreen && *OnScreen + 1 < NextFrame) {
            std::size_t index = static_cast<std::size_t>(
                *OnScreen + 1 - (NextFrame - static_cast<std::int64_t>(Frames.size())));
            if (index < Frames.size()) {
                auto wait = std::chrono::nanoseconds(
                    std::max<pc::Nanoseconds>(0, Frames[index].Time - PictureTime()));
                nextDue = std::min(nextDue, now + wait);
            }
        }
        if (Audio.Playing()) {
            // While the card plays, the audio device's consumption paces the machine.
            if (Audio.Room()) return;
            Audio.WaitForCallback(nextDue);
            continue;
        }
        auto virtualTime = std::chrono::nanoseconds(machine.Now());
        auto realTime = now - Start;
        if (realTime >= virtualTime) {
            if (realTime - virtualTime > CatchUpLimit) Start = now - virtualTime;
            return;
        }
        std::this_thread::sleep_until(std::min(nextDue, Start + virtualTime));
    }
}

void WindowLink::PumpEvents(pc::Machine& machine) {
    UpdateTitle();
    // A window the display server destroyed is a window closed.
    if (X11WindowGone()) {
        if (!ProgramEnded) throw pc::PoweredOff{};
        DoneAfterEnd = true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT) {
            // Resized, exposed, or fullscreen: paint the whole window again.
            Screen.Invalidate();
            Repaint = true;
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
        if (const HostKey* hostKey = HostKeyFor(key.keysym)) {
            if (!down || key.repeat) continue;
            switch (hostKey->Action) {
                case HostAction::ToggleFullscreen: {
                    bool full = SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    break;
                }
                // Captures read what the machine shows and change nothing of its timing.
                case HostAction::Screenshot:
                    SayInTitle(Owner.SaveScreenshotIn(CaptureDir));
                    break;
                case HostAction::ToggleRecording:
                    SayInTitle(Owner.ToggleRecordingIn(CaptureDir));
                    break;
            }
            continue;
        }
        // The emulated keyboard makes its own repeats.
        if (key.repeat) continue;
        if (ProgramEnded && down) DoneAfterEnd = true;
        auto pcKey = KeyForScancode(key.keysym.scancode);
        if (!pcKey) continue;
        // On the machine's timeline as far apart as they happened.
        Uint32 ticks = SDL_GetTicks();
        Uint32 age = SDL_TICKS_PASSED(ticks, key.timestamp) ? ticks - key.timestamp : 0;
        LastKeyTime =
            KeyEventTime(machine.Now(), machine.Video().Timing().LineStart(1, 0), age, LastKeyTime);
        machine.Keys().Schedule(*pcKey, down, LastKeyTime);
    }
}

// The display's refresh rate in millihertz, when SDL knows it.
std::optional<std::int64_t> DisplayRate(SDL_Window* window) {
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window, &mode) != 0 || mode.refresh_rate <= 0) {
        int display = SDL_GetWindowDisplayIndex(window);
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 ||
            mode.refresh_rate <= 0) {
            return std::nullopt;
        }
    }
    return std::int64_t{mode.refresh_rate} * 1000;
}

// Why no window can be shown: SDL's video fails, or it runs on a driver that shows nothing (no
// display to open) when the user did not ask for that one; or an empty string.
std::string NoWindowReason() {
    // The software path draws into the window's own surface, blitted by the windowing system
    // (shared memory on X11), rather than through a GL context: on machines without a GPU a
    // software GL costs a core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Stop signals are the host's own (stop_signals.h), not SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string_view name = driver ? driver : "";
    bool invisible = name == "offscreen" || name == "dummy";
    if (invisible && !std::getenv("SDL_VIDEODRIVER")) {
        SDL_Quit();
        return "no display to show it on (SDL fell back to its " + std::string(name) + " driver)";
    }
    return "";
}

}  // namespace

int RunWindow(const Options& options, const std::string& defaultDirectory) {
    std::string noWindow = NoWindowReason();
    if (!noWindow.empty()) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n",
                     noWindow.c_str());
        return BadArgumentStatus;
    }
    pc::MachineSettings settings = MachineSettingsFor(options, defaultDirectory, LocalTimeOfDay());
    SessionOutputs outputs;
    std::string problem = StartProblem(options, settings.DosDirectory, outputs);
    if (!problem.empty()) {
        std::fprintf(stderr, "zorbitex: %s\n", problem.c_str());
        SDL_Quit();
        return BadArgumentStatus;
    }
    SDL_Window* window = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 960, 720, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "zorbitex: cannot open a window: %s (try --headless)\n",
                     SDL_GetError());
        outputs.Files.Abandon();
        SDL_Quit();
        return BadArgumentStatus;
    }
    if (options.Fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    int status;
    {
        ScreenChoice screen = MakeScreen(window, options.Renderer);
        std::optional<std::int64_t> displayRate =
            options.DisplayMilliHz ? options.DisplayMilliHz : DisplayRate(window);
        VgaRateChoice rate = ChooseVgaRate(options.Refresh, options.RefreshMilliHz, displayRate);
        if (!rate.Note.empty()) {
            std::fprintf(stderr, "zorbitex: --refresh host: %s\n", rate.Note.c_str());
        }
        PacingPlan plan;
        if (options.Refresh == RefreshMode::Host && rate.MilliHz && displayRate) {
            plan.SyncsPerFrame = *displayRate > 100'000 ? 2 : 1;
        }
        if (rate.MilliHz) settings.VgaDotClockHz = pc::VgaTiming::DotClockForMilliHz(*rate.MilliHz);
        Session session(options, settings, std::move(outputs));
        SdlAudio audio;
        session.SetAudio(&audio);
        // Should the connection to the display be lost, the outputs are completed before the
        // process ends.
        WatchX11(window, [&session] {
            session.SetAudio(nullptr);
            session.Finish(0);
        });
        WindowLink link(session, window, audio, *screen.Screen, plan, options.CaptureDir);
        status = session.Run(link, stdout);
        if (status != MachineResetStatus && status != PoweredOffStatus && !session.StoppedBy()) {
            // The final screen stays, prompt and cursor included, until a key or the close
            // button.
            link.SetProgramEnded();
            while (!link.Done() && session.IdleAfterEnd(10 * pc::Millisecond)) {
            }
        }
        // A recording started with F6 after the intro's end ends with the window.
        session.StopRecording();
        session.SetAudio(nullptr);
        status = session.Finish(status);
        if (options.AudioStats) std::fprintf(stderr, "zorbitex: %s\n", audio.Stats().c_str());
        session.PrintStats();
        if (options.PresentStats) {
            PresentReport report;
            report.Renderer = screen.Name;
            report.RendererReason = screen.Reason;
            report.DisplayHz = displayRate ? static_cast<double>(*displayRate) / 1000 : 0.0;
            report.VgaHz =
                static_cast<double>(session.Machine().Video().Timing().FrameRateMilliHz()) / 1000;
            report.Counts = link.Counts();
            report.AudioUnderruns = static_cast<std::int64_t>(audio.UnderrunCount());
            report.AvOffsetMs = link.MeanAvOffsetMs();
            report.AvOffsetMaxMs = link.MaxAvOffsetMs();
            report.Note = rate.Note;
            std::fprintf(stderr, "zorbitex: %s\n", PresentLine(report).c_str());
        }
    }
    // A window the display server destroyed is left as it is: SDL's teardown would ask the
    // server about it again, after SDL has put Xlib's handler back, which ends the process.
    if (X11WindowGone()) return status;
    SDL_DestroyWindow(window);
    SDL_Quit();
    StopWatchingX11();
    return status;
}

}  // namespace host
