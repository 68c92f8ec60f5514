#include "host/common/program_folder.h"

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

}  // namespace host
