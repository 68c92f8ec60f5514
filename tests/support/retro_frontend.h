// Test support: a libretro frontend of our own. It opens the core's shared library with dlopen,
// finds the entry points by their documented names and plays the frontend's part: the
// environment (the options it answers, what the core declares, messages, picture sizes, a
// request to shut down), the picture and sound of every frame, the keyboard callback, the pad.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/libretro/libretro_api.h"
#include "pc/time.h"

namespace test {

// The core's library, opened: its entry points. Closing it (the destructor) dlcloses it.
class RetroCore {
public:
    explicit RetroCore(const std::filesystem::path& library);
    ~RetroCore();
    RetroCore(const RetroCore&) = delete;
    RetroCore& operator=(const RetroCore&) = delete;
    // Why the library or one of its entry points could not be found, or an empty string.
    const std::string& Error() const { return Problem; }

    decltype(&retro_set_environment) SetEnvironment = nullptr;
    decltype(&retro_set_video_refresh) SetVideoRefresh = nullptr;
    decltype(&retro_set_audio_sample) SetAudioSample = nullptr;
    decltype(&retro_set_audio_sample_batch) SetAudioSampleBatch = nullptr;
    decltype(&retro_set_input_poll) SetInputPoll = nullptr;
    decltype(&retro_set_input_state) SetInputState = nullptr;
    decltype(&retro_init) Init = nullptr;
    decltype(&retro_deinit) Deinit = nullptr;
    decltype(&retro_api_version) ApiVersion = nullptr;
    decltype(&retro_get_system_info) GetSystemInfo = nullptr;
    decltype(&retro_get_system_av_info) GetSystemAvInfo = nullptr;
    decltype(&retro_reset) Reset = nullptr;
    decltype(&retro_run) Run = nullptr;
    decltype(&retro_serialize_size) SerializeSize = nullptr;
    decltype(&retro_serialize) Serialize = nullptr;
    decltype(&retro_unserialize) Unserialize = nullptr;
    decltype(&retro_load_game) LoadGame = nullptr;
    decltype(&retro_unload_game) UnloadGame = nullptr;
    decltype(&retro_get_memory_data) GetMemoryData = nullptr;
    decltype(&retro_get_memory_size) GetMemorySize = nullptr;

private:
    void* Handle = nullptr;
    std::string Problem;
};

// The core built beside the tests.
std::filesystem::path CoreLibraryPath();

// The frontend. One at a time: the callbacks reach the one last made.
class RetroFrontend {
public:
    // Opens the library, hands the core the callbacks, initialises it and loads it without
    // content, with `options` as the options' values (unset ones: the core's defaults).
    explicit RetroFrontend(std::map<std::string, std::string> options = {},
                           const std::filesystem::path& library = CoreLibraryPath());
    // Unloads, deinitialises and closes the core.
    ~RetroFrontend();
    RetroFrontend(const RetroFrontend&) = delete;
    RetroFrontend& operator=(const RetroFrontend&) = delete;

    RetroCore& Core() { return *Library; }
    bool Loaded() const { return IsLoaded; }

    // One retro_run.
    void RunFrame();
    void RunFrames(int count);
    // A key of the keyboard callback; the pad's Start as held or not from the next frame on.
    void Key(bool down, unsigned code);
    bool Start = false;

    // The options' values; an update tells the core at its next look.
    std::map<std::string, std::string> Options;
    bool OptionsUpdated = false;

    // What the core said.
    bool NoGame = false;
    int PixelFormat = -1;
    std::uint64_t Quirks = ~0ull;
    std::map<std::string, std::string> Declared;  // option key -> "description; values"
    std::vector<std::string> Messages;            // on screen and in the log
    std::vector<std::pair<unsigned, unsigned>> Geometries;
    bool ShutdownAsked = false;

    // The last frame's picture (0x00RRGGBB) and sound (interleaved stereo); every frame's sound
    // since the last clear, when KeepSound.
    bool CopyPicture = true;
    std::vector<std::uint32_t> Picture;
    unsigned Width = 0;
    unsigned Height = 0;
    std::vector<std::int16_t> FrameSound;
    bool KeepSound = false;
    std::vector<std::int16_t> Sound;
    std::int64_t Frames = 0;  // retro_run calls

    // Callbacks, for the core.
    static bool Environment(unsigned command, void* data);
    static void Video(const void* data, unsigned width, unsigned height, std::size_t pitch);
    static std::size_t AudioBatch(const std::int16_t* data, std::size_t frames);
    static void Poll();
    static std::int16_t Input(unsigned port, unsigned device, unsigned index, unsigned id);
    static void Log(::libretro::LogLevel level, const char* format, ...);

private:
    std::unique_ptr<RetroCore> Library;
    bool IsLoaded = false;
    ::libretro::KeyboardEvent Keyboard = nullptr;
    std::string OptionValue;  // what GetVariable answered last
};

// A 64-bit fingerprint of a picture or a stretch of sound, for comparing runs.
std::uint64_t Fingerprint(const void* data, std::size_t bytes);

// The display start n of the standard VGA, and the --screenshot time that takes it (the first
// display start at or after that many ms).
pc::Nanoseconds DisplayStartOf(std::int64_t n);
std::int64_t ScreenshotMsOf(std::int64_t n);

}  // namespace test
