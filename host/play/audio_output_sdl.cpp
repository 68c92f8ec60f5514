// Playback through SDL2's audio device. The SDL2 library is opened only when a module is to be
// played: renders and --info never load it (nor the many libraries it brings), so they start
// at once.
#include <SDL.h>
#include <dlfcn.h>

#include "host/play/audio_output.h"

namespace play {

namespace {

constexpr Uint32 PollMs = 5;
// The device's own buffer, in samples.
constexpr Uint16 DeviceBufferSamples = 1024;

constexpr const char* SdlLibrary = "libSDL2-2.0.so.0";

// The SDL2 calls the playback makes.
struct Sdl {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_Init) Init = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
    decltype(&SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_Delay) Delay = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool Open(Sdl& sdl, std::string& error) {
    void* library = dlopen(SdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = std::string("cannot load ") + SdlLibrary + " for the audio device";
        return false;
    }
    bool found = Find(library, "SDL_SetHint", sdl.SetHint) && Find(library, "SDL_Init", sdl.Init) &&
                 Find(library, "SDL_Quit", sdl.Quit) &&
                 Find(library, "SDL_GetError", sdl.GetError) &&
                 Find(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                 Find(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                 Find(library, "SDL_GetQueuedAudioSize", sdl.GetQueuedAudioSize) &&
                 Find(library, "SDL_QueueAudio", sdl.QueueAudio) &&
                 Find(library, "SDL_ClearQueuedAudio", sdl.ClearQueuedAudio) &&
                 Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                 Find(library, "SDL_Delay", sdl.Delay);
    if (!found) error = std::string(SdlLibrary) + " lacks the audio calls";
    return found;
}

// The queue holds the samples as they were given (unsigned 8-bit mono): SDL converts them to
// whatever the device takes as it hands them on, so its sizes count samples.
class SdlDevice : public AudioDevice {
public:
    SdlDevice(const Sdl& sdl, SDL_AudioDeviceID device, Uint16 bufferSamples)
        : Calls(sdl), Device(device), Buffer(bufferSamples) {}
    ~SdlDevice() override {
        Calls.CloseAudioDevice(Device);
        Calls.Quit();
    }
    std::uint32_t QueuedSamples() override { return Calls.GetQueuedAudioSize(Device); }
    std::uint32_t BufferSamples() const override { return Buffer; }
    void Queue(std::span<const std::uint8_t> samples) override {
        if (!samples.empty()) {
            Calls.QueueAudio(Device, samples.data(), static_cast<Uint32>(samples.size()));
        }
    }
    void Clear() override { Calls.ClearQueuedAudio(Device); }
    void Pause(bool paused) override { Calls.PauseAudioDevice(Device, paused ? 1 : 0); }
    void Wait() override { Calls.Delay(PollMs); }

private:
    Sdl Calls;
    SDL_AudioDeviceID Device;
    Uint16 Buffer;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenAudioDevice(int rateHz, std::string& error) {
    Sdl sdl;
    if (!Open(sdl, error)) return nullptr;
    // Ctrl+C and the other stop signals end the playback (stop_signals.h): SDL is told to
    // leave them alone, rather than turn SIGINT and SIGTERM into a quit event nobody reads.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.Init(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot start the audio system: ") + sdl.GetError();
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rateHz;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = DeviceBufferSamples;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts to whatever the device takes.
    SDL_AudioDeviceID device = sdl.OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device == 0) {
        error = std::string("cannot open the audio device: ") + sdl.GetError();
        sdl.Quit();
        return nullptr;
    }
    sdl.PauseAudioDevice(device, 0);
    return std::make_unique<SdlDevice>(sdl, device, got.samples);
}

}  // namespace play
