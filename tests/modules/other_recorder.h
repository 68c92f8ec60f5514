// The interface number a recorder module of another build reports (other_recorder.cpp), for the
// test that the program refuses it.
#pragma once

#include "host/capture/video_recorder.h"

namespace test {

inline constexpr int OtherBuildRecorderInterface = host::RecorderInterface + 1;

}  // namespace test
