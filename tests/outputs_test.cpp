// What a run writes survives how it ends and where it goes: signals against running programs,
// pipes and FIFOs, outputs that would overwrite an input or each other, runs racing for one new
// file, a recording that never saw a frame. The built programs are run as their users run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runs.h"
#include "tests/support/running_program.h"
#include "tests/support/video_file.h"

namespace {

namespace fs = std::filesystem;

using test::FileSize;
using test::RunningProgram;

// The dialogue answered (card, detect, 23 kHz): the music plays from about 5 s on, for ever.
const std::vector<std::string> MusicKeys = {"--keys", "2500:1,3500:0,4500:6"};
constexpr std::uint32_t MusicRateHz = 23256;
const std::string Tune = std::string(ZBX_BINARY_DIR) + "/zorbitex.ned";

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string LastLine(const std::string& text) {
    std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
}

// A plain WAV file whose sizes are those of the file itself: written to its end, completed.
void ExpectCompleteWav(const fs::path& file, std::uint32_t rateHz) {
    std::string bytes = test::ReadText(file);
    ASSERT_GE(bytes.size(), 44u) << file;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    std::uint32_t data = Le32(bytes, 40);
    EXPECT_EQ(Le32(bytes, 4) + 8, bytes.size());
    EXPECT_EQ(44 + data + (data & 1), bytes.size());
    EXPECT_EQ(Le32(bytes, 24), rateHz);
}

// A trace that ends in a whole line of its grammar.
void ExpectWholeTrace(const fs::path& file) {
    std::string text = test::ReadText(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::string last = LastLine(text);
    EXPECT_TRUE(std::regex_match(last, test::TraceLineGrammar())) << last;
}

// A FIFO whose reader, on a thread of its own, takes everything written to it.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : Fifo(fifo) {
        ::mkfifo(fifo.c_str(), 0600);
        Reader = std::thread([this, fifo] {
            int fd = ::open(fifo.c_str(), O_RDONLY);
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) Bytes.append(buffer, n);
            ::close(fd);
        });
    }
    // Everything the writer wrote, once it has closed its end (or never came: a reader still
    // waiting for one is let go).
    const std::string& All() {
        if (int fd = ::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        if (Reader.joinable()) Reader.join();
        return Bytes;
    }
    ~FifoReader() { All(); }

private:
    fs::path Fifo;
    std::string Bytes;
    std::thread Reader;
};

// A stop signal stops a headless run at its next display start; every output is complete, one
// line says what stopped it and what was kept, and the process ends as the signal's.
TEST(Signals, StopAHeadlessRunWithEveryOutputComplete) {
    struct Case {
        int Signal;
        std::string Record;  // a recording too
        bool Music;          // the dialogue answered; else the run waits in it
    };
    const Case cases[] = {
        {SIGINT, "run.mkv", true},
        {SIGTERM, "run.mp4", true},
        {SIGHUP, "", false},
        {SIGQUIT, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        fs::path folder = test::ScratchFolder() / std::to_string(c.Signal);
        fs::create_directories(folder);
        fs::path wav = folder / "card.wav";
        fs::path trace = folder / "trace.txt";
        fs::path video = folder / c.Record;
        std::vector<std::string> arguments = {"--headless", "--max-time", "86400000",    "--wav",
                                              wav.string(), "--trace",    trace.string()};
        if (c.Music) arguments = Concat(arguments, MusicKeys);
        if (!c.Record.empty()) {
            arguments = Concat(arguments, {"--record", video.string(), "--record-size", "320x240"});
        }
        RunningProgram run("zorbitex", arguments);
        // Well into the music, or into the dialogue's wait.
        ASSERT_TRUE(test::WaitFor([&] {
            return c.Music ? FileSize(wav) > 300'000 : FileSize(trace) > 300'000;
        })) << run.Err();
        run.Signal(c.Signal);
        EXPECT_EQ(run.Wait(), 128 + c.Signal) << run.Err();

        std::string line = LastLine(run.Err());
        std::string said =
            std::string("zorbitex: stopped by SIG") + sigabbrev_np(c.Signal) + " at ";
        EXPECT_TRUE(line.starts_with(said)) << run.Err();
        // In the order they were completed: the sound and the video end with the machine.
        std::string kept = "kept " + wav.string() + ", " +
                           (c.Record.empty() ? "" : video.string() + ", ") + trace.string();
        EXPECT_TRUE(line.ends_with(kept)) << line;
        ExpectCompleteWav(wav, c.Music ? MusicRateHz : 8000);
        ExpectWholeTrace(trace);
        if (!c.Record.empty()) {
            // Read back as a player reads it: an index (the .mp4's moov, the .mkv's cues and
            // duration), every frame, and sound as long as the pictures.
            test::VideoFile read = test::ReadVideo(video);
            ASSERT_TRUE(read.Opened);
            EXPECT_GT(read.FrameTimes.size(), 100u);
            EXPECT_GT(read.DurationSeconds, 1.0);
            EXPECT_NEAR(static_cast<double>(read.Audio.size()) / 48'000, read.DurationSeconds, 0.1);
        }
    }
}

// While the run finishes after a first signal (here: its WAV's reader takes nothing, so the
// write waits), a second one ends the process at once, by that signal.
TEST(Signals, ASecondSignalWhileFinishingEndsAtOnce) {
    fs::path fifo = test::ScratchFolder() / "stuck.wav";
    ::mkfifo(fifo.c_str(), 0600);
    int reader = -1;
    std::thread opener([&] { reader = ::open(fifo.c_str(), O_RDONLY); });
    RunningProgram run(
        "zorbitex",
        Concat({"--headless", "--max-time", "86400000", "--wav", fifo.string()}, MusicKeys));
    opener.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe fills up
    run.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.Running());  // noted, waiting for the write to go on
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(std::chrono::seconds(5)), 128 + SIGTERM);
    EXPECT_EQ(run.Err().find("stopped by"), std::string::npos) << run.Err();
    ::close(reader);
}

