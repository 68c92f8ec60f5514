// The README shows each program's --help text in full: it must be the program's own, to the
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runs.h"

namespace {

// The first fenced block after the line `heading` of the README, without its fences; empty
// when there is none.
std::string BlockUnder(const std::string& readme, const std::string& heading) {
    const std::size_t at = readme.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    const std::string fence = "\n```\n";
    const std::size_t open = readme.find(fence, at + heading.size() + 1);
    if (open == std::string::npos) return "";
    const std::size_t start = open + fence.size();
    const std::size_t close = readme.find(fence, start - 1);
    if (close == std::string::npos) return "";
    return readme.substr(start, close + 1 - start);
}

// Where two texts part: the first line that differs, in both.
std::string FirstDifference(const std::string& readme, const std::string& program) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(readme.size(), program.size()); ++i) {
        if (readme[i] != program[i]) break;
        if (readme[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    auto lineAt = [start](const std::string& text) {
        return text.substr(start, text.find('\n', start) - start);
    };
    return "line " + std::to_string(line) + ": the README's \"" + lineAt(readme) +
           "\", the program's \"" + lineAt(program) + "\"";
}

TEST(UsageTexts, TheReadmeShowsEachProgramsHelpText) {
    const std::vector<std::uint8_t> bytes =
        test::ReadBytes(std::filesystem::path(ZBX_SOURCE_DIR) / "README.md");
    const std::string readme(bytes.begin(), bytes.end());
    ASSERT_FALSE(readme.empty());
    struct Case {
        std::string Program;
        std::string Heading;
    };
    const Case cases[] = {
        {"zorbitex", "## Host options"},
        {"zorbitex-play", "## The module player: zorbitex-play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Program);
        test::ProgramResult help = test::RunProgram(c.Program, "--help");
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Err, "");
        ASSERT_TRUE(help.Out.starts_with("usage: " + c.Program)) << help.Out;
        const std::string shown = BlockUnder(readme, c.Heading);
        EXPECT_TRUE(shown == help.Out) << FirstDifference(shown, help.Out);
    }
}

}  // namespace
