// The window host: the machine's screen in an SDL2 window, its keyboard from the host's, paced
// so that virtual time never runs ahead of real time.
#pragma once

#include <string>

#include "host/session/options.h"

namespace host {

int RunWindow(const Options& options, const std::string& defaultDirectory);

}  // namespace host
