#include "host/session/program_folder.h"

#include "host/capture/video_recorder.h"

namespace host {

namespace {

// From the installed program's folder to the tune's and to the recorder's folders, and the
// package that holds the recorder where one does: set by the build from its install directories.
constexpr std::string_view TuneFromProgram = ZBX_TUNE_FROM_PROGRAM;
constexpr std::string_view RecorderFromProgram = ZBX_RECORDER_FROM_PROGRAM;
constexpr std::string_view RecorderPackage = ZBX_RECORDER_PACKAGE;
constexpr std::string_view TuneName = "zorbitex.ned";

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool RunsInstalledFrom(const std::filesystem::path& folder) {
    return !Exists(folder / TuneName) && Exists(folder / TuneFromProgram / TuneName);
}

}  // namespace

std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    return program.parent_path();
}

bool RunsInstalled() {
    std::optional<std::filesystem::path> folder = ProgramFolder();
    return folder && RunsInstalledFrom(*folder);
}

std::optional<std::filesystem::path> FolderHolding(std::string_view name,
                                                   const std::filesystem::path& installed) {
    std::optional<std::filesystem::path> folder = ProgramFolder();
    if (!folder) return std::nullopt;
    if (Exists(*folder / name)) return folder;
    std::filesystem::path other = (*folder / installed).lexically_normal();
    if (Exists(other / name) || RunsInstalledFrom(*folder)) return other;
    return folder;
}

std::string TuneFolder() {
    std::optional<std::filesystem::path> folder = FolderHolding(TuneName, TuneFromProgram);
    return folder ? folder->string() : ".";
}

std::optional<std::filesystem::path> RecorderModulePath() {
    std::optional<std::filesystem::path> folder =
        FolderHolding(RecorderModuleName, RecorderFromProgram);
    if (!folder) return std::nullopt;
    return *folder / RecorderModuleName;
}

std::string RecorderInstallHint() {
    if (RecorderPackage.empty() || !RunsInstalled()) return "";
    std::optional<std::filesystem::path> module = RecorderModulePath();
    if (!module || Exists(*module)) return "";
    return "install the " + std::string(RecorderPackage) + " package";
}

}  // namespace host
