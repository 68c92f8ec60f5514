// zorbitex: runs the intro on its virtual PC, in a window or headless.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/options.h"
#include "host/common/program_folder.h"
#include "host/headless/headless_host.h"
#include "host/window/sdl_host.h"

namespace {

// Where the intro's files were installed: next to the program (a build folder), or in
// ../share/zorbitex beside its bin folder.
std::string InstalledDirectory() {
    std::optional<std::filesystem::path> folder =
        host::FolderHolding("zorbitex.ned", std::filesystem::path("..") / "share" / "zorbitex");
    return folder ? folder->string() : ".";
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
