// zorbitex-play on a terminal (a pseudo-terminal of the test's, 80 columns wide): the view of
// the playback and its keys, the terminal given back on every way out (q, the stop signals,
// Ctrl+Z), and the progress line of a long render. The playback runs in real time, on SDL's
// dummy audio device.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/module_builder.h"
#include "tests/support/program_runs.h"

namespace {

namespace fs = std::filesystem;
using test::MakeSample;
using test::ModuleBuilder;

constexpr int Columns = 80;
constexpr auto Patience = std::chrono::seconds(30);
constexpr tcflag_t KeyModes = ICANON | ECHO;

// zorbitex-play with a pseudo-terminal as its standard input, output and error.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string>& arguments) {
        struct winsize size {};
        size.ws_col = Columns;
        size.ws_row = 24;
        Pid = ::forkpty(&Master, nullptr, nullptr, &size);
        if (Pid == 0) {
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::string program = (fs::path(ZBX_BINARY_DIR) / "zorbitex-play").string();
            std::vector<char*> argv{program.data()};
            std::vector<std::string> copies = arguments;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        Before = Modes();
    }
    ~OnTerminal() {
        if (Pid > 0 && !Ended) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        if (Master >= 0) ::close(Master);
    }

    bool Started() const { return Pid > 0; }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Signal(int signal) const { ::kill(Pid, signal); }
    // Reads until `text` has come after `from` (the output so far by default); false at the
    // end of the output or after the patience.
    bool WaitFor(const std::string& text, std::size_t from = std::string::npos) {
        if (from == std::string::npos) from = Output.size();
        auto until = std::chrono::steady_clock::now() + Patience;
        while (Output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !ReadSome()) return false;
        }
        return true;
    }
    // The status once the program has ended, reading everything it wrote.
    int Status() {
        while (ReadSome()) {
        }
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Ended = true;
        return status;
    }
    // The terminal's modes now (the master shows the slave's).
    tcflag_t Modes() const {
        struct termios modes {};
        ::tcgetattr(Master, &modes);
        return modes.c_lflag;
    }
    tcflag_t ModesBefore() const { return Before; }
    void SetModes(tcflag_t local) const {
        struct termios modes {};
        ::tcgetattr(Master, &modes);
        modes.c_lflag = local;
        ::tcsetattr(Master, TCSANOW, &modes);
    }
    const std::string& Text() const { return Output; }
    pid_t Id() const { return Pid; }

