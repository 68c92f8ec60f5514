#include "tools/make_font_sheet/preview.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "intro/effects/scroller.h"
#include "tools/make_font_sheet/generator_support.h"

namespace make_font_sheet {

namespace fs = std::filesystem;

namespace {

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
    for (int r = 0; r < intro::FontGlyphHeight; ++r) {
        for (int c = 0; c < intro::FontCellSize; ++c) {
            const std::uint8_t value = sheet[CellOrigin(cell) + r * intro::FontSheetWidth + c];
            if (value != 0) image.Set(x + c, y + r, RampColour(value - intro::FontRampFirst));
        }
    }
}

int LineWidth(const std::vector<std::uint8_t>& line) {
    int width = 0;
    for (auto code : line) width += intro::CharAdvance(code);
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

}  // namespace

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
            Rgb colour = value != 0 ? RampColour(value - intro::FontRampFirst)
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
            x += intro::CharAdvance(code);
        }
    }
    return WritePng(image, path, scale);
}

}  // namespace make_font_sheet
