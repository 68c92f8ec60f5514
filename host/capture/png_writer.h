// Writes a captured screen as an indexed PNG whose palette is the DAC scaled to 8 bits.
#pragma once

#include <string>

#include "host/capture/output_file.h"
#include "pc/hardware/monitor.h"

namespace host {

// Writes `image` as `file`, reporting a failure to `errors`; returns whether it was written whole.
bool WritePng(const std::string& file, const pc::IndexedImage& image, OutputErrors& errors);
// The same to an output already open, which it closes.
bool WritePng(OutputFile& out, const pc::IndexedImage& image);

}  // namespace host
