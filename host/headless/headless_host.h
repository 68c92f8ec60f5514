// The headless host: no window, no audio device; virtual time runs as fast as the machine can
// go. For tests and captures.
#pragma once

#include "host/session/options.h"

namespace host {

int RunHeadless(const Options& options, const std::string& defaultDirectory);

}  // namespace host
