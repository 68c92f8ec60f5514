// Pieces the font sheet and scroll text generators share: turning the UTF-8 a person types into
// the code page 437 bytes the intro prints, and writing a byte table as a C++ source.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tools {

// The characters outside ASCII that the scroller has a glyph for, as typed in UTF-8.
struct Cp437Extra {
    std::string_view Utf8;
    std::uint8_t Byte;
};
inline constexpr std::array<Cp437Extra, 2> Cp437Extras = {{
    {"\xC3\x96", 0x99},  // O umlaut
    {"\xC3\x84", 0x8E},  // A umlaut
}};

// Converts printable ASCII and the extras above to code page 437. On a character outside that
// set it returns nothing and puts the offending character's byte offset into errorOffset.
inline std::optional<std::vector<std::uint8_t>> Utf8ToCp437(std::string_view text,
                                                            std::size_t& errorOffset) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            bytes.push_back(c);
            ++i;
            continue;
        }
        bool matched = false;
        for (const auto& extra : Cp437Extras) {
            if (text.substr(i, extra.Utf8.size()) == extra.Utf8) {
                bytes.push_back(extra.Byte);
                i += extra.Utf8.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            errorOffset = i;
            return std::nullopt;
        }
    }
    return bytes;
}

// The UTF-8 sequence starting at offset (for error messages), at most four bytes.
inline std::string Utf8CharacterAt(std::string_view text, std::size_t offset) {
    std::size_t length = 1;
    while (offset + length < text.size() && length < 4 &&
           (static_cast<unsigned char>(text[offset + length]) & 0xC0) == 0x80) {
        ++length;
    }
    std::string shown(text.substr(offset, length));
    char code[16];
    std::snprintf(code, sizeof code, " (byte %02Xh)", static_cast<unsigned char>(text[offset]));
    return "'" + shown + "'" + code;
}

// Writes `prologue`, then the bytes as a brace list (perLine a line), then `epilogue`. The file
// is written beside the target and renamed over it, so a failed run leaves no half file.
inline bool WriteByteTableSource(const std::filesystem::path& output, std::string_view prologue,
                                 std::span<const std::uint8_t> bytes, int perLine,
                                 std::string_view epilogue) {
    std::string text(prologue);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % perLine == 0) text += "    ";
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
        text += hex;
        text += ((i + 1) % perLine == 0 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    text += epilogue;

    std::filesystem::path temporary = output;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    return !error;
}

inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Splits text into lines, dropping the line ends (LF or CR LF).
inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace tools
