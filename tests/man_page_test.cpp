// The manual pages' generator: a --help text in the layout every program here writes becomes
// the man macros section by section, with every character that roff would take as markup
// escaped, so that a page says exactly what --help says.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/make_man/man_page.h"

namespace {

struct TextCase {
    std::string_view Text;
    std::string_view Roff;
};

TEST(ManPageText, EscapesMarkupAndSetsOptionsInBold) {
    constexpr TextCase Cases[] = {
        {"plain words", "plain words"},
        {"8-bit mono", "8\\-bit mono"},
        {"a \\ backslash", "a \\e backslash"},
        {"see --record-size", "see \\fB\\-\\-record\\-size\\fR"},
        {"(--max-time, the limit)", "(\\fB\\-\\-max\\-time\\fR, the limit)"},
        {"--dir", "\\fB\\-\\-dir\\fR"},
        {"a--b stays", "a\\-\\-b stays"},
        {"--- is no option", "\\-\\-\\- is no option"},
        {"-- neither", "\\-\\- neither"},
        {".starts like a request", "\\&.starts like a request"},
        {"'starts like one too", "\\&'starts like one too"},
        {"a . inside is fine", "a . inside is fine"},
    };
    for (const TextCase& c : Cases) {
        EXPECT_EQ(make_man::RoffText(c.Text), c.Roff) << c.Text;
    }
}

constexpr std::string_view Help =
    "usage: tool MODULE [--rate HZ] [--loop]\n"
    "       [--wav FILE]\n"
    "\n"
    "Plays MODULE: fast.\n"
    "Second line.\n"
    "\n"
    "  --rate HZ    mixing rate,\n"
    "               4000 to 48000\n"
    "  --loop       play on\n"
    "  --a-very-long-option-name\n"
    "               its text below\n"
    "\n"
    "Without --wav it plays.\n"
    "\n"
    "Exit status: 0 done; 2 bad argument.\n";

constexpr std::string_view Man =
    ".SH SYNOPSIS\n"
    ".SY tool\n"
    "\\fIMODULE\\fR\n"
    "[\\fB\\-\\-rate\\fR \\fIHZ\\fR]\n"
    "[\\fB\\-\\-loop\\fR]\n"
    "[\\fB\\-\\-wav\\fR \\fIFILE\\fR]\n"
    ".YS\n"
    ".SH DESCRIPTION\n"
    "Plays MODULE: fast.\n"
    "Second line.\n"
    ".SH OPTIONS\n"
    ".TP\n"
    "\\fB\\-\\-rate\\fR \\fIHZ\\fR\n"
    "mixing rate,\n"
    "4000 to 48000\n"
    ".TP\n"
    "\\fB\\-\\-loop\\fR\n"
    "play on\n"
    ".TP\n"
    "\\fB\\-\\-a\\-very\\-long\\-option\\-name\\fR\n"
    "its text below\n"
    ".PP\n"
    "Without \\fB\\-\\-wav\\fR it plays.\n"
    ".SH \"EXIT STATUS\"\n"
    "0 done; 2 bad argument.\n";

TEST(ManPage, MakesTheSectionsFromTheHelpText) {
    EXPECT_EQ(make_man::HelpToMan(Help), Man);
}

TEST(ManPage, OnlyAHeadingAfterTheDescriptionOpensASection) {
    // The first paragraph is the description even when it looks like a heading; later, a
    // colon after more than three words, after a word in capitals, or not followed by a blank,
    // is the text's own.
    std::string man = make_man::HelpToMan(
        "usage: tool\n\nNote: the first paragraph.\n\nKeys while playing: space pauses.\n\n"
        "Runs the intro on its own PC: a window.\n\nPlays MODULE: fast.\n\n"
        "Times as TIME:KEY pairs.\n");
    EXPECT_EQ(man,
              ".SH SYNOPSIS\n.SY tool\n.YS\n"
              ".SH DESCRIPTION\nNote: the first paragraph.\n"
              ".SH \"KEYS WHILE PLAYING\"\nSpace pauses.\n"
              ".PP\nRuns the intro on its own PC: a window.\n"
              ".PP\nPlays MODULE: fast.\n"
              ".PP\nTimes as TIME:KEY pairs.\n");
}

TEST(ManPage, FillsThePageAtItsMarker) {
    std::string page =
        make_man::FillPage(".TH TOOL 1\n.SH NAME\ntool \\- x\n%%HELP%%\n.SH SEE ALSO\n", Help);
    EXPECT_EQ(page, ".TH TOOL 1\n.SH NAME\ntool \\- x\n" + std::string(Man) + ".SH SEE ALSO\n");
}

TEST(ManPage, RefusesAHelpTextWithoutUsageAndAPageWithoutMarker) {
    EXPECT_THROW(make_man::HelpToMan("Plays a module.\n"), std::runtime_error);
    EXPECT_THROW(make_man::HelpToMan(""), std::runtime_error);
    EXPECT_THROW(make_man::FillPage(".TH TOOL 1\n", Help), std::runtime_error);
    EXPECT_THROW(make_man::FillPage(".TH TOOL 1\n%%HELP%% \n", Help), std::runtime_error);
}

}  // namespace
