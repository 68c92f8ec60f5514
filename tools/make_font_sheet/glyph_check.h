// The rules every glyph drawing keeps: 16 rows of one length within the cell, only the known
// shade characters, ink in its left column, and the width the scroller allows its character.
#pragma once

#include "tools/make_font_sheet/font_source.h"

namespace make_font_sheet {

// Checks one glyph's drawing; returns whether it can go into the sheet.
bool CheckGlyph(const Glyph& glyph, ErrorList& errors);

}  // namespace make_font_sheet
