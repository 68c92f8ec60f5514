// The program's side of the recorder module: finds it beside the program, opens it and checks
// that it was built for this program before anything of it is called.
#include <dlfcn.h>

#include <filesystem>

#include "host/capture/video_recorder.h"

namespace host {

namespace {

struct RecorderModule {
    decltype(&zbx_create_recorder) Create = nullptr;
    std::string Problem;  // why it cannot be used, or empty
};

// dlerror()'s text without the file's name in front (the messages name it once themselves).
std::string LoadError(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text ? text : "unknown error";
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    return reason;
}

// Opens the module (again: the system counts the openings and maps it once). It is never
// closed: the recorders it made, their threads and FFmpeg's own state live in its code until
// the process ends. Every symbol is bound now, so that a library of FFmpeg's that is missing
// is this error rather than a failure in the middle of a run.
RecorderModule OpenRecorderModule(const std::filesystem::path& file) {
    RecorderModule module;
    std::string path = file.string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        module.Problem = "cannot load the recorder " + path + ": " + LoadError(path);
        return module;
    }
    auto interface = reinterpret_cast<decltype(&zbx_recorder_interface)>(
        dlsym(handle, "zbx_recorder_interface"));
    auto create =
        reinterpret_cast<decltype(&zbx_create_recorder)>(dlsym(handle, "zbx_create_recorder"));
    if (!interface || !create) {
        module.Problem = path + " is not a recorder of this program";
        return module;
    }
    int built = interface();
    if (built != RecorderInterface) {
        module.Problem = path + " is the recorder of another build (interface " +
                         std::to_string(built) + ", this program's " +
                         std::to_string(RecorderInterface) + ")";
        return module;
    }
    module.Create = create;
    return module;
}

}  // namespace

std::string RecorderProblem(const std::filesystem::path& module) {
    return OpenRecorderModule(module).Problem;
}

std::unique_ptr<VideoRecorder> VideoRecorder::Create(const std::filesystem::path& file,
                                                     const RecordSettings& settings,
                                                     FramePeriod period, std::string& error) {
    RecorderModule module = OpenRecorderModule(file);
    if (!module.Create) {
        error = module.Problem;
        return nullptr;
    }
    error.clear();
    std::unique_ptr<VideoRecorder> recorder(module.Create(&settings, &period, &error));
    if (!recorder && error.empty()) error = "the recorder gave no reason";
    return recorder;
}

}  // namespace host
