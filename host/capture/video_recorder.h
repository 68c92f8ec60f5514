// Records what the machine shows and plays as a video file, with FFmpeg's libraries (in a module
// of its own: see RecorderModuleName).
//
//   .mkv  FFV1 (version 3, 0RGB, lossless) and FLAC, 48 kHz mono
//   .mp4  H.264 (yuv420p, BT.709, constant quality CRF) and AAC-LC at 192 kbit/s, 48 kHz mono
//
// Frames: every display start from the recording's start to its end is one video frame, shown
// once, at its exact time. The VGA's frame period is an exact fraction of a second (dots per
// frame over the dot clock: 359,200 / 25,175,000 = 1796 / 125,875 s), so the encoder's time base
// is that period and frame n has the time stamp n. MP4 keeps a time scale of 125,875 with each
// frame 1796 long; Matroska counts milliseconds, so there each frame's exact time is rounded to
// the nearest millisecond and nothing accumulates. With a fixed output rate (60 fps for sites
// that cap the rate) output frame k, at k / rate seconds, shows the newest machine frame begun at
// or before that moment.
//
// Picture: a fixed canvas with the monitor's picture in the largest 4:3 area, centred, black
// around it, scaled as the window scales (integer nearest neighbour, then linear).
//
// Sound: the card's output through CardAudio; the audio ends with the video's last frame, to
// the sample.
//
// The machine's thread only hands over frames and samples; scaling, conversion, encoding and
// writing run on a thread of the recorder's own (and the encoders' threads), with at most a few
// frames waiting, so recording never changes what the machine does, only how fast a headless run
// goes.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/hardware/monitor.h"
#include "pc/hardware/sound_blaster.h"
#include "pc/time.h"

namespace host {

enum class VideoFormat { Matroska, Mp4 };

// The format for a file name's extension (.mkv or .mp4, any case), or none.
inline std::optional<VideoFormat> VideoFormatFor(std::string_view file) {
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(file.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mkv") return VideoFormat::Matroska;
    if (extension == "mp4") return VideoFormat::Mp4;
    return std::nullopt;
}

struct RecordSettings {
    std::string File;
    int Width = 1440;
    int Height = 1080;
    int Crf = 18;  // H.264's constant rate factor, 0 (lossless) to 51
    int Fps = 0;   // 0: every machine frame at the VGA's rate; else a fixed output rate
};

// A frame period as an exact fraction of a second.
struct FramePeriod {
    std::int64_t Numerator;
    std::int64_t Denominator;
};

// The recorder lives in a module of its own, zorbitex-record.so, which holds FFmpeg's libraries;
// the program opens it when a recording starts, so a run that records nothing never loads them.
// The program says where the module is (host/session/program_folder.h: beside the program or
// where it was installed, never by the current directory).
inline constexpr const char* RecorderModuleName = "zorbitex-record.so";
// The layout of what crosses between the program and the module (this header's types,
// pc::IndexedImage): count it up with every change to them, so that a module of another build is
// refused rather than misread.
inline constexpr int RecorderInterface = 1;

// Why no recording can be made with the module at `module` (it is missing or not this
// program's), or an empty string.
std::string RecorderProblem(const std::filesystem::path& module);

class VideoRecorder : public pc::AudioSink {
public:
    // Loads the module and creates the file and writes its header. Returns nullptr with `error`
    // set (the reason, in words) when the module cannot be loaded, the file cannot be created
    // or the encoders cannot be set up.
    static std::unique_ptr<VideoRecorder> Create(const std::filesystem::path& module,
                                                 const RecordSettings& settings, FramePeriod period,
                                                 std::string& error);
    // Destroying a recorder ends its file as Finish() does.
    ~VideoRecorder() override = default;

    // A display start at `time`: the frame the monitor shows from now on. The card's samples up
    // to `time` must have been given first. The first call starts the recording's clock.
    virtual void Frame(const pc::IndexedImage& image, pc::Nanoseconds time) = 0;
    // Ends the file after the last frame given. Returns the reason the recording failed (the
    // first write error of the run, or one at the file's end), or an empty string.
    virtual std::string Finish() = 0;
    // The reason of a failure so far, or empty (a failed recording drops what comes after).
    virtual std::string Error() const = 0;
    virtual const std::string& File() const = 0;
    // Machine frames taken so far.
    virtual std::int64_t FramesTaken() const = 0;
};

}  // namespace host

// The module's two entry points, found by these names: the interface it was built for, and the
// recorder's factory (nullptr with `error` set, as VideoRecorder::Create).
extern "C" {
int zbx_recorder_interface();
host::VideoRecorder* zbx_create_recorder(const host::RecordSettings* settings,
                                         const host::FramePeriod* period, std::string* error);
}
