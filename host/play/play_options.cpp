#include "host/play/play_options.h"

#include <charconv>
#include <string_view>

namespace play {

namespace {

constexpr std::int64_t MostTicks = 2'147'483'647;

// A decimal number made of digits only, within low..high.
std::optional<std::int64_t> Number(std::string_view text, std::int64_t low, std::int64_t high) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.front() == '-' ||
        text.front() == '+' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.Parsed;
    auto fail = [&result](std::string message) {
        result.Error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        bool takesValue = a == "--rate" || a == "--ticks" || a == "--raw" || a == "--wav";
        if (takesValue && i + 1 >= arguments.size()) return fail(a + " needs a value");
        if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--info") {
            o.Info = true;
        } else if (a == "--loop") {
            o.Loop = true;
        } else if (a == "--shuffle") {
            o.Shuffle = true;
        } else if (a == "--quiet") {
            o.Quiet = true;
        } else if (a == "--rate") {
            auto rate = Number(arguments[++i], LowestRate, HighestRate);
            if (!rate) return fail("--rate takes a rate in Hz from 4000 to 48000");
            o.RateHz = static_cast<int>(*rate);
        } else if (a == "--ticks") {
            auto ticks = Number(arguments[++i], 0, MostTicks);
            if (!ticks) return fail("--ticks takes a number of ticks from 0 to 2147483647");
            o.Ticks = *ticks;
        } else if (a == "--raw" || a == "--wav") {
            std::string& file = a == "--raw" ? o.RawFile : o.WavFile;
            file = arguments[++i];
            if (file.empty()) return fail(a + " needs a file name");
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option " + a);
        } else {
            o.Modules.push_back(a);
        }
    }
    if (o.Help) return result;
    if (o.Modules.empty()) return fail("no module given");
    if (o.Renders() && o.Modules.size() > 1) {
        return fail(std::string(o.RawFile.empty() ? "--wav" : "--raw") +
                    " takes exactly one module, not " + std::to_string(o.Modules.size()));
    }
    o.Module = o.Modules.front();
    return result;
}

std::string HelpText() {
    return R"(usage: zorbitex-play MODULE... [--rate HZ] [--ticks N] [--loop] [--shuffle] [--quiet]
       [--raw FILE] [--wav FILE] [--info]

Plays four-channel modules (the 31-sample "M.K."/"FLT4"/"FLT8" layout or the 15-sample
layout) with ZORBITEX'92's own loader, sequencer and mixer: 8-bit mono at HZ, master volume
256. A module is loaded without the intro's header check. Several modules play one after
the other; one that cannot be loaded is reported and skipped.

  --rate HZ    mixing rate, 4000 to 48000 (default 16000)
  --ticks N    stop after N ticks (default 20000 for --raw and --wav; playback runs until
               the song ends or Ctrl+C unless N is given)
  --loop       play on past the song's end, until N ticks (or Ctrl+C): the sequencer reads
               on through the order list past the song's length, by its own rule, and from
               the 128th entry round to the first (the intro's pacing stops mixing at the
               end instead); without --loop the player stops after the tick that ends the
               song
  --shuffle    play the modules in a random order
  --quiet      no view of the playback and no progress line on the terminal
  --raw FILE   write the mixer's output stream: for each tick from the first after the
               player's start, the bytes that tick mixes into the ring, in ring order; - is
               the standard output
  --wav FILE   the same stream as an 8-bit mono WAV file at HZ, written as it is mixed: a
               pipe or - (the standard output) gets the header of a stream of unknown
               length, and a file past 4 GiB becomes RF64
  --info       print each loaded song as one JSON object: type, title (the 20 title bytes
               in hex), song_length, tempo, highest_pattern, orders (128 numbers), samples
               (31 objects: n, length, loop_start, loop_length, volume, block_size), and
               the song's length found by running its sequencer alone: duration_ticks (up
               to the tick that ends the song), duration_s (those ticks at HZ, in seconds)
               and loops (true when the song comes back to a row it played, through a
               position jump, and so never ends by itself; the duration is then one pass)
  --help       this text

Without --raw, --wav or --info the modules play through the audio device. --raw and --wav
take exactly one module.

While the audio device plays and standard error is a terminal, the player shows the song
(title, layout, length, tempo, rate) and one status line: the time played and the song's,
the order position, pattern and row, the song's progress and each channel's sample and
volume as they are heard. While --raw or --wav renders to a file and standard error is a
terminal, a line shows the progress after half a second.

Neither file may be MODULE, the other file, or standard output while --info prints there.
SIGINT (Ctrl+C), SIGTERM, SIGHUP and SIGQUIT stop the playback or the rendering, as does
SIGPIPE from a file whose reader went away: the files are completed, one line says what was
kept, the terminal is given back as it was, and the player ends as that signal's (a shell
sees 128 + its number).

Keys while playing: the terminal (standard input) takes single keys until the player ends.

  space        pause and resume
  left, right  the previous or next order position, from its first row, the channels as
               the song from its start has them there (left on the first restarts it,
               right on the last ends the song)
  l            looping on and off, as --loop
  q, Escape    quit

Exit status: 0 done; 1 a module could not be loaded (the loader's message is printed,
naming MODULE as given, or MODULE is a folder); 2 bad argument, or a file that would
overwrite MODULE or another output; 3 an output file could not be written (the reason is
printed) or the audio device not opened; 128 + N after the stop signal N.
)";
}

}  // namespace play
