// Writes a captured screen as an indexed PNG whose palette is the DAC scaled to 8 bits.
#pragma once

#include <string>

#include "pc/hardware/monitor.h"

namespace host {

// Returns an error message, or an empty string on success.
std::string WritePng(const std::string& file, const pc::IndexedImage& image);

}  // namespace host
