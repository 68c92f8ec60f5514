// The scene description (scene.txt): drawing commands run top to bottom onto the canvas, each
// later one painting over the earlier ones.
#pragma once

#include <filesystem>

#include "tools/make_picture/canvas.h"
#include "tools/make_picture/palette.h"

namespace make_picture {

// Draws scene.txt from `sourceDir` (the logo command reads its glyph file from there too).
void DrawScene(const std::filesystem::path& sourceDir, const Palette& palette, Canvas& canvas);

}  // namespace make_picture
