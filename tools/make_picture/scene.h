// A scene description (scene.txt, the title picture; icon.txt, the program's icon): drawing
// commands run top to bottom onto the canvas, each later one painting over the earlier ones.
#pragma once

#include <filesystem>
#include <string_view>

#include "tools/make_picture/canvas.h"
#include "tools/make_picture/palette.h"

namespace make_picture {

// Draws the scene `sceneFile` from `sourceDir` (the logo command reads its glyph file from there
// too).
void DrawScene(const std::filesystem::path& sourceDir, const Palette& palette, Canvas& canvas,
               std::string_view sceneFile = "scene.txt");

}  // namespace make_picture
