// The sine scroller: its tables, the advance of the text, the fetch timing and the four rules
// by which the strip is written into the frame buffer.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <cstring>

#include "intro/assets/font_sheet.h"
#include "intro/assets/picture.h"
#include "intro/assets/scroll_text.h"
#include "intro/effects/scroller.h"
#include "intro/screen/vga_screen.h"
#include "pc/machine.h"
#include "pc/system.h"
#include "tests/support/intro_runs.h"

namespace {

using intro::LineBuffer;

class Scroller : public ::testing::Test {
protected:
    void SetUp() override {
        Machine = test::LoadedMachine();
        intro::InitScreen();
        intro::SetVideoMode(0x13);
        intro::ShowPicture();
        intro::InitScroller();
    }
    std::uint8_t Pixel(int x, int y) const { return Machine->Mem().Read8(0xA0000 + y * 320 + x); }
    std::unique_ptr<pc::Machine> Machine;
};

TEST_F(Scroller, WaveTableFromTheDecimalPi) {
    using intro::WaveTable;
    EXPECT_EQ(WaveTable[0], 46);
    EXPECT_EQ(WaveTable[64], 92);
    EXPECT_EQ(WaveTable[128], 46);
    EXPECT_EQ(WaveTable[192], 0);
    EXPECT_EQ((std::vector<int>(WaveTable.begin(), WaveTable.begin() + 6)),
              (std::vector<int>{46, 47, 48, 49, 51, 52}));
    EXPECT_EQ(*std::max_element(WaveTable.begin(), WaveTable.end()), 92);
}

// The advance of a text in pixels: 2 for every frame between two fetches.
std::vector<int> Advances(const std::string& text) {
    static std::string buffer;
    buffer = text + '\0';
    intro::TextCursor = reinterpret_cast<const std::uint8_t*>(buffer.data());
    intro::CharCountdown = 0;
    std::vector<int> advances;
    const std::uint8_t* cursor = intro::TextCursor;
    int frames = 0;
    while (advances.size() < text.size()) {
        intro::ScrollerStep();
        ++frames;
        if (intro::TextCursor != cursor) {
            if (cursor != reinterpret_cast<const std::uint8_t*>(buffer.data()))
                advances.push_back(2 * frames);
            cursor = intro::TextCursor;
            frames = 0;
        }
        if (intro::TextCursor == intro::ScrollText.data()) break;
    }
    return advances;
}

TEST_F(Scroller, AdvancesByTheByteAsStored) {
    // Each entry is the advance of the character before it in the text.
    EXPECT_EQ(Advances("xiIaA1<>,.;!:` x"),
              (std::vector<int>{20, 8, 8, 20, 20, 14, 12, 20, 8, 8, 20, 8, 8, 8, 20}));
}

TEST_F(Scroller, FirstFetchOnTheSecondFrame) {
    const std::uint8_t* start = intro::TextCursor;
    intro::ScrollerStep();
    EXPECT_EQ(intro::TextCursor, start);
    EXPECT_EQ(intro::CharCountdown, -1);
    intro::ScrollerStep();
    EXPECT_EQ(intro::TextCursor, start + 1);
    EXPECT_EQ(intro::CharCountdown, 20 - 2);  // a space: the width replaces the -1
}

TEST_F(Scroller, FirstLettersReachTheScreenOnFrame273) {
    auto glyphColumns = [&] {
        int ink = 0;
        // Glyph pixels: anything but black above row 170, anything but the picture below.
        for (int y = 86; y < 200; ++y) {
            for (int x = 318; x < 320; ++x) {
                std::uint8_t p = Pixel(x, y);
                ink += y < 170 ? p != 0 : p != intro::PicturePixels[y * 320 + x];
            }
        }
        return ink;
    };
    for (int frame = 1; frame <= 272; ++frame) intro::ScrollerStep();
    EXPECT_EQ(glyphColumns(), 0);
    EXPECT_EQ(intro::TextCursor, intro::ScrollText.data() + 28);  // character 27 fetched
    intro::ScrollerStep();
    EXPECT_GT(glyphColumns(), 0);
}

TEST_F(Scroller, TextWrapsAtTheNulWithoutFetchingIt) {
    intro::TextCursor = intro::ScrollText.data() + intro::ScrollTextLength - 1;
    intro::CharCountdown = 0;
    intro::ScrollerStep();
    EXPECT_EQ(intro::TextCursor, intro::ScrollText.data());
}

TEST_F(Scroller, ColumnZeroStartsAtRow133OnTheFirstFrame) {
    intro::ScrollerStep();
    EXPECT_EQ(intro::WavePhase, 373);
    // After drawing, each column address has moved down past the strip's 22 lines.
    EXPECT_EQ(intro::ColumnAddress[0], 320 * (133 + 22));
    for (int x = 1; x < 320; ++x) {
        int top = intro::ColumnAddress[x] / 320 - 22;
        int previous = intro::ColumnAddress[x - 1] / 320 - 22;
        ASSERT_LE(std::abs(top - previous), 2) << x;  // neighbouring columns differ by at most 2
        ASSERT_GE(top, 86);
        ASSERT_LE(top + 21, 199);
    }
}

TEST_F(Scroller, FetchPlacesTheGlyphOrClearsTheIncomingArea) {
    intro::FetchGlyph('a');
    std::array<std::uint8_t, 22 * 24> lower{};
    for (int line = 0; line < 22; ++line)
        std::memcpy(&lower[line * 24], &LineBuffer[line][320], 24);
    intro::FetchGlyph('A');
    for (int line = 0; line < 22; ++line) {
        EXPECT_EQ(std::memcmp(&lower[line * 24], &LineBuffer[line][320], 24), 0) << line;
    }
    // Row 5 of the glyph of "A" (cell 0) sits in line 8.
    EXPECT_EQ(std::memcmp(&LineBuffer[8][320], intro::FontSheet.data() + 5 * 320, 24), 0);
    // The code page 437 lower-case umlaut has no glyph: a blank.
    intro::FetchGlyph(0x84);
    for (int line = 0; line < 22; ++line) {
        EXPECT_TRUE(std::all_of(&LineBuffer[line][320], &LineBuffer[line][344],
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(Scroller, OnlyTheGlyphLinesShiftTwoColumns) {
    LineBuffer[0][10] = 7;  // the margins never hold anything but 0; this shows they stay put
    LineBuffer[5][10] = 9;
    LineBuffer[5][343] = 9;
    intro::DrawScroller();
    EXPECT_EQ(LineBuffer[0][10], 7);
    EXPECT_EQ(LineBuffer[5][8], 9);
    EXPECT_EQ(LineBuffer[5][10], 0);
    EXPECT_EQ(LineBuffer[5][341], 9);
    EXPECT_EQ(LineBuffer[5][343], 0);
}

struct WriteRule {
    int Top;   // the strip's top row in every column
    int Line;  // the buffer line whose bytes are set
    int Row;   // where that line lands: Top + Line
    std::uint8_t Byte;
    int Expected;  // -1: the picture's own pixel
    friend void PrintTo(const WriteRule& r, std::ostream* out) {
        *out << "byte " << int{r.Byte} << " on row " << r.Row;
    }
};

class ScrollerWriteRule : public Scroller, public ::testing::WithParamInterface<WriteRule> {};

TEST_P(ScrollerWriteRule, AppliesAtItsRow) {
    const WriteRule& rule = GetParam();
    // A flat wave: every column's top is the same row.
    intro::WaveTable.fill(static_cast<std::uint8_t>(rule.Top - 86));
    for (auto& line : LineBuffer) line.fill(0);
    LineBuffer[rule.Line].fill(rule.Byte);
    // Something under the strip, to see that rows 86..169 are painted over.
    pc::Pointer(intro::ScreenBase)[rule.Row * 320 + 100] = 251;
    intro::DrawScroller();
    for (int x : {0, 100, 319}) {
        int expected =
            rule.Expected >= 0 ? rule.Expected : intro::PicturePixels[rule.Row * 320 + x];
        EXPECT_EQ(Pixel(x, rule.Row), expected) << "column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scroller, ScrollerWriteRule,
    ::testing::Values(WriteRule{150, 19, 169, 0, 0},      // opaque background above 170
                      WriteRule{150, 19, 169, 230, 230},  // a glyph pixel above 170
                      WriteRule{158, 12, 170, 0, -1},     // see-through from row 170
                      WriteRule{158, 12, 170, 230, 230},  // glyph colour kept on 170..179
                      WriteRule{158, 21, 179, 230, 230},
                      WriteRule{159, 21, 180, 230, 166},  // darker from row 180
                      WriteRule{178, 21, 199, 243, 179}, WriteRule{178, 21, 199, 0, -1}),
    [](const auto& param) {
        return "Row" + std::to_string(param.param.Row) + "Byte" + std::to_string(param.param.Byte);
    });

}  // namespace
