#include "tools/make_picture/logo.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace make_picture {

namespace {

constexpr std::string_view DrawingCharacters = "#./\\";

struct Drawing {
    char Letter = 0;
    const Line* Start = nullptr;
    std::vector<std::string> Rows;
};

bool RawSolid(const Drawing& drawing, int column, int row) {
    if (row < 0 || row >= static_cast<int>(drawing.Rows.size())) return false;
    const auto& text = drawing.Rows[row];
    return column >= 0 && column < static_cast<int>(text.size()) && text[column] == '#';
}

// Which half of a cut cell is filled: the one with more solid cells on its two open sides, and
// if that ties, the one whose corner cell is solid.
Cell ResolveCut(const Drawing& drawing, int column, int row) {
    const auto solid = [&](int dc, int dr) {
        return RawSolid(drawing, column + dc, row + dr) ? 1 : 0;
    };
    const bool rising = drawing.Rows[row][column] == '/';
    // For '/': upper-left against lower-right. For '\': upper-right against lower-left.
    const int side = rising ? 1 : -1;  // column step towards the second candidate's side
    const Cell first = rising ? Cell::UpperLeft : Cell::UpperRight;
    const Cell second = rising ? Cell::LowerRight : Cell::LowerLeft;
    int firstScore = solid(0, -1) + solid(-side, 0);
    int secondScore = solid(0, 1) + solid(side, 0);
    if (firstScore == secondScore) {
        firstScore = solid(-side, -1);
        secondScore = solid(side, 1);
    }
    if (firstScore == secondScore) {
        Fail(*drawing.Start, std::string("glyph '") + drawing.Letter +
                                 "': cannot tell which half of '" + drawing.Rows[row][column] +
                                 "' in row " + std::to_string(row + 1) + ", column " +
                                 std::to_string(column + 1) + " is filled");
    }
    return firstScore > secondScore ? first : second;
}

Glyph Convert(const Drawing& drawing) {
    if (drawing.Rows.empty()) {
        Fail(*drawing.Start, std::string("glyph '") + drawing.Letter + "' has no drawing");
    }
    Glyph glyph;
    glyph.Columns = static_cast<int>(drawing.Rows.front().size());
    glyph.Rows = static_cast<int>(drawing.Rows.size());
    for (int row = 0; row < glyph.Rows; ++row) {
        if (static_cast<int>(drawing.Rows[row].size()) != glyph.Columns) {
            Fail(*drawing.Start,
                 std::string("glyph '") + drawing.Letter + "': all rows must be equally wide");
        }
        for (int column = 0; column < glyph.Columns; ++column) {
            switch (drawing.Rows[row][column]) {
                case '#':
                    glyph.Cells.push_back(Cell::Solid);
                    break;
                case '.':
                    glyph.Cells.push_back(Cell::Empty);
                    break;
                default:
                    glyph.Cells.push_back(ResolveCut(drawing, column, row));
                    break;
            }
        }
    }
    return glyph;
}

// The logo's pixels as a mask over the canvas.
class Mask {
public:
    std::vector<bool> Bits = std::vector<bool>(Width * Height, false);
    bool At(int x, int y) const {
        return x >= 0 && x < Width && y >= 0 && y < Height && Bits[y * Width + x];
    }
    void Set(int x, int y) {
        if (x >= 0 && x < Width && y >= 0 && y < Height) Bits[y * Width + x] = true;
    }
    // This mask grown by `radius` pixels in every direction (a square brush).
    Mask Grown(int radius) const {
        Mask grown;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                if (!At(x, y)) continue;
                for (int dy = -radius; dy <= radius; ++dy) {
                    for (int dx = -radius; dx <= radius; ++dx) grown.Set(x + dx, y + dy);
                }
            }
        }
        return grown;
    }
};

}  // namespace

Cell Glyph::At(int column, int row) const {
    if (column < 0 || column >= Columns || row < 0 || row >= Rows) return Cell::Empty;
    return Cells[row * Columns + column];
}

std::map<char, Glyph> ReadGlyphs(const std::filesystem::path& path) {
    const auto lines = ReadLines(path);
    std::map<char, Glyph> glyphs;
    Drawing current;
    const auto finish = [&] {
        if (current.Start == nullptr) return;
        if (!glyphs.emplace(current.Letter, Convert(current)).second) {
            Fail(*current.Start, std::string("glyph '") + current.Letter + "' is drawn twice");
        }
        current = Drawing();
    };
    for (const auto& line : lines) {
        if (line.Tokens.empty()) {
            finish();
        } else if (line.Tokens[0] == "glyph") {
            finish();
            if (line.Tokens.size() != 2 || line.Tokens[1].size() != 1) {
                Fail(line, "use: glyph C (one character)");
            }
            current.Letter = line.Tokens[1][0];
            current.Start = &line;
        } else {
            if (current.Start == nullptr) Fail(line, "drawing row outside a glyph block");
            if (line.Tokens.size() != 1 ||
                line.Tokens[0].find_first_not_of(DrawingCharacters) != std::string::npos) {
                Fail(line, "a drawing row is made of # . / and \\ only");
            }
            current.Rows.push_back(line.Tokens[0]);
        }
    }
    finish();
    return glyphs;
}

