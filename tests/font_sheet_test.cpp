// The scroller's font sheet and scroll text as built, and the generators' refusal of broken
// sources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "intro/assets/font_sheet.h"
#include "intro/assets/scroll_text.h"

namespace {

namespace fs = std::filesystem;

constexpr int RampFirst = 224;
constexpr int RampLast = 243;

std::uint8_t SheetPixel(int x, int y) {
    return intro::FontSheet[y * intro::FontSheetWidth + x];
}

int CellLeft(int cell) {
    return (cell % intro::FontCellsPerRow) * intro::FontCellSize;
}
int CellTop(int cell) {
    return (cell / intro::FontCellsPerRow) * intro::FontCellSize;
}

// Columns from the cell's left edge up to and including the last one holding ink.
int MeasuredWidth(int cell) {
    int width = 0;
    for (int y = 0; y < intro::FontGlyphHeight; ++y) {
        for (int x = 0; x < intro::FontCellSize; ++x) {
            if (SheetPixel(CellLeft(cell) + x, CellTop(cell) + y) != 0)
                width = std::max(width, x + 1);
        }
    }
    return width;
}

int CellOf(std::uint8_t code) {
    auto found = std::find(intro::GlyphCharset.begin(), intro::GlyphCharset.end(), code);
    return found == intro::GlyphCharset.end()
               ? -1
               : static_cast<int>(found - intro::GlyphCharset.begin());
}

struct WidthRule {
    std::uint8_t Code;
    int Width;
};
constexpr std::array<WidthRule, 8> ExactWidths = {{
    {'I', 5},
    {'!', 5},
    {'.', 5},
    {':', 5},
    {'`', 7},
    {',', 7},
    {'<', 8},
    {'1', 10},
}};

TEST(FontSheet, NarrowGlyphsHaveTheirExactWidths) {
    for (const auto& rule : ExactWidths) {
        const int cell = CellOf(rule.Code);
        ASSERT_GE(cell, 0) << rule.Code;
        EXPECT_EQ(MeasuredWidth(cell), rule.Width) << "glyph " << rule.Code;
    }
}

TEST(FontSheet, EveryGlyphHasInkFromItsLeftEdgeAndFitsTheAdvance) {
    for (int cell = 0; cell < intro::FontGlyphCount; ++cell) {
        const int width = MeasuredWidth(cell);
        EXPECT_GT(width, 0) << "cell " << cell << " is empty";
        EXPECT_LE(width, 17) << "cell " << cell;
        bool leftColumnInked = false;
        for (int y = 0; y < intro::FontGlyphHeight; ++y) {
            leftColumnInked |= SheetPixel(CellLeft(cell), CellTop(cell) + y) != 0;
        }
        EXPECT_TRUE(leftColumnInked) << "cell " << cell << " does not start at the left edge";
    }
}

TEST(FontSheet, LettersAreBold) {
    // The ordinary letters are wide chunky shapes; a glyph far narrower is a broken drawing.
    for (std::uint8_t code = 'A'; code <= 'Z'; ++code) {
        if (code == 'I') continue;
        EXPECT_GE(MeasuredWidth(CellOf(code)), 13) << "glyph " << code;
    }
}

TEST(FontSheet, UsesOnlyBackgroundAndTheFontRamp) {
    std::array<bool, 256> seen{};
    for (auto value : intro::FontSheet) seen[value] = true;
    for (int value = 1; value < 256; ++value) {
        if (value < RampFirst || value > RampLast) {
            EXPECT_FALSE(seen[value]) << "colour " << value;
        }
    }
    // A shaded face: the ramp's brightest and darkest ends both appear, and many steps between.
    EXPECT_TRUE(seen[RampFirst]);
    EXPECT_TRUE(seen[RampLast]);
    EXPECT_GE(std::count(seen.begin() + RampFirst, seen.begin() + RampLast + 1, true), 12);
}

TEST(FontSheet, OutsideTheGlyphAreasEverythingIsBackground) {
    for (int y = 0; y < intro::FontSheetHeight; ++y) {
        for (int x = 0; x < intro::FontSheetWidth; ++x) {
            const bool glyphRow =
                y < 4 * intro::FontCellSize && y % intro::FontCellSize < intro::FontGlyphHeight;
            const bool glyphColumn = x < intro::FontCellsPerRow * intro::FontCellSize;
            if (!glyphRow || !glyphColumn) {
                ASSERT_EQ(SheetPixel(x, y), 0) << "at x " << x << ", y " << y;
            }
        }
    }
}

TEST(FontSheet, EveryCellHoldsADifferentGlyph) {
    std::vector<std::vector<std::uint8_t>> cells;
    for (int cell = 0; cell < intro::FontGlyphCount; ++cell) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < intro::FontGlyphHeight; ++y) {
            for (int x = 0; x < intro::FontCellSize; ++x) {
                pixels.push_back(SheetPixel(CellLeft(cell) + x, CellTop(cell) + y));
            }
        }
        for (std::size_t other = 0; other < cells.size(); ++other) {
            EXPECT_NE(cells[other], pixels) << "cells " << other << " and " << cell;
        }
        cells.push_back(std::move(pixels));
    }
}

