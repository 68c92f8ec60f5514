// The character generator: the VGA ROM's own fonts, and every character cell of the program's
// text screens drawn with them as the VGA draws them (9 dots a cell, the ninth repeating the
// eighth for C0h..DFh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/firmware/rom_fonts.h"
#include "pc/hardware/monitor.h"
#include "pc/machine.h"
#include "tests/support/intro_runs.h"

namespace {

struct GlyphCase {
    int Character;
    std::vector<std::string> Rows;  // '#' a dot, '.' none; rows from the glyph's first
};

std::vector<std::string> GlyphRows(const std::uint8_t* font, int height, int character) {
    std::vector<std::string> rows;
    for (int row = 0; row < height; ++row) {
        std::uint8_t bits = font[character * height + row];
        std::string dots;
        for (int bit = 7; bit >= 0; --bit) dots += (bits >> bit) & 1 ? '#' : '.';
        rows.push_back(dots);
    }
    return rows;
}

// The shapes that tell the VGA ROM from look-alike fonts: the double line two strokes, the
// double bar two bars, the corners joining them, the zero with its dot, the T with its serifs.
TEST(RomFonts, TheVgaRomsDistinctiveGlyphs8x16) {
    const std::string blank = "........";
    const GlyphCase cases[] = {
        {0xCD,
         {blank, blank, blank, blank, blank, "########", blank, "########", blank, blank, blank,
          blank, blank, blank, blank, blank}},
        {0xBA, std::vector<std::string>(16, "..##.##.")},
        {0xC9,
         {blank, blank, blank, blank, blank, "..######", "..##....", "..##.###", "..##.##.",
          "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##."}},
        {0xBB,
         {blank, blank, blank, blank, blank, "#######.", ".....##.", "####.##.", "..##.##.",
          "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##."}},
        {0xC8,
         {"..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.###", "..##....",
          "..######", blank, blank, blank, blank, blank, blank, blank, blank}},
        {0xBC,
         {"..##.##.", "..##.##.", "..##.##.", "..##.##.", "..##.##.", "####.##.", ".....##.",
          "#######.", blank, blank, blank, blank, blank, blank, blank, blank}},
        {'0',
         {blank, blank, "..###...", ".##.##..", "##...##.", "##...##.", "##.#.##.", "##.#.##.",
          "##...##.", "##...##.", ".##.##..", "..###...", blank, blank, blank, blank}},
        {'T',
         {blank, blank, ".######.", ".######.", ".#.##.#.", "...##...", "...##...", "...##...",
          "...##...", "...##...", "...##...", "..####..", blank, blank, blank, blank}},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(GlyphRows(pc::RomFont8x16.data(), 16, c.Character), c.Rows) << c.Character;
    }
}

TEST(RomFonts, TheVgaRomsDistinctiveGlyphs8x8) {
    const std::string blank = "........";
    const GlyphCase cases[] = {
        {0xCD, {blank, blank, "########", blank, "########", blank, blank, blank}},
        {0xBA, std::vector<std::string>(8, "..##.##.")},
        {0xC9,
         {blank, blank, "..######", "..##....", "..##.###", "..##.##.", "..##.##.", "..##.##."}},
        {0xBB,
         {blank, blank, "#######.", ".....##.", "####.##.", "..##.##.", "..##.##.", "..##.##."}},
        {0xC8, {"..##.##.", "..##.##.", "..##.###", "..##....", "..######", blank, blank, blank}},
        {0xBC, {"..##.##.", "..##.##.", "####.##.", ".....##.", "#######.", blank, blank, blank}},
        {'0',
         {"..###...", ".##.##..", "##...##.", "##.#.##.", "##...##.", ".##.##..", "..###...",
          blank}},
        {'T',
         {".######.", ".######.", ".#.##.#.", "...##...", "...##...", "...##...", "..####..",
          blank}},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(GlyphRows(pc::RomFont8x8.data(), 8, c.Character), c.Rows) << c.Character;
    }
}

// A text screen as the monitor showed it, with what the text memory held at that moment.
struct TextFrame {
    pc::IndexedImage Image;
    std::vector<std::uint8_t> Cells;  // character, attribute, ...
    pc::DisplayFormat Format;
    int CursorCell = -1;
    bool LineGraphics = false;
};

TextFrame Capture(const pc::Machine& machine) {
    TextFrame frame{pc::CaptureScreen(machine), {}, machine.Video().Format()};
    for (int i = 0; i < frame.Format.Rows * frame.Format.Columns * 2; ++i) {
        frame.Cells.push_back(machine.Mem().Read8(frame.Format.MemoryBase + i));
    }
    frame.CursorCell = machine.Video().CursorDisabled() ? -1 : machine.Video().CursorLocation();
    frame.LineGraphics = (machine.Video().AttributeRegister(0x10) & pc::Vga::LineGraphicsBit) != 0;
    return frame;
}

// The cells whose dots are not the ROM glyph's: every cell's dots must fall into the glyph's
// set and its complement, each of one colour, the two colours different where both occur.
// The cell under the cursor is left out (the cursor blinks over it).
std::vector<std::string> CellsNotDrawnFromTheRom(const TextFrame& frame) {
    std::vector<std::string> wrong;
    const int height = frame.Format.CharHeight;
    const std::uint8_t* font = height == 8 ? pc::RomFont8x8.data() : pc::RomFont8x16.data();
    const int dotWidth = frame.Image.Width / frame.Format.Columns / 9;  // 2 in 40-column modes
    for (int cell = 0; cell < frame.Format.Rows * frame.Format.Columns; ++cell) {
        if (cell == frame.CursorCell) continue;
        int character = frame.Cells[cell * 2];
        int row = cell / frame.Format.Columns, column = cell % frame.Format.Columns;
        int foreground = -1, background = -1;
        bool same = true;
        for (int y = 0; y < height; ++y) {
            std::uint8_t bits = font[character * height + y];
            for (int x = 0; x < 9; ++x) {
                bool dot = x < 8 ? (bits >> (7 - x)) & 1
                                 : frame.LineGraphics && character >= 0xC0 && character <= 0xDF &&
                                       (bits & 1);
                for (int d = 0; d < dotWidth; ++d) {
                    int px = (column * 9 + x) * dotWidth + d;
                    int py = row * height + y;
                    int value =
                        frame.Image.Pixels[static_cast<std::size_t>(py) * frame.Image.Width + px];
                    int& expected = dot ? foreground : background;
                    if (expected < 0) expected = value;
                    same = same && expected == value;
                }
            }
        }
        if (!same || (foreground >= 0 && foreground == background)) {
            wrong.push_back(std::to_string(row) + "," + std::to_string(column) + ": " +
                            std::to_string(character));
        }
    }
    return wrong;
}

// Keeps the last text frame shown.
class TextFrameKeeper : public pc::HostLink {
public:
    void DisplayStart(pc::Machine& machine) override {
        if (machine.Video().Format().Kind == pc::DisplayKind::Text) Last = Capture(machine);
        ++Frames;
    }
    TextFrame Last;
    int Frames = 0;
};

// The dialogue with all three questions answered (the last text frame before the picture), in
// 25 and 50 lines, and the closing screen at the prompt.
TEST(RomFonts, EveryCellOfTheProgramsTextScreensIsTheRomGlyph) {
    for (bool fiftyLines : {false, true}) {
        pc::MachineSettings settings;
        settings.Video.FiftyLines = fiftyLines;
        settings.DosDirectory = ZBX_BINARY_DIR;
        pc::Machine machine(settings);
        TextFrameKeeper keeper;
        machine.SetHost(&keeper);
        machine.SetPowerOffTime(test::Ms(4400));
        EXPECT_THROW(
            test::RunIntro(
                machine, {{2500, test::Digit(1)}, {3500, test::Digit(0)}, {4500, test::Digit(6)}}),
            pc::PoweredOff);
        ASSERT_EQ(keeper.Last.Format.Rows, fiftyLines ? 50 : 25);
        EXPECT_TRUE(keeper.Last.LineGraphics);
        EXPECT_EQ(CellsNotDrawnFromTheRom(keeper.Last), std::vector<std::string>{}) << fiftyLines;
    }
    pc::MachineSettings settings;
    settings.DosDirectory = ZBX_BINARY_DIR;
    pc::Machine machine(settings);
    TextFrameKeeper keeper;
    machine.SetHost(&keeper);
    EXPECT_EQ(test::RunIntro(machine, {{2500, test::Digit(2)}, {6000, test::Escape}}), 0);
    machine.Idle(100 * pc::Millisecond);
    TextFrame closing = Capture(machine);
    ASSERT_EQ(closing.Format.Rows, 25);
    // The box's corners and lines are there to be checked.
    int boxCells = 0;
    for (std::size_t i = 0; i < closing.Cells.size(); i += 2) {
        boxCells += closing.Cells[i] >= 0xB3 && closing.Cells[i] <= 0xDA;
    }
    EXPECT_GT(boxCells, 100);
    EXPECT_EQ(CellsNotDrawnFromTheRom(closing), std::vector<std::string>{});
}

}  // namespace