// zorbitex-play stops its playback and its renders at a stop signal, SIGTERM as SIGINT, and its
// files are complete.
TEST(Signals, StopThePlayersPlaybackAndRender) {
    struct Case {
        int Signal;
        bool Render;
    };
    for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.Signal)) + (c.Render ? " render" : " playback"));
        fs::path folder = test::ScratchFolder() / std::to_string(c.Signal + c.Render * 100);
        fs::create_directories(folder);
        fs::path wav = folder / "tune.wav";
        fs::path raw = folder / "tune.raw";
        std::vector<std::string> arguments = {Tune, "--loop"};
        if (c.Render) {
            arguments = Concat(arguments, {"--ticks", "2147483647", "--rate", "48000", "--raw",
                                           raw.string(), "--wav", wav.string()});
        }
        RunningProgram::Setup dummyAudio;
        dummyAudio.Environment = {"SDL_AUDIODRIVER=dummy"};
        RunningProgram run("zorbitex-play", arguments, dummyAudio);
        ASSERT_TRUE(test::WaitFor([&] {
            return c.Render ? FileSize(raw) > 1'000'000
                            : run.Err().find("playing") != std::string::npos;
        })) << run.Err();
        run.Signal(c.Signal);
        EXPECT_EQ(run.Wait(), 128 + c.Signal) << run.Err();
        std::string line = LastLine(run.Err());
        EXPECT_TRUE(line.starts_with(std::string("zorbitex-play: stopped by SIG") +
                                     sigabbrev_np(c.Signal) + " after "))
            << run.Err();
        if (c.Render) {
            EXPECT_TRUE(line.ends_with("; kept " + raw.string() + ", " + wav.string())) << line;
            ExpectCompleteWav(wav, 48000);
            std::string stream = test::ReadText(raw);
            EXPECT_EQ(test::ReadText(wav).substr(44, stream.size()), stream);
        }
    }
}

