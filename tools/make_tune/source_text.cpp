/*
 * Turns source text into word lists and range-checked numbers. ReadLines tags each Line with its
 * file and number, and the parsers hand that Line to Fail, so bad input surfaces as a SourceError
 * naming the place. Arguments splits a command's remaining words into pairs, and its getters send
 * the values through the same parsers. Call Finish only after the last lookup, because it judges
 * keys by the Used set that lookups fill.
 */
#include "tools/make_tune/source_text.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace make_tune {

namespace {

// The sign is written separately because integer division would lose it: -5 / 100 is 0, yet the
// text must be "-0.05". Trailing zeros are dropped, so 150 gives "1.5" and 200 gives "2".
std::string FormatHundredths(int value) {
    const int magnitude = value < 0 ? -value : value;
    std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude / 100);
    if (magnitude % 100 != 0) {
        text += '.';
        text += static_cast<char>('0' + magnitude % 100 / 10);
        if (magnitude % 10 != 0) text += static_cast<char>('0' + magnitude % 10);
    }
    return text;
}

}  // namespace

std::vector<Line> ReadLines(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) throw SourceError(path.string() + ": cannot read");
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    while (std::getline(file, text)) {
        ++number;
        Line line{path.filename().string() + ":" + std::to_string(number), {}};
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            // Only a '#' that starts a word opens a comment, so a word such as "C#2" survives
            // whole.
            if (word.starts_with('#')) break;
            line.Words.push_back(word);
        }
        if (!line.Words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

void Fail(const Line& line, std::string_view message) {
    throw SourceError(line.Where + ": " + std::string(message));
}

int ParseInt(const Line& line, std::string_view text, int lo, int hi, std::string_view what) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus but no plus, so a leading plus is stepped over first.
    if (!text.empty() && *first == '+') ++first;
    const auto [ptr, error] = std::from_chars(first, last, value);
    // Trailing characters ("12x"), a lone "+", empty text and values too large for int all end
    // here.
    if (error != std::errc() || ptr != last || first == last) {
        Fail(line, std::string(what) + ": \"" + std::string(text) + "\" is not a whole number");
    }
    if (value < lo || value > hi) {
        Fail(line, std::string(what) + " must be " + std::to_string(lo) + ".." +
                       std::to_string(hi) + ", not " + std::to_string(value));
    }
    return value;
}

int ParseHundredths(const Line& line, std::string_view text, int lo, int hi,
                    std::string_view what) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string fraction =
        point == std::string_view::npos ? std::string() : std::string(text.substr(point + 1));
    // A point needs one or two digits after it, so "1." and "1.234" are both rejected.
    if (fraction.size() > 2 || fraction.find_first_not_of("0123456789") != std::string::npos ||
        (point != std::string_view::npos && fraction.empty())) {
        Fail(line, std::string(what) + ": \"" + std::string(text) +
                       "\" takes at most two digits after the point");
    }
    while (fraction.size() < 2) fraction += '0';
    // The sign comes from the text, since "-0" parses to plain 0. For "-0.5" the units are 0 and
    // the padded fraction is 50, giving -50.
    const bool negative = whole.starts_with('-');
    // An empty whole part counts as 0, so ".5" is 50. The million limit keeps units * 100 within
    // int; the caller's own range is checked afterwards.
    const int units = ParseInt(line, whole.empty() || whole == "-" ? std::string_view("0") : whole,
                               -1000000, 1000000, what);
    const int hundredths = units * 100 + (negative ? -1 : 1) * std::stoi(fraction);
    if (hundredths < lo || hundredths > hi) {
        Fail(line, std::string(what) + " must be " + FormatHundredths(lo) + ".." +
                       FormatHundredths(hi) + ", not " + std::string(text));
    }
    return hundredths;
}

// Origin is a reference, so the line must outlive this object.
Arguments::Arguments(const Line& line, std::size_t first) : Origin(line) {
    for (std::size_t i = first; i < line.Words.size(); ++i) {
        const std::string& word = line.Words[i];
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == word.size()) {
            Fail(line, "\"" + word + "\" is not of the form key=value");
        }
        std::string key = word.substr(0, equals);
        // Find marks a key used only when it matches, and a match throws here, so this check
        // leaves Used empty for accepted arguments.
        if (Find(key)) Fail(line, "\"" + key + "\" given twice");
        Pairs.emplace_back(std::move(key), word.substr(equals + 1));
    }
}

const std::string* Arguments::Find(std::string_view key) const {
    for (const auto& [k, v] : Pairs) {
        if (k == key) {
            Used.emplace(k);
            return &v;
        }
    }
    return nullptr;
}

bool Arguments::Has(std::string_view key) const {
    return Find(key) != nullptr;
}

// The fallback is returned as it is, without a check against lo..hi.
int Arguments::GetInt(std::string_view key, int fallback, int lo, int hi) const {
    const std::string* value = Find(key);
    return value ? ParseInt(Origin, *value, lo, hi, key) : fallback;
}

int Arguments::GetHundredths(std::string_view key, int fallback, int lo, int hi) const {
    const std::string* value = Find(key);
    return value ? ParseHundredths(Origin, *value, lo, hi, key) : fallback;
}

// The view points into Pairs or at the caller's fallback, so it must not outlive either.
std::string_view Arguments::GetWord(std::string_view key, std::string_view fallback) const {
    const std::string* value = Find(key);
    return value ? std::string_view(*value) : fallback;
}

void Arguments::Finish() const {
    for (const auto& [key, value] : Pairs) {
        if (!Used.contains(key)) Fail(Origin, "unknown argument \"" + key + "\"");
    }
}

}  // namespace make_tune
