// The host's command line. The intro itself reads no arguments; these belong to the machine it
// runs on, as an emulator's do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/refresh_mode.h"
#include "pc/dos/runtime.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/machine.h"

namespace host {

// Exit statuses of the host itself (the intro's own are 0, 1 and the runtime's error numbers).
inline constexpr int BadArgumentStatus = 2;
inline constexpr int MachineResetStatus = 3;
inline constexpr int PoweredOffStatus = 4;
// (5, an output that failed during the run, is OutputFailedStatus in output_file.h.)

// Without --max-time the headless host powers the machine off after this much virtual time.
inline constexpr std::int64_t HeadlessDefaultMaxTimeMs = 600'000;
// The latest virtual time an option may name, in ms (about 11.6 days): a key's time or hold, a
// capture's time or --max-time beyond it is refused, so that no sum of them can overflow the
// clock's 64-bit nanoseconds.
inline constexpr std::int64_t LatestOptionMs = 1'000'000'000;

struct KeyPress {
    std::int64_t TimeMs;
    pc::Key Which;
    std::int64_t HoldMs;
};

struct Capture {
    std::int64_t TimeMs;
    std::string File;
};

// Which way the window draws (--renderer).
enum class RendererChoice { Auto, Gpu, Software };

struct Options {
    bool Headless = false;
    bool Help = false;
    std::vector<KeyPress> Keys;
    std::optional<std::int64_t> MaxTimeMs;
    std::optional<pc::StartupMode> VideoMode;
    std::optional<int> TimeOfDaySeconds;
    std::vector<Capture> Screenshots;
    std::vector<Capture> Texts;
    std::string TraceFile;
    std::optional<std::string> Directory;
    std::uint32_t HeapBytes = 0;
    std::optional<std::uint16_t> LoadSegment;
    pc::DosFault Fault = pc::DosFault::None;
    bool Stats = false;
    pc::SoundCardSettings SoundCard;
    std::string WavFile;
    bool AudioStats = false;
    // --record: the video file, the canvas, H.264's quality, a fixed output rate (0: the VGA's).
    std::string RecordFile;
    int RecordWidth = 1440;
    int RecordHeight = 1080;
    int RecordCrf = 18;
    int RecordFps = 0;
    // Where the window's F5 and F6 put screenshots and recordings.
    std::string CaptureDir = "captures";
    RefreshMode Refresh = RefreshMode::Vga;
    std::int64_t RefreshMilliHz = 0;             // with RefreshMode::Fixed
    std::optional<std::int64_t> DisplayMilliHz;  // headless: the simulated display's rate
    RendererChoice Renderer = RendererChoice::Auto;
    bool Fullscreen = false;
    bool PresentStats = false;
};

struct ParseResult {
    Options Parsed;
    std::string Error;  // empty when the command line was good
    // Options given that have no effect in the mode given, one line each, to be said.
    std::vector<std::string> Warnings;
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);
std::string HelpText();

// A rate in hertz with up to three decimals ("60", "59.94") in millihertz.
std::optional<std::int64_t> ParseMilliHz(std::string_view text);
// A time of virtual time in whole milliseconds, 0 to LatestOptionMs.
std::optional<std::int64_t> ParseMilliseconds(std::string_view text);

// The host's clock now as a time of day: seconds after local midnight.
int LocalTimeOfDay();

// The machine the options describe; `defaultDirectory` is used without --dir.
pc::MachineSettings MachineSettingsFor(const Options& options, const std::string& defaultDirectory,
                                       int defaultTimeOfDay);

}  // namespace host