constexpr int LeadingSpaces = 27;
constexpr int TrailingSpaces = 192;

TEST(ScrollText, IsFramedBySpaceRunsAndEndsInNul) {
    const auto& text = intro::ScrollText;
    ASSERT_EQ(text.size(), 1537u);
    EXPECT_EQ(text[intro::ScrollTextLength], 0);
    for (int i = 0; i < LeadingSpaces; ++i) EXPECT_EQ(text[i], ' ') << i;
    EXPECT_NE(text[LeadingSpaces], ' ');
    for (int i = intro::ScrollTextLength - TrailingSpaces; i < intro::ScrollTextLength; ++i) {
        EXPECT_EQ(text[i], ' ') << i;
    }
    EXPECT_NE(text[intro::ScrollTextLength - TrailingSpaces - 1], ' ');
}

TEST(ScrollText, HoldsOnlyPrintableCharactersWithSingleSpacesBetweenWords) {
    const auto& text = intro::ScrollText;
    for (int i = 0; i < intro::ScrollTextLength; ++i) {
        const std::uint8_t code = text[i];
        const bool allowed = code == ' ' || (code >= 'a' && code <= 'z') || CellOf(code) >= 0;
        EXPECT_TRUE(allowed) << "byte " << int{code} << " at " << i;
    }
    for (int i = LeadingSpaces; i < intro::ScrollTextLength - TrailingSpaces - 1; ++i) {
        EXPECT_FALSE(text[i] == ' ' && text[i + 1] == ' ') << "double space at " << i;
    }
}

TEST(ScrollText, AFewWordsWearAnAUmlaut) {
    int words = 0;
    bool inWordWithUmlaut = false;
    for (int i = 0; i <= intro::ScrollTextLength; ++i) {
        const std::uint8_t code = intro::ScrollText[i];
        if (code == ' ' || code == 0) {
            words += inWordWithUmlaut;
            inWordWithUmlaut = false;
        } else if (code == 0x8E) {
            inWordWithUmlaut = true;
        }
    }
    EXPECT_GE(words, 3);
    EXPECT_LE(words, 6);
}

// Runs a generator on prepared sources in a scratch folder of their own.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Scratch = fs::path(::testing::TempDir()) /
                  (std::string("zbx_font_") + std::to_string(::getpid()) + "_" +
                   info->test_suite_name() + "_" + info->name());
        fs::remove_all(Scratch);
        fs::create_directories(Scratch);
    }
    void TearDown() override { fs::remove_all(Scratch); }

    static std::string Tool(const char* name) {
        return std::string(ZBX_BINARY_DIR) + "/tools/make_font_sheet/" + name;
    }

    // Runs the command; returns its exit status and leaves its messages in Messages.
    int Run(const std::string& command) {
        const fs::path log = Scratch / "messages.txt";
        const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
        Messages = Read(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }

    fs::path Scratch;
    std::string Messages;
};

// The real drawings, one string per file, to be edited before a run.
using FontFiles = std::map<std::string, std::string>;

FontFiles RealFontFiles() {
    FontFiles files;
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZBX_SOURCE_DIR) / "intro/assets/font")) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

// Finds the file and offset of a glyph's label line.
bool FindLabel(FontFiles& files, const std::string& label, std::string*& text, std::size_t& at) {
    for (auto& [name, content] : files) {
        const std::size_t found = content.find("\nglyph " + label + "\n");
        if (found != std::string::npos) {
            text = &content;
            at = found + 1;
            return true;
        }
    }
    return false;
}

