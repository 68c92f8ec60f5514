// Reading the picture's text sources: lines of whitespace-separated tokens, ';' starts a comment,
// and each command takes key=value arguments. Errors name the file and line.
#pragma once

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace make_picture {

class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Line {
    std::string Where;  // "file:number", for messages
    std::string Text;   // the line without its comment
    std::vector<std::string> Tokens;
};

// Every line of the file, blank ones included (the glyph drawings use blank lines as ends).
std::vector<Line> ReadLines(const std::filesystem::path& path);

[[noreturn]] void Fail(const Line& line, std::string_view message);

int ParseInt(const Line& line, std::string_view text);
// "a..b", inclusive.
std::pair<int, int> ParseRange(const Line& line, std::string_view text);
// "a,b,c...", exactly `count` numbers when count > 0.
std::vector<int> ParseList(const Line& line, std::string_view text, std::size_t count = 0);

// The arguments of one command: key=value tokens after the command word, and the tokens without
// '=' in order. Reading a key marks it used; Finish() rejects keys nobody asked for, so a typo in
// a source fails loudly instead of being ignored.
class Arguments {
public:
    Arguments(const Line& line, std::size_t first);

    bool Has(std::string_view key) const;
    std::string_view Get(std::string_view key) const;  // required
    std::string_view Get(std::string_view key, std::string_view fallback) const;
    int GetInt(std::string_view key) const;
    int GetInt(std::string_view key, int fallback) const;
    std::vector<int> GetList(std::string_view key, std::size_t count) const;
    const std::vector<std::string>& Positional() const { return Loose; }
    const Line& Source() const { return Origin; }
    void Finish() const;

private:
    const Line& Origin;
    std::vector<std::pair<std::string, std::string>> Pairs;
    std::vector<std::string> Loose;
    mutable std::set<std::string, std::less<>> Used;
};

}  // namespace make_picture
