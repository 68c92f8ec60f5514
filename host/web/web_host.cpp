// The page's host: the machine in WebAssembly, driven by the browser.
//
// The intro's flow blocks (it waits on the retrace and on the card), and a page must give the
// browser its thread back. The machine runs as ordinary code; at every display start the host
// suspends it (emscripten's Asyncify unwinds the stack into memory) and the page resumes it when
// real time or the audio output has caught up: at the next animation frame, or when the audio
// output's queue runs low, exactly as the window host sleeps. At pace=fast it only gives the
// browser a turn every few milliseconds of wall time and otherwise runs flat out, as headless.
//
// Which frame the canvas shows is the presenter's choice, as in the other hosts: every display
// start is a frame ready at its virtual time; at every animation frame the page asks for the
// frame of the moment the viewer is at (the sound being heard, while the audio output paces the
// machine; else real time), so that picture and sound meet.
//
// The page calls the functions below (exported as _zbx_*); the machine calls the page through
// the imports of zorbitex_library.js.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/present/audio_pacing.h"
#include "host/present/presenter.h"
#include "host/present/screen_watch.h"
#include "host/session/key_names.h"
#include "host/session/session.h"
#include "host/web/web_keys.h"
#include "host/web/web_options.h"
#include "pc/hardware/monitor.h"
#include "pc/hardware/vga.h"

extern "C" {
// Suspends the machine until the page lets it go on: at once when virtual time is behind real
// time, else when real time or the audio output has caught up.
void zbx_page_wait(double virtualMs);
// Suspends the machine for one turn of the browser's event loop.
void zbx_page_yield();
// The card's output for the page's audio: unsigned 8-bit samples, one per `periodUs`.
void zbx_page_samples(const std::uint8_t* samples, int count, int periodUs);
}

namespace host::web {

namespace {

// At pace=fast, the browser gets a turn after this much wall time of running.
constexpr double FastSliceMs = 16;
// At most this many frames wait for the page to show them (a hidden page asks for none while
// the audio output goes on pacing the machine); older ones are passed over.
constexpr std::size_t MaxWaitingFrames = 32;

// The card's output, handed to the page. Power-on silence at the card's default rate opens no
// output, as in the window host: the stream starts with the program's own rate or first sound.
class PageAudio : public pc::AudioSink {
public:
    void Samples(std::span<const std::uint8_t> samples, std::uint32_t periodUs) override {
        if (!Started) {
            if (StillPowerOnSilence(samples, periodUs, SilentPeriodUs)) return;
            Started = true;
        }
        if (!samples.empty()) {
            zbx_page_samples(samples.data(), static_cast<int>(samples.size()),
                             static_cast<int>(periodUs));
        }
    }

private:
    bool Started = false;
    std::uint32_t SilentPeriodUs = 0;
};

struct Shot {
    std::int64_t Ms;
    pc::IndexedImage Image;
};

using Picture = std::shared_ptr<const pc::IndexedImage>;

struct ReadyFrame {
    std::int64_t Number;
    pc::Nanoseconds Time;
    Picture Image;  // shared with the frame before when nothing changed
};

class Page;

class PageLink : public pc::HostLink {
public:
    PageLink(Page& page, Session& session) : Owner(page), Runner(session) {}
    void DisplayStart(pc::Machine& machine) override;

private:
    Page& Owner;
    Session& Runner;
};

// Everything the page sees of the machine, across power cycles.
class Page {
public:
    Parameters Given;
    WebParseResult Parsed;
    WebOptions Config;
    int DefaultTimeOfDay = pc::DefaultTimeOfDaySeconds;
    std::vector<std::uint8_t> Tune;

    // The run in progress.
    pc::Machine* Running = nullptr;
    bool PowerOffRequested = false;
    bool Ended = false;
    int ExitStatus = 0;
    std::int64_t Frames = 0;
    double VirtualMs = 0;
    std::vector<std::int64_t> Pending;  // screenshot times still to take, in time order
    std::vector<Shot> Shots;
    std::map<std::uint16_t, pc::Nanoseconds> HeldSince;  // by scan code, extended in bit 8

