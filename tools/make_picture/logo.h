// The title logo: letters drawn as ASCII cell drawings (letters.txt), scaled up to pixels, leant
// into italics, shaded like polished metal with a bevelled rim, and set off with a dark outline
// and a drop shadow.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/make_picture/canvas.h"
#include "tools/make_picture/palette.h"
#include "tools/make_picture/source_text.h"

namespace make_picture {

// What fills one cell of a glyph drawing: nothing, all of it, or the triangle in one corner
// (a cell cut along its diagonal).
enum class Cell { Empty, Solid, UpperLeft, UpperRight, LowerLeft, LowerRight };

struct Glyph {
    int Columns = 0;
    int Rows = 0;
    std::vector<Cell> Cells;  // row-major
    Cell At(int column, int row) const;
};

// Reads "glyph C" blocks of drawing rows. In a drawing '#' is a solid cell, '.' an empty one,
// and '/' or '\' a cell cut along that diagonal: the half that is filled is the one facing the
// solid cells beside, above and below it.
std::map<char, Glyph> ReadGlyphs(const std::filesystem::path& path);

// Whether pixel (px, py) of a cell lies in its filled part, for a cell
// `cellWidth` x `cellHeight` pixels large. Pixels whose centres lie on the cut count as filled.
bool CellCovers(Cell cell, int px, int py, int cellWidth, int cellHeight);

// logo text=T glyphs=FILE (at=X,Y | centre=X,Y) cell=W,H face=RAMP lit=RAMP dark=RAMP
//      outline=C shadow=C [gap=G] [slant=S] [bevel=B] [offset=DX,DY]
// `at` is the top left corner of the upright text (the lean moves the top rows right), `gap`
// the pixels between letters (a cell's width unless given), `slant` the lean in pixels per 16
// rows, `bevel` the rim's width in pixels, `offset` the drop shadow's displacement. The face,
// lit and dark ramps are equally long and run from the letters' top row to their bottom row.
void DrawLogo(const Arguments& args, const Palette& palette, const std::filesystem::path& sourceDir,
              Canvas& canvas);

}  // namespace make_picture
