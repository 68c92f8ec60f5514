// zorbitex-play as its users run it: its arguments, its loading failures, the stream it
// renders (against the mixer run here), the WAV file and the song description.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "intro/player/player.h"
#include "intro/shared_state.h"
#include "tests/support/module_builder.h"
#include "tests/support/program_runs.h"

namespace {

namespace fs = std::filesystem;

using test::MakeSample;
using test::ModuleBuilder;

struct Result {
    int Status = -1;
    std::string Out;
    std::string Err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlayTool : public ::testing::Test {
protected:
    void SetUp() override { Folder = test::ScratchFolder(); }

    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::path path = Folder / name;
        test::WriteBytes(path, bytes);
        return path;
    }

    Result Run(const std::vector<std::string>& arguments, const std::string& environment = "") {
        std::string command = environment + " timeout 60 " +
                              Quote((fs::path(ZBX_BINARY_DIR) / "zorbitex-play").string());
        for (const std::string& a : arguments) command += " " + Quote(a);
        command += " >" + Quote((Folder / "out.txt").string()) + " 2>" +
                   Quote((Folder / "err.txt").string());
        int raw = std::system(command.c_str());
        Result result;
        result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.Out = ReadFile(Folder / "out.txt");
        result.Err = ReadFile(Folder / "err.txt");
        return result;
    }

    fs::path Folder;
};

// Sample 1 at a few notes and speed 3 over two positions.
ModuleBuilder SmallSong() {
    ModuleBuilder builder;
    builder.Title("play tool test")
        .SongLength(2)
        .Orders({0, 1})
        .Sample(1, MakeSample(test::SawtoothBytes(3000), 50, 200, 600))
        .Sample(2, MakeSample(test::SawtoothBytes(800, 12), 64))
        .Note(0, 0, 0, {1, 428, 0xF, 3})
        .Note(0, 2, 1, {2, 214, 0, 0x47})
        .Note(0, 8, 2, {1, 320, 4, 0x46})
        .Note(1, 0, 3, {2, 254, 0xA, 0x02});
    return builder;
}

// The stream the mixer gives in this process for the same module: `ticks` ticks, or up to the
// tick that ends the song unless `loop`.
std::vector<std::uint8_t> MixedHere(const std::vector<std::uint8_t>& module, const char* rate,
                                    int ticks, bool loop = false) {
    auto machine = test::MachineWithModule(module);
    intro::MixRateText.Assign(rate);
    intro::MasterVolume = 256;
    intro::InitPlayer();
    std::vector<std::uint8_t> stream;
    for (int t = 0; t < ticks; ++t) {
        std::uint16_t at = intro::MixWritePos;
        intro::MixTick();
        for (int i = 0; i < intro::SamplesPerTick; ++i) {
            stream.push_back(intro::MixRing[(at + i) & intro::MixRingMask]);
        }
        if (intro::SongEnded && !loop) break;
    }
    return stream;
}

TEST_F(PlayTool, BadArgumentsGetAMessageAndStatusTwo) {
    fs::path module = Write("song.mod", SmallSong().Bytes());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {module, "--rate", "3999"},
        {module, "--rate", "48001"},
        {module, "--rate", "16k"},
        {module, "--rate", "+16000"},
        {module, "--ticks", "-1"},
        {module, "--ticks"},
        {module, "--raw"},
        {module, "--wav", ""},
        {module, "--loud"},
        {module, module, "--wav", Folder / "two.wav"},
        {module, module, "--raw", "-"},
    };
    for (const auto& arguments : cases) {
        Result result = Run(arguments);
        std::string shown;
        for (const auto& a : arguments) shown += a + " ";
        EXPECT_EQ(result.Status, 2) << shown;
        EXPECT_NE(result.Err.find("zorbitex-play: "), std::string::npos) << shown;
        EXPECT_TRUE(result.Out.empty()) << shown;
    }
    EXPECT_EQ(Run({module, "--rate", "4000", "--ticks", "0", "--raw", Folder / "a.raw"}).Status, 0);
    EXPECT_EQ(Run({module, "--rate", "48000", "--ticks", "1", "--raw", Folder / "a.raw"}).Status,
              0);
}

