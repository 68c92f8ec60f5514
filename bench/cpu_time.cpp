// cpu_time: runs a command COUNT times, one after the other, and prints the user + system CPU
// seconds its processes took in all. The processes are started with posix_spawn from this small
// program, so that only the command's own work is counted (a shell's fork of its whole self is
// not).
//
//   cpu_time COUNT [--stdout FILE] -- COMMAND [ARGUMENT...]
//
// --stdout sends the command's standard output to FILE (created afresh for every run), else it
// goes to /dev/null; standard error always goes to /dev/null. The exit status is 1 when a run
// failed, 2 for a bad command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: cpu_time COUNT [--stdout FILE] -- COMMAND [ARGUMENT...]\n");
    return 2;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    char* end = nullptr;
    long count = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || count < 1) return Usage();
    int at = 2;
    std::string output = "/dev/null";
    if (std::strcmp(argv[at], "--stdout") == 0 && at + 1 < argc) {
        output = argv[at + 1];
        at += 2;
    }
    if (at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc) return Usage();
    char** command = argv + at + 1;

    bool failed = false;
    for (long run = 0; run < count; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        int error = posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            std::fprintf(stderr, "cpu_time: cannot run %s: %s\n", command[0], std::strerror(error));
            return 1;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("%.6f\n", Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    return failed ? 1 : 0;
}
