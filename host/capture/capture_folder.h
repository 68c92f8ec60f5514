// The window's captures on request (F5 a screenshot, F6 a recording): numbered files in one
// folder, zorbitex-0001.png, zorbitex-0002.png, ..., zorbitex-0001.mkv, ..., each kind counting
// on from the highest number already there, so nothing is ever overwritten.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The next free name of that kind in `folder` (made if missing), e.g. "captures/zorbitex-0003.png"
// for the extension "png"; or an empty string with `error` set when the folder cannot be made.
std::string NextCaptureFile(const std::string& folder, std::string_view extension,
                            std::string& error);

}  // namespace host
