#include "tools/make_picture/source_text.h"

#include <charconv>
#include <fstream>

namespace make_picture {

std::vector<Line> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw SourceError(path.string() + ": cannot open");
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (const auto comment = text.find(';'); comment != std::string::npos) {
            text.erase(comment);
        }
        Line line;
        line.Where = path.filename().string() + ":" + std::to_string(number);
        std::size_t at = 0;
        while (at < text.size()) {
            const auto start = text.find_first_not_of(" \t", at);
            if (start == std::string::npos) break;
            const auto end = text.find_first_of(" \t", start);
            line.Tokens.push_back(text.substr(start, end - start));
            at = end == std::string::npos ? text.size() : end;
        }
        const auto last = text.find_last_not_of(" \t");
        line.Text = last == std::string::npos ? std::string() : text.substr(0, last + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

void Fail(const Line& line, std::string_view message) {
    throw SourceError(line.Where + ": " + std::string(message));
}

int ParseInt(const Line& line, std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || text.empty()) {
        Fail(line, "'" + std::string(text) + "' is not a whole number");
    }
    return value;
}

std::pair<int, int> ParseRange(const Line& line, std::string_view text) {
    const auto dots = text.find("..");
    if (dots == std::string_view::npos) {
        Fail(line, "'" + std::string(text) + "' is not a range a..b");
    }
    const int first = ParseInt(line, text.substr(0, dots));
    const int last = ParseInt(line, text.substr(dots + 2));
    if (last < first) Fail(line, "range '" + std::string(text) + "' runs backwards");
    return {first, last};
}

std::vector<int> ParseList(const Line& line, std::string_view text, std::size_t count) {
    std::vector<int> values;
    std::size_t at = 0;
    while (true) {
        const auto comma = text.find(',', at);
        values.push_back(ParseInt(line, text.substr(at, comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (count != 0 && values.size() != count) {
        Fail(line, "'" + std::string(text) + "' needs " + std::to_string(count) + " numbers");
    }
    return values;
}

Arguments::Arguments(const Line& line, std::size_t first) : Origin(line) {
    for (std::size_t i = first; i < line.Tokens.size(); ++i) {
        const auto& token = line.Tokens[i];
        const auto equals = token.find('=');
        if (equals == std::string::npos) {
            Loose.push_back(token);
            continue;
        }
        std::string key = token.substr(0, equals);
        for (const auto& [known, value] : Pairs) {
            if (known == key) Fail(line, "'" + key + "' given twice");
        }
        Pairs.emplace_back(std::move(key), token.substr(equals + 1));
    }
}

bool Arguments::Has(std::string_view key) const {
    for (const auto& [known, value] : Pairs) {
        if (known == key) return true;
    }
    return false;
}

std::string_view Arguments::Get(std::string_view key) const {
    for (const auto& [known, value] : Pairs) {
        if (known == key) {
            Used.emplace(key);
            return value;
        }
    }
    Fail(Origin, "missing " + std::string(key) + "=");
}

std::string_view Arguments::Get(std::string_view key, std::string_view fallback) const {
    return Has(key) ? Get(key) : fallback;
}

int Arguments::GetInt(std::string_view key) const {
    return ParseInt(Origin, Get(key));
}

int Arguments::GetInt(std::string_view key, int fallback) const {
    return Has(key) ? GetInt(key) : fallback;
}

std::vector<int> Arguments::GetList(std::string_view key, std::size_t count) const {
    return ParseList(Origin, Get(key), count);
}

void Arguments::Finish() const {
    for (const auto& [key, value] : Pairs) {
        if (!Used.contains(key)) Fail(Origin, "unknown argument '" + key + "='");
    }
}

}  // namespace make_picture
