#include "host/session/program_folder.h"

#include "host/capture/video_recorder.h"

namespace host {

std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    return program.parent_path();
}

std::optional<std::filesystem::path> FolderHolding(std::string_view name,
                                                   const std::filesystem::path& installed) {
    std::optional<std::filesystem::path> folder = ProgramFolder();
    if (!folder) return std::nullopt;
    std::error_code error;
    if (std::filesystem::exists(*folder / name, error)) return folder;
    std::filesystem::path other = (*folder / installed).lexically_normal();
    if (std::filesystem::exists(other / name, error)) return other;
    return folder;
}

std::string TuneFolder() {
    std::optional<std::filesystem::path> folder =
        FolderHolding("zorbitex.ned", std::filesystem::path("..") / "share" / "zorbitex");
    return folder ? folder->string() : ".";
}

std::optional<std::filesystem::path> RecorderModulePath() {
    std::optional<std::filesystem::path> folder =
        FolderHolding(RecorderModuleName, std::filesystem::path("..") / "lib" / "zorbitex");
    if (!folder) return std::nullopt;
    return *folder / RecorderModuleName;
}

}  // namespace host
