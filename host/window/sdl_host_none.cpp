// Built without SDL2: only the headless host exists.
#include <cstdio>

#include "host/window/sdl_host.h"

namespace host {

int RunWindow(const Options&, const std::string&) {
    std::fprintf(stderr, "zorbitex: built without a window host; use --headless\n");
    return BadArgumentStatus;
}

}  // namespace host