bool CellCovers(Cell cell, int px, int py, int cellWidth, int cellHeight) {
    // Pixel centres in a frame where the cell is 2*w*h square: u along x, v along y.
    const int u = (2 * px + 1) * cellHeight;
    const int v = (2 * py + 1) * cellWidth;
    const int side = 2 * cellWidth * cellHeight;
    switch (cell) {
        case Cell::Empty:
            return false;
        case Cell::Solid:
            return true;
        case Cell::UpperLeft:
            return u + v <= side;
        case Cell::LowerRight:
            return u + v >= side;
        case Cell::UpperRight:
            return u >= v;
        case Cell::LowerLeft:
            return u <= v;
    }
    return false;
}

void DrawLogo(const Arguments& args, const Palette& palette, const std::filesystem::path& sourceDir,
              Canvas& canvas) {
    const Line& source = args.Source();
    const std::string text(args.Get("text"));
    const auto glyphs = ReadGlyphs(sourceDir / std::string(args.Get("glyphs")));
    const auto cell = args.GetList("cell", 2);
    const int cellWidth = cell[0];
    const int cellHeight = cell[1];
    const int gap = args.GetInt("gap", cellWidth);
    const int slant = args.GetInt("slant", 0);
    const int bevel = args.GetInt("bevel", 2);
    const auto offset = args.Has("offset") ? args.GetList("offset", 2) : std::vector<int>{2, 2};
    const Span face = palette.Range(source, args.Get("face"));
    const Span lit = palette.Range(source, args.Get("lit"));
    const Span dark = palette.Range(source, args.Get("dark"));
    const int outline = palette.Colour(source, args.Get("outline"));
    const int shadow = palette.Colour(source, args.Get("shadow"));
    if (cellWidth < 1 || cellHeight < 1) Fail(source, "cells must be at least 1 x 1");
    if (lit.Count() != face.Count() || dark.Count() != face.Count()) {
        Fail(source, "face, lit and dark ramps must be equally long");
    }

    // Measure the text in cells.
    int upright = 0;  // width in pixels before leaning
    int rows = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto found = glyphs.find(text[i]);
        if (found == glyphs.end()) Fail(source, std::string("no glyph for '") + text[i] + "'");
        upright += found->second.Columns * cellWidth + (i == 0 ? 0 : gap);
        rows = std::max(rows, found->second.Rows);
    }
    const int height = rows * cellHeight;
    const int lean = slant * (height - 1) / 16;
    const int width = upright + lean;
    int left = 0;
    int top = 0;
    if (args.Has("centre")) {
        const auto centre = args.GetList("centre", 2);
        left = centre[0] - width / 2;
        top = centre[1] - height / 2;
    } else {
        const auto at = args.GetList("at", 2);
        left = at[0];
        top = at[1];
    }

    Mask letters;
    int start = left;
    for (const char letter : text) {
        const Glyph& glyph = glyphs.at(letter);
        for (int y = 0; y < glyph.Rows * cellHeight; ++y) {
            const int shift = slant * (height - 1 - y) / 16;
            for (int x = 0; x < glyph.Columns * cellWidth; ++x) {
                const Cell c = glyph.At(x / cellWidth, y / cellHeight);
                if (CellCovers(c, x % cellWidth, y % cellHeight, cellWidth, cellHeight)) {
                    letters.Set(start + x + shift, top + y);
                }
            }
        }
        start += glyph.Columns * cellWidth + gap;
    }

    const Mask outlined = letters.Grown(1);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            if (outlined.At(x, y)) continue;
            if (outlined.At(x - offset[0], y - offset[1])) canvas.Plot(x, y, shadow);
        }
    }
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            if (!letters.At(x, y)) {
                if (outlined.At(x, y)) canvas.Plot(x, y, outline);
                continue;
            }
            // The bevel: pixels within `bevel` of the edge take the light according to which
            // way the nearest edge faces; the light comes from the upper left.
            int nearest = bevel * bevel + 1;
            int normalX = 0;
            int normalY = 0;
            for (int dy = -bevel; dy <= bevel; ++dy) {
                for (int dx = -bevel; dx <= bevel; ++dx) {
                    if (letters.At(x + dx, y + dy)) continue;
                    const int d2 = dx * dx + dy * dy;
                    if (d2 < nearest) {
                        nearest = d2;
                        normalX = 0;
                        normalY = 0;
                    }
                    if (d2 == nearest) {
                        normalX += dx;
                        normalY += dy;
                    }
                }
            }
            const int band = (y - top) * face.Count() / height;
            const int facing = -(normalX + normalY);
            const int bandIndex = std::clamp(band, 0, face.Count() - 1);
            int colour = face.First + bandIndex;
            if (nearest <= bevel * bevel && facing > 0) colour = lit.First + bandIndex;
            if (nearest <= bevel * bevel && facing < 0) colour = dark.First + bandIndex;
            canvas.Plot(x, y, colour);
        }
    }
}

}  // namespace make_picture
