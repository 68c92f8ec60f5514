// make_picture SOURCE_DIR OUTPUT_CPP
// make_picture SOURCE_DIR --png FILE.png [--scale N]
// make_picture SOURCE_DIR --icon FILE.png --size N
//
// Builds the title picture from its readable sources (palette.txt, scene.txt and the glyph
// drawings the scene names) and writes either the C++ source of intro::PictureBlock, 320 x 200
// palette indices followed by 256 x (r, g, b), or a PNG preview of it. --icon draws icon.txt
// instead, with the same palette and glyphs, and writes the program's icon at N x N pixels.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/make_picture/canvas.h"
#include "tools/make_picture/icon.h"
#include "tools/make_picture/palette.h"
#include "tools/make_picture/png_preview.h"
#include "tools/make_picture/scene.h"

namespace {

using make_picture::Height;
using make_picture::Width;

constexpr int PixelBytes = Width * Height;
constexpr int PaletteBytes = make_picture::PaletteSize * 3;

// What the program draws on top of the picture, and so needs from it.
constexpr int FountainSkyFirstRow = 86;
constexpr int FountainSkyLastRow = 169;
constexpr int ErrorColour = 7;
constexpr int ParticleFirst = 248;
constexpr int ParticleLast = 255;
constexpr int FontFirst = 224;
constexpr int FontCount = 20;
constexpr int DarkFontFirst = 160;

int Luma(const make_picture::Rgb& c) {
    return 30 * c.R + 59 * c.G + 11 * c.B;
}

bool IsGrey(const make_picture::Rgb& c) {
    return c.R == c.G && c.G == c.B;
}

// The picture's duties towards the program: palette entries it draws with, and the rows the
// fountain and the scroller own. Returns the first duty broken, or an empty string.
std::string CheckDuties(const make_picture::Palette& palette, const make_picture::Canvas& canvas) {
    const auto& e = palette.Entries;
    if (!(e[0] == make_picture::Rgb{})) return "entry 0 must be black";
    if (!IsGrey(e[ErrorColour]) || e[ErrorColour].R < 36 || e[ErrorColour].R > 48) {
        return "entry 7 must be a light grey (about 42,42,42)";
    }
    for (int i = ParticleFirst; i <= ParticleLast; ++i) {
        if (!IsGrey(e[i])) return "particle entry " + std::to_string(i) + " must be grey";
        if (i > ParticleFirst && e[i].R <= e[i - 1].R) {
            return "particle greys 248..255 must brighten step by step";
        }
    }
    for (int i = 0; i < FontCount; ++i) {
        const auto& bright = e[FontFirst + i];
        const auto& darker = e[DarkFontFirst + i];
        if (i > 0 && Luma(bright) <= Luma(e[FontFirst + i - 1])) {
            return "font ramp 224..243 must brighten step by step (entry " +
                   std::to_string(FontFirst + i) + ")";
        }
        if (Luma(darker) >= Luma(bright) || darker.R > bright.R || darker.G > bright.G ||
            darker.B > bright.B) {
            return "entry " + std::to_string(DarkFontFirst + i) + " must be darker than entry " +
                   std::to_string(FontFirst + i);
        }
    }
    for (int y = FountainSkyFirstRow; y <= FountainSkyLastRow; ++y) {
        for (int x = 0; x < Width; ++x) {
            if (canvas.At(x, y) != 0) {
                return "rows 86..169 belong to the fountain and must stay colour 0; pixel " +
                       std::to_string(x) + "," + std::to_string(y) + " is not";
            }
        }
    }
    return {};
}

std::array<std::uint8_t, PixelBytes + PaletteBytes> BuildBlock(const std::filesystem::path& dir) {
    const auto palette = make_picture::ReadPalette(dir / "palette.txt");
    make_picture::Canvas canvas;
    make_picture::DrawScene(dir, palette, canvas);
    if (const auto broken = CheckDuties(palette, canvas); !broken.empty()) {
        throw make_picture::SourceError(broken);
    }
    std::array<std::uint8_t, PixelBytes + PaletteBytes> block{};
    std::copy(canvas.Pixels.begin(), canvas.Pixels.end(), block.begin());
    for (int i = 0; i < make_picture::PaletteSize; ++i) {
        const auto& c = palette.Entries[i];
        block[PixelBytes + i * 3 + 0] = static_cast<std::uint8_t>(c.R);
        block[PixelBytes + i * 3 + 1] = static_cast<std::uint8_t>(c.G);
        block[PixelBytes + i * 3 + 2] = static_cast<std::uint8_t>(c.B);
    }
    return block;
}

void WriteSource(const std::filesystem::path& path, std::span<const std::uint8_t> block) {
    std::string out;
    out +=
        "// The title picture and its palette, made by make_picture from intro/assets/picture/.\n";
    out += "// Change the sources there, not this file.\n";
    out += "#include \"intro/assets/picture.h\"\n\nnamespace intro {\n\n";
    out +=
        "const std::array<std::uint8_t, PicturePixelBytes + PicturePaletteBytes> PictureBlock = "
        "{\n";
    constexpr int PerLine = 16;
    constexpr std::string_view Hex = "0123456789abcdef";
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (i < PixelBytes && i % Width == 0) {
            out += "    // row " + std::to_string(i / Width) + "\n";
        } else if (i == PixelBytes) {
            out += "    // palette: 256 x red, green, blue\n";
        }
        const bool lineStart = (i < PixelBytes ? i % Width : (i - PixelBytes)) % PerLine == 0;
        if (lineStart) out += "    ";
        out += "0x";
        out += Hex[block[i] >> 4];
        out += Hex[block[i] & 15];
        out += ',';
        const bool lineEnd =
            (i < PixelBytes ? i % Width : (i - PixelBytes)) % PerLine == PerLine - 1 ||
            (i < PixelBytes && i % Width == Width - 1) || i + 1 == block.size();
        out += lineEnd ? '\n' : ' ';
    }
    out += "};\n\n}  // namespace intro\n";
    std::ofstream file(path, std::ios::binary);
    file << out;
    if (!file) throw std::runtime_error(path.string() + ": cannot write");
}

