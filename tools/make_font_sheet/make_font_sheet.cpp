// Builds the scroller's font sheet from the glyph drawings in a folder (the format is described
// in that folder's README.md) and writes it as a C++ source, or draws a PNG preview of it.
//
//   make_font_sheet FONT_DIR OUTPUT_CPP
//   make_font_sheet FONT_DIR --png FILE.png [--scale N] [--text LINE]...
//
// Every drawing is checked: 16 rows, only known shade characters, each glyph of the charset
// drawn exactly once, at the cell's left edge, no wider than the scroller allows. Any fault is
// reported as FILE:LINE: message and the run fails without writing anything.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intro/assets/font_sheet.h"
#include "tools/make_font_sheet/generator_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int RampFirst = 224;
constexpr int RampLevels = 20;
constexpr int TextAdvance = 20;
constexpr int SpaceAdvance = 20;

// Ink-width rules of the scroller: glyphs that it advances by less than 20 pixels have an exact
// width, every other one must leave a gap before the next character.
constexpr int MaxGlyphWidth = 17;
struct ExactWidth {
    std::uint8_t Code;
    int Width;
};
constexpr std::array<ExactWidth, 8> ExactWidths = {{
    {'I', 5},
    {'!', 5},
    {'.', 5},
    {':', 5},
    {'`', 7},
    {',', 7},
    {'<', 8},
    {'1', 10},
}};

std::optional<int> RequiredWidth(std::uint8_t code) {
    for (const auto& rule : ExactWidths) {
        if (rule.Code == code) return rule.Width;
    }
    return std::nullopt;
}

// How far the scroller moves on after a character of the running text.
int AdvanceOf(std::uint8_t code) {
    switch (code) {
        case '1':
            return 14;
        case '<':
            return 12;
        case 'I':
        case 'i':
        case '`':
        case ',':
        case '.':
        case '!':
        case ':':
            return 8;
        case ' ':
            return SpaceAdvance;
        default:
            return TextAdvance;
    }
}

std::string DescribeCode(std::uint8_t code) {
    for (const auto& extra : tools::Cp437Extras) {
        if (extra.Byte == code) return "'" + std::string(extra.Utf8) + "'";
    }
    return "'" + std::string(1, static_cast<char>(code)) + "'";
}

std::optional<int> CharsetIndex(std::uint8_t code) {
    auto found = std::find(intro::GlyphCharset.begin(), intro::GlyphCharset.end(), code);
    if (found == intro::GlyphCharset.end()) return std::nullopt;
    return static_cast<int>(found - intro::GlyphCharset.begin());
}

struct Glyph {
    std::uint8_t Code = 0;
    std::string Where;  // file:line of the glyph's label, for messages
    std::vector<std::string> Rows;
};

struct Gradient {
    std::array<int, intro::FontGlyphHeight> Levels{};
    std::string Where;
    bool Present = false;
};

struct FontSource {
    Gradient Face;
    Gradient Edge;
    std::vector<Glyph> Glyphs;
};

class ErrorList {
public:
    void Add(const std::string& where, const std::string& message) {
        Messages.push_back(where + ": " + message);
    }
    bool Empty() const { return Messages.empty(); }
    void Print() const {
        for (const auto& message : Messages) std::fprintf(stderr, "%s\n", message.c_str());
        std::fprintf(stderr, "make_font_sheet: %zu error(s) in the font drawings\n",
                     Messages.size());
    }

private:
    std::vector<std::string> Messages;
};

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsShadeCharacter(char c) {
    return c == '.' || c == '#' || c == 'o' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'j');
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
        if (word.empty() || *stop != '\0' || value < 0 || value >= RampLevels) {
            errors.Add(where, "'" + name + "' level '" + word + "' is not a number 0.." +
                                  std::to_string(RampLevels - 1));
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

void ParseFile(const fs::path& path, FontSource& source, ErrorList& errors) {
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

// Checks one glyph's drawing; returns whether it can go into the sheet.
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
    } else if (width > MaxGlyphWidth) {
        errors.Add(glyph.Where, what + " is " + std::to_string(width) + " pixels wide; at most " +
                                    std::to_string(MaxGlyphWidth) + " fit the scroller's advance");
        ok = false;
    }
    return ok;
}

std::uint8_t ShadeColour(char c, int row, const FontSource& source) {
    if (c == '#') return static_cast<std::uint8_t>(RampFirst + source.Face.Levels[row]);
    if (c == 'o') return static_cast<std::uint8_t>(RampFirst + source.Edge.Levels[row]);
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(RampFirst + (c - '0'));
    if (c >= 'a' && c <= 'j') return static_cast<std::uint8_t>(RampFirst + 10 + (c - 'a'));
    return 0;
}

using Sheet = std::array<std::uint8_t, intro::FontSheetWidth * intro::FontSheetHeight>;

