#include "host/capture/capture_folder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace host {

namespace {

constexpr std::string_view Prefix = "zorbitex-";

// The number of a name "zorbitex-NNNN.EXT" (four digits or more), or 0.
int NumberOf(std::string_view name, std::string_view extension) {
    if (!name.starts_with(Prefix)) return 0;
    name.remove_prefix(Prefix.size());
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != extension) return 0;
    std::string_view digits = name.substr(0, dot);
    int number = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (failure != std::errc{} || end != digits.data() + digits.size() || digits.size() < 4)
        return 0;
    return number;
}

}  // namespace

std::string NextCaptureFile(const std::string& folder, std::string_view extension,
                            std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!std::filesystem::is_directory(folder, failure)) {
        error = "cannot make the folder " + folder +
                (failure ? ": " + failure.message() : std::string());
        return "";
    }
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        highest = std::max(highest, NumberOf(entry.path().filename().string(), extension));
    }
    if (highest >= 99'999'999) {
        error = "no free number left in " + folder;
        return "";
    }
    char name[64];
    std::snprintf(name, sizeof name, "zorbitex-%04d.%.*s", highest + 1,
                  static_cast<int>(extension.size()), extension.data());
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace host