TEST_F(PlayTool, HelpShowsTheContract) {
    Result result = Run({"--help"});
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Out.rfind("usage: zorbitex-play MODULE... [--rate HZ] [--ticks N] [--loop] "
                               "[--shuffle] [--quiet]\n       [--raw FILE] [--wav FILE] [--info]\n",
                               0),
              0u);
}

// The loader's own texts, naming the module as the user gave it, whatever name DOS saw.
TEST_F(PlayTool, LoadingFailurePrintsTheLoadersMessageInUtf8) {
    ModuleBuilder big;
    for (int n = 1; n <= 8; ++n) big.Sample(n, MakeSample(std::vector<std::uint8_t>(65472)));
    fs::path shortModule = Write("short.mod", std::vector<std::uint8_t>(1083, 7));
    fs::path bigModule = Write("big.mod", big.Bytes());
    // A name DOS could not take is offered to it under a plain one.
    fs::path longName = Write("a long name.module", std::vector<std::uint8_t>(10));
    fs::path bigLongName = Write("big module.mod", big.Bytes());
    struct Case {
        std::string Module;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"songs/missing.mod", "songs/missing.mod nicht gefunden!"},
        {(Folder / "missing.mod").string(), (Folder / "missing.mod").string() + " nicht gefunden!"},
        {shortModule.string(), shortModule.string() + " ist kein MOD-File!"},
        {bigModule.string(),
         "Zu wenig verf\xC3\xBCgbarer Hauptspeicher f\xC3\xBCr \"" + bigModule.string() + "\"!"},
        {longName.string(), longName.string() + " ist kein MOD-File!"},
        {bigLongName.string(),
         "Zu wenig verf\xC3\xBCgbarer Hauptspeicher f\xC3\xBCr \"" + bigLongName.string() + "\"!"},
        {Folder.string(), Folder.string() + " is a folder, not a module file"},
    };
    for (const Case& c : cases) {
        Result result = Run({c.Module, "--raw", Folder / "x.raw"});
        EXPECT_EQ(result.Status, 1) << c.Message;
        EXPECT_EQ(result.Err, "zorbitex-play: " + c.Message + "\n");
    }
}

TEST_F(PlayTool, RawStreamIsWhatTheMixerWritesTickByTick) {
    std::vector<std::uint8_t> module = SmallSong().Bytes();
    for (const char* rate : {"11000", "23000", "48000"}) {
        fs::path raw = Folder / "stream.raw";
        Result result = Run({Write("any name at all.bin", module).string(), "--rate", rate,
                             "--ticks", "300", "--raw", raw});
        ASSERT_EQ(result.Status, 0) << result.Err;
        // No progress line when standard error is no terminal.
        EXPECT_EQ(result.Err, "");
        std::vector<std::uint8_t> expected = MixedHere(module, rate, 300);
        ASSERT_EQ(expected.size(), 300u * intro::SamplesPerTick);
        EXPECT_EQ(test::ReadBytes(raw), expected) << rate;
    }
}

TEST_F(PlayTool, RawStreamEndsWithTheTickThatEndsTheSong) {
    ModuleBuilder builder;
    builder.SongLength(1).Note(0, 0, 0, {0, 0, 0xF, 1}).Sample(1, MakeSample({1, 2, 3, 4}));
    fs::path module = Write("end.mod", builder.Bytes());
    fs::path raw = Folder / "end.raw";
    ASSERT_EQ(Run({module, "--raw", raw}).Status, 0);
    // Six ticks before row 0, 64 rows of one tick, and the tick that moves past the end.
    EXPECT_EQ(fs::file_size(raw), (6u + 64u + 1u) * 340u);
    ASSERT_EQ(Run({module, "--ticks", "10", "--raw", raw}).Status, 0);
    EXPECT_EQ(fs::file_size(raw), 10u * 340u);
}

