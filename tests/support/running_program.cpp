#include "tests/support/running_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

extern char** environ;

#include "tests/support/program_runs.h"

namespace test {

namespace {

std::atomic<int> Started{0};

}  // namespace

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments, const Setup& setup) {
    std::string path =
        program.starts_with('/') ? program : std::string(ZBX_BINARY_DIR) + "/" + program;
    std::filesystem::path base =
        std::filesystem::temp_directory_path() /
        ("zbx-job-" + std::to_string(::getpid()) + "-" + std::to_string(Started++));
    OutFile = base.string() + ".out";
    ErrFile = base.string() + ".err";
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The environment and the files are made before the fork: the child only calls what is
    // safe between a fork and an exec.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        bool dropped = false;
        for (const std::string& unset : setup.Unset) dropped |= name == unset;
        for (const std::string& set : setup.Environment) {
            dropped |= name == set.substr(0, set.find('='));
        }
        if (!dropped) variables.push_back(variable);
    }
    variables.insert(variables.end(), setup.Environment.begin(), setup.Environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int out = setup.StdoutFd ? *setup.StdoutFd
                             : ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Pid = ::fork();
    if (Pid != 0) {
        if (!setup.StdoutFd) ::close(out);
        ::close(err);
        return;
    }
    // The child: a job whose signals all have their default action.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit noCore {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Nothing else of the test's own reaches the program (a pipe's other end above all).
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

RunningProgram::~RunningProgram() {
    if (Running()) {
        ::kill(Pid, SIGKILL);
        Wait();
    }
    std::error_code ignored;
    std::filesystem::remove(OutFile, ignored);
    std::filesystem::remove(ErrFile, ignored);
}

void RunningProgram::Signal(int signal) const {
    if (Pid > 0) ::kill(Pid, signal);
}

bool RunningProgram::Running() {
    if (Status || Pid <= 0) return false;
    int raw = 0;
    if (::waitpid(Pid, &raw, WNOHANG) != Pid) return true;
    Status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return false;
}

int RunningProgram::Wait(std::chrono::milliseconds limit) {
    if (!WaitFor([this] { return !Running(); }, limit)) {
        ::kill(Pid, SIGKILL);
        int raw = 0;
        ::waitpid(Pid, &raw, 0);
        Status = -1;
    }
    return Status.value_or(-1);
}

std::string RunningProgram::Out() const {
    std::vector<std::uint8_t> bytes = ReadBytes(OutFile);
    return {bytes.begin(), bytes.end()};
}

std::string RunningProgram::Err() const {
    std::vector<std::uint8_t> bytes = ReadBytes(ErrFile);
    return {bytes.begin(), bytes.end()};
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::uintmax_t FileSize(const std::filesystem::path& file) {
    std::error_code failure;
    std::uintmax_t size = std::filesystem::file_size(file, failure);
    return failure ? 0 : size;
}

}  // namespace test
