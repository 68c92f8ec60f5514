// zorbitex: runs the intro on its virtual PC, in a window or headless.
#include <cstdio>
#include <string>
#include <vector>

#include "host/capture/stop_signals.h"
#include "host/headless/headless_host.h"
#include "host/session/options.h"
#include "host/session/program_folder.h"
#include "host/window/sdl_host.h"

int main(int argc, char** argv) {
    // Before anything is opened: a signal from now on stops the run with its outputs complete.
    host::CatchStopSignals();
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
    for (const std::string& warning : result.Warnings) {
        std::fprintf(stderr, "zorbitex: %s\n", warning.c_str());
    }
    std::string directory = host::TuneFolder();
    int status = options.Headless ? host::RunHeadless(options, directory)
                                  : host::RunWindow(options, directory);
    // Stopped by a signal: every output is complete; now the process ends as that signal's.
    host::EndAsStopSignal();
    return status;
}