// The program's icon at size x size pixels, as RGBA.
std::vector<std::uint8_t> BuildIcon(const std::filesystem::path& dir, int size) {
    const auto palette = make_picture::ReadPalette(dir / "palette.txt");
    make_picture::Canvas canvas;
    make_picture::DrawScene(dir, palette, canvas, "icon.txt");
    std::vector<std::uint8_t> dac;
    for (const auto& c : palette.Entries) {
        for (int component : {c.R, c.G, c.B}) dac.push_back(static_cast<std::uint8_t>(component));
    }
    return make_picture::IconImage(canvas, dac, size);
}

// The number in `text`, when it is a whole number in low..high.
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || ptr != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

int Usage() {
    std::cerr << "usage: make_picture SOURCE_DIR OUTPUT_CPP\n"
                 "       make_picture SOURCE_DIR --png FILE.png [--scale N]\n"
                 "       make_picture SOURCE_DIR --icon FILE.png --size N\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && !args[1].starts_with("--")) {
            WriteSource(std::filesystem::path(args[1]), BuildBlock(args[0]));
            return 0;
        }
        if (args.size() == 5 && args[1] == "--icon" && args[3] == "--size") {
            const std::optional<int> size = ParseNumber(args[4], 1, 1024);
            if (!size) {
                std::cerr << "make_picture: --size takes 1..1024\n";
                return 2;
            }
            make_picture::WriteRgbaPng(std::filesystem::path(args[2]), BuildIcon(args[0], *size),
                                       *size, *size);
            return 0;
        }
        if ((args.size() == 3 || args.size() == 5) && args[1] == "--png") {
            int scale = 1;
            if (args.size() == 5) {
                if (args[3] != "--scale") return Usage();
                const std::optional<int> parsed = ParseNumber(args[4], 1, 16);
                if (!parsed) {
                    std::cerr << "make_picture: --scale takes 1..16\n";
                    return 2;
                }
                scale = *parsed;
            }
            const auto block = BuildBlock(args[0]);
            const std::span<const std::uint8_t> all(block);
            make_picture::WritePreview(std::filesystem::path(args[2]), all.first(PixelBytes),
                                       all.subspan(PixelBytes), Width, Height, scale);
            return 0;
        }
        return Usage();
    } catch (const std::exception& error) {
        std::cerr << "make_picture: " << error.what() << "\n";
        return 1;
    }
}
