// The entry points the frontend calls, each handed to the one core of the process. The core
// exists from retro_init to retro_deinit; the callbacks the frontend gives before (the
// environment is given before retro_init) are kept for it.
#include <memory>

#include "host/libretro/core.h"
#include "host/libretro/libretro_api.h"
#include "pc/memory.h"

namespace host::libretro {

namespace {

struct Callbacks {
    ::libretro::EnvironmentCallback Environment = nullptr;
    ::libretro::VideoRefresh Video = nullptr;
    ::libretro::AudioSampleBatch AudioBatch = nullptr;
    ::libretro::InputPoll Poll = nullptr;
    ::libretro::InputState Input = nullptr;
};

Callbacks Frontend;
std::unique_ptr<Core> Instance;

// Hands the callbacks to the core, if there is one.
void Connect() {
    if (!Instance) return;
    Instance->Video = Frontend.Video;
    Instance->AudioBatch = Frontend.AudioBatch;
    Instance->Poll = Frontend.Poll;
    Instance->Input = Frontend.Input;
}

}  // namespace

Core* TheCore() {
    return Instance.get();
}

}  // namespace host::libretro

using host::libretro::Connect;
using host::libretro::Core;
using host::libretro::Frontend;
using host::libretro::Instance;

void retro_set_environment(libretro::EnvironmentCallback callback) {
    Frontend.Environment = callback;
    if (Instance) {
        Instance->SetEnvironment(callback);
    } else if (callback) {
        // What the frontend should know before it loads anything: no content needed, the
        // options for its menu.
        Core::Declare(callback);
    }
}

void retro_set_video_refresh(libretro::VideoRefresh callback) {
    Frontend.Video = callback;
    Connect();
}

void retro_set_audio_sample(libretro::AudioSample) {
    // The sound goes over in one batch a frame.
}

void retro_set_audio_sample_batch(libretro::AudioSampleBatch callback) {
    Frontend.AudioBatch = callback;
    Connect();
}

void retro_set_input_poll(libretro::InputPoll callback) {
    Frontend.Poll = callback;
    Connect();
}

void retro_set_input_state(libretro::InputState callback) {
    Frontend.Input = callback;
    Connect();
}

void retro_init() {
    Instance = std::make_unique<Core>();
    if (Frontend.Environment) Instance->SetEnvironment(Frontend.Environment);
    Connect();
}

void retro_deinit() {
    Instance.reset();
    // The last machine's memory, kept for a next one, goes too: the core may be unloaded now.
    pc::Memory::ReleaseSpareSpace();
}

unsigned retro_api_version() {
    return libretro::ApiVersion;
}

void retro_get_system_info(libretro::SystemInfo* info) {
    *info = {"ZORBITEX'92", Core::Version(), "", false, false};
}

void retro_get_system_av_info(libretro::SystemAvInfo* info) {
    *info = Instance ? Instance->AvInfo()
                     : Core::AvInfoFor(host::libretro::CorePicture::MaxWidth,
                                       host::libretro::CorePicture::MaxHeight);
}

void retro_set_controller_port_device(unsigned, unsigned) {}

void retro_reset() {
    if (Instance) Instance->Reset();
}

void retro_run() {
    if (Instance) Instance->Run();
}

std::size_t retro_serialize_size() {
    return Core::StateBytes();
}

bool retro_serialize(void* data, std::size_t size) {
    return Instance && data &&
           Instance->Save(std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), size));
}

bool retro_unserialize(const void* data, std::size_t size) {
    return Instance && data &&
           Instance->Restore(
               std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}

void retro_cheat_reset() {}

void retro_cheat_set(unsigned, bool, const char*) {}

bool retro_load_game(const libretro::GameInfo*) {
    // Content or none, the core runs the intro it carries.
    return Instance && Instance->Load();
}

bool retro_load_game_special(unsigned, const libretro::GameInfo*, std::size_t) {
    return false;
}

void retro_unload_game() {
    if (Instance) Instance->Unload();
}

unsigned retro_get_region() {
    return libretro::RegionNtsc;
}

void* retro_get_memory_data(unsigned id) {
    return Instance && id == libretro::MemorySystemRam ? Instance->SystemRam() : nullptr;
}

std::size_t retro_get_memory_size(unsigned id) {
    return Instance && id == libretro::MemorySystemRam ? Instance->SystemRamSize() : 0;
}
