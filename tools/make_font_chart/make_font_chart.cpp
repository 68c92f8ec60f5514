// Draws the character generator's two fonts as the virtual PC's monitor shows them: all 256
// glyphs of the 8x16 font (25 lines) and of the 8x8 font (50 lines) in code page 437 order, each
// in its 9-dot cell, white on blue, so that the ninth dot of C0h..DFh shows. Every dot is drawn
// as 2 x 2 pixels.
//
//   make_font_chart OUTPUT_PNG        (the README's picture: docs/rom_fonts.png)
#include <cstdio>
#include <string>

#include "host/capture/output_file.h"
#include "host/capture/png_writer.h"
#include "pc/hardware/monitor.h"
#include "pc/machine.h"
#include "pc/system.h"

namespace {

constexpr int Columns = 37;  // of the text screen shown: labels, 16 glyphs with gaps, margin
constexpr int Rows = 20;
constexpr int Scale = 2;
constexpr std::uint8_t LabelAttribute = 0x07;
constexpr std::uint8_t GlyphAttribute = 0x1F;

void Put(pc::Machine& machine, int row, int column, std::uint8_t character,
         std::uint8_t attribute) {
    const pc::DisplayFormat& format = machine.Video().Format();
    std::uint32_t at = format.MemoryBase + (row * format.Columns + column) * 2;
    machine.Mem().Write8(at, character);
    machine.Mem().Write8(at + 1, attribute);
}

void Text(pc::Machine& machine, int row, int column, const std::string& text) {
    for (char c : text) Put(machine, row, column++, static_cast<std::uint8_t>(c), LabelAttribute);
}

// The chart's screen in text mode 3 with 25 or 50 lines, as the monitor shows it.
pc::IndexedImage Chart(bool fiftyLines) {
    pc::MachineSettings settings;
    settings.Video = {3, fiftyLines};
    pc::Machine machine(settings);
    pc::Registers hideCursor;
    hideCursor.AX = 0x0100;
    hideCursor.CX = 0x2000;
    pc::Intr(0x10, hideCursor);
    const pc::DisplayFormat& format = machine.Video().Format();
    for (int row = 0; row < format.Rows; ++row) {
        for (int column = 0; column < format.Columns; ++column) {
            Put(machine, row, column, ' ', LabelAttribute);
        }
    }
    const char* hex = "0123456789ABCDEF";
    Text(machine, 0, 1, fiftyLines ? "8x8 font, 50 lines" : "8x16 font, 25 lines");
    for (int i = 0; i < 16; ++i) {
        Put(machine, 2, 4 + 2 * i, hex[i], LabelAttribute);
        Put(machine, 3 + i, 1, hex[i], LabelAttribute);
        Put(machine, 3 + i, 2, 'x', LabelAttribute);
        for (int j = 0; j < 16; ++j) {
            Put(machine, 3 + i, 4 + 2 * j, static_cast<std::uint8_t>(i * 16 + j), GlyphAttribute);
        }
    }
    return pc::CaptureScreen(machine);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_font_chart OUTPUT_PNG\n");
        return 2;
    }
    pc::IndexedImage tall = Chart(false);
    pc::IndexedImage small = Chart(true);
    pc::IndexedImage chart;
    chart.Width = Columns * 9 * Scale;
    chart.Height = Rows * (16 + 8) * Scale;
    chart.Palette = tall.Palette;
    chart.Pixels.resize(static_cast<std::size_t>(chart.Width) * chart.Height);
    int top = 0;
    for (const pc::IndexedImage* part : {&tall, &small}) {
        int height = part == &tall ? Rows * 16 : Rows * 8;
        for (int y = 0; y < height * Scale; ++y) {
            for (int x = 0; x < chart.Width; ++x) {
                chart.Pixels[static_cast<std::size_t>(top + y) * chart.Width + x] =
                    part->Pixels[static_cast<std::size_t>(y / Scale) * part->Width + x / Scale];
            }
        }
        top += height * Scale;
    }
    host::OutputErrors errors;
    return host::WritePng(argv[1], chart, errors) ? 0 : 1;
}