void Relabel(FontFiles& files, const std::string& from, const std::string& to) {
    std::string* text = nullptr;
    std::size_t at = 0;
    ASSERT_TRUE(FindLabel(files, from, text, at)) << from;
    text->replace(at, 6 + from.size(), "glyph " + to);
}

// Applies an edit to each of a glyph's 16 rows.
void EditRows(FontFiles& files, const std::string& label,
              const std::function<void(std::string&, int)>& edit) {
    std::string* text = nullptr;
    std::size_t at = 0;
    ASSERT_TRUE(FindLabel(files, label, text, at)) << label;
    std::size_t lineStart = text->find('\n', at) + 1;
    for (int row = 0; row < intro::FontGlyphHeight; ++row) {
        const std::size_t lineEnd = text->find('\n', lineStart);
        std::string line = text->substr(lineStart, lineEnd - lineStart);
        edit(line, row);
        text->replace(lineStart, lineEnd - lineStart, line);
        lineStart = text->find('\n', lineStart) + 1;
    }
}

void ReplaceFirst(FontFiles& files, const std::string& file, const std::string& from,
                  const std::string& to) {
    std::string& text = files.at(file);
    const std::size_t found = text.find(from);
    ASSERT_NE(found, std::string::npos) << from;
    text.replace(found, from.size(), to);
}

struct FontFault {
    const char* Name;
    std::function<void(FontFiles&)> Break;
    std::vector<std::string> Expected;
};

TEST_F(GeneratorTest, FontSheetRejectsBrokenDrawings) {
    const std::vector<FontFault> faults = {
        {"glyph outside the set, so one missing",
         [](FontFiles& f) { Relabel(f, "Q", "a"); },
         {"glyph 'a' is not in the scroller's character set", "glyph 'Q' is missing"}},
        {"glyph drawn twice",
         [](FontFiles& f) { Relabel(f, "Q", "O"); },
         {"glyph 'O' drawn twice (first at letters.txt:", "glyph 'Q' is missing"}},
        {"narrow glyph too wide",
         [](FontFiles& f) {
             Relabel(f, "I", "@");
             Relabel(f, "J", "I");
         },
         {"glyph 'I' is 15 pixels wide; it must be exactly 5", "glyph 'J' is missing"}},
        {"narrow glyph too narrow",
         [](FontFiles& f) { EditRows(f, "1", [](std::string& r, int) { r.pop_back(); }); },
         {"glyph '1' is 9 pixels wide; it must be exactly 10"}},
        {"letter too wide",
         [](FontFiles& f) { EditRows(f, "M", [](std::string& r, int) { r += ".o"; }); },
         {"glyph 'M' is 19 pixels wide; at most 17"}},
        {"glyph off the left edge",
         [](FontFiles& f) { EditRows(f, "H", [](std::string& r, int) { r = "." + r; }); },
         {"glyph 'H' leaves column 1 empty"}},
        {"unknown shade",
         [](FontFiles& f) {
             EditRows(f, "K", [](std::string& r, int row) {
                 if (row == 3) r[0] = '%';
             });
         },
         {"glyph 'K' row 4 column 1: unknown shade character '%'"}},
        {"ragged rows",
         [](FontFiles& f) {
             EditRows(f, "T", [](std::string& r, int row) {
                 if (row == 9) r += ".";
             });
         },
         {"glyph 'T' row 10 is"}},
        {"row missing",
         [](FontFiles& f) {
             ReplaceFirst(f, "letters.txt", "glyph A\n..##########...\n", "glyph A\n");
         },
         {"glyph 'A' has 15 rows; it must have 16"}},
        {"empty glyph",
         [](FontFiles& f) {
             EditRows(f, "=", [](std::string& r, int) { r.assign(r.size(), '.'); });
         },
         {"glyph '=' has no ink"}},
        {"gradient too short",
         [](FontFiles& f) { ReplaceFirst(f, "style.txt", " 12\n", "\n"); },
         {"'face' needs 16 levels, one per row; it has 15"}},
        {"level beyond the ramp",
         [](FontFiles& f) { ReplaceFirst(f, "style.txt", "face 19", "face 20"); },
         {"'face' level '20' is not a number 0..19"}},
        {"gradient missing",
         [](FontFiles& f) { ReplaceFirst(f, "style.txt", "\nedge ", "\n// "); },
         {"no 'edge' gradient given"}},
        {"stray line",
         [](FontFiles& f) { f["extra.txt"] = "glyphs follow\n"; },
         {"extra.txt:1: expected 'glyph C'"}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.Name);
        FontFiles files = RealFontFiles();
        fault.Break(files);
        const fs::path folder = Scratch / "font";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, text] : files) Write(folder / name, text);
        const fs::path output = Scratch / "sheet.cpp";
        EXPECT_EQ(
            Run(Tool("make_font_sheet") + " '" + folder.string() + "' '" + output.string() + "'"),
            1);
        for (const auto& message : fault.Expected) {
            EXPECT_NE(Messages.find(message), std::string::npos) << message << " in\n" << Messages;
        }
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(GeneratorTest, FontSheetFromUneditedDrawingsMatchesTheBuiltSheet) {
    const fs::path folder = Scratch / "font";
    fs::create_directories(folder);
    for (const auto& [name, text] : RealFontFiles()) Write(folder / name, text);
    const fs::path output = Scratch / "sheet.cpp";
    ASSERT_EQ(Run(Tool("make_font_sheet") + " '" + folder.string() + "' '" + output.string() + "'"),
              0)
        << Messages;
    const std::string source = Read(output);
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = source.find("0x"); at != std::string::npos;
         at = source.find("0x", at + 2)) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(source.substr(at + 2, 2), nullptr, 16)));
    }
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.end(), intro::FontSheet.begin(), intro::FontSheet.end()));
}

