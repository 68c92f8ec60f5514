// Reading the tune's text sources: lines of whitespace-separated words, a word starting with '#'
// begins a comment, and commands take key=value arguments. Errors name the file and line.
#pragma once

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace make_tune {

class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Line {
    std::string Where;  // "file:number", for messages
    std::vector<std::string> Words;
};

// The non-empty lines of a file, comments removed.
std::vector<Line> ReadLines(const std::filesystem::path& path);

[[noreturn]] void Fail(const Line& line, std::string_view message);

// A decimal integer within lo..hi; `what` names it in the message.
int ParseInt(const Line& line, std::string_view text, int lo, int hi, std::string_view what);

// A decimal number with up to two digits after the point, as hundredths ("1.5" = 150).
int ParseHundredths(const Line& line, std::string_view text, int lo, int hi, std::string_view what);

// The key=value words of a command after its first `first` words. Reading a key marks it used;
// Finish() rejects keys nobody asked for, so a typo fails loudly instead of being ignored.
class Arguments {
public:
    Arguments(const Line& line, std::size_t first);

    bool Has(std::string_view key) const;
    int GetInt(std::string_view key, int fallback, int lo, int hi) const;
    int GetHundredths(std::string_view key, int fallback, int lo, int hi) const;
    std::string_view GetWord(std::string_view key, std::string_view fallback) const;
    const Line& Source() const { return Origin; }
    void Finish() const;

private:
    const std::string* Find(std::string_view key) const;

    const Line& Origin;
    std::vector<std::pair<std::string, std::string>> Pairs;
    mutable std::set<std::string, std::less<>> Used;
};

}  // namespace make_tune
