// The closing screen: back in the text mode the program started in, a framed contact message,
// written while the palette is black and faded in. It stays on the screen after the end.
#pragma once

#include <array>
#include <string>

namespace intro {

inline constexpr int ClosingBoxLines = 10;
inline constexpr int ClosingBoxWidth = 73;

// The ten lines of the box, each 8 spaces and a 65-character frame (code page 437 bytes).
std::array<std::string, ClosingBoxLines> ClosingBox();

void ClosingScreen();

}  // namespace intro