std::string Words(int count) {
    return std::string(count, 'x');
}

constexpr int WordsLength = intro::ScrollTextLength - LeadingSpaces - TrailingSpaces;

TEST_F(GeneratorTest, ScrollTextJoinsTrimmedLinesAndConvertsUmlauts) {
    // Words: "Ö" + 1000 letters, a joining space, then 315 letters: 1,317 in all.
    const std::string first = "\xC3\x96" + Words(1000);
    const std::string second = std::string(315, 'y');
    const fs::path input = Scratch / "text.txt";
    Write(input, "# a comment line\r\n" + first + "   \r\n\r\n   " + second + "\n");
    const fs::path output = Scratch / "text.cpp";
    ASSERT_EQ(Run(Tool("make_scroll_text") + " '" + input.string() + "' '" + output.string() + "'"),
              0)
        << Messages;
    const std::string source = Read(output);
    std::vector<int> bytes;
    for (std::size_t at = source.find("0x"); at != std::string::npos;
         at = source.find("0x", at + 2)) {
        bytes.push_back(std::stoi(source.substr(at + 2, 2), nullptr, 16));
    }
    ASSERT_EQ(bytes.size(), 1537u);
    EXPECT_EQ(bytes[LeadingSpaces - 1], ' ');
    EXPECT_EQ(bytes[LeadingSpaces], 0x99);
    EXPECT_EQ(bytes[LeadingSpaces + 1000], 'x');
    EXPECT_EQ(bytes[LeadingSpaces + 1001], ' ');
    EXPECT_EQ(bytes[LeadingSpaces + 1002], 'y');
    EXPECT_EQ(bytes[LeadingSpaces + WordsLength - 1], 'y');
    EXPECT_EQ(bytes[LeadingSpaces + WordsLength], ' ');
    EXPECT_EQ(bytes[1536], 0);
}

TEST_F(GeneratorTest, ScrollTextRejectsWrongLengthsAndCharacters) {
    struct Case {
        std::string Text;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {Words(WordsLength + 1), "remove 1 character\n"},
        {Words(WordsLength - 3), "add 3 characters\n"},
        {Words(WordsLength - 1) + "\n" + "x", "remove 1 character\n"},  // the join adds one
        {Words(100) + "'" + Words(WordsLength - 101), "''' has no glyph"},
        {Words(100) + "\xC3\xA4" + Words(WordsLength - 101), "(byte C3h) has no glyph"},
        {Words(100) + "\t" + Words(WordsLength - 101), "(byte 09h) has no glyph"},
        {"# only a comment\n", "add 1317 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const fs::path input = Scratch / "text.txt";
        const fs::path output = Scratch / "text.cpp";
        Write(input, c.Text);
        EXPECT_EQ(
            Run(Tool("make_scroll_text") + " '" + input.string() + "' '" + output.string() + "'"),
            1);
        EXPECT_NE(Messages.find(c.Message), std::string::npos) << Messages;
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace
