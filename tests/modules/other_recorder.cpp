// A recorder module as another build of the program would leave it: the same entry points, made
// for another layout of what crosses between the two. The program must refuse it unused.
#include <cstdlib>

#include "tests/modules/other_recorder.h"

extern "C" int zbx_recorder_interface() {
    return test::OtherBuildRecorderInterface;
}

extern "C" host::VideoRecorder* zbx_create_recorder(const host::RecordSettings*,
                                                    const host::FramePeriod*, std::string*) {
    // Called in spite of the interface: the run ends here, visibly.
    std::abort();
}
