#include "host/session/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <set>
#include <string_view>

#include "host/capture/video_recorder.h"
#include "host/session/key_names.h"
#include "pc/dos/program_loader.h"

namespace host {

namespace {

// The lowest load segment offered: above DOS's own memory.
constexpr std::uint16_t LowestLoadSegment = 0x0800;

template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::optional<std::vector<KeyPress>> ParseKeys(std::string_view list) {
    std::vector<KeyPress> keys;
    for (std::string_view entry : Split(list, ',')) {
        std::vector<std::string_view> fields = Split(entry, ':');
        if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
        auto time = ParseMilliseconds(fields[0]);
        auto key = KeyByName(fields[1]);
        std::optional<std::int64_t> hold =
            fields.size() == 3 ? ParseMilliseconds(fields[2]) : std::optional<std::int64_t>(100);
        if (!time || !key || !hold) return std::nullopt;
        keys.push_back({*time, *key, *hold});
    }
    return keys;
}

// A BIOS mode number in hex (0, 1, 2, 3, 7, 13), for text modes optionally with "x50".
std::optional<pc::StartupMode> ParseVideoMode(std::string_view text) {
    pc::StartupMode mode;
    if (text.ends_with("x50")) {
        mode.FiftyLines = true;
        text.remove_suffix(3);
    }
    if (text.ends_with('h') || text.ends_with('H')) text.remove_suffix(1);
    auto number = Number<unsigned>(text, 16);
    if (!number) return std::nullopt;
    bool text80or40 = *number <= 3 || *number == 7;
    if (!(text80or40 || (*number == 0x13 && !mode.FiftyLines))) return std::nullopt;
    mode.Mode = static_cast<std::uint8_t>(*number);
    return mode;
}

std::optional<int> ParseTimeOfDay(std::string_view text) {
    std::vector<std::string_view> fields = Split(text, ':');
    if (fields.size() != 3) return std::nullopt;
    auto h = Number<int>(fields[0]);
    auto m = Number<int>(fields[1]);
    auto s = Number<int>(fields[2]);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59 || *h < 0 || *m < 0 || *s < 0) {
        return std::nullopt;
    }
    return *h * 3600 + *m * 60 + *s;
}

// none, or PORT,IRQ[,VERSION]: a base port 210..270 in hex, a line 2, 3, 5 or 7, a DSP version
// MAJOR.MINOR (two digits of minor, e.g. 1.00, 2.01).
std::optional<pc::SoundCardSettings> ParseSoundCard(std::string_view text) {
    pc::SoundCardSettings card;
    if (text == "none") {
        card.Present = false;
        return card;
    }
    std::vector<std::string_view> fields = Split(text, ',');
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    auto port = Number<std::uint16_t>(fields[0], 16);
    auto irq = Number<int>(fields[1]);
    if (!port || *port < 0x210 || *port > 0x270 || (*port & 0x0F) != 0) return std::nullopt;
    if (!irq || (*irq != 2 && *irq != 3 && *irq != 5 && *irq != 7)) return std::nullopt;
    card.BasePort = *port;
    card.Irq = *irq;
    if (fields.size() == 3) {
        // 1.00 to 4.99, the DSP versions of the cards this one stands for; digits only.
        std::vector<std::string_view> version = Split(fields[2], '.');
        if (version.size() != 2 || version[0].size() != 1 || version[1].size() != 2) {
            return std::nullopt;
        }
        auto digits = [](std::string_view part) {
            return std::all_of(part.begin(), part.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(version[0]) || !digits(version[1])) return std::nullopt;
        auto major = Number<int>(version[0]);
        auto minor = Number<int>(version[1]);
        if (!major || !minor || *major < 1 || *major > 4) return std::nullopt;
        card.DspVersion = static_cast<std::uint16_t>((*major << 8) | *minor);
    }
    return card;
}

// WxH, both even (4:2:0 video needs even sizes), from 64x48 to 7680x4320.
std::optional<std::pair<int, int>> ParseRecordSize(std::string_view text) {
    std::vector<std::string_view> fields = Split(text, 'x');
    if (fields.size() != 2) return std::nullopt;
    auto width = Number<int>(fields[0]);
    auto height = Number<int>(fields[1]);
    if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
    if (*width < 64 || *height < 48 || *width > 7680 || *height > 4320) return std::nullopt;
    return std::pair{*width, *height};
}

std::optional<Capture> ParseCapture(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto time = ParseMilliseconds(text.substr(0, colon));
    std::string_view file = text.substr(colon + 1);
    if (!time || file.empty()) return std::nullopt;
    return Capture{*time, std::string(file)};
}

// One line for each option given that does nothing in the mode given.
std::vector<std::string> OptionsWithoutEffect(const Options& o,
                                              const std::set<std::string>& given) {
    std::vector<std::string> warnings;
    if (o.Headless) {
        for (const char* name : {"--fullscreen", "--renderer", "--capture-dir", "--audio-stats"}) {
            if (given.contains(name)) {
                warnings.push_back(std::string(name) + " has no effect with --headless");
            }
        }
    }
    // Without --record the headless host records nothing; the window's F6 records .mkv.
    bool records = !o.RecordFile.empty() || !o.Headless;
    bool recordsMp4 = VideoFormatFor(o.RecordFile) == VideoFormat::Mp4;
    for (const char* name : {"--record-size", "--record-fps", "--record-quality"}) {
        if (given.contains(name) && !records) {
            warnings.push_back(std::string(name) + " has no effect without --record");
        }
    }
    if (given.contains("--record-quality") && records && !recordsMp4) {
        warnings.push_back(
            "--record-quality has no effect on a .mkv recording, which is lossless (only on .mp4)");
    }
    return warnings;
}

}  // namespace

std::optional<std::int64_t> ParseMilliseconds(std::string_view text) {
    auto ms = Number<std::int64_t>(text);
    if (!ms || *ms < 0 || *ms > LatestOptionMs) return std::nullopt;
    return ms;
}

std::optional<std::int64_t> ParseMilliHz(std::string_view text) {
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    if (fraction.size() > 3 || (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    auto hz = Number<std::int64_t>(whole);
    if (!hz || *hz > 1'000'000) return std::nullopt;
    std::int64_t milli = *hz * 1000;
    std::int64_t scale = 100;
    for (char digit : fraction) {
        if (digit < '0' || digit > '9') return std::nullopt;
        milli += (digit - '0') * scale;
        scale /= 10;
    }
    return milli;
}

namespace {

// The help text's column for the options' descriptions, and its width.
constexpr std::size_t HelpIndent = 27;
constexpr std::size_t HelpWidth = 96;

// `words` (separated by spaces) as lines of the help text's description column.
std::string HelpColumn(const std::string& words) {
    std::string text;
    std::string line;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        std::string word = words.substr(start, end - start);
        if (!line.empty() && HelpIndent + line.size() + 1 + word.size() > HelpWidth) {
            text += std::string(HelpIndent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) text += std::string(HelpIndent, ' ') + line;
    return text;
}

}  // namespace

std::string HelpText() {
    std::string text = R"(usage: zorbitex [options]

Runs ZORBITEX'92 on its virtual PC: in a window (SDL2) by default, or headless.

  --headless               no window or audio device; virtual time runs as fast as it can;
                           exits when the intro ends, with its exit status
  --keys LIST              a key timeline: comma-separated TIME:KEY or TIME:KEY:HOLD, TIME and
                           HOLD in milliseconds of virtual time (HOLD 100 by default); the key
                           goes down at TIME and up at TIME+HOLD, repeating while held; KEY is
@KEYS@
  --max-time MS            power the machine off after MS milliseconds of virtual time
                           (headless default 600000: a run that never ends ends there)
  --video-mode MODE        the start-up video mode, a BIOS mode number in hex: 0, 1, 2, 3, 7
                           (text; add x50 for 50 lines, e.g. 3x50) or 13 (320x200 graphics);
                           default 3
  --time-of-day HH:MM:SS   the machine's clock at power-on (headless default 12:00:00, the
                           window's default the host's clock)
  --screenshot TIME:FILE   write the frame shown from the first display start at or after TIME
                           ms as an indexed PNG (repeatable)
  --text TIME:FILE         write the text screen at that moment as UTF-8 lines (repeatable; a
                           moment that shows graphics writes nothing and counts as a failed
                           output)
  --trace FILE             write one line per event: TIME_US FRAME EVENT
  --dir DIR                the host folder the virtual DOS uses as its current directory, an
                           existing one (default: where zorbitex.ned was installed)
  --heap BYTES             the program's heap (at least 190000; default: all it can get)
  --load-segment HEX       where DOS loads the program (the segment of its PSP; default 1000,
                           at most 5E8D, the highest that leaves the program its smallest heap)
  --sb CARD                the sound card: none, or PORT,IRQ[,VERSION] with the base port in hex
                           (210..270), the interrupt line (2, 3, 5, 7) and the DSP version
                           (1.00 to 4.99, e.g. 1.00, 2.01); default 220,7,2.01
  --sb-fault KIND          a card that fails: no-irq (its interrupt never arrives) or
                           silent-dsp (its DSP answers nothing)
  --wav FILE               write the card's output as 8-bit mono WAV at the card's rate, one
                           sample per DSP output period (from the program's setting of the rate),
                           as it is produced; a pipe, a FIFO or /dev/stdout gets the header of a
                           stream of unknown length, and a file past 4 GiB becomes RF64
  --audio-stats            at the end, report the audio queue's depth and its underruns
  --record FILE            record every frame from power-on to the intro's end, with the card's
                           sound, as a video: FILE.mkv lossless (FFV1 RGB and FLAC), FILE.mp4
                           for browsers and video sites (H.264 and AAC)
  --record-size WxH        the video's canvas, even numbers (default 1440x1080); the picture
                           fills its largest 4:3 area, scaled as in the window
  --record-quality CRF     the .mp4's H.264 constant rate factor, 0..51 (default 18; lower is
                           better and larger)
  --record-fps FPS         vga (default): every frame at the VGA's own rate, 70.086 Hz; or a
                           fixed rate of 1..240 frames a second (e.g. 60), each the newest
                           machine frame at its time
  --capture-dir DIR        where the window's F5 (screenshot) and F6 (start or stop a
                           recording) put their numbered files (default: captures)
  --dos-fault KIND         make every DOS read, seek or close fail (KIND: read, seek, close)
  --stats                  at the end, print the virtual time run, the frames shown and the
                           host's CPU time to standard error
  --refresh MODE           how the machine's frames meet the display's refreshes: vga (the
                           VGA's own 70.086 Hz; each refresh shows the newest frame), host (the
                           VGA at the display's rate, half of it above 100 Hz, if that is 50 to
                           75 Hz: every frame shown alike), or a rate HZ from 50 to 75 (e.g.
                           59.94); default vga
  --display-rate HZ        headless: simulate a display refreshing at HZ (20 to 500) in virtual
                           time, through the window's own presenter; window: the display's
                           rate, where SDL cannot tell it
  --renderer KIND          the window's drawing: auto (the GPU on a hardware renderer, else
                           software), gpu (an SDL renderer with vsync, even on a software
                           OpenGL) or software (the window's surface, no vsync); default auto
  --fullscreen             start the window fullscreen (Alt+Enter or F11 toggles it)
  --present-stats          at the end, one line on standard error: zorbitex: present {JSON}
                           with the renderer, display_hz, vga_hz, refreshes, frames,
                           shown_once, shown_more, dropped, audio_underruns, av_offset_ms
  --help                   this text

Options that have no effect in the mode given (--fullscreen, --renderer, --capture-dir and
--audio-stats with --headless; --record-quality but for an .mp4) are said in one line each.

No output may be the module the intro loads or the same file as another output (two to
standard output included, where the final screen goes): such a run does not start.

SIGINT (Ctrl+C), SIGTERM, SIGHUP and SIGQUIT, and SIGPIPE from an output whose reader went away,
stop the machine at its next frame: every output is completed (the WAV's sizes, the trace's
last line, the recording's index), one line on standard error says what was kept, and the
program ends as that signal's (a shell sees 128 + its number). A second signal while it
finishes ends it at once.

Exit status: the intro's own (0 after the normal end, 1 after a fatal loading error, the
runtime's error number after an input/output error); 2 before the start for a bad argument, an
output file that cannot be created or that would overwrite the module or another output, a
--dir that is not a folder or a window that cannot be opened (no display); 3 when the machine
was reset (the program jumped to the reset entry: a module whose header sum is not the
built-in one); 4 when it was powered off during the run (--max-time, the headless limit, or the
window closed, or destroyed by the display server); 5 in place of 0 when an output (trace, WAV,
screenshot, text capture, recording, standard output) could not be written during the run,
said on standard error; 128 + N after the stop signal N.
)";
    text.replace(text.find("@KEYS@"), 6, HelpColumn(KeyNameList()));
    return text;
}

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.Parsed;
    std::set<std::string> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        auto fail = [&](const std::string& why) {
            result.Error = name + ": " + why;
            return result;
        };
        if (name == "--headless") {
            o.Headless = true;
        } else if (name == "--stats") {
            o.Stats = true;
        } else if (name == "--audio-stats") {
            o.AudioStats = true;
        } else if (name == "--fullscreen") {
            o.Fullscreen = true;
        } else if (name == "--present-stats") {
            o.PresentStats = true;
        } else if (name == "--refresh") {
            auto v = value();
            if (v == "vga") {
                o.Refresh = RefreshMode::Vga;
            } else if (v == "host") {
                o.Refresh = RefreshMode::Host;
            } else {
                auto rate = v ? ParseMilliHz(*v) : std::nullopt;
                if (!rate || *rate < 50'000 || *rate > 75'000) {
                    return fail("expected vga, host or a rate from 50 to 75 Hz");
                }
                o.Refresh = RefreshMode::Fixed;
                o.RefreshMilliHz = *rate;
            }
        } else if (name == "--display-rate") {
            auto v = value();
            auto rate = v ? ParseMilliHz(*v) : std::nullopt;
            if (!rate || *rate < 20'000 || *rate > 500'000) {
                return fail("expected a rate from 20 to 500 Hz");
            }
            o.DisplayMilliHz = *rate;
        } else if (name == "--renderer") {
            auto v = value();
            if (v == "auto") {
                o.Renderer = RendererChoice::Auto;
            } else if (v == "gpu") {
                o.Renderer = RendererChoice::Gpu;
            } else if (v == "software") {
                o.Renderer = RendererChoice::Software;
            } else {
                return fail("expected auto, gpu or software");
            }
        } else if (name == "--sb") {
            auto v = value();
            auto card = v ? ParseSoundCard(*v) : std::nullopt;
            if (!card) return fail("expected none or PORT,IRQ[,VERSION], e.g. 220,7 or 240,5,1.00");
            pc::SoundCardFault fault = o.SoundCard.Fault;
            o.SoundCard = *card;
            o.SoundCard.Fault = fault;
        } else if (name == "--sb-fault") {
            auto v = value();
            if (v == "no-irq") {
                o.SoundCard.Fault = pc::SoundCardFault::NoInterrupt;
            } else if (v == "silent-dsp") {
                o.SoundCard.Fault = pc::SoundCardFault::SilentDsp;
            } else {
                return fail("expected no-irq or silent-dsp");
            }
        } else if (name == "--wav") {
            auto v = value();
            if (!v || v->empty()) return fail("expected a file name");
            o.WavFile = *v;
        } else if (name == "--record") {
            auto v = value();
            if (!v || !VideoFormatFor(*v))
                return fail("expected a file name ending in .mkv or .mp4");
            o.RecordFile = *v;
        } else if (name == "--record-size") {
            auto v = value();
            auto size = v ? ParseRecordSize(*v) : std::nullopt;
            if (!size) return fail("expected WxH, even numbers from 64x48 to 7680x4320");
            o.RecordWidth = size->first;
            o.RecordHeight = size->second;
        } else if (name == "--record-quality") {
            auto v = value();
            auto crf = v ? Number<int>(*v) : std::nullopt;
            if (!crf || *crf < 0 || *crf > 51) return fail("expected a number from 0 to 51");
            o.RecordCrf = *crf;
        } else if (name == "--record-fps") {
            auto v = value();
            auto fps = v == "vga" ? std::optional<int>(0) : v ? Number<int>(*v) : std::nullopt;
            if (!fps || (v != "vga" && *fps < 1) || *fps > 240) {
                return fail("expected vga or 1 to 240");
            }
            o.RecordFps = *fps;
        } else if (name == "--capture-dir") {
            auto v = value();
            if (!v || v->empty()) return fail("expected a folder");
            o.CaptureDir = *v;
        } else if (name == "--help" || name == "-h") {
            o.Help = true;
        } else if (name == "--keys") {
            auto v = value();
            auto keys = v ? ParseKeys(*v) : std::nullopt;
            if (!keys) return fail("expected TIME:KEY[:HOLD],... with known key names");
            o.Keys.insert(o.Keys.end(), keys->begin(), keys->end());
        } else if (name == "--max-time") {
            auto v = value();
            auto ms = v ? ParseMilliseconds(*v) : std::nullopt;
            if (!ms) {
                return fail("expected milliseconds (at most " + std::to_string(LatestOptionMs) +
                            ")");
            }
            o.MaxTimeMs = *ms;
        } else if (name == "--video-mode") {
            auto v = value();
            auto mode = v ? ParseVideoMode(*v) : std::nullopt;
            if (!mode) return fail("expected 0, 1, 2, 3, 7 (optionally with x50) or 13");
            o.VideoMode = *mode;
        } else if (name == "--time-of-day") {
            auto v = value();
            auto seconds = v ? ParseTimeOfDay(*v) : std::nullopt;
            if (!seconds) return fail("expected HH:MM:SS");
            o.TimeOfDaySeconds = *seconds;
        } else if (name == "--screenshot" || name == "--text") {
            auto v = value();
            auto capture = v ? ParseCapture(*v) : std::nullopt;
            if (!capture) return fail("expected TIME:FILE");
            (name == "--text" ? o.Texts : o.Screenshots).push_back(*capture);
        } else if (name == "--trace") {
            auto v = value();
            if (!v || v->empty()) return fail("expected a file name");
            o.TraceFile = *v;
        } else if (name == "--dir") {
            auto v = value();
            if (!v || v->empty()) return fail("expected a folder");
            o.Directory = *v;
        } else if (name == "--heap") {
            auto v = value();
            auto bytes = v ? Number<std::uint32_t>(*v) : std::nullopt;
            if (!bytes || *bytes < pc::Runtime::MinimumHeap || *bytes > pc::Runtime::MaximumHeap) {
                return fail("expected 190000 to 655360 bytes");
            }
            o.HeapBytes = *bytes;
        } else if (name == "--load-segment") {
            auto v = value();
            auto segment = v ? Number<std::uint16_t>(*v, 16) : std::nullopt;
            if (!segment || *segment < LowestLoadSegment ||
                *segment > pc::ProgramLoader::HighestPrefixSegment()) {
                char range[64];
                std::snprintf(range, sizeof range, "expected a segment in hex from %04X to %04X",
                              LowestLoadSegment, pc::ProgramLoader::HighestPrefixSegment());
                return fail(std::string(range) +
                            " (the highest that leaves the program its smallest heap)");
            }
            o.LoadSegment = *segment;
        } else if (name == "--dos-fault") {
            auto v = value();
            if (v == "read") {
                o.Fault = pc::DosFault::Read;
            } else if (v == "seek") {
                o.Fault = pc::DosFault::Seek;
            } else if (v == "close") {
                o.Fault = pc::DosFault::Close;
            } else {
                return fail("expected read, seek or close");
            }
        } else {
            result.Error = name + ": unknown option (see --help)";
            return result;
        }
        given.insert(name);
    }
    result.Warnings = OptionsWithoutEffect(o, given);
    return result;
}

int LocalTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

pc::MachineSettings MachineSettingsFor(const Options& options, const std::string& defaultDirectory,
                                       int defaultTimeOfDay) {
    pc::MachineSettings settings;
    if (options.VideoMode) settings.Video = *options.VideoMode;
    settings.TimeOfDaySeconds = options.TimeOfDaySeconds.value_or(defaultTimeOfDay);
    settings.DosDirectory = options.Directory.value_or(defaultDirectory);
    settings.HeapBytes = options.HeapBytes;
    if (options.LoadSegment) settings.LoadSegment = *options.LoadSegment;
    settings.Fault = options.Fault;
    settings.SoundCard = options.SoundCard;
    return settings;
}

}  // namespace host