private:
    bool ReadSome() {
        struct pollfd wait {
            Master, POLLIN, 0
        };
        if (::poll(&wait, 1, 100) < 0) return false;
        if ((wait.revents & (POLLIN | POLLHUP)) == 0) return true;
        char buffer[4096];
        ssize_t got = ::read(Master, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO: every slave is closed
        Output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int Master = -1;
    pid_t Pid = -1;
    bool Ended = false;
    tcflag_t Before = 0;
    std::string Output;
};

// Three positions of 64 rows of 6 ticks (7.7 s each at tempo 120), a note on each channel.
fs::path ThreeOrders(const fs::path& folder) {
    ModuleBuilder builder;
    builder.Title("on the terminal").SongLength(3).Orders({0, 1, 2});
    builder.Sample(1, MakeSample(test::SawtoothBytes(3000), 40, 200, 600));
    for (int pattern = 0; pattern < 3; ++pattern) {
        for (int channel = 0; channel < 4; ++channel) {
            builder.Note(pattern, 0, channel,
                         {1, static_cast<std::uint16_t>(300 + 40 * channel), 0, 0});
        }
    }
    fs::path module = folder / "three.mod";
    test::WriteBytes(module, builder.Bytes());
    return module;
}

TEST(PlayTerminal, ViewAndKeysThenTheTerminalAsItWas) {
    fs::path module = ThreeOrders(test::ScratchFolder());
    OnTerminal play({module.string()});
    ASSERT_TRUE(play.Started());
    ASSERT_NE(play.ModesBefore() & KeyModes, 0u);
    ASSERT_TRUE(play.WaitFor(" ord 00/03 pat 00 row ")) << play.Text();
    EXPECT_EQ(play.Modes() & KeyModes, 0u);
    const std::string& text = play.Text();
    EXPECT_NE(text.find("zorbitex-play: " + module.string() + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("  \"on the terminal\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("  M.K., 31 samples, 3 orders, tempo 120, 16000 Hz, 0:24\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\x1b[?25l"), std::string::npos);

    // Right: position 1 from its first row, with its time; left: back to position 0.
    play.Send("\x1b[C");
    EXPECT_TRUE(play.WaitFor("0:08/0:24 ord 01/03 pat 01 row 00")) << play.Text();
    play.Send(" ");
    EXPECT_TRUE(play.WaitFor(" paused")) << play.Text();
    play.Send(" \x1b[D");
    EXPECT_TRUE(play.WaitFor("0:00/0:24 ord 00/03 pat 00 row 00")) << play.Text();
    play.Send("l");
    EXPECT_TRUE(play.WaitFor(" loop ")) << play.Text();
    play.Send("q");
    int status = play.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(play.Modes(), play.ModesBefore());
    EXPECT_TRUE(play.Text().ends_with("\x1b[?25h")) << play.Text();
    // Every status line fits the width, one column short of it.
    std::size_t longest = 0;
    for (std::size_t at = play.Text().find("\r0:"); at != std::string::npos;
         at = play.Text().find("\r0:", at + 1)) {
        longest = std::max(longest, play.Text().find("\x1b[K", at) - at - 1);
    }
    EXPECT_EQ(longest, static_cast<std::size_t>(Columns - 1));
}

TEST(PlayTerminal, StopSignalsGiveTheTerminalBack) {
    fs::path module = ThreeOrders(test::ScratchFolder());
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        OnTerminal play({module.string()});
        ASSERT_TRUE(play.WaitFor(" ord 00/03")) << play.Text();
        ASSERT_EQ(play.Modes() & KeyModes, 0u);
        play.Signal(signal);
        int status = play.Status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(play.Modes(), play.ModesBefore());
        EXPECT_NE(play.Text().find("\x1b[?25h"), std::string::npos);
        EXPECT_NE(play.Text().find("zorbitex-play: stopped by SIG"), std::string::npos);
    }
}

// A shell puts its own modes back while a job is stopped: continued, the player takes the
// terminal again.
TEST(PlayTerminal, ContinuedAfterAStopTakesTheTerminalAgain) {
    fs::path module = ThreeOrders(test::ScratchFolder());
    OnTerminal play({module.string()});
    ASSERT_TRUE(play.WaitFor(" ord 00/03")) << play.Text();
    play.Signal(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(play.Id(), &status, WUNTRACED), play.Id());
    ASSERT_TRUE(WIFSTOPPED(status));
    play.SetModes(play.ModesBefore());
    play.Signal(SIGCONT);
    ASSERT_TRUE(play.WaitFor("\x1b[?25l")) << play.Text();
    EXPECT_EQ(play.Modes() & KeyModes, 0u);
    play.Send("q");
    status = play.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(play.Modes(), play.ModesBefore());
}

TEST(PlayTerminal, QuietPlaysWithoutTheView) {
    ModuleBuilder builder;
    builder.SongLength(1).Note(0, 0, 0, {0, 0, 0xF, 1});
    fs::path module = test::ScratchFolder() / "short.mod";
    test::WriteBytes(module, builder.Bytes());
    OnTerminal play({module.string(), "--quiet"});
    int status = play.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(play.Text(),
              "zorbitex-play: playing " + module.string() + " at 16000 Hz (Ctrl+C stops)\r\n");
}

TEST(PlayTerminal, ALongRenderShowsItsProgress) {
    fs::path module = ThreeOrders(test::ScratchFolder());
    OnTerminal play({module.string(), "--loop", "--ticks", "3000000", "--raw", "/dev/null"});
    int status = play.Status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& text = play.Text();
    // Redrawn in place while it renders, and as it ended.
    EXPECT_EQ(text.find("zorbitex-play: rendering "), 1u) << text;
    std::size_t last = text.rfind("\rzorbitex-play: rendering 100% (3000000 of 3000000 ticks), ");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("x real time\x1b[K\r\n")) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

}  // namespace
