#include "tools/make_font_sheet/font_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tools/make_font_sheet/generator_support.h"

namespace make_font_sheet {

namespace {

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A glyph label is one printable ASCII character or one of the extras in UTF-8.
std::optional<std::uint8_t> ParseLabel(std::string_view label) {
    if (label.size() == 1 && label[0] > 0x20 && label[0] < 0x7F) {
        return static_cast<std::uint8_t>(label[0]);
    }
    for (const auto& extra : tools::Cp437Extras) {
        if (label == extra.Utf8) return extra.Byte;
    }
    return std::nullopt;
}

void ParseGradient(std::string_view arguments, const std::string& where, const std::string& name,
                   Gradient& gradient, ErrorList& errors) {
    if (gradient.Present) {
        errors.Add(where, "'" + name + "' given twice (first at " + gradient.Where + ")");
        return;
    }
    std::vector<int> levels;
    std::size_t i = 0;
    while (i < arguments.size()) {
        if (arguments[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = arguments.find(' ', i);
        if (end == std::string_view::npos) end = arguments.size();
        std::string word(arguments.substr(i, end - i));
        char* stop = nullptr;
        long value = std::strtol(word.c_str(), &stop, 10);
        if (word.empty() || *stop != '\0' || value < 0 || value >= intro::FontRampLevels) {
            errors.Add(where, "'" + name + "' level '" + word + "' is not a number 0.." +
                                  std::to_string(intro::FontRampLevels - 1));
            return;
        }
        levels.push_back(static_cast<int>(value));
        i = end;
    }
    if (levels.size() != gradient.Levels.size()) {
        errors.Add(where, "'" + name + "' needs " + std::to_string(gradient.Levels.size()) +
                              " levels, one per row; it has " + std::to_string(levels.size()));
        return;
    }
    std::copy(levels.begin(), levels.end(), gradient.Levels.begin());
    gradient.Where = where;
    gradient.Present = true;
}

}  // namespace

void ErrorList::Add(const std::string& where, const std::string& message) {
    Messages.push_back(where + ": " + message);
}

void ErrorList::Print() const {
    for (const auto& message : Messages) std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "make_font_sheet: %zu error(s) in the font drawings\n", Messages.size());
}

std::string DescribeCode(std::uint8_t code) {
    for (const auto& extra : tools::Cp437Extras) {
        if (extra.Byte == code) return "'" + std::string(extra.Utf8) + "'";
    }
    return "'" + std::string(1, static_cast<char>(code)) + "'";
}

void ParseFile(const std::filesystem::path& path, FontSource& source, ErrorList& errors) {
    const std::string name = path.filename().string();
    auto text = tools::ReadWholeFile(path);
    if (!text) {
        errors.Add(name, "cannot be read");
        return;
    }
    auto lines = tools::SplitLines(*text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = name + ":" + std::to_string(n + 1);
        std::string_view line = TrimRight(lines[n]);
        if (line.empty() || line.starts_with("//")) continue;
        if (line.starts_with("face ")) {
            ParseGradient(line.substr(5), where, "face", source.Face, errors);
            continue;
        }
        if (line.starts_with("edge ")) {
            ParseGradient(line.substr(5), where, "edge", source.Edge, errors);
            continue;
        }
        if (!line.starts_with("glyph ")) {
            errors.Add(where,
                       "expected 'glyph C', 'face ...', 'edge ...' or a // comment, found '" +
                           std::string(line) + "'");
            continue;
        }
        std::string_view label = line.substr(6);
        auto code = ParseLabel(label);
        if (!code) {
            errors.Add(where, "glyph label '" + std::string(label) +
                                  "' is not one character (ASCII, or Ä or Ö in UTF-8)");
        }
        Glyph glyph;
        glyph.Code = code.value_or(0);
        glyph.Where = where;
        // The drawing is the 16 lines right after the label.
        std::size_t rowsEnd = std::min(lines.size(), n + 1 + intro::FontGlyphHeight);
        for (std::size_t r = n + 1; r < rowsEnd; ++r) {
            std::string_view row = TrimRight(lines[r]);
            if (row.empty() || row.starts_with("glyph ") || row.starts_with("//")) break;
            glyph.Rows.emplace_back(row);
        }
        n += glyph.Rows.size();
        if (code) source.Glyphs.push_back(std::move(glyph));
    }
}

}  // namespace make_font_sheet
