// Builds the character generator's two code page 437 fonts (8 x 16 and 8 x 8) from Debian's
// VGA console fonts (PSF version 1, with a Unicode table, from the console-setup package) and
// writes them as a C++ source.
//
//   make_rom_fonts FONT_DIR OUTPUT_CPP
//
// Each code page 437 character is looked up by its Unicode code point in Uni2, FullGreek and
// then the folder's other VGA fonts in name order. A character the 8-row fonts lack is made from
// its 16-row glyph by merging each pair of rows.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

struct PsfFont {
    int Height = 0;
    std::vector<std::uint8_t> Glyphs;
    std::map<char32_t, int> ByCodePoint;

    std::optional<std::vector<std::uint8_t>> Glyph(char32_t c) const {
        auto found = ByCodePoint.find(c);
        if (found == ByCodePoint.end()) return std::nullopt;
        auto begin = Glyphs.begin() + found->second * Height;
        return std::vector<std::uint8_t>(begin, begin + Height);
    }
};

std::optional<std::vector<std::uint8_t>> ReadGzip(const std::filesystem::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 4096> chunk;
    int count;
    while ((count = gzread(file, chunk.data(), chunk.size())) > 0) {
        data.insert(data.end(), chunk.begin(), chunk.begin() + count);
    }
    gzclose(file);
    return data;
}

// PSF1: magic 36h 04h, mode (bit 0: 512 glyphs, bit 1: Unicode table), height; the glyphs, one
// byte a row; then for each glyph 16-bit code points ending in FFFFh (FFFEh starts sequences).
std::optional<PsfFont> LoadPsf(const std::filesystem::path& path) {
    auto data = ReadGzip(path);
    if (!data || data->size() < 4 || (*data)[0] != 0x36 || (*data)[1] != 0x04) return std::nullopt;
    PsfFont font;
    int mode = (*data)[2];
    font.Height = (*data)[3];
    int count = (mode & 1) ? 512 : 256;
    std::size_t glyphBytes = static_cast<std::size_t>(count) * font.Height;
    if (data->size() < 4 + glyphBytes || !(mode & 2)) return std::nullopt;
    font.Glyphs.assign(data->begin() + 4, data->begin() + 4 + glyphBytes);
    std::size_t pos = 4 + glyphBytes;
    int glyph = 0;
    bool inSequence = false;
    while (glyph < count && pos + 1 < data->size()) {
        char32_t c = (*data)[pos] | ((*data)[pos + 1] << 8);
        pos += 2;
        if (c == 0xFFFF) {
            ++glyph;
            inSequence = false;
        } else if (c == 0xFFFE) {
            inSequence = true;
        } else if (!inSequence) {
            font.ByCodePoint.emplace(c, glyph);
        }
    }
    return font;
}

// Stand-ins where Debian's fonts use a neighbouring code point for the same shape.
char32_t Alternative(char32_t c) {
    switch (c) {
        case 0x25BA:
            return 0x25B6;  // right-pointing pointer -> triangle
        case 0x25C4:
            return 0x25C0;  // left-pointing pointer -> triangle
        default:
            return c;
    }
}

std::optional<std::vector<std::uint8_t>> Find(const std::vector<PsfFont>& fonts, char32_t c) {
    for (char32_t candidate : {c, Alternative(c)}) {
        for (const PsfFont& font : fonts) {
            if (auto glyph = font.Glyph(candidate)) return glyph;
        }
    }
    return std::nullopt;
}

// The fonts named first, then every other font of the folder whose name ends in `suffix`, in
// name order.
std::vector<PsfFont> LoadFonts(const std::filesystem::path& dir, std::vector<std::string> names,
                               const std::string& suffix) {
    std::vector<std::string> others;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failure)) {
        std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    names.insert(names.end(), others.begin(), others.end());
    std::vector<PsfFont> fonts;
    for (const std::string& name : names) {
        if (auto font = LoadPsf(dir / name)) fonts.push_back(std::move(*font));
    }
    return fonts;
}

void WriteArray(std::ofstream& out, const char* name, const std::vector<std::uint8_t>& bytes) {
    out << "const std::array<std::uint8_t, " << bytes.size() << "> " << name << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        char text[8];
        std::snprintf(text, sizeof text, " 0x%02X,", bytes[i]);
        out << text;
    }
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_rom_fonts FONT_DIR OUTPUT_CPP\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::vector<PsfFont> fonts16 =
        LoadFonts(dir, {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"}, "-VGA16.psf.gz");
    std::vector<PsfFont> fonts8 =
        LoadFonts(dir, {"Uni2-VGA8.psf.gz", "FullGreek-VGA8.psf.gz"}, "-VGA8.psf.gz");
    if (fonts16.empty() || fonts8.empty()) {
        std::fprintf(stderr,
                     "make_rom_fonts: no VGA console fonts in %s (package console-setup-linux)\n",
                     dir.c_str());
        return 1;
    }
    std::vector<std::uint8_t> font16(256 * 16, 0);
    std::vector<std::uint8_t> font8(256 * 8, 0);
    for (int code = 1; code < 256; ++code) {
        char32_t c = pc::Cp437ToUnicode[code];
        auto tall = Find(fonts16, c);
        if (!tall || tall->size() != 16) {
            std::fprintf(stderr, "make_rom_fonts: no 16-row glyph for %02X (U+%04X)\n", code,
                         static_cast<unsigned>(c));
            return 1;
        }
        std::copy(tall->begin(), tall->end(), font16.begin() + code * 16);
        auto small = Find(fonts8, c);
        for (int row = 0; row < 8; ++row) {
            font8[code * 8 + row] =
                small && small->size() == 8
                    ? (*small)[row]
                    : static_cast<std::uint8_t>((*tall)[row * 2] | (*tall)[row * 2 + 1]);
        }
    }
    std::ofstream out(argv[2]);
    out << "// Generated by make_rom_fonts from Debian's VGA console fonts. Do not edit.\n";
    out << "#include \"pc/firmware/rom_fonts.h\"\n\nnamespace pc {\n\n";
    WriteArray(out, "RomFont8x16", font16);
    WriteArray(out, "RomFont8x8", font8);
    out << "}  // namespace pc\n";
    return out ? 0 : 1;
}
