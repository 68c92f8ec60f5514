// Playback through SDL2's audio device. The SDL2 library is opened only when a module is to be
// played: renders and --info never load it (nor the many libraries it brings), so they start
// at once.
#include <SDL.h>
#include <dlfcn.h>

#include "host/capture/stop_signals.h"
#include "host/play/audio_output.h"
#include "host/play/play_options.h"

namespace play {

namespace {

// Ctrl+C and the other stop signals end the playback (stop_signals.h): SDL is told to leave
// them alone, rather than turn SIGINT and SIGTERM into a quit event that nobody here reads.
bool Interrupted() {
    return host::StopSignal() != 0;
}

// The device is kept about a quarter of a second ahead; the loop sleeps while it is.
constexpr int AheadDivisor = 4;
constexpr Uint32 PollMs = 5;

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
                 Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                 Find(library, "SDL_Delay", sdl.Delay);
    if (!found) error = std::string(SdlLibrary) + " lacks the audio calls";
    return found;
}

}  // namespace

int PlayThroughAudioDevice(int rateHz, const TickSource& nextTick, std::string& error) {
    Sdl sdl;
    if (!Open(sdl, error)) return OutputFailedStatus;
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.Init(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot start the audio system: ") + sdl.GetError();
        return OutputFailedStatus;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rateHz;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = 1024;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts to whatever the device takes.
    SDL_AudioDeviceID device = sdl.OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device == 0) {
        error = std::string("cannot open the audio device: ") + sdl.GetError();
        sdl.Quit();
        return OutputFailedStatus;
    }
    sdl.PauseAudioDevice(device, 0);

    const auto ahead = static_cast<Uint32>(rateHz / AheadDivisor);
    std::vector<std::uint8_t> bytes;
    bool more = true;
    while (!Interrupted() && more) {
        if (sdl.GetQueuedAudioSize(device) >= ahead) {
            sdl.Delay(PollMs);
            continue;
        }
        more = nextTick(bytes);
        if (more && !bytes.empty()) {
            sdl.QueueAudio(device, bytes.data(), static_cast<Uint32>(bytes.size()));
        }
    }
    // Let the last bytes play out.
    while (!Interrupted() && sdl.GetQueuedAudioSize(device) > 0) sdl.Delay(PollMs);

    sdl.CloseAudioDevice(device);
    sdl.Quit();
    return 0;
}

}  // namespace play
