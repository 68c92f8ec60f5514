// Built without libpng (the WebAssembly build): screenshots to files are not available, and a
// run that asks for one fails as any output that cannot be written does.
#include "host/capture/png_writer.h"

namespace host {

bool WritePng(const std::string& file, const pc::IndexedImage&, OutputErrors& errors) {
    errors.Report(file, "this build writes no PNG files");
    return false;
}

bool WritePng(OutputFile& out, const pc::IndexedImage&) {
    out.Fail(std::string("this build writes no PNG files"));
    return false;
}

}  // namespace host
