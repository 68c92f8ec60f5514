// Test support: a built program started in the background, as a shell starts a job, for tests
// that send it signals, read its pipes, or race two runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

class RunningProgram {
public:
    struct Setup {
        // Where standard output goes: a descriptor of the test's (the write end of a pipe), or
        // else a file of its own (Out()).
        std::optional<int> StdoutFd;
        // Variables set for the program (NAME=VALUE) and unset (NAME).
        std::vector<std::string> Environment;
        std::vector<std::string> Unset;
    };

    // Starts BUILD/program (or the program at an absolute path) with each of `arguments` as one
    // argument, with the default action for every signal, and no core files.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const Setup& setup = {});
    // Kills the program if it still runs.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void Signal(int signal) const;
    // Waits for the end (at most `limit`, then kills it); the status as a shell shows it: the
    // exit status, or 128 + N when signal N ended it.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(120));
    // Whether it still runs.
    bool Running();
    std::string Out() const;
    std::string Err() const;

private:
    pid_t Pid = -1;
    std::optional<int> Status;
    std::filesystem::path OutFile;
    std::filesystem::path ErrFile;
};

// Waits until `condition` holds, looking every 10 ms, for at most `limit`; returns whether it
// held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(60));
// The size of `file`, 0 when it is not there.
std::uintmax_t FileSize(const std::filesystem::path& file);

}  // namespace test