    // The frames ready and not yet shown, the one on the canvas, and the same as RGBA.
    ScreenWatch Watch;
    Presenter Shows;
    std::int64_t FramesReady = 0;
    std::deque<ReadyFrame> Waiting;
    Picture OnScreen;
    pc::Nanoseconds OnScreenTime = 0;
    pc::Nanoseconds LastRefresh = 0;
    std::uint32_t Serial = 0;  // changes whenever the canvas must be drawn afresh
    std::uint32_t RgbaSerial = ~0u;
    std::vector<std::uint8_t> Rgba;

    // How deep the page keeps the audio output's queue, as the window does its device's.
    QueueTarget AudioQueue;
    std::uint64_t AudioUnderruns = 0;

    double LastYield = 0;

    int Run();
    void DisplayStart(pc::Machine& machine, Session& session);
    void Key(pc::Key key, bool down);
    void ReleaseKeys();
    // A refresh of the page at virtual time `displayMs`: the presenter picks the frame.
    std::uint32_t PresentAt(double displayMs);
    const std::uint8_t* FrameRgba();
    // The i-th capture taken, or nullptr.
    const Shot* ShotAt(int i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= Shots.size()) return nullptr;
        return &Shots[static_cast<std::size_t>(i)];
    }

private:
    void TakeShots(const pc::Machine& machine);
    void Present(const pc::Machine& machine);
};

Page& ThePage() {
    static Page page;
    return page;
}

std::uint16_t KeyIndex(pc::Key key) {
    return static_cast<std::uint16_t>(key.Code | (key.Extended ? 0x100 : 0));
}

void PageLink::DisplayStart(pc::Machine& machine) {
    Owner.DisplayStart(machine, Runner);
}

void Page::TakeShots(const pc::Machine& machine) {
    while (!Pending.empty() && Pending.front() * pc::Millisecond <= machine.Now()) {
        Shots.push_back({Pending.front(), pc::CaptureScreen(machine)});
        Pending.erase(Pending.begin());
    }
}

void Page::Present(const pc::Machine& machine) {
    // An unchanged frame (a text screen between the cursor's blinks) shares the picture before
    // it: it is neither drawn by the monitor nor put on the canvas again.
    const Picture& before = Waiting.empty() ? OnScreen : Waiting.back().Image;
    Picture picture = before;
    if (Watch.Changed(machine) || !before) {
        picture = std::make_shared<const pc::IndexedImage>(pc::CaptureScreen(machine));
    }
    Shows.FrameReady(machine.Now());
    Waiting.push_back({FramesReady++, machine.Now(), std::move(picture)});
    if (Waiting.size() > MaxWaitingFrames)
        PresentAt(static_cast<double>(Waiting.front().Time) / pc::Millisecond);
}

std::uint32_t Page::PresentAt(double displayMs) {
    if (Waiting.empty()) return Serial;
    // In time order, and never past the newest frame (+infinity: the newest).
    pc::Nanoseconds newest = Waiting.back().Time;
    pc::Nanoseconds t = newest;
    if (std::isfinite(displayMs) && displayMs * pc::Millisecond < static_cast<double>(newest)) {
        t = static_cast<pc::Nanoseconds>(displayMs * pc::Millisecond);
    }
    t = std::max(t, LastRefresh);
    LastRefresh = t;
    std::optional<std::int64_t> number = Shows.Refresh(t);
    while (number && !Waiting.empty() && Waiting.front().Number <= *number) {
        ReadyFrame& frame = Waiting.front();
        if (frame.Number == *number) {
            if (frame.Image != OnScreen) ++Serial;
            OnScreen = std::move(frame.Image);
            OnScreenTime = frame.Time;
        }
        Waiting.pop_front();
    }
    return Serial;
}

void Page::DisplayStart(pc::Machine& machine, Session& session) {
    ++Frames;
    VirtualMs = static_cast<double>(machine.Now()) / pc::Millisecond;
    session.DisplayStart();
    TakeShots(machine);
    Present(machine);
    if (PowerOffRequested) throw pc::PoweredOff{};
    if (Config.Speed == Pace::Fast) {
        double now = emscripten_get_now();
        if (now - LastYield >= FastSliceMs) {
            zbx_page_yield();
            LastYield = emscripten_get_now();
        }
    } else {
        zbx_page_wait(VirtualMs);
    }
    if (PowerOffRequested) throw pc::PoweredOff{};
}

void Page::Key(pc::Key key, bool down) {
    if (!Running) return;
    pc::Nanoseconds now = Running->Now();
    std::uint16_t index = KeyIndex(key);
    if (down) {
        HeldSince.try_emplace(index, now);
        Running->Keys().Schedule(key, true, now);
        return;
    }
    auto held = HeldSince.find(index);
    if (held == HeldSince.end()) return;
    Running->Keys().Schedule(key, false, std::max(now, held->second + MinimumKeyHold));
    HeldSince.erase(held);
}

void Page::ReleaseKeys() {
    while (!HeldSince.empty()) {
        std::uint16_t index = HeldSince.begin()->first;
        Key({static_cast<std::uint8_t>(index & 0xFF), (index & 0x100) != 0}, false);
    }
}

const std::uint8_t* Page::FrameRgba() {
    if (RgbaSerial == Serial || !OnScreen) return Rgba.data();
    RgbaSerial = Serial;
    const pc::IndexedImage& image = *OnScreen;
    Rgba.resize(image.Pixels.size() * 4);
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        const std::uint8_t* rgb = &image.Palette[image.Pixels[i] * 3u];
        Rgba[i * 4] = rgb[0];
        Rgba[i * 4 + 1] = rgb[1];
        Rgba[i * 4 + 2] = rgb[2];
        Rgba[i * 4 + 3] = 0xFF;
    }
    return Rgba.data();
}

