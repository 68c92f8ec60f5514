#include "tools/make_picture/palette.h"

#include <cctype>
#include <vector>

namespace make_picture {

namespace {

Rgb ParseRgb(const Line& line, std::string_view text) {
    const auto values = ParseList(line, text, 3);
    for (const int value : values) {
        if (value < 0 || value > DacMax) {
            Fail(line, "component " + std::to_string(value) + " is outside 0..63");
        }
    }
    return {values[0], values[1], values[2]};
}

bool LooksNumeric(std::string_view text) {
    return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0);
}

int Mix(int from, int to, int weight, int whole) {
    // Rounded to nearest: all terms are non-negative.
    return (from * (whole - weight) + to * weight + whole / 2) / whole;
}

class PaletteReader {
public:
    Palette Result;

    void Read(const std::filesystem::path& path) {
        for (const auto& line : ReadLines(path)) {
            if (line.Tokens.empty()) continue;
            const auto& command = line.Tokens[0];
            if (command == "colour") {
                ReadColour(line);
            } else if (command == "ramp") {
                ReadRamp(line);
            } else if (command == "shade") {
                ReadShade(line);
            } else {
                Fail(line, "unknown palette command '" + command + "'");
            }
        }
    }

private:
    std::array<std::string, PaletteSize> SetAt;  // where each entry was defined

    void Claim(const Line& line, std::string_view name, Span span) {
        if (span.First < 0 || span.Last >= PaletteSize) {
            Fail(line, "entries must lie in 0..255");
        }
        for (int i = span.First; i <= span.Last; ++i) {
            if (!SetAt[i].empty()) {
                Fail(line, "entry " + std::to_string(i) + " is already set at " + SetAt[i]);
            }
            SetAt[i] = line.Where;
        }
        if (LooksNumeric(name)) Fail(line, "a name must not start with a digit");
        if (!Result.Names.emplace(std::string(name), span).second) {
            Fail(line, "name '" + std::string(name) + "' is used twice");
        }
    }

    // colour INDEX NAME R,G,B
    void ReadColour(const Line& line) {
        if (line.Tokens.size() != 4) Fail(line, "use: colour INDEX NAME R,G,B");
        const int index = ParseInt(line, line.Tokens[1]);
        Claim(line, line.Tokens[2], {index, index});
        Result.Entries[index] = ParseRgb(line, line.Tokens[3]);
    }

    // ramp NAME FIRST..LAST R,G,B R,G,B ...
    void ReadRamp(const Line& line) {
        if (line.Tokens.size() < 4) Fail(line, "use: ramp NAME FIRST..LAST R,G,B [R,G,B ...]");
        const auto [first, last] = ParseRange(line, line.Tokens[2]);
        std::vector<Rgb> stops;
        for (std::size_t i = 3; i < line.Tokens.size(); ++i) {
            stops.push_back(ParseRgb(line, line.Tokens[i]));
        }
        const int count = last - first + 1;
        if (static_cast<int>(stops.size()) > count) Fail(line, "more stops than entries");
        Claim(line, line.Tokens[1], {first, last});
        for (int i = 0; i < count; ++i) Result.Entries[first + i] = RampEntry(stops, i, count);
    }

    // shade NAME FIRST..LAST from=SOURCE percent=P
    void ReadShade(const Line& line) {
        if (line.Tokens.size() < 3) Fail(line, "use: shade NAME FIRST..LAST from=SOURCE percent=P");
        const auto [first, last] = ParseRange(line, line.Tokens[2]);
        const Arguments args(line, 3);
        const int source = Result.Range(line, args.Get("from")).First;
        const int percent = args.GetInt("percent");
        args.Finish();
        if (percent < 0 || percent > 100) Fail(line, "percent must lie in 0..100");
        const int count = last - first + 1;
        if (source < 0 || source + count > PaletteSize) Fail(line, "source runs past 255");
        for (int i = 0; i < count; ++i) {
            if (SetAt[source + i].empty()) {
                Fail(line, "source entry " + std::to_string(source + i) + " is not set yet");
            }
        }
        Claim(line, line.Tokens[1], {first, last});
        for (int i = 0; i < count; ++i) {
            const Rgb from = Result.Entries[source + i];
            Result.Entries[first + i] = {Mix(0, from.R, percent, 100), Mix(0, from.G, percent, 100),
                                         Mix(0, from.B, percent, 100)};
        }
    }
};

}  // namespace

Rgb RampEntry(const std::vector<Rgb>& stops, int index, int count) {
    const int segments = static_cast<int>(stops.size()) - 1;
    if (segments == 0 || count == 1) return stops.front();
    // Position along the stops in units of 1/(count-1) of a segment.
    const int position = index * segments;
    const int whole = count - 1;
    const int segment = position / whole;
    if (segment >= segments) return stops.back();
    const int weight = position % whole;
    const Rgb& a = stops[segment];
    const Rgb& b = stops[segment + 1];
    return {Mix(a.R, b.R, weight, whole), Mix(a.G, b.G, weight, whole),
            Mix(a.B, b.B, weight, whole)};
}

Span Palette::Range(const Line& line, std::string_view text) const {
    if (text.find("..") != std::string_view::npos) {
        const auto [first, last] = ParseRange(line, text);
        if (first < 0 || last >= PaletteSize) Fail(line, "entries must lie in 0..255");
        return {first, last};
    }
    if (LooksNumeric(text)) {
        const int index = ParseInt(line, text);
        if (index >= PaletteSize) Fail(line, "entries must lie in 0..255");
        return {index, index};
    }
    const auto found = Names.find(text);
    if (found == Names.end()) Fail(line, "no palette entry is named '" + std::string(text) + "'");
    return found->second;
}

int Palette::Colour(const Line& line, std::string_view text) const {
    const Span span = Range(line, text);
    if (span.Count() != 1) Fail(line, "'" + std::string(text) + "' is a ramp, not one colour");
    return span.First;
}

Palette ReadPalette(const std::filesystem::path& path) {
    PaletteReader reader;
    reader.Read(path);
    return reader.Result;
}

}  // namespace make_picture