std::optional<Sheet> BuildSheet(const fs::path& folder) {
    ErrorList errors;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "make_font_sheet: %s is not a folder\n", folder.string().c_str());
        return std::nullopt;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "make_font_sheet: no .txt drawings in %s\n", folder.string().c_str());
        return std::nullopt;
    }

    FontSource source;
    for (const auto& file : files) ParseFile(file, source, errors);
    const std::string folderName = folder.filename().string();
    if (!source.Face.Present) errors.Add(folderName, "no 'face' gradient given");
    if (!source.Edge.Present) errors.Add(folderName, "no 'edge' gradient given");

    std::array<const Glyph*, intro::FontGlyphCount> byCell{};
    for (const auto& glyph : source.Glyphs) {
        auto index = CharsetIndex(glyph.Code);
        if (!index) {
            errors.Add(glyph.Where, "glyph " + DescribeCode(glyph.Code) +
                                        " is not in the scroller's character set");
            continue;
        }
        if (byCell[*index]) {
            errors.Add(glyph.Where, "glyph " + DescribeCode(glyph.Code) +
                                        " drawn twice (first at " + byCell[*index]->Where + ")");
            continue;
        }
        byCell[*index] = &glyph;
        CheckGlyph(glyph, errors);
    }
    for (int k = 0; k < intro::FontGlyphCount; ++k) {
        if (!byCell[k]) {
            errors.Add(folderName, "glyph " + DescribeCode(intro::GlyphCharset[k]) + " is missing");
        }
    }
    if (!errors.Empty()) {
        errors.Print();
        return std::nullopt;
    }

    Sheet sheet{};
    for (int k = 0; k < intro::FontGlyphCount; ++k) {
        const int left = (k % intro::FontCellsPerRow) * intro::FontCellSize;
        const int top = (k / intro::FontCellsPerRow) * intro::FontCellSize;
        const auto& rows = byCell[k]->Rows;
        for (int r = 0; r < intro::FontGlyphHeight; ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                sheet[(top + r) * intro::FontSheetWidth + left + static_cast<int>(c)] =
                    ShadeColour(rows[r][c], r, source);
            }
        }
    }
    return sheet;
}

bool WriteSource(const Sheet& sheet, const fs::path& folder, const fs::path& output) {
    const std::string prologue =
        "// Generated by make_font_sheet from the drawings in " + folder.filename().string() +
        "/. Do not edit.\n"
        "#include \"intro/assets/font_sheet.h\"\n\n"
        "namespace intro {\n\n"
        "const std::array<std::uint8_t, FontSheetWidth * FontSheetHeight> FontSheet = {\n";
    return tools::WriteByteTableSource(output, prologue, sheet, 20,
                                       "};\n\n}  // namespace intro\n");
}

// The preview's stand-in for the real palette: the ramp from dark blue over cyan to white.
struct Rgb {
    std::uint8_t R, G, B;
};

Rgb RampColour(int level) {
    struct Stop {
        int Level;
        Rgb Colour;
    };
    constexpr std::array<Stop, 5> Stops = {{
        {0, {10, 8, 52}},
        {6, {24, 44, 170}},
        {12, {36, 150, 230}},
        {16, {140, 226, 255}},
        {19, {255, 255, 255}},
    }};
    for (std::size_t i = 1; i < Stops.size(); ++i) {
        if (level <= Stops[i].Level) {
            const Stop& a = Stops[i - 1];
            const Stop& b = Stops[i];
            const int span = b.Level - a.Level;
            const int t = level - a.Level;
            auto mix = [&](int x, int y) {
                return static_cast<std::uint8_t>(x + (y - x) * t / span);
            };
            return {mix(a.Colour.R, b.Colour.R), mix(a.Colour.G, b.Colour.G),
                    mix(a.Colour.B, b.Colour.B)};
        }
    }
    return Stops.back().Colour;
}

class Image {
public:
    Image(int width, int height) : Width(width), Height(height), Pixels(width * height) {}
    void Set(int x, int y, Rgb colour) {
        if (x >= 0 && y >= 0 && x < Width && y < Height) Pixels[y * Width + x] = colour;
    }
    Rgb Get(int x, int y) const { return Pixels[y * Width + x]; }
    int Width;
    int Height;

private:
    std::vector<Rgb> Pixels;
};

// Draws one glyph's cell with its background transparent, as the scroller does.
void DrawGlyph(Image& image, const Sheet& sheet, int cell, int x, int y) {
    const int left = (cell % intro::FontCellsPerRow) * intro::FontCellSize;
    const int top = (cell / intro::FontCellsPerRow) * intro::FontCellSize;
    for (int r = 0; r < intro::FontGlyphHeight; ++r) {
        for (int c = 0; c < intro::FontCellSize; ++c) {
            const std::uint8_t value = sheet[(top + r) * intro::FontSheetWidth + left + c];
            if (value != 0) image.Set(x + c, y + r, RampColour(value - RampFirst));
        }
    }
}

int LineWidth(const std::vector<std::uint8_t>& line) {
    int width = 0;
    for (auto code : line) width += AdvanceOf(code);
    return width;
}

