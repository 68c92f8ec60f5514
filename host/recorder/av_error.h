// FFmpeg's error codes in words, as the recorder reports them.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace host {

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// "what: FFmpeg's words", or the words alone.
inline std::string AvFailure(const std::string& what, int code) {
    return what.empty() ? AvError(code) : what + ": " + AvError(code);
}

}  // namespace host
