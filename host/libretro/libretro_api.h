// The libretro interface, as far as this core uses it: a plain C interface between a frontend
// (RetroArch, Kodi's game add-ons, GNOME Games) and a core that it loads as a shared library.
// Written for this project from the interface's documentation: the entry points a core exports
// (by these names, with C linkage), the callbacks the frontend hands it, the structures they pass
// and the numbers of the environment commands, devices, memory kinds and keys we use. The
// numbers and layouts are the interface's; the names in namespace libretro are ours.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libretro {

// The interface's version, as retro_api_version answers.
inline constexpr unsigned ApiVersion = 1;

// Environment commands: the frontend's environment callback takes one and a pointer to its data.
enum Command : unsigned {
    SetMessage = 6,               // const Message*: a note on screen
    Shutdown = 7,                 // no data: the core asks to be shut down
    SetPixelFormat = 10,          // const PixelFormat*
    SetInputDescriptors = 11,     // const InputDescriptor[], ended by one with Description null
    SetKeyboardCallback = 12,     // const KeyboardCallback*
    GetVariable = 15,             // Variable*: Key given, Value answered (or null)
    SetVariables = 16,            // const Variable[], ended by {null, null}
    GetVariableUpdate = 17,       // bool*: whether a variable changed since the last GetVariable
    SetSupportNoGame = 18,        // const bool*: the core runs without content
    GetLogInterface = 27,         // LogCallback*
    SetGeometry = 37,             // const GameGeometry*: a new picture size, same maximum
    SetSerializationQuirks = 44,  // std::uint64_t*: the quirks of the core's states
};

enum PixelFormat : int { Xrgb8888 = 1 };  // 32 bits a pixel, 0x00RRGGBB in native order

enum LogLevel : int { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3 };

// Input devices and the pad's buttons (RetroPad numbering).
inline constexpr unsigned DeviceJoypad = 1;
inline constexpr unsigned JoypadStart = 3;

// retro_get_memory_data / _size: the kind of memory.
inline constexpr unsigned MemorySystemRam = 2;

inline constexpr unsigned RegionNtsc = 0;

// Serialisation quirks (SetSerializationQuirks), bits of a 64-bit word.
enum SerializationQuirk : std::uint64_t {
    QuirkIncomplete = 1u << 0,
    QuirkMustInitialize = 1u << 1,
    QuirkCoreVariableSize = 1u << 2,
    QuirkFrontVariableSize = 1u << 3,
    QuirkSingleSession = 1u << 4,
    QuirkEndianDependent = 1u << 5,
    QuirkPlatformDependent = 1u << 6,
};

// Keyboard key codes, as the keyboard callback gives them: ASCII for the printable keys of the
// main block (lower-case letters), the rest from 256 up.
enum KeyCode : unsigned {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyReturn = 13,
    KeyEscape = 27,
    KeySpace = 32,
    KeyMinus = 45,
    Key0 = 48,  // .. Key0 + 9
    KeyEquals = 61,
    KeyA = 97,  // .. KeyA + 25
    KeyDelete = 127,
    KeyPad0 = 256,  // .. KeyPad0 + 9
    KeyUp = 273,
    KeyDown = 274,
    KeyRight = 275,
    KeyLeft = 276,
    KeyF1 = 282,
    KeyF2 = 283,
    KeyRightShift = 303,
    KeyLeftShift = 304,
    KeyRightCtrl = 305,
    KeyLeftCtrl = 306,
    KeyRightAlt = 307,
    KeyLeftAlt = 308,
};

struct SystemInfo {
    const char* LibraryName;
    const char* LibraryVersion;
    const char* ValidExtensions;  // "|"-separated, without dots
    bool NeedFullpath;
    bool BlockExtract;
};

struct GameGeometry {
    unsigned BaseWidth;
    unsigned BaseHeight;
    unsigned MaxWidth;
    unsigned MaxHeight;
    float AspectRatio;  // of the whole picture; 0 or less: width / height
};

struct SystemTiming {
    double Fps;
    double SampleRate;
};

struct SystemAvInfo {
    GameGeometry Geometry;
    SystemTiming Timing;
};

// A core option: Key, and (for SetVariables) "Description; first|second|..." with the first
// value the default, or (for GetVariable) the value chosen.
struct Variable {
    const char* Key;
    const char* Value;
};

struct GameInfo {
    const char* Path;
    const void* Data;
    std::size_t Size;
    const char* Meta;
};

struct Message {
    const char* Text;
    unsigned Frames;  // how long it shows
};

struct InputDescriptor {
    unsigned Port;
    unsigned Device;
    unsigned Index;
    unsigned Id;
    const char* Description;
};

extern "C" {
using LogPrintf = void (*)(LogLevel level, const char* format, ...);
using KeyboardEvent = void (*)(bool down, unsigned keycode, std::uint32_t character,
                               std::uint16_t modifiers);
using EnvironmentCallback = bool (*)(unsigned command, void* data);
using VideoRefresh = void (*)(const void* data, unsigned width, unsigned height, std::size_t pitch);
using AudioSample = void (*)(std::int16_t left, std::int16_t right);
// Interleaved left/right samples; returns how many frames (pairs) the frontend took.
using AudioSampleBatch = std::size_t (*)(const std::int16_t* data, std::size_t frames);
using InputPoll = void (*)();
using InputState = std::int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);
}

struct LogCallback {
    LogPrintf Log;
};

struct KeyboardCallback {
    KeyboardEvent Callback;
};

}  // namespace libretro

// The entry points a core exports.
extern "C" {
[[gnu::visibility("default")]] void retro_set_environment(libretro::EnvironmentCallback);
[[gnu::visibility("default")]] void retro_set_video_refresh(libretro::VideoRefresh);
[[gnu::visibility("default")]] void retro_set_audio_sample(libretro::AudioSample);
[[gnu::visibility("default")]] void retro_set_audio_sample_batch(libretro::AudioSampleBatch);
[[gnu::visibility("default")]] void retro_set_input_poll(libretro::InputPoll);
[[gnu::visibility("default")]] void retro_set_input_state(libretro::InputState);
[[gnu::visibility("default")]] void retro_init();
[[gnu::visibility("default")]] void retro_deinit();
[[gnu::visibility("default")]] unsigned retro_api_version();
[[gnu::visibility("default")]] void retro_get_system_info(libretro::SystemInfo* info);
[[gnu::visibility("default")]] void retro_get_system_av_info(libretro::SystemAvInfo* info);
[[gnu::visibility("default")]] void retro_set_controller_port_device(unsigned port,
                                                                     unsigned device);
[[gnu::visibility("default")]] void retro_reset();
[[gnu::visibility("default")]] void retro_run();
[[gnu::visibility("default")]] std::size_t retro_serialize_size();
[[gnu::visibility("default")]] bool retro_serialize(void* data, std::size_t size);
[[gnu::visibility("default")]] bool retro_unserialize(const void* data, std::size_t size);
[[gnu::visibility("default")]] void retro_cheat_reset();
[[gnu::visibility("default")]] void retro_cheat_set(unsigned index, bool enabled, const char* code);
[[gnu::visibility("default")]] bool retro_load_game(const libretro::GameInfo* game);
[[gnu::visibility("default")]] bool retro_load_game_special(unsigned type,
                                                            const libretro::GameInfo* info,
                                                            std::size_t count);
[[gnu::visibility("default")]] void retro_unload_game();
[[gnu::visibility("default")]] unsigned retro_get_region();
[[gnu::visibility("default")]] void* retro_get_memory_data(unsigned id);
[[gnu::visibility("default")]] std::size_t retro_get_memory_size(unsigned id);
}