int Page::Run() {
    PowerOffRequested = false;
    Ended = false;
    ExitStatus = 0;
    Frames = 0;
    VirtualMs = 0;
    Shots.clear();
    HeldSince.clear();
    Pending = Config.ScreenshotMs;
    std::sort(Pending.begin(), Pending.end());
    Watch.Forget();
    Shows = Presenter();
    FramesReady = 0;
    Waiting.clear();
    OnScreen.reset();  // nothing of the last run is shown as this one's
    ++Serial;
    LastRefresh = 0;
    LastYield = emscripten_get_now();

    const Options& options = Config.Machine;
    int timeOfDay = Config.Speed == Pace::Fast ? pc::DefaultTimeOfDaySeconds : DefaultTimeOfDay;
    pc::MachineSettings settings = MachineSettingsFor(options, "/", timeOfDay);
    if (!Tune.empty()) settings.MemoryFiles["ZORBITEX.NED"] = Tune;
    int status;
    {
        Session session(options, settings);
        PageAudio audio;
        if (Config.Speed == Pace::Real) session.SetAudio(&audio);
        PageLink link(*this, session);
        Running = &session.Machine();
        status = session.Run(link, stdout);
        ExitStatus = status;
        Ended = true;
        VirtualMs = static_cast<double>(Running->Now()) / pc::Millisecond;
        if (status != MachineResetStatus && status != PoweredOffStatus) {
            pc::Machine& machine = session.Machine();
            try {
                if (Config.Speed == Pace::Fast) {
                    // As headless: on to the first display start at or after the last capture.
                    if (!Pending.empty()) {
                        pc::Nanoseconds until = machine.Video().Timing().NextDisplayStart(
                            Pending.back() * pc::Millisecond);
                        if (until >= machine.Now()) machine.Idle(until - machine.Now() + 1);
                    }
                } else {
                    // On to the next display start, so that the closing screen is on show; then
                    // the machine stops, its clock and its sound with it, until it is powered on
                    // again.
                    pc::Nanoseconds until =
                        machine.Video().Timing().NextDisplayStart(machine.Now() + 1);
                    machine.Idle(until - machine.Now() + 1);
                }
            } catch (const pc::MachineReset&) {
            } catch (const pc::PoweredOff&) {
            }
        }
        VirtualMs = static_cast<double>(Running->Now()) / pc::Millisecond;
        session.SetAudio(nullptr);
        Running = nullptr;
        status = session.Finish(status);
        ExitStatus = status;
    }
    return status;
}

}  // namespace

}  // namespace host::web

