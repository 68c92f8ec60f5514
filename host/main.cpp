// zorbitex: runs the intro on its virtual PC, in a window or headless.
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/session/options.h"
#include "host/session/program_folder.h"
#include "host/window/sdl_host.h"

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
    std::string directory = host::TuneFolder();
    if (options.Headless) return host::RunHeadless(options, directory);
    return host::RunWindow(options, directory);
}