// A FIFO is opened once, for the run, and its reader gets the whole stream; a WAV that cannot be
// completed at its end gets the header of a stream of unknown length.
TEST(Pipes, FifosWithReadersTakeTheWholeTraceAndWav) {
    fs::path folder = test::ScratchFolder();
    const std::vector<std::string> keys = {"--keys", "2500:1,3500:0,4500:6,12000:esc"};
    FifoReader wavReader(folder / "wav.fifo");
    FifoReader traceReader(folder / "trace.fifo");
    test::ProgramResult piped = test::Zorbitex(
        "--headless --keys 2500:1,3500:0,4500:6,12000:esc "
        "--wav " +
        (folder / "wav.fifo").string() + " --trace " + (folder / "trace.fifo").string());
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    test::ProgramResult filed =
        test::Zorbitex("--headless --keys 2500:1,3500:0,4500:6,12000:esc --wav " +
                       (folder / "w.wav").string() + " --trace " + (folder / "t.txt").string());
    ASSERT_EQ(filed.Status, 0) << filed.Err;

    EXPECT_EQ(traceReader.All(), test::ReadText(folder / "t.txt"));
    std::string stream = wavReader.All();
    std::string file = test::ReadText(folder / "w.wav");
    ASSERT_GT(file.size(), 100'000u);
    EXPECT_EQ(Le32(stream, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(stream, 40), 0xFFFFFFFFu);
    EXPECT_EQ(stream.substr(8, 32), file.substr(8, 32));            // the format: rate and all
    EXPECT_EQ(stream.substr(44), file.substr(44, Le32(file, 40)));  // no pad byte in a stream
}

// The player's WAV to standard output in a pipe: the streamed header, then the stream. When the
// reader goes away, that output fails (said, with the reason), the other file is completed, and
// the player ends as SIGPIPE's.
TEST(Pipes, ThePlayersWavThroughAPipeAndAReaderThatGoesAway) {
    fs::path folder = test::ScratchFolder();
    for (bool readerLeaves : {false, true}) {
        SCOPED_TRACE(readerLeaves ? "reader leaves" : "reader reads all");
        fs::path raw = folder / (readerLeaves ? "left.raw" : "all.raw");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::vector<std::string> arguments = {Tune, "--raw", raw.string(), "--wav", "/dev/stdout"};
        if (readerLeaves) arguments = Concat(arguments, {"--loop", "--ticks", "2147483647"});
        RunningProgram::Setup toPipe;
        toPipe.StdoutFd = ends[1];
        RunningProgram run("zorbitex-play", arguments, toPipe);
        ::close(ends[1]);
        std::string stream;
        char buffer[65536];
        for (ssize_t n; (!readerLeaves || stream.size() < 500'000) &&
                        (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            stream.append(buffer, n);
        }
        ::close(ends[0]);
        int status = run.Wait();
        ASSERT_GE(stream.size(), 44u);
        EXPECT_EQ(stream.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(stream, 4), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(stream, 40), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(stream, 24), 16000u);
        std::string mixed = test::ReadText(raw);
        if (!readerLeaves) {
            EXPECT_EQ(status, 0) << run.Err();
            EXPECT_EQ(run.Err(), "");
            EXPECT_EQ(stream.substr(44), mixed);
            continue;
        }
        EXPECT_EQ(status, 128 + SIGPIPE) << run.Err();
        EXPECT_NE(run.Err().find("zorbitex-play: cannot write /dev/stdout: Broken pipe\n"),
                  std::string::npos)
            << run.Err();
        EXPECT_TRUE(LastLine(run.Err()).ends_with("; kept " + raw.string())) << run.Err();
        EXPECT_GE(mixed.size(), stream.size() - 44);
        EXPECT_EQ(mixed.substr(0, stream.size() - 44), stream.substr(44));
    }
}

// No output may be an input of the run or another output: refused before the start, with a
// message naming both, and nothing is touched or left behind.
TEST(Collisions, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
    fs::path folder = test::ScratchFolder();
    fs::path dos = folder / "dos";
    fs::path empty = folder / "empty";
    fs::create_directories(dos);
    fs::create_directories(empty);
    fs::copy_file(Tune, dos / "zorbitex.ned");
    std::vector<std::uint8_t> module = test::ReadBytes(dos / "zorbitex.ned");
    fs::path existing = folder / "existing.txt";
    test::WriteBytes(existing, {'o', 'l', 'd'});
    fs::create_hard_link(existing, folder / "link.txt");
    std::string f = folder.string();
    struct Case {
        std::string Program;
        std::string Arguments;
        std::string Message;  // after "PROGRAM: "
    };
    const Case cases[] = {
        {"zorbitex",
         "--headless --dir " + dos.string() + " --trace " + dos.string() + "/zorbitex.ned",
         "--trace " + dos.string() + "/zorbitex.ned is the module the intro loads, " +
             dos.string() + "/zorbitex.ned: it would be overwritten"},
        // A new file that DOS would find under the module's name once it is made.
        {"zorbitex",
         "--headless --dir " + empty.string() + " --wav " + empty.string() + "/Zorbitex.NED",
         "--wav " + empty.string() + "/Zorbitex.NED is the module the intro loads, " +
             empty.string() + "/zorbitex.ned: it would be overwritten"},
        {"zorbitex", "--headless --record " + f + "/x.mkv --wav " + f + "/x.mkv",
         "--wav " + f + "/x.mkv and --record " + f + "/x.mkv would write one file"},
        {"zorbitex", "--headless --trace " + f + "/new.txt --text 1000:" + f + "/./new.txt",
         "--trace " + f + "/new.txt and --text 1000:" + f + "/./new.txt would write one file"},
        {"zorbitex", "--headless --trace " + f + "/existing.txt --wav " + f + "/link.txt",
         "--trace " + f + "/existing.txt and --wav " + f + "/link.txt would write one file"},
        {"zorbitex", "--headless --trace /dev/stdout >" + f + "/out.txt",
         "--trace /dev/stdout and the final screen would both write to the standard output"},
        {"zorbitex", "--headless --text 1000:/dev/stdout PIPED",
         "--text 1000:/dev/stdout and the final screen would both write to the standard output"},
        {"zorbitex-play", dos.string() + "/zorbitex.ned --wav " + dos.string() + "/zorbitex.ned",
         "--wav " + dos.string() + "/zorbitex.ned is the module played, " + dos.string() +
             "/zorbitex.ned: it would be overwritten"},
        {"zorbitex-play", Tune + " --raw " + f + "/s --wav " + f + "/s",
         "--raw " + f + "/s and --wav " + f + "/s would write one file"},
        {"zorbitex-play", Tune + " --info --wav /dev/stdout PIPED",
         "--wav /dev/stdout and --info would both write to the standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        test::ProgramResult r;
        if (c.Arguments.ends_with(" PIPED")) {
            // Standard output a pipe.
            std::vector<std::string> arguments;
            std::istringstream words(c.Arguments.substr(0, c.Arguments.size() - 6));
            for (std::string word; words >> word;) arguments.push_back(word);
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            RunningProgram::Setup toPipe;
            toPipe.StdoutFd = ends[1];
            RunningProgram run(c.Program, arguments, toPipe);
            ::close(ends[1]);
            char buffer[256];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                r.Out.append(buffer, n);
            ::close(ends[0]);
            r.Status = run.Wait();
            r.Err = run.Err();
        } else {
            r = test::RunProgram(c.Program, c.Arguments);
        }
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err, c.Program + ": " + c.Message + "\n");
        EXPECT_EQ(r.Out, "");
    }
    // Inputs and outputs as they were; no new file made.
    EXPECT_EQ(test::ReadBytes(dos / "zorbitex.ned"), module);
    EXPECT_EQ(test::ReadBytes(existing), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    for (const char* name : {"x.mkv", "new.txt", "s", "empty/Zorbitex.NED"}) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(test::ReadBytes(folder / "out.txt"), std::vector<std::uint8_t>{});
    // Devices that take any number of writers are shared freely.
    test::ProgramResult shared =
        test::Zorbitex("--headless --keys 2500:2,6000:esc --trace /dev/null --wav /dev/null");
    EXPECT_EQ(shared.Status, 0) << shared.Err;
}

// Runs that make the same new file at the same moment all run: the file is created and
// opened in one step, with no check before that could trip over the other run's file.
TEST(Collisions, RunsMakingOneNewFileAtOnceAllRun) {
    fs::path folder = test::ScratchFolder();
    // Four at once, many times: a check before the creation lost this race often enough.
    for (int round = 0; round < 25; ++round) {
        fs::path file = folder / ("race" + std::to_string(round) + ".txt");
        std::vector<std::string> arguments = {"--headless", "--max-time", "200", "--trace",
                                              file.string()};
        std::vector<std::unique_ptr<RunningProgram>> runs;
        for (int run = 0; run < 4; ++run) {
            runs.push_back(std::make_unique<RunningProgram>("zorbitex", arguments));
        }
        for (auto& run : runs) EXPECT_EQ(run->Wait(), 4) << run->Err();
    }
}

// A recording that ends before its first frame leaves no file that no player could read: no
// file, and the message says so.
TEST(Recordings, ARecordingOfNoFrameLeavesNoFile) {
    fs::path video = test::ScratchFolder() / "z.mkv";
    test::ProgramResult r = test::Zorbitex("--headless --max-time 0 --record " + video.string());
    EXPECT_EQ(r.Status, 4) << r.Err;
    EXPECT_NE(r.Err.find("zorbitex: cannot write " + video.string() +
                         ": the run ended before the recording's first frame\n"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(video));
}

bool HasTheWindowHost() {
    return test::Zorbitex("--max-time 1").Err.find("built without a window host") ==
           std::string::npos;
}

bool CanRunTheWindow() {
    return HasTheWindowHost() && std::system("command -v xvfb-run >/dev/null") == 0;
}

// The window host without a display ends before the machine starts, and suggests --headless;
// SDL's invisible drivers run only when asked for.
TEST(Window, WithoutADisplayItEndsAtOnceWithStatus2) {
    if (!HasTheWindowHost()) GTEST_SKIP() << "built without the window host";
    fs::path trace = test::ScratchFolder() / "trace.txt";
    // (The X and SDL libraries keep blocks of their own to the end: no leak check.)
    RunningProgram::Setup noDisplay;
    noDisplay.Environment = {"ASAN_OPTIONS=detect_leaks=0"};
    noDisplay.Unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    RunningProgram run("zorbitex", {"--max-time", "2000", "--trace", trace.string()}, noDisplay);
    EXPECT_EQ(run.Wait(std::chrono::seconds(20)), 2);
    // (SDL may say something of its own before.)
    std::string said = LastLine(run.Err());
    EXPECT_TRUE(said.starts_with("zorbitex: cannot open a window: ")) << run.Err();
    EXPECT_TRUE(said.ends_with(" (try --headless)")) << run.Err();
    EXPECT_FALSE(fs::exists(trace));
    noDisplay.Environment.push_back("SDL_VIDEODRIVER=offscreen");
    RunningProgram asked("zorbitex", {"--max-time", "500", "--sb", "none"}, noDisplay);
    EXPECT_EQ(asked.Wait(std::chrono::seconds(20)), 4) << asked.Err();
}

// A window that the X server takes away ends as a closed window: status 4, every output
// complete; whether the server destroyed it or cut the connection.
TEST(Window, AWindowTheServerTakesAwayEndsLikeAClosedOne) {
    if (!CanRunTheWindow() || std::system("command -v xdotool >/dev/null") != 0) {
        GTEST_SKIP() << "needs xvfb-run, xdotool and the window host";
    }
    fs::path folder = test::ScratchFolder();
    for (const char* how : {"windowclose", "windowkill"}) {
        SCOPED_TRACE(how);
        fs::path wav = folder / (std::string(how) + ".wav");
        fs::path trace = folder / (std::string(how) + ".txt");
        fs::path err = folder / (std::string(how) + ".err");
        // A display number of this process's own, as the window keys' tests choose theirs.
        std::string command = "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -n " +
                              std::to_string(600 + getpid() % 300) + " " + ZBX_SOURCE_DIR +
                              "/tests/support/window_close.sh " + ZBX_BINARY_DIR + "/zorbitex " +
                              how + " --keys 500:2 --wav " + wav.string() + " --trace " +
                              trace.string() + " 2>" + err.string();
        std::string out;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        std::string said = test::ReadText(err);
        EXPECT_NE(out.find("status: 4"), std::string::npos) << out << said;
        EXPECT_NE(said.find(std::string(how) == "windowclose"
                                ? "zorbitex: powered off at "
                                : "zorbitex: the connection to the display was lost"),
                  std::string::npos)
            << said;
        ExpectCompleteWav(wav, 8000);
        ExpectWholeTrace(trace);
    }
}

// Without an audio device the window runs on the clock and says so once, not at every frame.
TEST(Window, WithoutAnAudioDeviceItSaysSoOnce) {
    if (!CanRunTheWindow()) GTEST_SKIP() << "needs xvfb-run and the window host";
    fs::path err = test::ScratchFolder() / "err.txt";
    std::string command =
        "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -n " + std::to_string(600 + getpid() % 300) +
        " env SDL_AUDIODRIVER=nosuchdriver " + ZBX_BINARY_DIR +
        "/zorbitex --keys 2500:1,3500:0,4500:6 --max-time 5500 >/dev/null 2>" + err.string();
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 4);
    std::string said = test::ReadText(err);
    std::size_t lines = 0;
    for (std::size_t at = said.find("no audio"); at != std::string::npos;
         at = said.find("no audio", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << said;
}

}  // namespace
