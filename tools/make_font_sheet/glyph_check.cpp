#include "tools/make_font_sheet/glyph_check.h"

#include <algorithm>
#include <optional>

#include "intro/effects/scroller.h"

namespace make_font_sheet {

namespace {

bool IsShadeCharacter(char c) {
    return c == '.' || c == '#' || c == 'o' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'j');
}

constexpr std::optional<int> RequiredWidth(std::uint8_t code) {
    for (const auto& rule : intro::FontExactWidths) {
        if (rule.Code == code) return rule.Width;
    }
    return std::nullopt;
}

// The incoming glyph is drawn over the one before once that has moved on by its advance: the
// font's width rules must keep every glyph within its character's advance.
constexpr bool WidthsFitTheAdvances() {
    for (std::uint8_t code : intro::GlyphCharset) {
        if (RequiredWidth(code).value_or(intro::FontMaxGlyphWidth) > intro::CharAdvance(code)) {
            return false;
        }
    }
    return true;
}
static_assert(WidthsFitTheAdvances(), "a glyph the font allows is wider than its advance");

}  // namespace

bool CheckGlyph(const Glyph& glyph, ErrorList& errors) {
    const std::string what = "glyph " + DescribeCode(glyph.Code);
    if (glyph.Rows.size() != static_cast<std::size_t>(intro::FontGlyphHeight)) {
        errors.Add(glyph.Where, what + " has " + std::to_string(glyph.Rows.size()) +
                                    " rows; it must have " +
                                    std::to_string(intro::FontGlyphHeight));
        return false;
    }
    bool ok = true;
    int width = 0;
    bool leftColumnInked = false;
    for (std::size_t r = 0; r < glyph.Rows.size(); ++r) {
        const std::string& row = glyph.Rows[r];
        const std::string rowName = what + " row " + std::to_string(r + 1);
        if (row.size() != glyph.Rows[0].size()) {
            errors.Add(glyph.Where, rowName + " is " + std::to_string(row.size()) +
                                        " characters long, row 1 is " +
                                        std::to_string(glyph.Rows[0].size()) +
                                        "; pad every row with '.' to the same length");
            ok = false;
        }
        if (row.size() > static_cast<std::size_t>(intro::FontCellSize)) {
            errors.Add(glyph.Where, rowName + " is longer than the " +
                                        std::to_string(intro::FontCellSize) + "-pixel cell");
            ok = false;
            continue;
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!IsShadeCharacter(row[c])) {
                errors.Add(glyph.Where, rowName + " column " + std::to_string(c + 1) +
                                            ": unknown shade character '" + std::string(1, row[c]) +
                                            "'");
                ok = false;
            } else if (row[c] != '.') {
                width = std::max(width, static_cast<int>(c) + 1);
                if (c == 0) leftColumnInked = true;
            }
        }
    }
    if (!ok) return false;
    if (width == 0) {
        errors.Add(glyph.Where, what + " has no ink");
        return false;
    }
    if (!leftColumnInked) {
        errors.Add(glyph.Where, what + " leaves column 1 empty; draw it against the left edge");
        ok = false;
    }
    if (auto required = RequiredWidth(glyph.Code)) {
        if (width != *required) {
            errors.Add(glyph.Where, what + " is " + std::to_string(width) +
                                        " pixels wide; it must be exactly " +
                                        std::to_string(*required));
            ok = false;
        }
    } else if (width > intro::FontMaxGlyphWidth) {
        errors.Add(glyph.Where, what + " is " + std::to_string(width) + " pixels wide; at most " +
                                    std::to_string(intro::FontMaxGlyphWidth) +
                                    " fit the scroller's advance");
        ok = false;
    }
    return ok;
}

}  // namespace make_font_sheet
