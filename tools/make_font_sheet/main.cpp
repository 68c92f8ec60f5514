// make_font_sheet FONT_DIR OUTPUT_CPP
// make_font_sheet FONT_DIR --png FILE.png [--scale N] [--text LINE]...
//
// Builds the scroller's font sheet from the glyph drawings in a folder (the format is described
// in that folder's README.md) and writes it as a C++ source, or draws a PNG preview of it.
//
// Every drawing is checked: 16 rows, only known shade characters, each glyph of the charset
// drawn exactly once, at the cell's left edge, no wider than the scroller allows. Any fault is
// reported as FILE:LINE: message and the run fails without writing anything.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/make_font_sheet/preview.h"
#include "tools/make_font_sheet/sheet.h"

namespace {

namespace fs = std::filesystem;
using make_font_sheet::BuildSheet;
using make_font_sheet::WritePreview;
using make_font_sheet::WriteSource;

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
