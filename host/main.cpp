// zorbitex: runs the intro on its virtual PC, in a window or headless.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/options.h"
#include "host/headless/headless_host.h"
#include "host/window/sdl_host.h"

namespace {

// Where the intro's files were installed: next to the program (a build folder), or in
// ../share/zorbitex beside its bin folder.
std::string InstalledDirectory() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    std::filesystem::path folder = program.parent_path();
    if (std::filesystem::exists(folder / "zorbitex.ned", error)) return folder.string();
    std::filesystem::path shared = folder.parent_path() / "share" / "zorbitex";
    if (std::filesystem::exists(shared / "zorbitex.ned", error)) return shared.string();
    return folder.string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    host::ParseResult result = host::ParseOptions(arguments);
    if (!result.Error.empty()) {
        std::fprintf(stderr, "zorbitex: %s\n", result.Error.c_str());
        return host::BadArgumentStatus;
    }
    const host::Options& options = result.Parsed;
    if (options.Help) {
        std::fputs(host::HelpText().c_str(), stdout);
        return 0;
    }
    std::string directory = InstalledDirectory();
    if (options.Headless) return host::RunHeadless(options, directory);
    return host::RunWindow(options, directory);
}