TEST_F(PlayTool, LoopPlaysOnPastTheSongsEndUntilTheTicks) {
    ModuleBuilder builder;
    // One position of a note every row on a short loop; the order list's other entries are
    // pattern 0 as well, so the sequencer plays it on after the end.
    builder.SongLength(1).Sample(1, MakeSample(test::SawtoothBytes(600, 20), 64, 100, 300));
    for (int row = 0; row < 64; row += 4)
        builder.Note(0, row, row % 4, {1, static_cast<std::uint16_t>(300 + row), 0, 0});
    std::vector<std::uint8_t> module = builder.Bytes();
    fs::path raw = Folder / "loop.raw";
    ASSERT_EQ(Run({Write("loop.mod", module), "--loop", "--ticks", "1000", "--raw", raw}).Status,
              0);
    std::vector<std::uint8_t> expected = MixedHere(module, "16000", 1000, true);
    ASSERT_EQ(expected.size(), 1000u * 340u);
    std::vector<std::uint8_t> stream = test::ReadBytes(raw);
    EXPECT_EQ(stream, expected);
    // The part past the end (71 ticks) is music, not the ring's silence.
    EXPECT_TRUE(std::any_of(stream.begin() + 100 * 340, stream.end(),
                            [](std::uint8_t b) { return b != 0x80; }));
}

TEST_F(PlayTool, WavHoldsTheSameStream) {
    fs::path module = Write("song.mod", SmallSong().Bytes());
    fs::path raw = Folder / "s.raw";
    fs::path wav = Folder / "s.wav";
    ASSERT_EQ(Run({module, "--rate", "17000", "--ticks", "123", "--raw", raw, "--wav", wav}).Status,
              0);
    std::vector<std::uint8_t> stream = test::ReadBytes(raw);
    std::vector<std::uint8_t> file = test::ReadBytes(wav);
    ASSERT_EQ(file.size(), 44 + stream.size());
    auto word32 = [&file](std::size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    };
    auto word16 = [&file](std::size_t at) { return file[at] | file[at + 1] << 8; };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(word32(4), static_cast<int>(36 + stream.size()));
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(word32(16), 16);
    EXPECT_EQ(word16(20), 1);      // PCM
    EXPECT_EQ(word16(22), 1);      // mono
    EXPECT_EQ(word32(24), 17000);  // rate
    EXPECT_EQ(word32(28), 17000);  // bytes per second
    EXPECT_EQ(word16(32), 1);
    EXPECT_EQ(word16(34), 8);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(word32(40), static_cast<int>(stream.size()));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + 44));
}

