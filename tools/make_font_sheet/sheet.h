// The font sheet itself: the checked glyphs put into their cells in the ramp's colours, and the
// C++ source of intro::FontSheet written from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "intro/assets/font_sheet.h"

namespace make_font_sheet {

using Sheet = std::array<std::uint8_t, intro::FontSheetWidth * intro::FontSheetHeight>;

// The cell of a character in the sheet, if it has a glyph.
std::optional<int> CharsetIndex(std::uint8_t code);
// The top-left pixel of cell k, as an index into the sheet.
int CellOrigin(int cell);

// Reads and checks every drawing in the folder and builds the sheet; on any fault it prints the
// messages and gives nothing.
std::optional<Sheet> BuildSheet(const std::filesystem::path& folder);

// Writes the sheet as the source of intro::FontSheet; false when the file cannot be written.
bool WriteSource(const Sheet& sheet, const std::filesystem::path& folder,
                 const std::filesystem::path& output);

}  // namespace make_font_sheet
