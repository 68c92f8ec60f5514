/*
 * Packs a song and its samples into module bytes, and works out separately how the song plays
 * through. BuildModule lays out header, patterns and sample data in that order, and CheckValue
 * sums the header of the result. FollowSong walks the order list row by row, counting ticks until
 * the playback state repeats, and SamplesPerTick turns such ticks into time at a mixing rate.
 */
#include "tools/make_tune/module_file.h"

#include <set>
#include <tuple>

#include "tools/make_tune/notes.h"
#include "tools/make_tune/source_text.h"

namespace make_tune {

namespace {

// Stores the high byte first, as the module format wants: 856 becomes 03 58 in hex.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xff);
}

// Longer text is cut at the room given. Shorter text leaves the rest as it was, which is zero in a
// new module.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text,
             std::size_t room) {
    for (std::size_t i = 0; i < room && i < text.size(); ++i) {
        out[at + i] = static_cast<std::uint8_t>(text[i]);
    }
}

// Ticks per row until the song sets its own speed.
constexpr int DefaultSpeed = 6;

}  // namespace

std::vector<std::uint8_t> BuildModule(const Song& song, const SampleSet& samples) {
    const std::size_t patternCount = song.Patterns.size();
    // Starting from zeros lets unused slots, text padding and empty cells go unwritten. Sample
    // data is appended later, behind this fixed part.
    std::vector<std::uint8_t> out(HeaderBytes + patternCount * 1024, 0);
    PutText(out, 0, song.Title, 20);
    for (int slot = 0; slot < SampleSlots; ++slot) {
        const ModuleSample& sample = samples[slot];
        const std::size_t at = 20 + static_cast<std::size_t>(slot) * 30;
        if (sample.Sample.Data.empty()) continue;
        const int length = static_cast<int>(sample.Sample.Data.size());
        // Lengths are stored in words, so an odd byte could not be expressed.
        if (length % 2 != 0 || length > MaxSampleBytes) {
            throw SourceError("sample " + std::to_string(slot + 1) + " \"" + sample.Name +
                              "\" is " + std::to_string(length) +
                              " bytes: samples hold an even number, at most 65,472");
        }
        PutText(out, at, sample.Name, 22);
        PutWord(out, at + 22, length / 2);
        out[at + 25] = static_cast<std::uint8_t>(sample.Volume);
        if (sample.Sample.LoopBytes > 0) {
            // The file's loop is two bytes longer than the part this player repeats.
            PutWord(out, at + 26, sample.Sample.LoopStart / 2);
            // A repeated part of 64 bytes is stored as 33 words, which is 66 bytes.
            PutWord(out, at + 28, sample.Sample.LoopBytes / 2 + 1);
        } else {
            // A loop length of one word is the format's way of saying that the sample does not
            // loop.
            PutWord(out, at + 28, 1);
        }
    }
    out[950] = static_cast<std::uint8_t>(song.Orders.size());
    out[951] = static_cast<std::uint8_t>(song.Tempo);
    for (std::size_t i = 0; i < song.Orders.size(); ++i) {
        // The list may fill bytes 952 to 1079, which is room for 128 positions before the "M.K."
        // mark.
        out[952 + i] = static_cast<std::uint8_t>(song.Orders[i]);
    }
    PutText(out, 1080, "M.K.", 4);
    for (std::size_t p = 0; p < patternCount; ++p) {
        for (int row = 0; row < PatternRows; ++row) {
            for (int channel = 0; channel < ChannelCount; ++channel) {
                const Cell& cell = song.Patterns[p][row][channel];
                const int period = cell.Note < 0 ? 0 : NotePeriods[cell.Note];
                const std::size_t at = HeaderBytes + p * 1024 + row * 16 + channel * 4;
                // The sample number is split around the 12-bit period. Sample 18 (12 hex) on C-1
                // (period 358 hex) with effect C40 gives 13 58 2C 40.
                out[at] = static_cast<std::uint8_t>((cell.Sample & 0xf0) | (period >> 8));
                out[at + 1] = static_cast<std::uint8_t>(period & 0xff);
                out[at + 2] = static_cast<std::uint8_t>((cell.Sample & 0x0f) << 4 | cell.Effect);
                out[at + 3] = static_cast<std::uint8_t>(cell.Param);
            }
        }
    }
    // Sample data follows in slot order without gaps, because a reader finds each start by adding
    // up the lengths before it.
    for (const ModuleSample& sample : samples) {
        for (const std::int8_t byte : sample.Sample.Data) {
            out.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return out;
}

std::uint8_t CheckValue(const std::vector<std::uint8_t>& module) {
    unsigned sum = 0;
    for (int i = 0; i < HeaderBytes; ++i) sum += module.at(i);
    return static_cast<std::uint8_t>(sum & 0xff);
}

SongLoop FollowSong(const Song& song) {
    const int songLength = static_cast<int>(song.Orders.size());
    std::set<std::tuple<int, int, int>> seen;
    std::optional<SongLoop> loop;
    int order = 0;
    int row = 0;
    int speed = DefaultSpeed;
    std::int64_t ticks = 0;
    // The walk ends when order, row and speed have all occurred together before, so it ends even
    // for a song that circles forever.
    while (seen.emplace(order, row, speed).second) {
        const auto& cells = song.Patterns[song.Orders[order]][row];
        std::optional<int> jump;
        bool patternBreak = false;
        for (const Cell& cell : cells) {
            const auto effect = static_cast<Effect>(cell.Effect);
            // The new speed counts for its own row, since the ticks are added after the cells are
            // read. A parameter of 0 is ignored.
            if (effect == Effect::SetSpeed && cell.Param != 0) speed = cell.Param;
            if (effect == Effect::PositionJump) jump = cell.Param + 1;
            if (effect == Effect::PatternBreak) patternBreak = true;
        }
        ticks += speed;
        const int from = order;
        const int fromRow = row;
        // A jump wins over a pattern break on the same row. With two jumps on a row, the higher
        // channel's one counts.
        if (jump) {
            order = *jump;
            row = 0;
            // Just the first jump back is recorded, but the walk goes on: it may now reach
            // positions that a forward jump had skipped, and those could run past the end.
            if (order <= from && !loop) loop = SongLoop{ticks, from, fromRow, order};
        } else if (patternBreak || row == PatternRows - 1) {
            ++order;
            row = 0;
        } else {
            ++row;
        }
        // Checked before the next pass uses order as an index; a jump parameter of FF would lead
        // to position 256.
        if (order >= songLength) {
            throw SourceError("song.txt: playback runs past the last order position " +
                              std::to_string(songLength - 1) +
                              " and the song would end: end it with a position jump back");
        }
    }
    if (!loop) throw SourceError("song.txt: no position jump leads back to an earlier position");
    return *loop;
}

int SamplesPerTick(int mixingRate, int tempo) {
    const int figure = tempo < 16 ? 120 : tempo;
    // Multiplies in 64 bits, since a high rate and tempo exceed 32. At 8,000 Hz and tempo 125 the
    // quotient is 178, rounded down to 176, a multiple of four.
    const std::int64_t exact = std::int64_t{mixingRate} * 440 * figure / (20500 * 120);
    return static_cast<int>(exact & ~std::int64_t{3});
}

}  // namespace make_tune
