// Built without libpng (the WebAssembly build): screenshots to files are not available.
#include "host/common/png_writer.h"

namespace host {

std::string WritePng(const std::string& file, const pc::IndexedImage&) {
    return "cannot write " + file + ": built without PNG support";
}

}  // namespace host