TEST_F(PlayTool, InfoDescribesTheLoadedSong) {
    ModuleBuilder builder = SmallSong();
    builder.TempoByte(5).Order(90, 4).Sample(31,
                                             MakeSample(std::vector<std::uint8_t>(10), 99, 1, 3));
    Result result = Run({Write("song.mod", builder.Bytes()), "--info"});
    ASSERT_EQ(result.Status, 0) << result.Err;
    const std::string& json = result.Out;
    EXPECT_EQ(json.front(), '{');
    EXPECT_NE(json.find("\"type\": \"31 M.K.\""), std::string::npos);
    // "play tool test" and six zero bytes.
    std::string title = "706c617920746f6f6c2074657374" + std::string(12, '0');
    EXPECT_NE(json.find("\"title\": \"" + title + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"song_length\": 91"), std::string::npos);
    EXPECT_NE(json.find("\"tempo\": 120"), std::string::npos);
    EXPECT_NE(json.find("\"highest_pattern\": 4"), std::string::npos);
    std::string orders = "\"orders\": [0, 1";
    for (int i = 2; i < 128; ++i) orders += i == 90 ? ", 4" : ", 0";
    EXPECT_NE(json.find(orders + "]"), std::string::npos);
    EXPECT_NE(json.find("{\"n\": 1, \"length\": 3000, \"loop_start\": 400, \"loop_length\": 1198, "
                        "\"volume\": 50, \"block_size\": 3056}"),
              std::string::npos);
    EXPECT_NE(json.find("{\"n\": 31, \"length\": 10, \"loop_start\": 2, \"loop_length\": 4, "
                        "\"volume\": 64, \"block_size\": 64}"),
              std::string::npos);
    std::size_t objects = 0;
    for (std::size_t at = json.find("{\"n\": "); at != std::string::npos;
         at = json.find("{\"n\": ", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, 31u);

    Result old = Run({Write("old.mod", ModuleBuilder("").Bytes()), "--info"});
    EXPECT_NE(old.Out.find("\"type\": \"15     \""), std::string::npos);
}

// The standard output as "-": the streamed WAV header, then the same samples as a file gets;
// sox and FFmpeg, where installed, read it from the pipe as the stream itself.
TEST_F(PlayTool, DashWritesTheStreamToTheStandardOutput) {
    fs::path module = Write("song.mod", SmallSong().Bytes());
    fs::path raw = Folder / "s.raw";
    fs::path wav = Folder / "s.wav";
    ASSERT_EQ(Run({module, "--ticks", "200", "--raw", raw}).Status, 0);
    ASSERT_EQ(Run({module, "--ticks", "200", "--wav", wav}).Status, 0);
    std::vector<std::uint8_t> stream = test::ReadBytes(raw);
    std::vector<std::uint8_t> file = test::ReadBytes(wav);
    ASSERT_EQ(file.size(), 44 + stream.size());

    std::string play = Quote((fs::path(ZBX_BINARY_DIR) / "zorbitex-play").string()) + " " +
                       Quote(module.string()) + " --ticks 200 ";
    auto piped = [&](const std::string& command, const std::string& name) {
        fs::path out = Folder / name;
        int code = std::system((command + " | cat >" + Quote(out.string())).c_str());
        EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << command;
        return test::ReadBytes(out);
    };
    EXPECT_EQ(piped(play + "--raw -", "dash.raw"), stream);
    std::vector<std::uint8_t> streamed = piped(play + "--wav -", "dash.wav");
    ASSERT_EQ(streamed.size(), file.size());
    // The sizes of a stream of unknown length, where the file has them.
    const std::vector<std::uint8_t> unknown(4, 0xFF);
    EXPECT_TRUE(std::equal(unknown.begin(), unknown.end(), streamed.begin() + 4));
    EXPECT_TRUE(std::equal(unknown.begin(), unknown.end(), streamed.begin() + 40));
    // Everything else as the file has it: "RIFF", the format and "data", the samples.
    for (auto [from, to] :
         {std::pair<std::size_t, std::size_t>{0, 4}, {8, 40}, {44, file.size()}}) {
        EXPECT_TRUE(std::equal(file.begin() + from, file.begin() + to, streamed.begin() + from))
            << from;
    }
    struct Reader {
        const char* Tool;
        std::string Command;
    };
    const std::vector<Reader> readers = {
        {"sox", "sox -V1 -t wav - -t u8 -"},
        {"ffmpeg", "ffmpeg -v error -i - -f u8 -"},
    };
    for (const Reader& reader : readers) {
        if (std::system((std::string("command -v ") + reader.Tool + " >/dev/null").c_str()) != 0) {
            continue;
        }
        EXPECT_EQ(piped(play + "--wav - | " + reader.Command, std::string(reader.Tool) + ".u8"),
                  stream)
            << reader.Tool;
    }
    // Standard output once only.
    Result both = Run({module, "--info", "--wav", "-"});
    EXPECT_EQ(both.Status, 2);
    EXPECT_EQ(both.Err,
              "zorbitex-play: --wav - and --info would both write to the standard output\n");
}

// --info's length of the song, run by the sequencer alone: the ticks a render really mixes.
TEST_F(PlayTool, InfoGivesTheSongsLength) {
    ModuleBuilder builder = SmallSong();
    builder.TempoByte(150).Note(1, 20, 0, {0, 0, 0xD, 0});
    fs::path module = Write("song.mod", builder.Bytes());
    fs::path raw = Folder / "s.raw";
    ASSERT_EQ(Run({module, "--rate", "22000", "--raw", raw}).Status, 0);
    Result info = Run({module, "--rate", "22000", "--info"});
    ASSERT_EQ(info.Status, 0);
    // 22000 Hz and tempo 150: 472 x 150 / 120 = 590, less 2 for a multiple of 4.
    std::uintmax_t ticks = fs::file_size(raw) / 588;
    ASSERT_EQ(fs::file_size(raw) % 588, 0u);
    std::uintmax_t ms = (ticks * 588 * 1000 + 11000) / 22000;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%ju.%03ju", ms / 1000, ms % 1000);
    EXPECT_NE(info.Out.find("\"duration_ticks\": " + std::to_string(ticks) +
                            ", \"duration_s\": " + seconds + ", \"loops\": false"),
              std::string::npos)
        << info.Out;

    ModuleBuilder looping = SmallSong();
    looping.Note(1, 5, 2, {0, 0, 0xB, 0});
    Result loops = Run({Write("loops.mod", looping.Bytes()).string(), "--info"});
    EXPECT_NE(loops.Out.find("\"loops\": true"), std::string::npos) << loops.Out;
}

// Each module of the list in turn; one that cannot be loaded is reported and the rest play.
TEST_F(PlayTool, ListSkipsAModuleThatCannotBeLoaded) {
    fs::path first = Write("first.mod", SmallSong().Title("first").Bytes());
    fs::path second = Write("second.mod", SmallSong().Title("second").Bytes());
    fs::path missing = Folder / "missing.mod";
    Result result = Run({first, missing, second, "--info"});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Err, "zorbitex-play: " + missing.string() + " nicht gefunden!\n");
    std::size_t one = result.Out.find("\"title\": \"6669727374");    // "first"
    std::size_t two = result.Out.find("\"title\": \"7365636f6e64");  // "second"
    ASSERT_NE(one, std::string::npos) << result.Out;
    ASSERT_NE(two, std::string::npos) << result.Out;
    EXPECT_LT(one, two);
    EXPECT_EQ(Run({first, second, "--info"}).Status, 0);

    // Shuffled, both are still there, once each.
    Result shuffled = Run({first, second, "--info", "--shuffle"});
    EXPECT_EQ(shuffled.Status, 0);
    for (const char* title : {"6669727374", "7365636f6e64"}) {
        std::size_t at = shuffled.Out.find(title);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(shuffled.Out.find(title, at + 1), std::string::npos);
    }
}

// Without a terminal: the one line it always said, no view, and every module of the list.
TEST_F(PlayTool, PlaysThroughTheAudioDeviceUntilTheSongEnds) {
    ModuleBuilder builder;
    builder.SongLength(1)
        .Note(0, 0, 0, {1, 428, 0xF, 1})
        .Sample(1, MakeSample(test::SawtoothBytes(2000)));
    fs::path module = Write("end.mod", builder.Bytes());
    Result result = Run({module}, "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Err,
              "zorbitex-play: playing " + module.string() + " at 16000 Hz (Ctrl+C stops)\n");

    fs::path missing = Folder / "missing.mod";
    Result list = Run({module, missing, module}, "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(list.Status, 1);
    std::string playing =
        "zorbitex-play: playing " + module.string() + " at 16000 Hz (Ctrl+C stops)\n";
    EXPECT_EQ(list.Err,
              playing + "zorbitex-play: " + missing.string() + " nicht gefunden!\n" + playing);
}

}  // namespace