using host::web::ThePage;

extern "C" {

// A URL parameter: its name and value as UTF-8, `nameBytes` and `valueBytes` long. Lengths, not
// C strings: a NUL in a value is part of it (and refuses it), never its end.
EMSCRIPTEN_KEEPALIVE void zbx_parameter(const char* name, int nameBytes, const char* value,
                                        int valueBytes) {
    ThePage().Given.emplace_back(
        std::string(name, static_cast<std::size_t>(std::max(nameBytes, 0))),
        std::string(value, static_cast<std::size_t>(std::max(valueBytes, 0))));
}

// Parses the parameters given; returns the error, or an empty text.
EMSCRIPTEN_KEEPALIVE const char* zbx_configure(int defaultTimeOfDay) {
    host::web::Page& page = ThePage();
    page.Parsed = host::web::ParseWebParameters(page.Given);
    page.Config = page.Parsed.Parsed;
    if (defaultTimeOfDay >= 0 && defaultTimeOfDay < 24 * 3600)
        page.DefaultTimeOfDay = defaultTimeOfDay;
    return page.Parsed.Error.c_str();
}

// The known parameters as given (a link of the same settings), and the names ignored: counts,
// and the i-th name or value as a C string (printable ASCII, or for an ignored name whatever the
// URL held, cut at a NUL).
EMSCRIPTEN_KEEPALIVE int zbx_known_count() {
    return static_cast<int>(ThePage().Parsed.Known.size());
}
EMSCRIPTEN_KEEPALIVE const char* zbx_known_name(int i) {
    const auto& known = ThePage().Parsed.Known;
    return i >= 0 && static_cast<std::size_t>(i) < known.size() ? known[i].first.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const char* zbx_known_value(int i) {
    const auto& known = ThePage().Parsed.Known;
    return i >= 0 && static_cast<std::size_t>(i) < known.size() ? known[i].second.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE int zbx_ignored_count() {
    return static_cast<int>(ThePage().Parsed.Ignored.size());
}
EMSCRIPTEN_KEEPALIVE const char* zbx_ignored_name(int i) {
    const auto& ignored = ThePage().Parsed.Ignored;
    return i >= 0 && static_cast<std::size_t>(i) < ignored.size() ? ignored[i].c_str() : "";
}

EMSCRIPTEN_KEEPALIVE int zbx_autostart() {
    return ThePage().Config.Autostart ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_fast() {
    return ThePage().Config.Speed == host::web::Pace::Fast ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_sound_card() {
    return ThePage().Config.Machine.SoundCard.Present ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_embed() {
    return ThePage().Config.Embed ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_audio_script() {
    return ThePage().Config.Audio == host::web::AudioPath::Script ? 1 : 0;
}
// The virtual time at which the machine is powered off, in ms, or -1 for none.
EMSCRIPTEN_KEEPALIVE double zbx_time_limit_ms() {
    const auto& limit = ThePage().Config.Machine.MaxTimeMs;
    return limit ? static_cast<double>(*limit) : -1;
}

// The tune: `size` bytes at `data`, copied.
EMSCRIPTEN_KEEPALIVE void zbx_set_tune(const std::uint8_t* data, int size) {
    ThePage().Tune.assign(data, data + std::max(size, 0));
}

// Powers the machine on and runs it until it is powered off (or, at pace=fast, until the intro's
// end and the last capture). Suspends (Asyncify): call it with ccall's async option.
EMSCRIPTEN_KEEPALIVE int zbx_run() {
    return ThePage().Run();
}
EMSCRIPTEN_KEEPALIVE void zbx_power_off() {
    ThePage().PowerOffRequested = true;
}
EMSCRIPTEN_KEEPALIVE int zbx_running() {
    return ThePage().Running ? 1 : 0;
}

// A key by KeyboardEvent.code, `codeBytes` long; returns 1 when the emulated keyboard has it.
EMSCRIPTEN_KEEPALIVE int zbx_key(const char* code, int codeBytes, int down) {
    auto key = host::web::KeyForCode(
        std::string_view(code, static_cast<std::size_t>(std::max(codeBytes, 0))));
    if (!key) return 0;
    ThePage().Key(*key, down != 0);
    return 1;
}
EMSCRIPTEN_KEEPALIVE void zbx_release_keys() {
    ThePage().ReleaseKeys();
}

EMSCRIPTEN_KEEPALIVE double zbx_virtual_ms() {
    return ThePage().VirtualMs;
}
EMSCRIPTEN_KEEPALIVE double zbx_frames() {
    return static_cast<double>(ThePage().Frames);
}
EMSCRIPTEN_KEEPALIVE int zbx_ended() {
    return ThePage().Ended ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_exit_status() {
    return ThePage().ExitStatus;
}

// A refresh of the canvas showing the moment `displayMs` of virtual time (+infinity: the newest
// frame). Returns the serial number of the picture to show; it changes when the picture does.
EMSCRIPTEN_KEEPALIVE std::uint32_t zbx_present(double displayMs) {
    return ThePage().PresentAt(displayMs);
}
// The audio output's queue depth to keep, in ms, after `elapsedMs` of real time in which the
// output counted `underruns` underruns in all since the stream began. An output that takes its
// samples in blocks of `blockMs` (a ScriptProcessor's buffer) needs a block more than one that
// takes them a few at a time.
EMSCRIPTEN_KEEPALIVE int zbx_audio_target_ms(double elapsedMs, double underruns, double blockMs) {
    host::web::Page& page = ThePage();
    auto total = static_cast<std::uint64_t>(std::max(0.0, underruns));
    std::uint64_t added = total > page.AudioUnderruns ? total - page.AudioUnderruns : 0;
    page.AudioUnderruns = std::max(total, page.AudioUnderruns);
    page.AudioQueue.Update(static_cast<std::int64_t>(std::max(0.0, elapsedMs)), added);
    double block = std::isfinite(blockMs) ? std::clamp(blockMs, 0.0, 1000.0) : 0.0;
    return page.AudioQueue.Ms() + static_cast<int>(std::ceil(block));
}

// The virtual time of the frame on show, in ms.
EMSCRIPTEN_KEEPALIVE double zbx_shown_ms() {
    return static_cast<double>(ThePage().OnScreenTime) / pc::Millisecond;
}
// The presenter's counts: 0 refreshes, 1 frames, 2 shown once, 3 shown more, 4 dropped.
EMSCRIPTEN_KEEPALIVE double zbx_present_count(int which) {
    host::PresentCounts c = ThePage().Shows.Counts();
    const std::int64_t counts[] = {c.Refreshes, c.Frames, c.ShownOnce, c.ShownMore, c.Dropped};
    return which >= 0 && which < 5 ? static_cast<double>(counts[which]) : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_frame_width() {
    const host::web::Picture& shown = ThePage().OnScreen;
    return shown ? shown->Width : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_frame_height() {
    const host::web::Picture& shown = ThePage().OnScreen;
    return shown ? shown->Height : 0;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zbx_frame_rgba() {
    return ThePage().FrameRgba();
}

EMSCRIPTEN_KEEPALIVE int zbx_capture_count() {
    return static_cast<int>(ThePage().Shots.size());
}
EMSCRIPTEN_KEEPALIVE double zbx_capture_ms(int i) {
    const host::web::Shot* shot = ThePage().ShotAt(i);
    return shot ? static_cast<double>(shot->Ms) : -1;
}
EMSCRIPTEN_KEEPALIVE int zbx_capture_width(int i) {
    const host::web::Shot* shot = ThePage().ShotAt(i);
    return shot ? shot->Image.Width : 0;
}
EMSCRIPTEN_KEEPALIVE int zbx_capture_height(int i) {
    const host::web::Shot* shot = ThePage().ShotAt(i);
    return shot ? shot->Image.Height : 0;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zbx_capture_palette(int i) {
    const host::web::Shot* shot = ThePage().ShotAt(i);
    return shot ? shot->Image.Palette.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zbx_capture_pixels(int i) {
    const host::web::Shot* shot = ThePage().ShotAt(i);
    return shot ? shot->Image.Pixels.data() : nullptr;
}

}  // extern "C"
