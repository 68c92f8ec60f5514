/*
 * Reads the score's text files into a Song of fixed-size patterns. Track files come first and fill
 * a map of named tracks, which the channel lines of song.txt then join, transpose and repeat into
 * pattern columns. Both kinds of file share one cell parser, whose optional fields let a line set
 * part of a cell. Mistakes are reported as errors at the line where possible, and what concerns
 * the whole song is checked at the end.
 */
#include "tools/make_tune/score.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "tools/make_tune/notes.h"
#include "tools/make_tune/source_text.h"

namespace make_tune {

namespace {

// A cell as written on a line: each field given or left as a placeholder.
struct CellText {
    std::optional<int> Note;
    std::optional<int> Sample;
    std::optional<std::pair<int, int>> EffectAndParam;
};

// Accepts both cases. The result -1 lets the caller report the mistake with its line.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "NOTE SAMPLE EFFECT" from words[first..first+2]: "C#2" or "---", "01".."31" or "..",
// three hex digits or "...".
CellText ParseCell(const Line& line, std::size_t first) {
    // The cell has to end the line. It starts at word 1 on a track's row lines and at word 3 on
    // "at" lines.
    if (line.Words.size() != first + 3) {
        Fail(line, "a cell is written as NOTE SAMPLE EFFECT, e.g. \"A-2 06 ...\"");
    }
    CellText cell;
    const std::string& note = line.Words[first];
    if (note != "---") {
        cell.Note = ParseNote(note);
        if (!cell.Note) Fail(line, "\"" + note + "\" is not a note C-1..B-3 or ---");
    }
    const std::string& sample = line.Words[first + 1];
    if (sample != "..") {
        // The length is checked apart from the value, so "6" is refused while "06" gives 6.
        if (sample.size() != 2) Fail(line, "a sample number has two digits, 01..31, or is ..");
        cell.Sample = ParseInt(line, sample, 1, 31, "sample number");
    }
    const std::string& effect = line.Words[first + 2];
    if (effect != "...") {
        // Testing the length first keeps the three index operations inside the word; a wrong
        // length ends up as -1 like a bad digit.
        const int digits[3] = {effect.size() == 3 ? HexDigit(effect[0]) : -1,
                               effect.size() == 3 ? HexDigit(effect[1]) : -1,
                               effect.size() == 3 ? HexDigit(effect[2]) : -1};
        if (digits[0] < 0 || digits[1] < 0 || digits[2] < 0) {
            Fail(line, "an effect is three hex digits (effect, parameter), e.g. C40, or ...");
        }
        // "C40" becomes effect 12 with parameter 64.
        cell.EffectAndParam = {digits[0], digits[1] * 16 + digits[2]};
    }
    return cell;
}

// "05", "00-15", "00,03,06-08": the rows a line sets, each below `rows`.
std::vector<int> ParseRows(const Line& line, std::string_view text, int rows) {
    std::vector<int> list;
    std::size_t start = 0;
    // With <= a trailing comma still yields an empty last item, which goes to ParseInt instead of
    // being dropped unseen.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const auto dash = item.find('-');
        // Without a dash, the substr call takes the whole item and the range is that single row.
        const int first = ParseInt(line, item.substr(0, dash), 0, rows - 1, "row");
        const int last = dash == std::string_view::npos
                             ? first
                             : ParseInt(line, item.substr(dash + 1), 0, rows - 1, "row");
        if (last < first) Fail(line, "a row range runs from the lower row to the higher");
        for (int row = first; row <= last; ++row) list.push_back(row);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return list;
}

// Fills the given fields of `cell`; a field given twice for one row of a track is a mistake.
void SetOnce(const Line& line, int row, Cell& cell, std::array<bool, 3>& given,
             const CellText& text) {
    const std::string where = "row " + std::to_string(row) + ": ";
    if (text.Note) {
        if (given[0]) Fail(line, where + "note given twice");
        cell.Note = *text.Note;
        given[0] = true;
    }
    if (text.Sample) {
        if (given[1]) Fail(line, where + "sample given twice");
        cell.Sample = *text.Sample;
        given[1] = true;
    }
    if (text.EffectAndParam) {
        if (given[2]) Fail(line, where + "effect given twice");
        cell.Effect = text.EffectAndParam->first;
        cell.Param = text.EffectAndParam->second;
        given[2] = true;
    }
}

using Track = std::vector<Cell>;

// Adds one file's tracks to the shared map, so names have to be unique across the files. A "track"
// line opens a track, and the row lines after it fill that one.
void ReadTracks(const std::filesystem::path& path, std::map<std::string, Track>& tracks) {
    const auto lines = ReadLines(path);
    Track* current = nullptr;
    std::vector<std::array<bool, 3>> given;
    for (const Line& line : lines) {
        const auto& words = line.Words;
        if (words[0] == "track") {
            if (words.size() != 3) Fail(line, "usage: track NAME ROWS");
            const std::string& name = words[1];
            // AppendElement splits words at these characters and treats "rest" specially, so such
            // a track could not be named in song.txt.
            if (name == "rest" || name.find_first_of("+-*") != std::string::npos) {
                Fail(line, "a track name may not be \"rest\" nor hold + - *");
            }
            const int rows = ParseInt(line, words[2], 1, PatternRows, "track rows");
            if (!tracks.emplace(name, Track(rows)).second) {
                Fail(line, "track \"" + name + "\" defined twice");
            }
            // The pointer stays valid while more tracks are added, because a std::map does not
            // move its elements.
            current = &tracks[name];
            // Clears the flags as well as sizing them, so nothing carries over from the previous
            // track.
            given.assign(rows, {});
            continue;
        }
        if (!current) Fail(line, "rows come after a \"track NAME ROWS\" line");
        const CellText cell = ParseCell(line, 1);
        for (const int row : ParseRows(line, words[0], static_cast<int>(current->size()))) {
            SetOnce(line, row, (*current)[row], given[row], cell);
        }
    }
}

// One word of a channel line: NAME, NAME+3, NAME-5, NAME*4, NAME-2*2; "rest" is one empty row.
void AppendElement(const Line& line, std::string_view word,
                   const std::map<std::string, Track>& tracks, Track& out) {
    int repeat = 1;
    // The repeat count is cut off before the sign is looked for. "bass-2*2" leaves "bass-2", which
    // then gives "bass" and -2.
    if (const auto star = word.find('*'); star != std::string_view::npos) {
        repeat = ParseInt(line, word.substr(star + 1), 1, PatternRows, "repeat count");
        word = word.substr(0, star);
    }
    int transpose = 0;
    if (const auto sign = word.find_first_of("+-"); sign != std::string_view::npos) {
        // The sign stays with the number, so it decides the direction.
        transpose = ParseInt(line, word.substr(sign), -35, 35, "transposition");
        word = word.substr(0, sign);
    }
    // One default cell, which is what "rest" stands for; "rest*4" makes four empty rows.
    Track piece(1);
    if (word != "rest") {
        const auto found = tracks.find(std::string(word));
        if (found == tracks.end()) Fail(line, "no track named \"" + std::string(word) + "\"");
        // A copy, so that transposing here leaves the stored track as written for its next use.
        piece = found->second;
    }
    for (Cell& cell : piece) {
        // Rows without a note keep their sample and effect and are not transposed.
        if (cell.Note < 0) continue;
        cell.Note += transpose;
        // A-2 is 21, so +3 gives 24, which is C-3, while +15 gives 36 and is refused.
        if (cell.Note < 0 || cell.Note >= NoteCount) {
            Fail(line, std::string(word) + " transposed by " + std::to_string(transpose) +
                           " leaves the notes C-1..B-3");
        }
    }
    for (int i = 0; i < repeat; ++i) out.insert(out.end(), piece.begin(), piece.end());
}

}  // namespace

Song ReadSong(const std::filesystem::path& dir) {
    std::map<std::string, Track> tracks;
    std::vector<std::filesystem::path> trackFiles;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tracks")) {
        if (entry.path().extension() == ".txt") trackFiles.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting makes the reading order, and so which of two equal
    // track names is reported, the same on each run.
    std::sort(trackFiles.begin(), trackFiles.end());
    for (const auto& file : trackFiles) ReadTracks(file, tracks);

    Song song;
    // Keyed by number, so patterns may be written in any order and are put in sequence at the end.
    std::map<int, Pattern> patterns;
    Pattern* current = nullptr;
    std::array<bool, ChannelCount> channelsGiven{};
    int currentNumber = -1;
    const auto lines = ReadLines(dir / "song.txt");
    // A pattern is complete when its channels have each had a line. This can be told only when the
    // next pattern starts or the file ends, so it is called at both places.
    const auto checkChannels = [&](const Line& line) {
        for (int c = 0; c < ChannelCount; ++c) {
            if (current && !channelsGiven[c]) {
                Fail(line, "pattern " + std::to_string(currentNumber) +
                               " has no line for channel " + std::to_string(c + 1) + " (write \"" +
                               std::to_string(c + 1) + " -\" for an empty one)");
            }
        }
    };
    for (const Line& line : lines) {
        const auto& words = line.Words;
        const std::string& command = words[0];
        if (command == "title") {
            for (std::size_t i = 1; i < words.size(); ++i) {
                song.Title += (i > 1 ? " " : "") + words[i];
            }
            // Twenty characters is the room BuildModule gives the title in the header.
            if (song.Title.size() > 20) Fail(line, "the title holds at most 20 characters");
        } else if (command == "tempo") {
            if (words.size() != 2) Fail(line, "usage: tempo FIGURE");
            song.Tempo = ParseInt(line, words[1], 16, 255, "tempo figure");
        } else if (command == "order") {
            for (std::size_t i = 1; i < words.size(); ++i) {
                // Further order lines add to the list, so a long order can be split over several.
                song.Orders.push_back(
                    ParseInt(line, words[i], 0, MaxPatterns - 1, "pattern number"));
            }
            if (song.Orders.size() > MaxOrders) Fail(line, "at most 128 order positions");
        } else if (command == "pattern") {
            // Has to run before the number and flags below change, as it still judges the previous
            // pattern.
            checkChannels(line);
            if (words.size() != 2) Fail(line, "usage: pattern NUMBER");
            currentNumber = ParseInt(line, words[1], 0, MaxPatterns - 1, "pattern number");
            if (patterns.contains(currentNumber)) Fail(line, "pattern defined twice");
            current = &patterns[currentNumber];
            channelsGiven = {};
        } else if (command == "at") {
            if (!current) Fail(line, "\"at\" belongs to a pattern");
            if (words.size() != 6) Fail(line, "usage: at ROW CHANNEL NOTE SAMPLE EFFECT");
            const int row = ParseInt(line, words[1], 0, PatternRows - 1, "row");
            const int channel = ParseInt(line, words[2], 1, ChannelCount, "channel");
            // A channel line writes its whole column and would wipe out an earlier "at".
            if (!channelsGiven[channel - 1]) Fail(line, "\"at\" comes after the channel's line");
            const CellText text = ParseCell(line, 3);
            Cell& cell = (*current)[row][channel - 1];
            // Fields given here replace what the tracks supplied, with no check for giving them
            // twice. A placeholder leaves the old value, so "at" cannot clear a field.
            if (text.Note) cell.Note = *text.Note;
            if (text.Sample) cell.Sample = *text.Sample;
            if (text.EffectAndParam) {
                cell.Effect = text.EffectAndParam->first;
                cell.Param = text.EffectAndParam->second;
            }
        } else if (command.size() == 1 && command[0] >= '1' && command[0] <= '4') {
            if (!current) Fail(line, "a channel line belongs to a pattern");
            const int channel = command[0] - '1';
            if (channelsGiven[channel]) Fail(line, "channel given twice");
            // Set before the test for "-", so an empty channel also counts as given.
            channelsGiven[channel] = true;
            if (words.size() == 2 && words[1] == "-") continue;
            Track rows;
            for (std::size_t i = 1; i < words.size(); ++i) {
                AppendElement(line, words[i], tracks, rows);
            }
            // The pieces have to fill the column exactly: a 16-row track written as NAME*3 needs
            // rest*16 after it.
            if (rows.size() != PatternRows) {
                Fail(line,
                     "the channel's tracks make " + std::to_string(rows.size()) + " rows, not 64");
            }
            for (int row = 0; row < PatternRows; ++row) (*current)[row][channel] = rows[row];
        } else {
            Fail(line, "unknown command \"" + command + "\"");
        }
    }
    // The last pattern has no successor to trigger the check. Calling back() on an empty list
    // would be undefined, hence the test.
    if (!lines.empty()) checkChannels(lines.back());

    // Also guards max_element below, whose result could not be read for an empty list.
    if (song.Orders.empty()) throw SourceError("song.txt: no order list");
    const int highest = *std::max_element(song.Orders.begin(), song.Orders.end());
    // Orders refer to patterns by their index in the file, so gaps are not possible: an order list
    // of 0 and 2 also needs pattern 1.
    for (int number = 0; number <= highest; ++number) {
        const auto found = patterns.find(number);
        if (found == patterns.end()) {
            throw SourceError("song.txt: pattern " + std::to_string(number) +
                              " is missing (patterns 0.." + std::to_string(highest) +
                              " are all stored)");
        }
        song.Patterns.push_back(found->second);
    }
    // Patterns 0 to the highest were all found above, so a difference in count can come only from
    // higher numbers.
    if (patterns.size() != song.Patterns.size()) {
        throw SourceError("song.txt: a pattern above " + std::to_string(highest) +
                          " is never played");
    }
    return song;
}

}  // namespace make_tune