std::uint8_t UpperCase(std::uint8_t code) {
    return (code >= 'a' && code <= 'z') ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

bool WritePng(const Image& image, const fs::path& path, int scale) {
    // Everything with a destructor is made before libpng may jump back to the setjmp below.
    const int width = image.Width * scale;
    const int height = image.Height * scale;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb pixel = image.Get(x / scale, y / scale);
            row[x * 3] = pixel.R;
            row[x * 3 + 1] = pixel.G;
            row[x * 3 + 2] = pixel.B;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The preview: the sheet itself (each cell's 24 x 16 read area lifted from black a little, so
// the cell bounds show), then the text lines set with the scroller's advances, over a picture-
// like background so the dark edge can be judged.
bool WritePreview(const Sheet& sheet, const fs::path& path, int scale,
                  const std::vector<std::string>& textLines) {
    std::vector<std::vector<std::uint8_t>> lines;
    for (const auto& text : textLines) {
        std::size_t offset = 0;
        auto bytes = tools::Utf8ToCp437(text, offset);
        if (!bytes) {
            std::fprintf(stderr, "make_font_sheet: preview text has %s, which the font lacks\n",
                         tools::Utf8CharacterAt(text, offset).c_str());
            return false;
        }
        for (auto code : *bytes) {
            if (code != ' ' && !CharsetIndex(UpperCase(code))) {
                std::fprintf(stderr,
                             "make_font_sheet: preview text has '%c', which the font lacks\n",
                             static_cast<char>(code));
                return false;
            }
        }
        lines.push_back(*bytes);
    }

    constexpr int Margin = 8;
    constexpr int LinePitch = 24;
    int width = intro::FontSheetWidth;
    for (const auto& line : lines) width = std::max(width, LineWidth(line));
    width += 2 * Margin;
    const int textTop = Margin + intro::FontSheetHeight + Margin;
    const int height = textTop + static_cast<int>(lines.size()) * LinePitch + Margin;
    Image image(width, height);

    for (int y = 0; y < intro::FontSheetHeight; ++y) {
        for (int x = 0; x < intro::FontSheetWidth; ++x) {
            const bool inCell = x < intro::FontCellsPerRow * intro::FontCellSize &&
                                y % intro::FontCellSize < intro::FontGlyphHeight;
            const std::uint8_t value = sheet[y * intro::FontSheetWidth + x];
            Rgb colour = value != 0 ? RampColour(value - RampFirst)
                         : inCell   ? Rgb{28, 28, 28}
                                    : Rgb{0, 0, 0};
            image.Set(Margin + x, Margin + y, colour);
        }
    }
    for (int y = textTop - Margin / 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A dusk sky: violet at the top of the strip to orange at its foot, with bands.
            const int t = (y - textTop) * 255 / std::max(1, height - textTop);
            const int band = ((x / 16 + y / 8) % 2) * 10;
            image.Set(x, y,
                      Rgb{static_cast<std::uint8_t>(std::clamp(70 + t * 150 / 255 + band, 0, 255)),
                          static_cast<std::uint8_t>(std::clamp(30 + t * 70 / 255 + band, 0, 255)),
                          static_cast<std::uint8_t>(std::clamp(110 - t * 80 / 255, 0, 255))});
        }
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        int x = Margin;
        const int y = textTop + static_cast<int>(n) * LinePitch + (LinePitch - 16) / 2;
        for (auto code : lines[n]) {
            if (code != ' ') DrawGlyph(image, sheet, *CharsetIndex(UpperCase(code)), x, y);
            x += AdvanceOf(code);
        }
    }
    return WritePng(image, path, scale);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: make_font_sheet FONT_DIR OUTPUT_CPP\n"
                 "       make_font_sheet FONT_DIR --png FILE.png [--scale N] [--text LINE]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const fs::path folder = argv[1];
    std::optional<fs::path> png;
    std::optional<fs::path> output;
    int scale = 3;
    std::vector<std::string> textLines;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (argument == "--scale" && i + 1 < argc) {
            scale = std::atoi(argv[++i]);
            if (scale < 1 || scale > 16) {
                std::fprintf(stderr, "make_font_sheet: --scale takes 1 to 16\n");
                return 2;
            }
        } else if (argument == "--text" && i + 1 < argc) {
            textLines.emplace_back(argv[++i]);
        } else if (!argument.starts_with("--") && !output) {
            output = argument;
        } else {
            return Usage();
        }
    }
    if (png.has_value() == output.has_value()) return Usage();

    auto sheet = BuildSheet(folder);
    if (!sheet) return 1;

    if (output) {
        if (!WriteSource(*sheet, folder, *output)) {
            std::fprintf(stderr, "make_font_sheet: cannot write %s\n", output->string().c_str());
            return 1;
        }
        return 0;
    }
    if (textLines.empty()) {
        textLines = {
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
            "1234567890 !?.,/<>-:+`\";= ÖÄ",
            "Greetings from the Quartz Badgers!",
            "ZORBITEX`92 -- Sound: 1, None: 2. Rate 11000 Hz.",
            "MÄX PÖWER: 1<2, I.I,I:I!I `hi`",
        };
    }
    if (!WritePreview(*sheet, *png, scale, textLines)) {
        std::fprintf(stderr, "make_font_sheet: cannot write %s\n", png->string().c_str());
        return 1;
    }
    return 0;
}
