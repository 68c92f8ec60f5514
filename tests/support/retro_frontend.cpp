#include "tests/support/retro_frontend.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/hardware/vga.h"

namespace test {

namespace {

RetroFrontend* Current = nullptr;

template <typename T>
void Find(void* handle, T& entry, const char* name, std::string& problem) {
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry && problem.empty()) problem = std::string("no entry point ") + name;
}

}  // namespace

std::filesystem::path CoreLibraryPath() {
    return std::filesystem::path(ZBX_BINARY_DIR) / "zorbitex_libretro.so";
}

RetroCore::RetroCore(const std::filesystem::path& library) {
    Handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        Problem = dlerror();
        return;
    }
    Find(Handle, SetEnvironment, "retro_set_environment", Problem);
    Find(Handle, SetVideoRefresh, "retro_set_video_refresh", Problem);
    Find(Handle, SetAudioSample, "retro_set_audio_sample", Problem);
    Find(Handle, SetAudioSampleBatch, "retro_set_audio_sample_batch", Problem);
    Find(Handle, SetInputPoll, "retro_set_input_poll", Problem);
    Find(Handle, SetInputState, "retro_set_input_state", Problem);
    Find(Handle, Init, "retro_init", Problem);
    Find(Handle, Deinit, "retro_deinit", Problem);
    Find(Handle, ApiVersion, "retro_api_version", Problem);
    Find(Handle, GetSystemInfo, "retro_get_system_info", Problem);
    Find(Handle, GetSystemAvInfo, "retro_get_system_av_info", Problem);
    Find(Handle, Reset, "retro_reset", Problem);
    Find(Handle, Run, "retro_run", Problem);
    Find(Handle, SerializeSize, "retro_serialize_size", Problem);
    Find(Handle, Serialize, "retro_serialize", Problem);
    Find(Handle, Unserialize, "retro_unserialize", Problem);
    Find(Handle, LoadGame, "retro_load_game", Problem);
    Find(Handle, UnloadGame, "retro_unload_game", Problem);
    Find(Handle, GetMemoryData, "retro_get_memory_data", Problem);
    Find(Handle, GetMemorySize, "retro_get_memory_size", Problem);
}

RetroCore::~RetroCore() {
    if (Handle) dlclose(Handle);
}

RetroFrontend::RetroFrontend(std::map<std::string, std::string> options,
                             const std::filesystem::path& library)
    : Options(std::move(options)), Library(std::make_unique<RetroCore>(library)) {
    Current = this;
    if (!Library->Error().empty()) return;
    RetroCore& core = *Library;
    core.SetEnvironment(&Environment);
    core.SetVideoRefresh(&Video);
    core.SetAudioSampleBatch(&AudioBatch);
    core.SetInputPoll(&Poll);
    core.SetInputState(&Input);
    core.Init();
    IsLoaded = core.LoadGame(nullptr);
}

RetroFrontend::~RetroFrontend() {
    if (Library->Error().empty()) {
        if (IsLoaded) Library->UnloadGame();
        Library->Deinit();
    }
    Library.reset();
    if (Current == this) Current = nullptr;
}

void RetroFrontend::RunFrame() {
    FrameSound.clear();
    Library->Run();
    ++Frames;
}

void RetroFrontend::RunFrames(int count) {
    for (int i = 0; i < count; ++i) RunFrame();
}

void RetroFrontend::Key(bool down, unsigned code) {
    if (Keyboard) Keyboard(down, code, 0, 0);
}

bool RetroFrontend::Environment(unsigned command, void* data) {
    RetroFrontend& f = *Current;
    switch (command) {
        case ::libretro::SetSupportNoGame:
            f.NoGame = *static_cast<const bool*>(data);
            return true;
        case ::libretro::SetVariables:
            for (auto* v = static_cast<const ::libretro::Variable*>(data); v->Key; ++v) {
                f.Declared[v->Key] = v->Value;
            }
            return true;
        case ::libretro::GetVariable: {
            auto* variable = static_cast<::libretro::Variable*>(data);
            auto found = f.Options.find(variable->Key);
            if (found == f.Options.end()) return false;
            f.OptionValue = found->second;
            variable->Value = f.OptionValue.c_str();
            return true;
        }
        case ::libretro::GetVariableUpdate:
            *static_cast<bool*>(data) = f.OptionsUpdated;
            f.OptionsUpdated = false;
            return true;
        case ::libretro::GetLogInterface:
            static_cast<::libretro::LogCallback*>(data)->Log = &RetroFrontend::Log;
            return true;
        case ::libretro::SetPixelFormat:
            f.PixelFormat = *static_cast<const int*>(data);
            return true;
        case ::libretro::SetInputDescriptors:
            return true;
        case ::libretro::SetKeyboardCallback:
            f.Keyboard = static_cast<const ::libretro::KeyboardCallback*>(data)->Callback;
            return true;
        case ::libretro::SetSerializationQuirks:
            f.Quirks = *static_cast<const std::uint64_t*>(data);
            return true;
        case ::libretro::SetGeometry: {
            const auto* g = static_cast<const ::libretro::GameGeometry*>(data);
            f.Geometries.emplace_back(g->BaseWidth, g->BaseHeight);
            return true;
        }
        case ::libretro::SetMessage:
            f.Messages.push_back(static_cast<const ::libretro::Message*>(data)->Text);
            return true;
        case ::libretro::Shutdown:
            f.ShutdownAsked = true;
            return true;
        default:
            return false;
    }
}

void RetroFrontend::Video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    RetroFrontend& f = *Current;
    f.Width = width;
    f.Height = height;
    if (!f.CopyPicture || !data) return;
    f.Picture.resize(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        std::memcpy(f.Picture.data() + static_cast<std::size_t>(y) * width,
                    static_cast<const std::uint8_t*>(data) + y * pitch, width * 4);
    }
}

std::size_t RetroFrontend::AudioBatch(const std::int16_t* data, std::size_t frames) {
    RetroFrontend& f = *Current;
    f.FrameSound.insert(f.FrameSound.end(), data, data + 2 * frames);
    if (f.KeepSound) f.Sound.insert(f.Sound.end(), data, data + 2 * frames);
    return frames;
}

void RetroFrontend::Poll() {}

std::int16_t RetroFrontend::Input(unsigned port, unsigned device, unsigned, unsigned id) {
    RetroFrontend& f = *Current;
    return port == 0 && device == ::libretro::DeviceJoypad && id == ::libretro::JoypadStart &&
           f.Start;
}

void RetroFrontend::Log(::libretro::LogLevel, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Current->Messages.emplace_back(text);
}

std::uint64_t Fingerprint(const void* data, std::size_t bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

pc::Nanoseconds DisplayStartOf(std::int64_t n) {
    return pc::VgaTiming().LineStart(n, 0);
}

std::int64_t ScreenshotMsOf(std::int64_t n) {
    return DisplayStartOf(n) / pc::Millisecond;
}

}  // namespace test
