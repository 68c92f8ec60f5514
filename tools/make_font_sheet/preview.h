// A PNG of the font for people to look at: the sheet itself (each cell's 24 x 16 read area lifted
// from black a little, so the cell bounds show), then lines of text set with the scroller's
// advances over a picture-like background, so that the dark edge can be judged. The ramp is
// shown in a stand-in for the real palette, from dark blue over cyan to white.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/make_font_sheet/sheet.h"

namespace make_font_sheet {

// `textLines` are UTF-8; false (with a message) when one has a character the font lacks or the
// file cannot be written.
bool WritePreview(const Sheet& sheet, const std::filesystem::path& path, int scale,
                  const std::vector<std::string>& textLines);

}  // namespace make_font_sheet
