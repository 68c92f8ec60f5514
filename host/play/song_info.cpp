#include "host/play/song_info.h"

#include <cstdio>

#include "intro/module/song.h"
#include "pc/cp437.h"

namespace play {

namespace {

// A JSON string of code page 437 text.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : pc::Cp437ToUtf8(text)) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char digits[3];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

}  // namespace

std::string SongInfoJson(const SongLength& length, int rateHz) {
    std::string json = "{\"type\": " + Quoted(intro::ModuleType.View());
    json += ", \"title\": \"" + Hex(intro::SongTitle.View()) + "\"";
    json += ", \"song_length\": " + std::to_string(intro::SongLength);
    json += ", \"tempo\": " + std::to_string(intro::Tempo);
    json += ", \"highest_pattern\": " + std::to_string(intro::HighestPattern);
    json += ", \"orders\": [";
    for (std::size_t i = 0; i < intro::OrderList.size(); ++i) {
        json += (i ? ", " : "") + std::to_string(intro::OrderList[i]);
    }
    std::int64_t ms = TicksToMs(length.Ticks, rateHz);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    json += "], \"duration_ticks\": " + std::to_string(length.Ticks);
    json += ", \"duration_s\": " + std::string(seconds);
    json += ", \"loops\": " + std::string(length.Loops ? "true" : "false");
    json += ", \"samples\": [";
    for (int n = 1; n <= intro::SampleCount; ++n) {
        intro::SampleRecord r = intro::ReadSampleRecord(intro::SampleTable[n]);
        json += n > 1 ? ",\n  " : "\n  ";
        json += "{\"n\": " + std::to_string(n) + ", \"length\": " + std::to_string(r.Length) +
                ", \"loop_start\": " + std::to_string(r.LoopStart) +
                ", \"loop_length\": " + std::to_string(r.LoopLength) +
                ", \"volume\": " + std::to_string(r.Volume) +
                ", \"block_size\": " + std::to_string(r.BlockSize) + "}";
    }
    return json + "\n]}";
}

}  // namespace play
